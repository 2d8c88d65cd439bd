// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace comframe::test {

/// Every byte value 0 to 255, once, in order.
std::vector<std::uint8_t> allByteValues();

/// count bytes of a pattern whose period (251) is prime to every read size.
std::vector<std::uint8_t> patternBytes(std::size_t count);

/// A frame of size bytes: STX, a mark that tells frames apart, the pattern, ETX.
std::vector<std::uint8_t> frameOf(std::size_t size, std::uint8_t mark);

} // namespace comframe::test
