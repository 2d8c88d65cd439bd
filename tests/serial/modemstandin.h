// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace comframe::test {

/// The modem lines and break of one terminal device, as the stand-in keeps them.
struct StandInLines
{
    /// TIOCM_* bits: what TIOCMGET reports, what TIOCMBIS and TIOCMBIC change.
    int bits = 0;
    bool breakOn = false;
    /// How many modem-line and break requests reached the device.
    int requests = 0;
};

/// Makes the device at path (a pseudo-terminal's slave) answer modem-line and break requests
/// from lines, on every descriptor open on it, until forgetModemLines(); other devices and
/// other requests go to the system.
void giveModemLines(const std::string &path, const StandInLines &lines = {});

/// What the device at path holds now; fails the current test when it has no stand-in.
StandInLines modemLinesOf(const std::string &path);

/// Ends every stand-in.
void forgetModemLines();

} // namespace comframe::test
