// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace comframe {

/// Every byte received since the boxes were last cleared, and after which of them the receive
/// view broke the line, so that the decimal box can be shown again in another form with the
/// same lines. About 1.1 bytes a received byte: the bytes, and one bit each for the breaks.
class ReceivedBytes
{
public:
    /// Bytes a chunk holds; appends never move what is stored.
    static constexpr std::size_t kChunkBytes = std::size_t(1) << 16;

    /// Adds bytes at the end, none of them followed by a line break yet.
    void append(std::span<const std::uint8_t> bytes);
    /// Marks a line break after the byte at index, which must be stored.
    void markBreakAfter(std::size_t index);
    /// Forgets every byte, keeping no chunk.
    void clear();

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::uint8_t at(std::size_t index) const
    {
        return m_chunks[index / kChunkBytes]->bytes[index % kChunkBytes];
    }
    /// Whether a line break follows the byte at index.
    bool breakAfter(std::size_t index) const
    {
        const Chunk &chunk = *m_chunks[index / kChunkBytes];
        const std::size_t within = index % kChunkBytes;
        return (chunk.breaks[within / 64] >> (within % 64)) & 1;
    }
    /// The stored bytes of the chunk at index, in order; chunks cover the bytes end to end.
    std::span<const std::uint8_t> chunkBytes(std::size_t chunk) const;
    std::size_t chunkCount() const { return m_chunks.size(); }

    /// Heap bytes the store takes.
    std::size_t heapBytes() const;

private:
    struct Chunk
    {
        std::uint8_t bytes[kChunkBytes];
        // Bit k of word w: a line break follows byte 64 w + k.
        std::uint64_t breaks[kChunkBytes / 64];
    };

    // Every chunk but the last is full; the last holds m_size - (count - 1) * kChunkBytes
    // bytes, and at least one unless the store is empty.
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::size_t m_size = 0;
};

} // namespace comframe
