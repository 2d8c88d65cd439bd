// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace comframe {

/// The bytes of whole frames waiting to go out on the port, in the order they were handed
/// over. A frame is taken whole or not at all, so the line never carries part of a frame that
/// was refused, and frames never interleave.
class OutgoingQueue
{
public:
    /// With limit bytes at most waiting, except that a frame handed to an empty queue is always
    /// taken, however long: what the user sends once is sent whole.
    explicit OutgoingQueue(std::size_t limit);

    /// Queues a whole frame; false, queuing nothing, when it does not fit.
    bool push(std::span<const std::uint8_t> frame);

    /// The bytes waiting, oldest first.
    std::span<const std::uint8_t> pending() const;

    /// Drops the first count bytes of pending(), which the driver has taken.
    void consume(std::size_t count);

    /// Drops everything waiting.
    void clear();

    /// The number of bytes waiting.
    std::size_t size() const { return m_bytes.size() - m_head; }

    bool isEmpty() const { return size() == 0; }

private:
    std::size_t m_limit;
    std::vector<std::uint8_t> m_bytes;
    // Bytes before this have gone out; dropped from the front once they are most of the buffer.
    std::size_t m_head = 0;
};

} // namespace comframe
