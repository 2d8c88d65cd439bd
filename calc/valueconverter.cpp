// SPDX-License-Identifier: MIT
#include "calc/valueconverter.h"

namespace comframe {

SplitBytes splitValue(std::int32_t x)
{
    const std::int64_t value = x;
    if (value < 256)
        return {.a = 0, .b = 0, .c = value};
    const std::int64_t high = value / 256;
    if (high < 256)
        return {.a = 0, .b = high, .c = value % 256};
    return {.a = high / 256, .b = high % 256, .c = value % 256};
}

std::int64_t joinValue(std::int32_t a, std::int32_t b, std::int32_t c)
{
    // In 64 bits no combination of three 32-bit values can overflow.
    return (std::int64_t {a} * 256 + b) * 256 + c;
}

} // namespace comframe
