// SPDX-License-Identifier: MIT
#pragma once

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

/// Cuts command frames (STX, body, CRC high, CRC low, ETX) out of a byte stream.
///
/// The body may itself hold STX and ETX values, and so may the CRC bytes, so an ETX alone does
/// not end a frame. A frame ends at the first ETX where, for some STX before it, the two bytes
/// before the ETX are the CRC of what lies between that STX and them; the earliest such STX
/// wins. What lies before it is taken as a frame with a wrong CRC when it runs from STX to an ETX
/// just before that STX, and dropped as noise otherwise. A frame whose CRC is wrong and that is
/// not followed by a good one is ended by the line going quiet: idle() then ends it at its last
/// byte if that is an ETX. Bytes before the first STX are skipped; a started frame that goes
/// quiet without ending in ETX, or that outgrows kMaxFrameSize, is dropped up to the next STX
/// inside it.
class FrameParser
{
public:
    static constexpr std::uint8_t kStx = 2;
    static constexpr std::uint8_t kEtx = 3;
    /// The longest frame accepted, STX to ETX.
    static constexpr std::size_t kMaxFrameSize = 1024;

    /// Takes bytes from the line; the frames they complete, in order.
    std::vector<ReceivedFrame> feed(std::span<const std::uint8_t> bytes);

    /// Tells the parser the line has gone quiet; the frame that this ends, if any.
    std::vector<ReceivedFrame> idle();

    /// Whether part of a frame is held, so that a quiet line means something.
    bool isInFrame() const { return !m_pending.empty(); }

private:
    void take(std::uint8_t byte, std::vector<ReceivedFrame> &frames);
    void resynchronise(std::vector<ReceivedFrame> &frames);

    // From the first unmatched STX on; empty while hunting for STX.
    std::vector<std::uint8_t> m_pending;
};

} // namespace comframe
