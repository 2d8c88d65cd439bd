// SPDX-License-Identifier: MIT
#include "devicesim/streampattern.h"

namespace comframe {

StreamPattern::StreamPattern(std::optional<std::uint32_t> seed)
{
    if (seed)
        m_random.emplace(*seed);
}

std::uint8_t StreamPattern::next()
{
    if (m_random)
        return static_cast<std::uint8_t>((*m_random)() & 0xFFu);
    // The counter is eight bits wide, so 255 is followed by 0 without a separate check.
    return m_counter++;
}

} // namespace comframe
