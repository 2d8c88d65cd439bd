// SPDX-License-Identifier: MIT
#include "protocol/crc16.h"

namespace comframe {

static_assert(CrcTable[0] == 0x0000 && CrcTable[1] == 0x1021);

namespace {

// CrcTable gives the effect of one byte on the CRC register. Table k gives the effect of one
// byte followed by k zero bytes, so four bytes are taken with four lookups that do not wait on
// each other, instead of four that each wait on the one before.
constexpr std::array<CrcTableType, 4> kSlicedTables = [] {
    std::array<CrcTableType, 4> tables {CrcTable};
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint16_t previous = tables[k - 1][i];
            tables[k][i] = static_cast<std::uint16_t>((previous << 8) ^ CrcTable[previous >> 8]);
        }
    }
    return tables;
}();

} // namespace

std::uint16_t CalcCrc(std::span<const std::uint8_t> bytes)
{
    const auto &[t0, t1, t2, t3] = kSlicedTables;
    std::uint16_t crc = 0;
    std::size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
        const unsigned x = crc ^ ((unsigned {bytes[i]} << 8) | bytes[i + 1]);
        crc = static_cast<std::uint16_t>(t3[x >> 8] ^ t2[x & 0xFF] ^ t1[bytes[i + 2]]
                                         ^ t0[bytes[i + 3]]);
    }
    for (; i < bytes.size(); ++i)
        crc = static_cast<std::uint16_t>(CrcTable[bytes[i] ^ (crc >> 8)] ^ (crc << 8));
    return crc;
}

} // namespace comframe
