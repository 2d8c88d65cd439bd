// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

namespace comframe {

/// Changes a device-control block to 9600 baud, 8 data bits, no parity and one stop bit; every
/// other field (flow control, special characters, flags) keeps the value it had.
void applyLineSettings(DCB &settings);

} // namespace comframe
