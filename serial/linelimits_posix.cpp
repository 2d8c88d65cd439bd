// SPDX-License-Identifier: MIT
#include "serial/linelimits.h"

namespace comframe {

std::optional<std::string> stopBitsLimit(LineSettings::StopBits stopBits)
{
    // termios has one stop-bit flag: one, or two.
    if (stopBits == LineSettings::StopBits::OneAndHalf)
        return "termios 只有 1 和 2 个停止位";
    return std::nullopt;
}

} // namespace comframe
