// SPDX-License-Identifier: MIT
#pragma once

#include "spill/spillfile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace comframe {

/// Every byte received since the boxes were last cleared, and after which of them the receive
/// view broke the line, so that the decimal box can be shown again in another form with the
/// same lines. About 1.1 bytes a received byte: the bytes, and one bit each for the breaks.
///
/// Given a spill file, it keeps at most a budget of chunks in memory: beyond it the least
/// recently used chunk but the last goes to the file and is read back when asked for. A chunk
/// the file does not take stays in memory.
class ReceivedBytes
{
public:
    /// Bytes a chunk holds; appends never move what is stored.
    static constexpr std::size_t kChunkBytes = std::size_t(1) << 16;
    /// Memory the chunks may take before older ones go to the spill file.
    static constexpr std::size_t kResidentBudget = std::size_t(16) << 20;

    /// One chunk's bytes and break bits, valid until the store is next read, changed or cleared.
    struct ChunkView
    {
        std::span<const std::uint8_t> bytes;
        std::span<const std::uint64_t> breaks;
        /// Whether a line break follows byte `within` of the chunk.
        bool breakAfter(std::size_t within) const
        {
            return (breaks[within / 64] >> (within % 64)) & 1;
        }
    };

    ReceivedBytes();
    ~ReceivedBytes();
    ReceivedBytes(const ReceivedBytes &) = delete;
    ReceivedBytes &operator=(const ReceivedBytes &) = delete;

    /// Older chunks beyond `budget` bytes of memory go to `file` from now on; none keeps every
    /// chunk in memory. The file must outlive the store.
    void setSpillFile(SpillFile *file, std::size_t budget = kResidentBudget);

    /// Adds bytes at the end, none of them followed by a line break yet.
    void append(std::span<const std::uint8_t> bytes);
    /// Marks a line break after the byte at index, which must be stored.
    void markBreakAfter(std::size_t index);
    /// Forgets every byte, keeping no chunk.
    void clear();

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Both read a chunk in memory at once and fetch a spilled one: walking many bytes is
    // cheaper a chunk at a time, through chunk().
    std::uint8_t at(std::size_t index) const
    {
        return resident(index / kChunkBytes).bytes[index % kChunkBytes];
    }
    /// Whether a line break follows the byte at index.
    bool breakAfter(std::size_t index) const
    {
        const Chunk &chunk = resident(index / kChunkBytes);
        return ChunkView {{}, chunk.breaks}.breakAfter(index % kChunkBytes);
    }
    /// The chunk at index: its stored bytes in order and their break bits; chunks cover the
    /// bytes end to end.
    ChunkView chunk(std::size_t index) const;
    /// The stored bytes of the chunk at index, as chunk() gives them.
    std::span<const std::uint8_t> chunkBytes(std::size_t index) const { return chunk(index).bytes; }
    std::size_t chunkCount() const { return m_slots.size(); }

    /// Heap bytes the store takes in memory.
    std::size_t heapBytes() const;
    /// Chunks held in the spill file and not in memory.
    std::size_t spilledChunks() const;

private:
    struct Chunk
    {
        std::uint8_t bytes[kChunkBytes];
        // Bit k of word w: a line break follows byte 64 w + k.
        std::uint64_t breaks[kChunkBytes / 64];
    };
    struct Slot
    {
        // In memory, or null while only the spill file holds it.
        std::unique_ptr<Chunk> data;
        // Where the spill file holds it; released when the chunk changes.
        std::optional<SpillBlock> spilled;
        std::uint64_t lastUse = 0;
    };

    const Chunk &resident(std::size_t index) const
    {
        const Slot &slot = m_slots[index];
        return slot.data ? *slot.data : fetch(index);
    }
    Chunk &writable(std::size_t index);
    const Chunk &fetch(std::size_t index) const;
    void keepWithinBudget(std::size_t keep) const;
    void releaseSpilled();

    // Every chunk but the last is full; the last holds m_size - (count - 1) * kChunkBytes
    // bytes, and at least one unless the store is empty. Reading fetches spilled chunks back,
    // so the slots change under const.
    mutable std::vector<Slot> m_slots;
    // Indexes of the slots whose chunk is in memory, in no order.
    mutable std::vector<std::size_t> m_resident;
    mutable std::uint64_t m_useClock = 0;
    std::size_t m_size = 0;
    SpillFile *m_spill = nullptr;
    // Bytes of chunks in memory beyond which older ones go to the file.
    std::size_t m_budget = SIZE_MAX;
};

} // namespace comframe
