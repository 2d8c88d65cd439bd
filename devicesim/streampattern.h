// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <random>

namespace comframe {

/// The bytes the simulated device streams for load tests. Without a seed, byte k (counting
/// from 0) is k mod 256; with a seed S, each byte is the low 8 bits of the next draw of a
/// std::mt19937 seeded with S, which gives the same bytes on every platform.
class StreamPattern
{
public:
    /// A pattern, counting or seeded.
    explicit StreamPattern(std::optional<std::uint32_t> seed = std::nullopt);

    /// The next byte of the stream.
    std::uint8_t next();

private:
    std::optional<std::mt19937> m_random;
    std::uint8_t m_counter = 0;
};

} // namespace comframe
