// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace comframe {

/// Raised when a text is not a field number. what() is "'<text>' is not a valid integer value",
/// with the whole text as it was given.
class ConvertError : public std::runtime_error
{
public:
    explicit ConvertError(std::string_view text);
};

/// Reads a field number as a signed 32-bit value.
///
/// Grammar: leading spaces (spaces only), then either an optional '+' or '-' and decimal digits,
/// or, unsigned, a hexadecimal number introduced by "$", "x", "X", "0x" or "0X" with up to eight
/// significant digits, read as a 32-bit pattern ("$FFFFFFFF" is -1). Nothing may follow.
/// Throws ConvertError for anything else, including an out-of-range decimal.
std::int32_t StrToInt(std::string_view text);

/// Decimal text of a value: optional minus sign, digits, no leading zeros, no grouping.
std::string IntToStr(std::int32_t value);
std::string IntToStr(std::int64_t value);

} // namespace comframe
