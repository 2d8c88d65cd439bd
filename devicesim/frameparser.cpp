// SPDX-License-Identifier: MIT
#include "devicesim/frameparser.h"

#include <algorithm>

namespace comframe {

// Turns line bytes into frames with bodies: each call hands its input to the scanner, whose pieces
// give stream offsets rather than bytes, and framesOf cuts the bodies out of m_held. The bytes
// must therefore be held before the scanner reports on them.
FrameParser::FrameParser(std::size_t maxFrameSize)
    : m_scanner(kStx, kEtx, maxFrameSize)
{ }

std::vector<ReceivedFrame> FrameParser::feed(std::span<const std::uint8_t> bytes)
{
    m_held.insert(m_held.end(), bytes.begin(), bytes.end());
    return framesOf(m_scanner.feed(bytes));
}

std::vector<ReceivedFrame> FrameParser::idle()
{
    return framesOf(m_scanner.idle());
}

std::vector<ReceivedFrame> FrameParser::framesOf(const std::vector<FramePiece> &pieces)
{
    std::vector<ReceivedFrame> frames;
    for (const FramePiece &piece : pieces) {
        if (piece.kind == FramePiece::Kind::Noise)
            continue;
        const auto at = m_held.begin() + static_cast<std::ptrdiff_t>(piece.begin - m_heldBegin);
        ReceivedFrame frame;
        // Leaves out the STX in front and the two CRC bytes and ETX behind: a 13-byte frame gives
        // at + 1 to at + 10, a 9-byte body.
        frame.body.assign(at + 1, at + static_cast<std::ptrdiff_t>(piece.size() - 3));
        frame.carriedCrc = piece.carriedCrc;
        frame.bodyCrc = piece.computedCrc;
        frames.push_back(std::move(frame));
    }
    // Only the frame the scanner still holds needs its bytes.
    if (!pieces.empty()) {
        const auto given = static_cast<std::ptrdiff_t>(pieces.back().end - m_heldBegin);
        m_held.erase(m_held.begin(), m_held.begin() + given);
        m_heldBegin = pieces.back().end;
    }
    return frames;
}

} // namespace comframe
