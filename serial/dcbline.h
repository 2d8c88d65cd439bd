// SPDX-License-Identifier: MIT
#pragma once

#include "serial/linesettings.h"

#include <cstdint>
#include <system_error>

#include <windows.h>

namespace comframe {

/// Changes a device-control block to 9600 baud, 8 data bits, no parity and one stop bit, with
/// nothing that drops or rewrites data bytes (software flow control, NUL stripping, error
/// replacement); every other field (hardware flow control, special characters) keeps its value.
void applyLineSettings(DCB &settings);

/// Changes a device-control block to line, as applyLineSettings(DCB &) does for its 9600 8N1:
/// any rate, mark and space parity and 1.5 stop bits included (the driver decides what it
/// takes). Keep flow control leaves the hardware handshake as found. Fails with
/// invalid_argument, the block unchanged, for data bits outside 5 to 8 or a zero rate.
std::error_code applyLineSettings(DCB &settings, const LineSettings &line);

/// The rate, framing and flow control a block carries; flow control never reads as Keep.
LineSettings lineSettingsOf(const DCB &settings);

/// The receive and transmit queue sizes to ask SetupComm for at rate: four times what arrives
/// in a 100 ms poll, and never under 4096 bytes.
DWORD queueSizeFor(std::uint32_t rate);

} // namespace comframe
