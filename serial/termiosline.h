// SPDX-License-Identifier: MIT
#pragma once

#include "serial/linesettings.h"

#include <cstdint>
#include <optional>
#include <system_error>

#include <termios.h>

namespace comframe {

/// Changes a terminal settings record to the tool's line: 9600 baud both ways, 8 data bits, no
/// parity, one stop bit, receiver on, modem lines ignored, and raw binary in both directions (no
/// echo, no line editing, no CR/LF translation, no XON/XOFF, no signals) with reads that never
/// wait. Hardware flow control and every other field keep the value they had.
void applyLineSettings(termios &settings);

/// Whether a record carries everything applyLineSettings sets; drivers may quietly drop parts
/// of a request while still reporting success.
bool hasLineSettings(const termios &settings);

/// The termios speed constant for a standard rate; none for any other rate, which only a
/// custom-rate request (setCustomRate) can set.
std::optional<speed_t> standardSpeed(std::uint32_t rate);

/// Changes a record to line, raw as applyLineSettings(termios &) makes it. A standard rate is
/// set both ways; any other rate leaves the speed fields alone for setCustomRate. Fails with
/// invalid_argument, the record unchanged, for what termios cannot express (1.5 stop bits) or
/// data bits outside 5 to 8.
std::error_code applyLineSettings(termios &settings, const LineSettings &line);

/// The framing and flow control a record carries; the rate only when it is a standard one
/// (otherwise 0). Flow control reads as None, RtsCts or XonXoff, never Keep.
LineSettings lineSettingsOf(const termios &settings);

/// Whether a record carries line as applyLineSettings would set it, rate aside when it is not
/// a standard one, and raw; what a driver took can be checked this way.
bool hasLineSettings(const termios &settings, const LineSettings &line);

} // namespace comframe
