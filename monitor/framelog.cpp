// SPDX-License-Identifier: MIT
#include "monitor/framelog.h"

#include "monitor/spilledblocks.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace comframe {

namespace {

using std::chrono::microseconds;

constexpr std::uint32_t kNoSentRow = UINT32_MAX;
// The low 24 bits of offsetAndFlags hold the offset, bit 24 the direction, bit 25 the kind and
// bits 26 and 27 the check. Offset 0x1234 with direction 1, kind 1 and check 2 is stored as
// 0x0B001234.
constexpr std::uint32_t kOffsetMask = 0xFFFFFFu;
constexpr int kDirectionShift = 24;
constexpr int kKindShift = 25;
constexpr int kCheckShift = 26;

std::int64_t microsecondsOf(RowClock::time_point time)
{
    // Flooring rounds the same way on both sides of the epoch: -1.5 microseconds becomes -2, where
    // a plain cast would give -1.
    return std::chrono::floor<microseconds>(time.time_since_epoch()).count();
}

RowClock::time_point timeOf(std::int64_t us)
{
    return RowClock::time_point(std::chrono::duration_cast<RowClock::duration>(microseconds(us)));
}

} // namespace

// The offset in its block fits 24 bits: blocks of kBlockSize fill from 0, a longer row's own
// block holds it at 0. The top byte of offsetAndFlags holds the direction, kind and check.
struct FrameLog::PackedRow
{
    std::int64_t firstUs; // since the clock's epoch
    std::uint32_t spanUs; // from the first byte to the last, at most kMaxRowSpan
    std::uint32_t sentRow; // kNoSentRow: none
    std::uint32_t block;
    std::uint32_t offsetAndFlags;
    std::uint32_t length;
    std::uint16_t carriedCrc;
    std::uint16_t expectedCrc;
};

// The last byte of a shared block must have an offset that fits the mask, or its upper bits would
// run into the flags.
static_assert(FrameLog::kBlockSize <= kOffsetMask + 1);

namespace {

// The 32 is the size of PackedRow, held to it by the assertion in append(). Spilled row blocks are
// written and read at this size.
constexpr std::size_t kRowBlockBytes = FrameLog::kRowsPerBlock * 32;

} // namespace

FrameLog::FrameLog() = default;

FrameLog::~FrameLog()
{
    // This calls into the spill file if blocks are still spilled, so the file must outlive the log
    // or be detached first with setSpillFile().
    releaseSpilled();
}

void FrameLog::setSpillFile(SpillFile *file, std::size_t budget)
{
    // Passing the same file again changes only the budget, which takes effect the next time a
    // block is added or read back.
    if (file != m_spill) {
        // What the old file holds comes back first, all of it: the new one knows nothing of it.
        m_budget = SIZE_MAX;
        // Touching one row per block is enough to load the whole block. The unlimited budget set
        // above keeps these loads from pushing other blocks out again.
        for (std::size_t block = 0; block < m_rowBlocks.size(); ++block)
            packed(block * kRowsPerBlock);
        for (std::size_t block = 0; block < m_byteBlocks.size(); ++block)
            bytesOf(block);
        // The old file's space must be given up while m_spill still points to it.
        releaseSpilled();
    }
    m_spill = file;
    m_budget = budget;
}

