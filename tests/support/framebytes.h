// SPDX-License-Identifier: MIT
#pragma once

#include "protocol/crc16.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace comframe::test {

/// Bytes as the line carries them.
using Bytes = std::vector<std::uint8_t>;

/// The bytes of an ASCII text.
inline Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

/// STX, body, CRC high, CRC low, ETX; crcOffset spoils the CRC.
inline Bytes frame(const Bytes &body, int crcOffset = 0, std::uint8_t stx = 2, std::uint8_t etx = 3)
{
    const auto crc = static_cast<std::uint16_t>(CalcCrc(body) + crcOffset);
    Bytes bytes {stx};
    bytes.insert(bytes.end(), body.begin(), body.end());
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    bytes.push_back(etx);
    return bytes;
}

/// The parts one after another.
inline Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

/// A two-byte body whose CRC has the given byte at the given end (high or low).
inline Bytes bodyWithCrcByte(bool high, std::uint8_t value)
{
    for (unsigned n = 0;; ++n) {
        const Bytes body {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        const std::uint16_t crc = CalcCrc(body);
        if ((high ? crc >> 8 : crc & 0xFF) == value)
            return body;
    }
}

} // namespace comframe::test
