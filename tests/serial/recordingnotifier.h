// SPDX-License-Identifier: MIT
#pragma once

#include "serial/portnotifier.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace comframe::test {

/// Stands in for the user: keeps every message the port shows, in order, with its kind, and
/// can act while an owner-less box is up, as the user may.
class RecordingNotifier : public PortNotifier
{
public:
    /// One box that was shown.
    struct Message
    {
        bool ownerless = false;
        std::string text;

        friend bool operator==(const Message &, const Message &) = default;
        friend std::ostream &operator<<(std::ostream &out, const Message &message)
        {
            return out << (message.ownerless ? "ownerless: " : "modal: ") << message.text;
        }
    };

    void showMessage(std::string_view text) override
    {
        m_messages.push_back({false, std::string(text)});
    }

    void showOwnerlessMessage(std::string_view text) override
    {
        m_messages.push_back({true, std::string(text)});
        if (whileOwnerlessShown)
            whileOwnerlessShown();
    }

    /// The boxes shown so far.
    const std::vector<Message> &messages() const { return m_messages; }

    /// Runs while an owner-less box is up, before it is closed.
    std::function<void()> whileOwnerlessShown;

private:
    std::vector<Message> m_messages;
};

/// A box of the application-modal kind.
inline RecordingNotifier::Message modal(std::string text)
{
    return {false, std::move(text)};
}

/// A box with no owner.
inline RecordingNotifier::Message ownerless(std::string text)
{
    return {true, std::move(text)};
}

} // namespace comframe::test
