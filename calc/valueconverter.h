// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace comframe {

/// The byte fields A, B and C that make up X = A*256*256 + B*256 + C.
struct SplitBytes
{
    std::int64_t a = 0;
    std::int64_t b = 0;
    std::int64_t c = 0;
};

/// Splits X into A, B and C. A is not cut to one byte (X = 2^31 - 1 gives A = 32767), and a
/// negative X lands in C unchanged.
SplitBytes splitValue(std::int32_t x);

/// Joins A, B and C into X = A*256*256 + B*256 + C, exactly: values outside 0 to 255 are used
/// as they are.
std::int64_t joinValue(std::int32_t a, std::int32_t b, std::int32_t c);

} // namespace comframe
