// SPDX-License-Identifier: MIT
#include "monitor/receivedbytes.h"

#include <algorithm>
#include <cstring>

namespace comframe {

ReceivedBytes::ReceivedBytes() = default;

ReceivedBytes::~ReceivedBytes()
{
    releaseSpilled();
}

void ReceivedBytes::setSpillFile(SpillFile *file, std::size_t budget)
{
    if (file != m_spill) {
        // What the old file holds comes back first, all of it: the new one knows nothing of it.
        m_budgetChunks = SIZE_MAX;
        for (std::size_t index = 0; index < m_slots.size(); ++index)
            resident(index);
        releaseSpilled();
    }
    m_spill = file;
    // The last chunk, which takes the appends, and one being read stay in memory whatever the
    // budget.
    m_budgetChunks = std::max<std::size_t>(2, budget / sizeof(Chunk));
    keepWithinBudget(m_slots.size());
}

void ReceivedBytes::append(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const std::size_t within = m_size % kChunkBytes;
        if (within == 0) {
            // A new chunk's break bits must start clear; its bytes are written before read.
            Slot slot;
            slot.chunk = std::make_unique_for_overwrite<Chunk>();
            std::memset(slot.chunk->breaks, 0, sizeof slot.chunk->breaks);
            slot.lastUse = ++m_useClock;
            m_slots.push_back(std::move(slot));
            m_resident.push_back(m_slots.size() - 1);
            keepWithinBudget(m_slots.size() - 1);
        }
        const std::size_t count = std::min(bytes.size(), kChunkBytes - within);
        std::memcpy(m_slots.back().chunk->bytes + within, bytes.data(), count);
        m_size += count;
        bytes = bytes.subspan(count);
    }
}

void ReceivedBytes::markBreakAfter(std::size_t index)
{
    Chunk &chunk = writable(index / kChunkBytes);
    const std::size_t within = index % kChunkBytes;
    chunk.breaks[within / 64] |= std::uint64_t(1) << (within % 64);
}

void ReceivedBytes::clear()
{
    releaseSpilled();
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_resident.clear();
    m_resident.shrink_to_fit();
    m_size = 0;
}

ReceivedBytes::ChunkView ReceivedBytes::chunk(std::size_t index) const
{
    const Chunk &stored = resident(index);
    m_slots[index].lastUse = ++m_useClock;
    const std::size_t begin = index * kChunkBytes;
    return {{stored.bytes, std::min(kChunkBytes, m_size - begin)}, stored.breaks};
}

std::size_t ReceivedBytes::heapBytes() const
{
    return m_resident.size() * sizeof(Chunk) + m_slots.capacity() * sizeof(Slot)
        + m_resident.capacity() * sizeof(std::size_t);
}

std::size_t ReceivedBytes::spilledChunks() const
{
    return m_slots.size() - m_resident.size();
}

ReceivedBytes::Chunk &ReceivedBytes::writable(std::size_t index)
{
    resident(index);
    Slot &slot = m_slots[index];
    // The copy in the spill file no longer says what the chunk holds.
    slot.changed = true;
    return *slot.chunk;
}

const ReceivedBytes::Chunk &ReceivedBytes::fetch(std::size_t index) const
{
    Slot &slot = m_slots[index];
    slot.chunk = std::make_unique_for_overwrite<Chunk>();
    const auto into = std::as_writable_bytes(std::span(slot.chunk.get(), 1));
    if (!m_spill || !slot.spilled || !m_spill->read(*slot.spilled, into)) {
        // The file lost what it held: the bytes read as zeros, with no breaks, rather than
        // as whatever the memory held.
        std::memset(slot.chunk.get(), 0, sizeof(Chunk));
    }
    slot.changed = false;
    slot.lastUse = ++m_useClock;
    m_resident.push_back(index);
    keepWithinBudget(index);
    return *slot.chunk;
}

void ReceivedBytes::keepWithinBudget(std::size_t keep) const
{
    if (!m_spill)
        return;
    const std::size_t last = m_slots.size() - 1;
    while (m_resident.size() > m_budgetChunks) {
        // The least recently used chunk in memory, but the last and the one being kept.
        auto oldest = m_resident.end();
        for (auto it = m_resident.begin(); it != m_resident.end(); ++it) {
            if (*it != last && *it != keep
                && (oldest == m_resident.end() || m_slots[*it].lastUse < m_slots[*oldest].lastUse))
                oldest = it;
        }
        if (oldest == m_resident.end())
            return;
        Slot &slot = m_slots[*oldest];
        if (slot.changed || !slot.spilled) {
            std::optional<SpillBlock> block
                = m_spill->write(std::as_bytes(std::span(slot.chunk.get(), 1)));
            // A file that takes nothing leaves the chunk in memory; the next chunk tries again.
            if (!block)
                return;
            if (slot.spilled)
                m_spill->release(*slot.spilled);
            slot.spilled = *block;
            slot.changed = false;
        }
        slot.chunk.reset();
        *oldest = m_resident.back();
        m_resident.pop_back();
    }
}

void ReceivedBytes::releaseSpilled()
{
    for (Slot &slot : m_slots) {
        if (slot.spilled && m_spill)
            m_spill->release(*slot.spilled);
        slot.spilled.reset();
        slot.changed = true;
    }
}

} // namespace comframe