std::size_t FrameLog::append(const RowFacts &facts, std::span<const std::uint8_t> bytes)
{
    static_assert(sizeof(PackedRow) == 32, "the row size the header states");
    if (bytes.size() > UINT32_MAX)
        throw std::length_error("a frame monitor row of 4 GiB or more");

    // The bytes go at the end of the last block, or into a block of their own.
    if (m_byteBlocks.empty()
        || m_byteBlocks.back().capacity - m_byteBlocks.back().used < bytes.size()) {
        // A row is never split over two blocks, which is what lets row() return its bytes as one
        // span. Space left at the end of the previous block stays unused.
        const std::size_t capacity = std::max(kBlockSize, bytes.size());
        m_byteBlocks.push_back(ByteBlock {std::make_unique_for_overwrite<std::uint8_t[]>(capacity),
                                          capacity, 0, std::nullopt, ++m_useClock});
        m_residentBytes.push_back(m_byteBlocks.size() - 1);
        if (m_spill)
            pushOutBytes(m_byteBlocks.size() - 1);
    }
    // The reference is taken only now, because push_back may have moved the blocks.
    ByteBlock &block = m_byteBlocks.back();
    const std::size_t offset = block.used;
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty())
        std::memcpy(block.data.get() + offset, bytes.data(), bytes.size());
    block.used += bytes.size();

    // True when the last row block is full, and also for the very first row, when both sides are
    // zero.
    if (m_size == m_rowBlocks.size() * kRowsPerBlock) {
        m_rowBlocks.push_back(RowBlock {std::make_unique_for_overwrite<PackedRow[]>(kRowsPerBlock),
                                        std::nullopt, ++m_useClock});
        m_residentRows.push_back(m_rowBlocks.size() - 1);
        if (m_spill)
            pushOutRows(m_rowBlocks.size() - 1);
    }
    // A last time before the first is stored as a span of 0, and a span beyond kMaxRowSpan is cut
    // to that limit.
    const auto span = std::clamp(microsecondsOf(facts.last) - microsecondsOf(facts.first),
                                 std::int64_t {0}, std::int64_t {kMaxRowSpan.count()});
    const std::uint32_t flags = (static_cast<std::uint32_t>(facts.direction) << kDirectionShift)
        | (static_cast<std::uint32_t>(facts.kind) << kKindShift)
        | (static_cast<std::uint32_t>(facts.check) << kCheckShift);
    // A row can refer only to an earlier one; its own index or a later one is stored as no sent
    // row.
    const bool hasSentRow = facts.sentRow && *facts.sentRow < m_size;
    m_rowBlocks.back().data[m_size % kRowsPerBlock] = PackedRow {
        microsecondsOf(facts.first),
        static_cast<std::uint32_t>(span),
        hasSentRow ? static_cast<std::uint32_t>(*facts.sentRow) : kNoSentRow,
        static_cast<std::uint32_t>(m_byteBlocks.size() - 1),
        static_cast<std::uint32_t>(offset) | flags,
        static_cast<std::uint32_t>(bytes.size()),
        facts.carriedCrc,
        facts.expectedCrc,
    };
    return m_size++;
}

// Returns a copy, since a later call may push the row's block out of memory. Although const, a
// read updates the use clock and may load or evict blocks, so reads from several threads need
// locking.
FrameLog::PackedRow FrameLog::packed(std::size_t i) const
{
    const std::size_t index = i / kRowsPerBlock;
    RowBlock &block = m_rowBlocks[index];
    block.lastUse = ++m_useClock;
    if (!block.data) {
        block.data = std::make_unique_for_overwrite<PackedRow[]>(kRowsPerBlock);
        const auto into = std::as_writable_bytes(std::span(block.data.get(), kRowsPerBlock));
        // Rows the file lost read as empty rows at the clock's epoch.
        if (!m_spill || !block.spilled || !m_spill->read(*block.spilled, into))
            std::memset(block.data.get(), 0, kRowBlockBytes);
        m_residentRows.push_back(index);
        if (m_spill)
            pushOutRows(index);
        return m_rowBlocks[index].data[i % kRowsPerBlock];
    }
    return block.data[i % kRowsPerBlock];
}

const std::uint8_t *FrameLog::bytesOf(std::size_t index) const
{
    ByteBlock &block = m_byteBlocks[index];
    block.lastUse = ++m_useClock;
    if (!block.data) {
        // The full capacity is allocated, but only the used part is read back, matching what
        // pushOutBytes() writes. If that read fails, the bytes become zeros and the row keeps its
        // length.
        block.data = std::make_unique_for_overwrite<std::uint8_t[]>(block.capacity);
        const auto into = std::as_writable_bytes(std::span(block.data.get(), block.used));
        if (!m_spill || !block.spilled || !m_spill->read(*block.spilled, into))
            std::memset(block.data.get(), 0, block.used);
        // The block joins the resident list before any pushing out, so its memory counts towards
        // the budget.
        m_residentBytes.push_back(index);
        if (m_spill)
            pushOutBytes(index);
    }
    return block.data.get();
}

