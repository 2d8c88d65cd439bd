// SPDX-License-Identifier: MIT
#include "protocol/crc16.h"

namespace comframe {

static_assert(CrcTable[0] == 0x0000 && CrcTable[1] == 0x1021);

std::uint16_t CalcCrc(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes)
        crc = static_cast<std::uint16_t>(CrcTable[b ^ (crc >> 8)] ^ (crc << 8));
    return crc;
}

} // namespace comframe
