// SPDX-License-Identifier: MIT
#pragma once

#include "protocol/framescanner.h"

#include <cstddef>
#include <cstdint>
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

/// Cuts command frames (STX 2, body, CRC high, CRC low, ETX 3) out of a byte stream and drops
/// the noise between them: a FrameScanner (see there for the rules) with the bytes of the frame
/// it holds kept here, so that each frame comes with its body.
///
/// Bytes before the first STX are skipped; a started frame that would outgrow the longest frame
/// accepted is dropped up to the next STX inside it; a frame whose CRC is wrong and that is not
/// followed by a good one is ended by idle(). Each byte costs a bounded amount of work.
class FrameParser
{
public:
    static constexpr std::uint8_t kStx = 2;
    static constexpr std::uint8_t kEtx = 3;
    /// The longest frame accepted by default, STX to ETX: room for the 1 MB lead text the tool
    /// can send, twice over.
    static constexpr std::size_t kMaxFrameSize = FrameScanner::kMaxFrameSize;

    /// A parser that accepts frames of up to maxFrameSize bytes, STX to ETX (at least 4).
    explicit FrameParser(std::size_t maxFrameSize = kMaxFrameSize);

    /// Takes bytes from the line; the frames they complete, in order.
    std::vector<ReceivedFrame> feed(std::span<const std::uint8_t> bytes);

    /// Tells the parser the line has gone quiet; the frame that this ends, if any.
    std::vector<ReceivedFrame> idle();

    /// Whether part of a frame is held, so that a quiet line means something.
    bool isInFrame() const { return m_scanner.isInFrame(); }

private:
    std::vector<ReceivedFrame> framesOf(const std::vector<FramePiece> &pieces);

    FrameScanner m_scanner;
    // The stream's bytes from stream offset m_heldBegin on, that the scanner has not yet given.
    std::vector<std::uint8_t> m_held;
    std::uint64_t m_heldBegin = 0;
};

} // namespace comframe
