// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace comframe {

/// How the port code tells the user what happened. The window implements it with its message
/// boxes; each call returns once the user has closed the box, since the port code acts after it.
class PortNotifier
{
public:
    virtual ~PortNotifier() = default;

    /// The application-modal box, captioned with the application title. Text is UTF-8.
    virtual void showMessage(std::string_view text) = 0;

    /// A box with no owner window and an empty caption that disables nothing: the main window
    /// stays usable, and its timers and buttons keep working, while it is up. Text is UTF-8.
    virtual void showOwnerlessMessage(std::string_view text) = 0;
};

} // namespace comframe
