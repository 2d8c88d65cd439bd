// SPDX-License-Identifier: MIT
#include "devicesim/reply.h"

#include "protocol/crc16.h"

#include <cstdio>
#include <span>

namespace comframe {

std::string replyTextFor(const ReceivedFrame &frame, std::uint16_t crcOffset)
{
    char text[64];
    const auto length = static_cast<unsigned long>(frame.body.size());
    // The sum is cut back to 16 bits: FFFF with an offset of 1 becomes 0000, still four digits.
    const unsigned crc = static_cast<std::uint16_t>(frame.bodyCrc + crcOffset);
    const int size = frame.isGood()
        ? std::snprintf(text, sizeof text, "OK len=%lu crc=%04X", length, crc)
        : std::snprintf(text, sizeof text, "BAD len=%lu crc=%04X got=%04X", length, crc,
                        unsigned {frame.carriedCrc});
    // The longest text, BAD with a 20-digit length, is 46 characters, so it fits and size is what
    // was written.
    return std::string(text, static_cast<std::size_t>(size));
}

std::string replyFor(const ReceivedFrame &frame)
{
    return replyTextFor(frame) + "\r\n";
}

std::string framedReply(const std::string &text, std::uint16_t crcOffset)
{
    // The CRC covers the text alone, not STX or ETX.
    const auto crc = static_cast<std::uint16_t>(
        CalcCrc(std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()))
        + crcOffset);
    std::string frame;
    frame.reserve(text.size() + 4);
    frame += static_cast<char>(FrameParser::kStx);
    frame += text;
    // High byte first: a CRC of 12AB goes out as 12, then AB.
    frame += static_cast<char>(crc >> 8);
    frame += static_cast<char>(crc & 0xFF);
    frame += static_cast<char>(FrameParser::kEtx);
    return frame;
}

} // namespace comframe
