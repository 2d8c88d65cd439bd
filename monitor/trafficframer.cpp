// SPDX-License-Identifier: MIT
#include "monitor/trafficframer.h"

#include "protocol/crc16.h"

#include <algorithm>

namespace comframe {

// Turns sent frames and received bytes into rows of a FrameLog. A sent frame becomes a row at
// once; received bytes pass through feed to the scanner, and take makes its pieces into frame rows
// or gathers them into a stretch. The kept bytes, arrival marks and stretch bounds all use the
// scanner's stream offsets, so addRow can find a piece's bytes and times again. Bytes are dropped
// only once their row is written. The log is held by reference and must outlive the framer.
TrafficFramer::TrafficFramer(FrameLog &log, std::uint8_t stx, std::uint8_t etx)
    : m_log(log)
    , m_scanner(stx, etx)
{ }

void TrafficFramer::sent(RowClock::time_point time, std::span<const std::uint8_t> frame)
{
    RowFacts facts;
    facts.first = time;
    facts.last = time;
    facts.direction = RowDirection::Sent;
    // A shorter frame cannot hold STX, two CRC bytes and ETX, so its row keeps the default facts.
    if (frame.size() >= 4) {
        const std::size_t n = frame.size();
        facts.kind = RowKind::Frame;
        facts.carriedCrc = static_cast<std::uint16_t>((frame[n - 3] << 8) | frame[n - 2]);
        // The body lies between STX and the CRC: with n = 6 it is bytes 1 and 2, the CRC bytes 3
        // and 4.
        facts.expectedCrc = CalcCrc(frame.subspan(1, n - 4));
        facts.check = facts.carriedCrc == facts.expectedCrc ? CrcCheck::Good : CrcCheck::Bad;
    }
    // Row numbers from an earlier log generation would point at the wrong rows, so they go before
    // this send is added.
    if (m_sendsGeneration != m_log.generation())
        m_sends.clear();
    m_sendsGeneration = m_log.generation();
    m_sends.push_back(Send {time, m_log.append(facts, frame)});
}

void TrafficFramer::received(std::span<const std::uint8_t> bytes,
                             std::span<const ByteArrival> arrivals)
{
    // Each mark covers the bytes up to the next; bytes before the first mark count as its.
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        // Offsets are clamped to the size so that subspan stays in range. Marks at 0 and 5 over 8
        // bytes feed bytes 0 to 4, then 5 to 7.
        const std::size_t from = i == 0 ? 0 : std::min(arrivals[i].offset, bytes.size());
        const std::size_t to = i + 1 < arrivals.size()
            ? std::min(arrivals[i + 1].offset, bytes.size())
            : bytes.size();
        if (to > from)
            feed(bytes.subspan(from, to - from), arrivals[i].time);
    }
}

void TrafficFramer::idle(RowClock::time_point now)
{
    if (isHolding() && m_lastArrival && now - *m_lastArrival > m_silence)
        lineWentQuiet();
}

void TrafficFramer::setMarkers(std::uint8_t stx, std::uint8_t etx)
{
    // The scanner hands back what it held as noise; take adds that to the stretch, and endStretch
    // then writes the row.
    take(m_scanner.setMarkers(stx, etx));
    endStretch();
}

void TrafficFramer::feed(std::span<const std::uint8_t> bytes, RowClock::time_point time)
{
    // The gap is checked before the new bytes are stored, so that what was held ends without them.
    if (m_lastArrival && time - *m_lastArrival > m_silence)
        lineWentQuiet();
    m_lastArrival = time;
    // The mark needs the scanner's position before it advances, and the bytes must be in m_kept
    // before take, as addRow reads them there.
    m_arrivals.push_back(Mark {m_scanner.position(), time});
    m_kept.insert(m_kept.end(), bytes.begin(), bytes.end());
    take(m_scanner.feed(bytes));
}

void TrafficFramer::lineWentQuiet()
{
    take(m_scanner.idle());
    endStretch();
}

