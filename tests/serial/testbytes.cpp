// SPDX-License-Identifier: MIT
#include "testbytes.h"

namespace comframe::test {

// Builds predictable byte sequences for the serial tests, with frameOf laying its marks over the
// pattern from patternBytes.
std::vector<std::uint8_t> allByteValues()
{
    std::vector<std::uint8_t> bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

std::vector<std::uint8_t> patternBytes(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    // Byte 250 is 250 and byte 251 is 0 again.
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i % 251);
    return bytes;
}

std::vector<std::uint8_t> frameOf(std::size_t size, std::uint8_t mark)
{
    std::vector<std::uint8_t> frame = patternBytes(size);
    // The size must be at least 3: with 2 the end byte would overwrite the mark.
    frame.front() = 2;
    frame[1] = mark;
    frame.back() = 3;
    return frame;
}

} // namespace comframe::test
