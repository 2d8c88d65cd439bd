// SPDX-License-Identifier: MIT
#include "inttext/inttext.h"

#include <limits>

namespace comframe {

namespace {

std::string invalidMessage(std::string_view text)
{
    // The quotes and wording add 31 characters, so 32 spare ones let the message grow without a
    // second allocation.
    std::string message;
    message.reserve(text.size() + 32);
    message += '\'';
    message += text;
    message += "' is not a valid integer value";
    return message;
}

// Gives 0 to 15, or -1 for a character that is not a hexadecimal digit, which readHex turns into a
// failure.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the digits after a hexadecimal prefix: at least one, at most eight significant.
bool readHex(std::string_view digits, std::int32_t &value)
{
    if (digits.empty())
        return false;
    std::uint32_t pattern = 0;
    int significant = 0;
    for (char c : digits) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return false;
        // Leading zeros are not counted: "000000001F" has two significant digits and passes, while
        // "100000000" has nine and fails.
        if (significant > 0 || digit != 0)
            ++significant;
        if (significant > 8)
            return false;
        // With at most eight significant digits, the shift can push out only zero bits.
        pattern = (pattern << 4) | static_cast<std::uint32_t>(digit);
    }
    // The conversion wraps modulo 2^32, so the digits FFFFFFFE, 4294967294 unsigned, become -2.
    value = static_cast<std::int32_t>(pattern);
    return true;
}

// Reads an optionally signed decimal number within 32 bits.
bool readDecimal(std::string_view text, std::int32_t &value)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;
    // Accumulate the magnitude in 64 bits; the limit allows -2147483648.
    const std::int64_t limit = negative ? std::int64_t {1} << 31 : (std::int64_t {1} << 31) - 1;
    std::int64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + (c - '0');
        // Checking after each digit keeps the magnitude small enough that the next multiplication
        // cannot overflow, however long the text is. 2147483648 fails here without a minus sign
        // and passes with one.
        if (magnitude > limit)
            return false;
    }
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

template<typename Int>
std::string decimalText(Int value)
{
    using Unsigned = std::make_unsigned_t<Int>;
    // Negate in unsigned arithmetic so the most negative value needs no special case.
    Unsigned magnitude
        = value < 0 ? Unsigned(0) - static_cast<Unsigned>(value) : static_cast<Unsigned>(value);
    // The longest result, -9223372036854775808, takes 20 characters. Digits come out lowest first,
    // so the buffer is filled from its end backwards.
    char buffer[24];
    char *end = buffer + sizeof buffer;
    char *p = end;
    // The body runs once even for zero, which gives "0" rather than an empty text.
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--p = '-';
    return std::string(p, end);
}

} // namespace

ConvertError::ConvertError(std::string_view text)
    : std::runtime_error(invalidMessage(text))
{ }

std::int32_t StrToInt(std::string_view text)
{
    // Spaces are dropped from a copy of the view, because the error message quotes the text as
    // given.
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);

    std::int32_t value = 0;
    bool ok = false;
    // The prefix decides the reader. A sign before a prefix, as in "-$1", goes to readDecimal and
    // fails at the '$'; empty or all-space text fails there too.
    if (rest.starts_with("0x") || rest.starts_with("0X"))
        ok = readHex(rest.substr(2), value);
    else if (!rest.empty() && (rest.front() == '$' || rest.front() == 'x' || rest.front() == 'X'))
        ok = readHex(rest.substr(1), value);
    else
        ok = readDecimal(rest, value);

    if (!ok)
        throw ConvertError(text);
    return value;
}

std::string IntToStr(std::int32_t value)
{
    return decimalText(value);
}

std::string IntToStr(std::int64_t value)
{
    return decimalText(value);
}

} // namespace comframe
