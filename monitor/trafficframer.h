// SPDX-License-Identifier: MIT
#pragma once

#include "monitor/framelog.h"
#include "protocol/framescanner.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace comframe {

/// When received bytes reached the tool: those from offset on, up to the next mark's offset.
struct ByteArrival
{
    std::size_t offset = 0; ///< Into the bytes received with it.
    RowClock::time_point time;
};

/// Turns what goes over the line into the frame monitor's rows: one row per frame sent, and
/// per frame, frame with a wrong CRC or stretch of other bytes received.
///
/// Received bytes go through a FrameScanner. A silence longer than silence() ends whatever is
/// held: a started frame becomes a bad frame if its last byte is ETX and a stretch otherwise,
/// and a stretch ends there. The silences are read from the arrival marks, or seen by idle(),
/// with the same outcome either way; so a frame that pauses that long in the middle is not
/// taken as one. A stretch is also cut every kMaxStretchSize bytes, so that a device that never
/// pauses still shows its bytes. A row's time is its first byte's arrival, its end its last
/// byte's. A received row carries the round trip from the last frame sent at or before its first
/// byte; rows before any send carry none.
class TrafficFramer
{
public:
    /// How long the line must be quiet to end a stretch or a frame, unless set otherwise.
    static constexpr std::chrono::microseconds kDefaultSilence {20'000};
    /// The longest stretch row; longer noise goes on in the next row.
    static constexpr std::size_t kMaxStretchSize = 4096;

    /// Framer adding rows to log, with the given frame markers.
    explicit TrafficFramer(FrameLog &log, std::uint8_t stx = 2, std::uint8_t etx = 3);

    /// A frame went to the line at time: one row, its CRC checked as the frame was composed.
    void sent(RowClock::time_point time, std::span<const std::uint8_t> frame);

    /// Bytes came from the line; arrivals say when (increasing offsets, the first at 0).
    void received(std::span<const std::uint8_t> bytes, std::span<const ByteArrival> arrivals);

    /// Says what time it is: what is held is ended once the line has been quiet long enough.
    void idle(RowClock::time_point now);

    /// Takes frames between new markers from now on; what is held ends as a stretch.
    void setMarkers(std::uint8_t stx, std::uint8_t etx);

    /// How long the line must be quiet to end a stretch or a frame.
    void setSilence(std::chrono::microseconds silence) { m_silence = silence; }
    std::chrono::microseconds silence() const { return m_silence; }

    /// Whether received bytes wait for their row.
    bool isHolding() const { return m_scanner.isInFrame() || m_stretchEnd > m_stretchBegin; }

private:
    struct Mark
    {
        std::uint64_t offset; // in the received stream
        RowClock::time_point time;
    };
    struct Send
    {
        RowClock::time_point time;
        std::size_t row;
    };

    void feed(std::span<const std::uint8_t> bytes, RowClock::time_point time);
    void lineWentQuiet();
    void take(const std::vector<FramePiece> &pieces);
    void endStretch();
    void addRow(std::uint64_t begin, std::uint64_t end, RowKind kind, CrcCheck check,
                std::uint16_t carriedCrc = 0, std::uint16_t expectedCrc = 0);
    RowClock::time_point arrivalOf(std::uint64_t offset) const;
    std::optional<std::size_t> sentRowBefore(RowClock::time_point time);
    void dropBefore(std::uint64_t offset);

    FrameLog &m_log;
    FrameScanner m_scanner;
    std::chrono::microseconds m_silence = kDefaultSilence;
    // The received bytes not yet in a row: m_kept from m_keptFront on, from stream offset
    // m_keptBegin on. The stream offsets are the scanner's.
    std::vector<std::uint8_t> m_kept;
    std::size_t m_keptFront = 0;
    std::uint64_t m_keptBegin = 0;
    // The arrival marks from the one that covers m_keptBegin on, by increasing offset.
    std::deque<Mark> m_arrivals;
    std::optional<RowClock::time_point> m_lastArrival;
    // The stretch being built, [m_stretchBegin, m_stretchEnd) in the stream.
    std::uint64_t m_stretchBegin = 0;
    std::uint64_t m_stretchEnd = 0;
    // The frames sent that rows still to come may follow, oldest first; rows of log generation
    // m_sendsGeneration.
    std::deque<Send> m_sends;
    std::uint64_t m_sendsGeneration = 0;
};

} // namespace comframe
