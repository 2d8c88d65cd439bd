// SPDX-License-Identifier: MIT
#include "serial/linelimits.h"

namespace comframe {

std::optional<std::string> stopBitsLimit(LineSettings::StopBits)
{
    // The device-control block names all three; a driver that lacks one refuses it when set.
    return std::nullopt;
}

} // namespace comframe
