// SPDX-License-Identifier: MIT
#pragma once

#include "serial/linesettings.h"

#include <optional>
#include <string>

namespace comframe {

/// What the user chose for one COM item, kept across runs: a plain value.
struct PortChoices
{
    /// The path the item opens, as UTF-8; none for the item's own device.
    std::optional<std::string> device;
    /// The rate, framing and flow control the port is set to.
    LineSettings line;
    /// The DTR and RTS lines at open; none leaves each as the system sets it.
    std::optional<bool> dtr, rts;
    /// Whether the item opens its device again when the device comes back.
    bool reconnect = true;

    friend bool operator==(const PortChoices &, const PortChoices &) = default;
};

} // namespace comframe