void TrafficFramer::take(const std::vector<FramePiece> &pieces)
{
    for (const FramePiece &piece : pieces) {
        if (piece.kind != FramePiece::Kind::Noise) {
            // The stretch before the frame gets its row first, which keeps rows in stream order.
            endStretch();
            const bool good = piece.kind == FramePiece::Kind::Frame;
            addRow(piece.begin, piece.end, RowKind::Frame, good ? CrcCheck::Good : CrcCheck::Bad,
                   piece.carriedCrc, piece.computedCrc);
            continue;
        }
        // Noise follows the piece before it, so it extends the stretch being built.
        if (m_stretchEnd == m_stretchBegin)
            m_stretchBegin = piece.begin;
        m_stretchEnd = piece.end;
        // 10000 bytes of noise give two rows of 4096 and leave 1808 in the stretch.
        while (m_stretchEnd - m_stretchBegin >= kMaxStretchSize) {
            addRow(m_stretchBegin, m_stretchBegin + kMaxStretchSize, RowKind::Stretch,
                   CrcCheck::None);
            m_stretchBegin += kMaxStretchSize;
        }
    }
    // Bytes of an open stretch must stay for its row; otherwise everything up to the last piece's
    // end already has one.
    if (!pieces.empty())
        dropBefore(m_stretchEnd > m_stretchBegin ? m_stretchBegin : pieces.back().end);
}

void TrafficFramer::endStretch()
{
    if (m_stretchEnd > m_stretchBegin)
        addRow(m_stretchBegin, m_stretchEnd, RowKind::Stretch, CrcCheck::None);
    m_stretchBegin = m_stretchEnd;
    dropBefore(m_stretchEnd);
}

void TrafficFramer::addRow(std::uint64_t begin, std::uint64_t end, RowKind kind, CrcCheck check,
                           std::uint16_t carriedCrc, std::uint16_t expectedCrc)
{
    RowFacts facts;
    facts.first = arrivalOf(begin);
    // end is exclusive, so the last byte is at end - 1; an empty range must not get here.
    facts.last = arrivalOf(end - 1);
    facts.direction = RowDirection::Received;
    facts.kind = kind;
    facts.check = check;
    facts.carriedCrc = carriedCrc;
    facts.expectedCrc = expectedCrc;
    facts.sentRow = sentRowBefore(facts.first);
    // Stream offset to index: with m_keptFront 100 and m_keptBegin 5000, offset 5010 is at index
    // 110.
    const std::size_t at = m_keptFront + static_cast<std::size_t>(begin - m_keptBegin);
    m_log.append(
        facts,
        std::span<const std::uint8_t>(m_kept).subspan(at, static_cast<std::size_t>(end - begin)));
}

RowClock::time_point TrafficFramer::arrivalOf(std::uint64_t offset) const
{
    // The last mark at or before offset; the first one covers every kept byte.
    const auto after = std::upper_bound(
        m_arrivals.begin(), m_arrivals.end(), offset,
        [](std::uint64_t value, const Mark &mark) { return value < mark.offset; });
    return after == m_arrivals.begin() ? m_arrivals.front().time : std::prev(after)->time;
}

std::optional<std::size_t> TrafficFramer::sentRowBefore(RowClock::time_point time)
{
    if (m_sendsGeneration != m_log.generation()) {
        // The log was cleared: the frames sent are no longer rows.
        m_sends.clear();
        m_sendsGeneration = m_log.generation();
    }
    // Rows come in the order their bytes came, so sends older than this row's are done with.
    while (m_sends.size() >= 2 && m_sends[1].time <= time)
        m_sends.pop_front();
    // The front is now the latest send at or before time, if there is one. With sends at 10, 20
    // and 30 and time 25, 10 was dropped, 20 is used and 30 waits for later rows.
    if (m_sends.empty() || m_sends.front().time > time)
        return std::nullopt;
    return m_sends.front().row;
}

void TrafficFramer::dropBefore(std::uint64_t offset)
{
    if (offset <= m_keptBegin)
        return;
    m_keptFront += static_cast<std::size_t>(offset - m_keptBegin);
    m_keptBegin = offset;
    // Move the bytes still kept to the front once the dropped ones outweigh them.
    if (m_keptFront == m_kept.size() || (m_keptFront >= 4096 && m_keptFront * 2 >= m_kept.size())) {
        // No more bytes move than were dropped, which bounds the cost per byte: with 6000 of 10000
        // dropped, 4000 move.
        m_kept.erase(m_kept.begin(), m_kept.begin() + static_cast<std::ptrdiff_t>(m_keptFront));
        m_keptFront = 0;
    }
    // The mark covering offset must stay, as arrivalOf needs it: of marks at 0, 50 and 90, offset
    // 60 drops only the first.
    while (m_arrivals.size() >= 2 && m_arrivals[1].offset <= offset)
        m_arrivals.pop_front();
}

} // namespace comframe
