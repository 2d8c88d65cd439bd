// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

namespace comframe {

/// The modem output lines a port drives.
enum class ModemLine { Dtr, Rts };

/// The modem lines of a port as last read.
struct ModemStatus
{
    /// Inputs: clear to send, data set ready, data carrier detect, ring indicator.
    bool cts = false;
    bool dsr = false;
    bool dcd = false;
    bool ri = false;
    /// Outputs; none where the system cannot read them back (Windows).
    std::optional<bool> dtr;
    std::optional<bool> rts;

    friend bool operator==(const ModemStatus &, const ModemStatus &) = default;
};

} // namespace comframe
