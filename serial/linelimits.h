// SPDX-License-Identifier: MIT
#pragma once

#include "serial/linesettings.h"

#include <optional>
#include <string>

namespace comframe {

/// Why this system can set no line with stop bits, whatever the device, such as 1.5 stop bits
/// through termios; none when some driver may take them. In the window's language.
std::optional<std::string> stopBitsLimit(LineSettings::StopBits stopBits);

} // namespace comframe
