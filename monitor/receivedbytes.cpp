// SPDX-License-Identifier: MIT
#include "monitor/receivedbytes.h"

#include <algorithm>
#include <cstring>

namespace comframe {

void ReceivedBytes::append(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const std::size_t within = m_size % kChunkBytes;
        if (within == 0) {
            // A new chunk's break bits must start clear; its bytes are written before read.
            auto chunk = std::make_unique_for_overwrite<Chunk>();
            std::memset(chunk->breaks, 0, sizeof chunk->breaks);
            m_chunks.push_back(std::move(chunk));
        }
        const std::size_t count = std::min(bytes.size(), kChunkBytes - within);
        std::memcpy(m_chunks.back()->bytes + within, bytes.data(), count);
        m_size += count;
        bytes = bytes.subspan(count);
    }
}

void ReceivedBytes::markBreakAfter(std::size_t index)
{
    Chunk &chunk = *m_chunks[index / kChunkBytes];
    const std::size_t within = index % kChunkBytes;
    chunk.breaks[within / 64] |= std::uint64_t(1) << (within % 64);
}

void ReceivedBytes::clear()
{
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    m_size = 0;
}

std::span<const std::uint8_t> ReceivedBytes::chunkBytes(std::size_t chunk) const
{
    const std::size_t begin = chunk * kChunkBytes;
    return {m_chunks[chunk]->bytes, std::min(kChunkBytes, m_size - begin)};
}

std::size_t ReceivedBytes::heapBytes() const
{
    return m_chunks.size() * sizeof(Chunk) + m_chunks.capacity() * sizeof(m_chunks[0]);
}

} // namespace comframe
