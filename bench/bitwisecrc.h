// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace comframe {

/// CRC-16/XMODEM computed one bit at a time, straight from the polynomial: the yardstick the
/// table-driven CalcCrc() is measured against. Eight shift-and-test steps per byte.
constexpr std::uint16_t bitwiseCrc(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes) {
        crc = static_cast<std::uint16_t>(crc ^ (b << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000u) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021u)
                                  : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return crc;
}

namespace detail {

constexpr std::uint16_t bitwiseCrcOfText(std::string_view text)
{
    std::uint8_t bytes[16] {};
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(text[i]);
    return bitwiseCrc(std::span(bytes, text.size()));
}

} // namespace detail

// The published check values: a yardstick that is itself wrong would make every ratio meaningless.
static_assert(detail::bitwiseCrcOfText("123456789") == 0x31C3);
static_assert(detail::bitwiseCrcOfText("A") == 0x58E5);
static_assert(detail::bitwiseCrcOfText("") == 0x0000);

} // namespace comframe
