// SPDX-License-Identifier: MIT
#include "monitor/framelog.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace comframe {

namespace {

using std::chrono::microseconds;

constexpr std::uint32_t kNoSentRow = UINT32_MAX;
constexpr std::uint32_t kOffsetMask = 0xFFFFFFu;
constexpr int kDirectionShift = 24;
constexpr int kKindShift = 25;
constexpr int kCheckShift = 26;

std::int64_t microsecondsOf(RowClock::time_point time)
{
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

static_assert(FrameLog::kBlockSize <= kOffsetMask + 1);

FrameLog::FrameLog() = default;
FrameLog::~FrameLog() = default;

std::size_t FrameLog::append(const RowFacts &facts, std::span<const std::uint8_t> bytes)
{
    static_assert(sizeof(PackedRow) == 32, "the row size the header states");
    if (bytes.size() > UINT32_MAX)
        throw std::length_error("a frame monitor row of 4 GiB or more");

    // The bytes go at the end of the last block, or into a block of their own.
    if (m_byteBlocks.empty()
        || m_byteBlocks.back().capacity - m_byteBlocks.back().used < bytes.size()) {
        const std::size_t capacity = std::max(kBlockSize, bytes.size());
        m_byteBlocks.push_back(
            ByteBlock {std::make_unique_for_overwrite<std::uint8_t[]>(capacity), capacity, 0});
    }
    ByteBlock &block = m_byteBlocks.back();
    const std::size_t offset = block.used;
    if (!bytes.empty())
        std::memcpy(block.data.get() + offset, bytes.data(), bytes.size());
    block.used += bytes.size();

    if (m_size == m_rowBlocks.size() * kRowsPerBlock)
        m_rowBlocks.push_back(std::make_unique_for_overwrite<PackedRow[]>(kRowsPerBlock));
    const auto span = std::clamp(microsecondsOf(facts.last) - microsecondsOf(facts.first),
                                 std::int64_t {0}, std::int64_t {kMaxRowSpan.count()});
    const std::uint32_t flags = (static_cast<std::uint32_t>(facts.direction) << kDirectionShift)
        | (static_cast<std::uint32_t>(facts.kind) << kKindShift)
        | (static_cast<std::uint32_t>(facts.check) << kCheckShift);
    const bool hasSentRow = facts.sentRow && *facts.sentRow < m_size;
    m_rowBlocks.back()[m_size % kRowsPerBlock] = PackedRow {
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

const FrameLog::PackedRow &FrameLog::packed(std::size_t i) const
{
    return m_rowBlocks[i / kRowsPerBlock][i % kRowsPerBlock];
}

FrameRow FrameLog::row(std::size_t i) const
{
    const PackedRow &packedRow = packed(i);
    FrameRow result;
    result.first = timeOf(packedRow.firstUs);
    result.last = timeOf(packedRow.firstUs + packedRow.spanUs);
    result.direction = direction(i);
    result.kind = static_cast<RowKind>((packedRow.offsetAndFlags >> kKindShift) & 1u);
    result.check = check(i);
    result.carriedCrc = packedRow.carriedCrc;
    result.expectedCrc = packedRow.expectedCrc;
    if (packedRow.sentRow != kNoSentRow) {
        const microseconds sentAt(packed(packedRow.sentRow).firstUs);
        result.roundTripFirst = microseconds(packedRow.firstUs) - sentAt;
        result.roundTripLast = *result.roundTripFirst + microseconds(packedRow.spanUs);
    }
    result.bytes = std::span<const std::uint8_t>(m_byteBlocks[packedRow.block].data.get()
                                                     + (packedRow.offsetAndFlags & kOffsetMask),
                                                 packedRow.length);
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
    m_rowBlocks.clear();
    m_byteBlocks.clear();
    m_size = 0;
    ++m_generation;
}

std::size_t FrameLog::memoryBytes() const
{
    std::size_t total = m_rowBlocks.size() * kRowsPerBlock * sizeof(PackedRow)
        + m_rowBlocks.capacity() * sizeof(m_rowBlocks[0])
        + m_byteBlocks.capacity() * sizeof(ByteBlock);
    for (const ByteBlock &block : m_byteBlocks)
        total += block.capacity;
    return total;
}

} // namespace comframe
