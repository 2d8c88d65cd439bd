// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace comframe {

// CRC-16/XMODEM: polynomial x^16 + x^12 + x^5 + 1, initial value 0, no reflection, no final XOR.

using CrcTableType = std::array<std::uint16_t, 256>;

/// The generator without its top bit.
inline constexpr std::uint16_t CrcPolynomial = 0x1021;

/// The lookup table: entry i is the CRC register after shifting i << 8 through eight steps.
constexpr CrcTableType BuildCrcTable()
{
    CrcTableType table {};
    for (unsigned i = 0; i < table.size(); ++i) {
        auto r = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            r = (r & 0x8000u) ? static_cast<std::uint16_t>((r << 1) ^ CrcPolynomial)
                              : static_cast<std::uint16_t>(r << 1);
        }
        table[i] = r;
    }
    return table;
}

/// Built once, at compile time; only ever read.
inline constexpr CrcTableType CrcTable = BuildCrcTable();

/// The CRC of a byte string of any length; the empty string gives 0.
std::uint16_t CalcCrc(std::span<const std::uint8_t> bytes);

} // namespace comframe
