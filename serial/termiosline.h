// SPDX-License-Identifier: MIT
#pragma once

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

} // namespace comframe
