// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace comframe {

/// A run of the received stream, by offsets from the stream's first byte.
struct FramePiece
{
    /// What the bytes of a piece are.
    enum class Kind : std::uint8_t {
        Frame, ///< STX, body, CRC high, CRC low, ETX, the CRC matching the body.
        BadFrame, ///< From STX to ETX, at least four bytes, the carried CRC not matching.
        Noise, ///< Anything else.
    };

    Kind kind = Kind::Noise;
    std::uint64_t begin = 0; ///< The stream offset of the first byte.
    std::uint64_t end = 0; ///< The stream offset just past the last byte.
    std::uint16_t carriedCrc = 0; ///< Frames: the CRC the frame carries, high byte first.
    std::uint16_t computedCrc = 0; ///< Frames: the CRC computed over the body.

    /// The number of bytes in the piece.
    std::uint64_t size() const { return end - begin; }

    friend bool operator==(const FramePiece &, const FramePiece &) = default;
};

/// Cuts a byte stream into frames (STX, body, CRC high, CRC low, ETX), frames with a wrong CRC
/// and noise, each byte of the stream in exactly one piece, pieces in stream order.
///
/// The body may itself hold STX and ETX values, and so may the CRC bytes, so an ETX alone does
/// not end a frame. A frame ends at the first ETX where, for some STX before it, the two bytes
/// before the ETX are the CRC of what lies between that STX and them; the earliest such STX
/// wins. What lies before it is a frame with a wrong CRC when it runs from STX to an ETX just
/// before that STX, and noise otherwise. A frame whose CRC is wrong and that is not followed by
/// a good one is ended by the line going quiet: idle() then gives it as a bad frame if its last
/// byte is an ETX, and as noise otherwise. A started frame that would outgrow the longest frame
/// accepted becomes noise up to the next STX inside it.
///
/// The scanner keeps no bytes: pieces are offsets, so the caller keeps the bytes once. Noise is
/// given as soon as it is known, by the end of each feed(), so one stretch of noise may come in
/// several adjacent pieces; a frame always comes whole. Each byte costs a bounded amount of
/// work, however many STX and ETX came before it.
class FrameScanner
{
public:
    /// The longest frame accepted by default, STX to ETX: room for a 1 MB lead text twice over.
    static constexpr std::size_t kMaxFrameSize = std::size_t {2} << 20;

    /// A scanner for frames between the given markers of up to maxFrameSize bytes (at least 4).
    FrameScanner(std::uint8_t stx, std::uint8_t etx, std::size_t maxFrameSize = kMaxFrameSize);

    /// Takes the next bytes of the stream; the pieces they end, in order.
    std::vector<FramePiece> feed(std::span<const std::uint8_t> bytes);

    /// Tells the scanner the line has gone quiet: the pieces that ends, so that none is held.
    std::vector<FramePiece> idle();

    /// Changes the markers from the next byte on. What is held is given first, as noise: it was
    /// looked at with the old markers.
    std::vector<FramePiece> setMarkers(std::uint8_t stx, std::uint8_t etx);

    /// The start-of-frame marker.
    std::uint8_t stx() const { return m_stx; }
    /// The end-of-frame marker.
    std::uint8_t etx() const { return m_etx; }
    /// How many bytes of the stream have been fed.
    std::uint64_t position() const { return m_position; }
    /// Whether part of a frame is held, so that a quiet line means something.
    bool isInFrame() const { return m_inFrame; }

private:
    // An STX that may still start a frame, with what a bad frame ending just before it needs.
    struct Start
    {
        std::uint64_t position; // in the stream
        std::uint32_t laterSameKey; // how many starts on the next one with this key; 0: none
        std::uint16_t key; // key(position + 1), see framescanner.cpp
        std::uint16_t tailCrc; // R(position - 3)
        std::uint16_t tailShift; // x^(8 (position - 3))
        std::uint16_t tailCarried; // the bytes at position - 3 and - 2
        bool etxBefore; // whether the byte at position - 1 is ETX
    };
    // The starts that share a key, oldest first, by id (see startAt()); 0: none.
    struct Chain
    {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
    };
    // One recent byte with the stream's state before it.
    struct Recent
    {
        std::uint8_t byte = 0;
        std::uint16_t crc = 0; // R(position)
        std::uint16_t shift = 1; // x^(8 position)
    };

    void take(std::uint8_t byte, std::vector<FramePiece> &pieces);
    void addStart(std::uint64_t position);
    void dropFirstStart();
    void emitMatch(const Start &start, std::vector<FramePiece> &pieces);
    void emitNoiseUpTo(std::uint64_t end, std::vector<FramePiece> &pieces);
    FramePiece frameOf(std::uint64_t begin, std::uint64_t etxAt, std::uint16_t startKey,
                       FramePiece::Kind kind) const;
    void clearStarts();
    const Recent &recent(std::uint64_t position) const { return m_recent[position % 4]; }
    Start &startAt(std::uint64_t id) { return m_starts[id - (m_nextStartId - m_starts.size())]; }

    std::uint8_t m_stx;
    std::uint8_t m_etx;
    std::size_t m_maxFrameSize;
    // The stream so far: how many bytes, R(m_position) their CRC, x^(-8 m_position) and
    // x^(8 m_position) modulo the generator.
    std::uint64_t m_position = 0;
    std::uint16_t m_crc = 0;
    std::uint16_t m_unshift = 1;
    std::uint16_t m_shift = 1;
    // The last four bytes, by position modulo 4.
    std::array<Recent, 4> m_recent {};
    // Bytes before m_noiseBegin have been given; from it to the held frame (or to the end of
    // the stream when none is held) they are noise.
    std::uint64_t m_noiseBegin = 0;
    bool m_inFrame = false;
    // Every STX from the held frame's first byte on, oldest first, with ids counting up to
    // m_nextStartId; by key too. The held frame starts at the first of them.
    std::deque<Start> m_starts;
    std::uint64_t m_nextStartId = 1;
    std::vector<Chain> m_chains;
};

} // namespace comframe
