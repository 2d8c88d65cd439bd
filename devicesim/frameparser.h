// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace comframe {

/// One command frame taken from the line.
struct ReceivedFrame
{
    std::vector<std::uint8_t> body; ///< The bytes between STX and the two CRC bytes.
    std::uint16_t carriedCrc = 0; ///< The CRC the frame carries, high byte first on the line.
    std::uint16_t bodyCrc = 0; ///< The CRC computed over the body.

    /// Whether the carried CRC matches the body.
    bool isGood() const { return carriedCrc == bodyCrc; }
};

/// Cuts command frames (STX, body, CRC high, CRC low, ETX) out of a byte stream.
///
/// The body may itself hold STX and ETX values, and so may the CRC bytes, so an ETX alone does
/// not end a frame. A frame ends at the first ETX where, for some STX before it, the two bytes
/// before the ETX are the CRC of what lies between that STX and them; the earliest such STX
/// wins. What lies before it is taken as a frame with a wrong CRC when it runs from STX to an ETX
/// just before that STX, and dropped as noise otherwise. A frame whose CRC is wrong and that is
/// not followed by a good one is ended by the line going quiet: idle() then ends it at its last
/// byte if that is an ETX, and drops it otherwise. Bytes before the first STX are skipped; a
/// started frame that would outgrow the longest frame accepted is dropped up to the next STX
/// inside it.
///
/// Each byte costs a bounded amount of work, however many STX and ETX came before it.
class FrameParser
{
public:
    static constexpr std::uint8_t kStx = 2;
    static constexpr std::uint8_t kEtx = 3;
    /// The longest frame accepted by default, STX to ETX: room for the 1 MB lead text the tool
    /// can send, twice over.
    static constexpr std::size_t kMaxFrameSize = std::size_t {2} << 20;

    /// A parser that accepts frames of up to maxFrameSize bytes, STX to ETX (at least 4).
    explicit FrameParser(std::size_t maxFrameSize = kMaxFrameSize);

    /// Takes bytes from the line; the frames they complete, in order.
    std::vector<ReceivedFrame> feed(std::span<const std::uint8_t> bytes);

    /// Tells the parser the line has gone quiet; the frame that this ends, if any.
    std::vector<ReceivedFrame> idle();

    /// Whether part of a frame is held, so that a quiet line means something.
    bool isInFrame() const { return !m_pending.empty(); }

private:
    // An STX in the pending bytes that may still start a frame.
    struct Start
    {
        std::uint64_t position; // in the stream
        std::uint32_t laterSameKey; // how many starts on the next one with this key; 0: none
        std::uint16_t key; // see frameparser.cpp
    };
    // The starts that share a key, oldest first, by id (see startAt()); 0: none.
    struct Chain
    {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
    };

    void take(std::uint8_t byte, std::vector<ReceivedFrame> &frames);
    void addStart(std::uint64_t position);
    void dropFirstStart();
    void emitMatch(std::uint64_t startPosition, std::vector<ReceivedFrame> &frames);
    void clear();
    Start &startAt(std::uint64_t id) { return m_starts[id - (m_nextStartId - m_starts.size())]; }

    std::size_t m_maxFrameSize;
    // The stream so far: how many bytes, their CRC, and x^(-8 * position) modulo the generator.
    std::uint64_t m_position = 0;
    std::uint16_t m_crc = 0;
    std::uint16_t m_unshift = 1;
    // From the first unmatched STX on; empty while hunting for STX.
    std::deque<std::uint8_t> m_pending;
    std::uint64_t m_pendingStart = 0;
    // Every STX in m_pending, oldest first, with ids counting up to m_nextStartId; by key too.
    std::deque<Start> m_starts;
    std::uint64_t m_nextStartId = 1;
    std::vector<Chain> m_chains;
};

} // namespace comframe
