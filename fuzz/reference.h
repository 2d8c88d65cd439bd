// SPDX-License-Identifier: MIT
#pragma once

// Plain, slow restatements of the documented rules, written without looking at the production
// code, so the fuzz targets have something independent to compare against.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace comframe::reference {

inline bool isDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// A field number, or nothing when the text is not one.
inline std::optional<std::int32_t> fieldNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    const std::string_view rest = text.substr(i);
    if (rest.empty())
        return std::nullopt;

    // Hexadecimal: a prefix, at least one hex digit, at most eight once leading zeros are dropped.
    std::string_view hexDigits;
    bool isHex = false;
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        hexDigits = rest.substr(2);
        isHex = true;
    } else if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X') {
        hexDigits = rest.substr(1);
        isHex = true;
    }
    if (isHex) {
        if (hexDigits.empty())
            return std::nullopt;
        std::uint64_t pattern = 0;
        int significant = 0;
        for (char c : hexDigits) {
            const int v = hexDigitValue(c);
            if (v < 0)
                return std::nullopt;
            if (significant > 0 || v != 0)
                ++significant;
            if (significant > 8)
                return std::nullopt;
            pattern = pattern * 16 + static_cast<std::uint64_t>(v);
        }
        // Two's complement by hand: the top bit of the 32-bit pattern is the sign.
        const std::int64_t value = pattern >= 0x80000000u
            ? static_cast<std::int64_t>(pattern) - 0x100000000LL
            : static_cast<std::int64_t>(pattern);
        return static_cast<std::int32_t>(value);
    }

    bool negative = false;
    std::string_view digits = rest;
    if (rest[0] == '+' || rest[0] == '-') {
        negative = rest[0] == '-';
        digits = rest.substr(1);
    }
    if (digits.empty())
        return std::nullopt;
    std::int64_t magnitude = 0;
    for (char c : digits) {
        if (!isDecimalDigit(c))
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Anything past 2^31 is out of range either way; stop before overflowing.
        if (magnitude > 2147483648LL)
            magnitude = 2147483649LL;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < -2147483648LL || value > 2147483647LL)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

/// The message of a failed conversion of text.
inline std::string conversionMessage(std::string_view text)
{
    return "'" + std::string(text) + "' is not a valid integer value";
}

/// Decimal text of a value, digit by digit.
inline std::string decimalText(std::int64_t value)
{
    if (value == 0)
        return "0";
    const bool negative = value < 0;
    std::string reversed;
    while (value != 0) {
        const std::int64_t digit = value % 10; // in -9..9, sign of value
        reversed += static_cast<char>('0' + (digit < 0 ? -digit : digit));
        value /= 10;
    }
    if (negative)
        reversed += '-';
    return std::string(reversed.rbegin(), reversed.rend());
}

/// CRC-16/XMODEM bit by bit: polynomial 0x1021, start 0, MSB first, no final XOR.
inline std::uint16_t crc16(std::string_view bytes)
{
    unsigned crc = 0;
    for (char c : bytes) {
        crc ^= static_cast<unsigned>(static_cast<unsigned char>(c)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000u) ? ((crc << 1) ^ 0x1021u) & 0xFFFFu : (crc << 1) & 0xFFFFu;
    }
    return static_cast<std::uint16_t>(crc);
}

} // namespace comframe::reference
