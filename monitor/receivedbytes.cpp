// SPDX-License-Identifier: MIT
#include "monitor/receivedbytes.h"

#include "monitor/spilledblocks.h"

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
        m_budget = SIZE_MAX;
        for (std::size_t index = 0; index < m_slots.size(); ++index)
            resident(index);
        releaseSpilled();
    }
    m_spill = file;
    // The last chunk, which takes the appends, and one being read stay in memory whatever the
    // budget.
    m_budget = std::max(budget, 2 * sizeof(Chunk));
    keepWithinBudget(m_slots.size());
}

void ReceivedBytes::append(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const std::size_t within = m_size % kChunkBytes;
        if (within == 0) {
            // A new chunk's break bits must start clear; its bytes are written before read.
            Slot slot;
            slot.data = std::make_unique_for_overwrite<Chunk>();
            std::memset(slot.data->breaks, 0, sizeof slot.data->breaks);
            slot.lastUse = ++m_useClock;
            m_slots.push_back(std::move(slot));
            m_resident.push_back(m_slots.size() - 1);
            keepWithinBudget(m_slots.size() - 1);
        }
        const std::size_t count = std::min(bytes.size(), kChunkBytes - within);
        std::memcpy(m_slots.back().data->bytes + within, bytes.data(), count);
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
    if (slot.spilled) {
        m_spill->release(*slot.spilled);
        slot.spilled.reset();
    }
    return *slot.data;
}

const ReceivedBytes::Chunk &ReceivedBytes::fetch(std::size_t index) const
{
    Slot &slot = m_slots[index];
    slot.data = std::make_unique_for_overwrite<Chunk>();
    const auto into = std::as_writable_bytes(std::span(slot.data.get(), 1));
    if (!m_spill || !slot.spilled || !m_spill->read(*slot.spilled, into)) {
        // The file lost what it held: the bytes read as zeros, with no breaks, rather than
        // as whatever the memory held.
        std::memset(slot.data.get(), 0, sizeof(Chunk));
    }
    slot.lastUse = ++m_useClock;
    m_resident.push_back(index);
    keepWithinBudget(index);
    return *slot.data;
}

void ReceivedBytes::keepWithinBudget(std::size_t keep) const
{
    if (!m_spill)
        return;
    pushOut(
        m_slots, m_resident, m_budget, keep, *m_spill, [](const Slot &) { return sizeof(Chunk); },
        [](const Slot &slot) { return std::as_bytes(std::span(slot.data.get(), 1)); });
}

void ReceivedBytes::releaseSpilled()
{
    for (Slot &slot : m_slots) {
        if (slot.spilled && m_spill)
            m_spill->release(*slot.spilled);
        slot.spilled.reset();
    }
}

} // namespace comframe
