// SPDX-License-Identifier: MIT
#include "serial/outgoingqueue.h"

#include <algorithm>
#include <cassert>

namespace comframe {

OutgoingQueue::OutgoingQueue(std::size_t limit)
    : m_limit(limit)
{ }

bool OutgoingQueue::push(std::span<const std::uint8_t> frame)
{
    if (!isEmpty() && frame.size() > m_limit - std::min(size(), m_limit))
        return false;
    m_bytes.insert(m_bytes.end(), frame.begin(), frame.end());
    return true;
}

std::span<const std::uint8_t> OutgoingQueue::pending() const
{
    return std::span(m_bytes).subspan(m_head);
}

void OutgoingQueue::consume(std::size_t count)
{
    assert(count <= size());
    m_head += count;
    if (m_head == m_bytes.size()) {
        clear();
    } else if (m_head > m_bytes.size() / 2) {
        // Moving the rest down costs no more than the bytes that went out since the last move.
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
}

void OutgoingQueue::clear()
{
    m_bytes.clear();
    m_head = 0;
    // A frame far above the limit may have passed through; do not keep its room for good.
    if (m_bytes.capacity() > m_limit)
        m_bytes.shrink_to_fit();
}

} // namespace comframe
