// SPDX-License-Identifier: MIT
#pragma once

#include "spill/spillfile.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace comframe {

/// The clock of the frame monitor's rows: wall time, shown as local time.
using RowClock = std::chrono::system_clock;

/// Which way a row's bytes went.
enum class RowDirection : std::uint8_t { Sent, Received };

/// What a row holds: a frame, or a stretch of bytes that is not one.
enum class RowKind : std::uint8_t { Frame, Stretch };

/// Whether a row's CRC was checked, and how that went.
enum class CrcCheck : std::uint8_t { None, Good, Bad };

/// What a new row says about its bytes.
struct RowFacts
{
    RowClock::time_point first; ///< When the first byte went or came.
    RowClock::time_point last; ///< When the last byte went or came.
    RowDirection direction = RowDirection::Received;
    RowKind kind = RowKind::Stretch;
    CrcCheck check = CrcCheck::None;
    std::uint16_t carriedCrc = 0; ///< With a check: the CRC the frame carries.
    std::uint16_t expectedCrc = 0; ///< With a check: the CRC of the frame's body.
    /// The earlier row of the frame sent that this one follows, for its round trip; none before
    /// any send.
    std::optional<std::size_t> sentRow;
};

/// One row of the log as a small value; its bytes stay in the log (valid until the log is next
/// read, appended to or cleared).
struct FrameRow
{
    RowClock::time_point first; ///< When the first byte went or came, to the microsecond.
    RowClock::time_point last; ///< When the last byte went or came, to the microsecond.
    RowDirection direction = RowDirection::Received;
    RowKind kind = RowKind::Stretch;
    CrcCheck check = CrcCheck::None;
    std::uint16_t carriedCrc = 0;
    std::uint16_t expectedCrc = 0;
    /// From the last frame sent before this row to its first and to its last byte.
    std::optional<std::chrono::microseconds> roundTripFirst;
    std::optional<std::chrono::microseconds> roundTripLast;
    std::span<const std::uint8_t> bytes;
};

/// The frame monitor's rows, packed: 32 bytes per row plus the row's bytes (a million
/// 13-byte frames take 46 MB). Rows are allocated kRowsPerBlock at a time and bytes in blocks of
/// kBlockSize, a row's bytes never straddling two blocks, so a block's unused tail is shorter
/// than the row that did not fit. Neither rows nor bytes are ever moved as the log grows.
///
/// Given a spill file, it keeps at most a budget of blocks in memory, half for rows and half
/// for bytes: beyond it the least recently used block of each kind but the last goes to the
/// file, and is read back when a row in it is asked for. A block the file does not take stays
/// in memory.
class FrameLog
{
public:
    /// Memory the blocks may take before older ones go to the spill file.
    static constexpr std::size_t kResidentBudget = std::size_t {16} << 20;
    /// Bytes of one block of the byte store; a longer row gets a block of its own size.
    static constexpr std::size_t kBlockSize = std::size_t {1} << 20;
    /// Rows in one block of rows.
    static constexpr std::size_t kRowsPerBlock = std::size_t {1} << 15;
    /// The longest span between a row's first and last byte that is kept exactly (71 minutes);
    /// a longer one is kept as this.
    static constexpr std::chrono::microseconds kMaxRowSpan {UINT32_MAX};

    FrameLog();
    ~FrameLog();
    FrameLog(const FrameLog &) = delete;
    FrameLog &operator=(const FrameLog &) = delete;

    /// Older blocks beyond `budget` bytes of memory go to `file` from now on; none keeps every
    /// block in memory. The file must outlive the log.
    void setSpillFile(SpillFile *file, std::size_t budget = kResidentBudget);

    /// Adds a row with a copy of its bytes; its index.
    std::size_t append(const RowFacts &facts, std::span<const std::uint8_t> bytes);

    /// How many rows there are.
    std::size_t size() const { return m_size; }

    /// Row i (< size()).
    FrameRow row(std::size_t i) const;

    /// Row i's direction alone, cheaper than row() for filtering.
    RowDirection direction(std::size_t i) const;
    /// Row i's CRC check alone, cheaper than row() for filtering.
    CrcCheck check(std::size_t i) const;

    /// Drops every row and byte.
    void clear();

    /// Counts the clear() calls, so that what indexes rows knows when to start again.
    std::uint64_t generation() const { return m_generation; }

    /// The heap the log holds in memory, rows and bytes.
    std::size_t memoryBytes() const;
    /// Blocks of rows and of bytes held in the spill file and not in memory.
    std::size_t spilledBlocks() const;

private:
    struct PackedRow;
    struct RowBlock
    {
        // In memory, or null while only the spill file holds it.
        std::unique_ptr<PackedRow[]> data;
        std::optional<SpillBlock> spilled;
        std::uint64_t lastUse = 0;
    };
    struct ByteBlock
    {
        // In memory, or null while only the spill file holds it.
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t capacity = 0;
        std::size_t used = 0;
        std::optional<SpillBlock> spilled;
        std::uint64_t lastUse = 0;
    };

    PackedRow packed(std::size_t i) const;
    const std::uint8_t *bytesOf(std::size_t block) const;
    // Half the budget each: see pushOut() in the source.
    void pushOutRows(std::size_t keep) const;
    void pushOutBytes(std::size_t keep) const;
    void releaseSpilled();

    // Row i is m_rowBlocks[i / kRowsPerBlock].data[i % kRowsPerBlock]; every block but the last
    // is full. Blocks are written whole once full and never change after, so a block read back
    // from the file goes out again without a write. Reading fetches blocks back, so the blocks
    // change under const.
    mutable std::vector<RowBlock> m_rowBlocks;
    std::size_t m_size = 0;
    // A row's bytes lie whole in one block; only the last block takes new bytes, except that a
    // row longer than kBlockSize gets a block of its own.
    mutable std::vector<ByteBlock> m_byteBlocks;
    // Indexes of the blocks in memory, in no order.
    mutable std::vector<std::size_t> m_residentRows;
    mutable std::vector<std::size_t> m_residentBytes;
    mutable std::uint64_t m_useClock = 0;
    SpillFile *m_spill = nullptr;
    std::size_t m_budget = 0;
    std::uint64_t m_generation = 0;
};

} // namespace comframe