// The bytes in the result point into the log's own block and are not copied. Use them before
// further calls that may push that block out, and before clear().
FrameRow FrameLog::row(std::size_t i) const
{
    const PackedRow packedRow = packed(i);
    FrameRow result;
    result.first = timeOf(packedRow.firstUs);
    result.last = timeOf(packedRow.firstUs + packedRow.spanUs);
    result.direction = direction(i);
    result.kind = static_cast<RowKind>((packedRow.offsetAndFlags >> kKindShift) & 1u);
    result.check = check(i);
    result.carriedCrc = packedRow.carriedCrc;
    result.expectedCrc = packedRow.expectedCrc;
    // Both round trips count from the first byte of the sent row. If that was at 1000 and this row
    // starts at 5000 with a span of 300, they are 4000 and 4300 microseconds.
    if (packedRow.sentRow != kNoSentRow) {
        const microseconds sentAt(packed(packedRow.sentRow).firstUs);
        result.roundTripFirst = microseconds(packedRow.firstUs) - sentAt;
        result.roundTripLast = *result.roundTripFirst + microseconds(packedRow.spanUs);
    }
    result.bytes = std::span<const std::uint8_t>(
        bytesOf(packedRow.block) + (packedRow.offsetAndFlags & kOffsetMask), packedRow.length);
    return result;
}

RowDirection FrameLog::direction(std::size_t i) const
{
    return static_cast<RowDirection>((packed(i).offsetAndFlags >> kDirectionShift) & 1u);
}

CrcCheck FrameLog::check(std::size_t i) const
{
    return static_cast<CrcCheck>((packed(i).offsetAndFlags >> kCheckShift) & 3u);
}

void FrameLog::clear()
{
    // The handles to the spilled copies live in the blocks, so they are released before the blocks
    // are dropped.
    releaseSpilled();
    m_rowBlocks.clear();
    m_byteBlocks.clear();
    m_residentRows.clear();
    m_residentBytes.clear();
    m_size = 0;
    ++m_generation;
}

std::size_t FrameLog::memoryBytes() const
{
    // Rows and bytes count only while resident, but the block descriptors count for spilled blocks
    // too. Byte blocks count at full capacity, however little is used.
    std::size_t total = m_residentRows.size() * kRowsPerBlock * sizeof(PackedRow)
        + m_rowBlocks.capacity() * sizeof(m_rowBlocks[0])
        + m_byteBlocks.capacity() * sizeof(ByteBlock);
    for (const std::size_t index : m_residentBytes)
        total += m_byteBlocks[index].capacity;
    return total;
}

std::size_t FrameLog::spilledBlocks() const
{
    return m_rowBlocks.size() - m_residentRows.size() + m_byteBlocks.size()
        - m_residentBytes.size();
}

// Needs a spill file, which callers check first. Rows and bytes each get half the budget. A row
// block is written whole even when partly filled, because packed() reads it back at that size.
void FrameLog::pushOutRows(std::size_t keep) const
{
    pushOut(
        m_rowBlocks, m_residentRows, m_budget / 2, keep, *m_spill,
        [](const RowBlock &) { return kRowBlockBytes; },
        [](const RowBlock &b) { return std::as_bytes(std::span(b.data.get(), kRowsPerBlock)); });
}

void FrameLog::pushOutBytes(std::size_t keep) const
{
    pushOut(
        m_byteBlocks, m_residentBytes, m_budget / 2, keep, *m_spill,
        [](const ByteBlock &b) { return b.capacity; },
        [](const ByteBlock &b) { return std::as_bytes(std::span(b.data.get(), b.used)); });
}

// A block that was not in memory loses its contents here, so callers either load everything first,
// as setSpillFile() does, or discard the blocks afterwards.
void FrameLog::releaseSpilled()
{
    const auto release = [this](auto &blocks) {
        for (auto &block : blocks) {
            if (block.spilled && m_spill)
                m_spill->release(*block.spilled);
            block.spilled.reset();
        }
    };
    release(m_rowBlocks);
    release(m_byteBlocks);
}

} // namespace comframe
