// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

namespace comframe {

/// Changes a device-control block to 9600 baud, 8 data bits, no parity and one stop bit, with
/// nothing that drops or rewrites data bytes (software flow control, NUL stripping, error
/// replacement); every other field (hardware flow control, special characters) keeps its value.
void applyLineSettings(DCB &settings);

} // namespace comframe
