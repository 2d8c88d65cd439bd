// SPDX-License-Identifier: MIT
#include "devicesim/frameparser.h"

#include "protocol/crc16.h"

#include <algorithm>

namespace comframe {

namespace {

// STX, two CRC bytes, ETX.
constexpr std::size_t kFrameOverhead = 4;

ReceivedFrame makeFrame(std::span<const std::uint8_t> frame)
{
    // frame runs from STX to ETX inclusive.
    ReceivedFrame result;
    const auto body = frame.subspan(1, frame.size() - kFrameOverhead);
    result.body.assign(body.begin(), body.end());
    result.carriedCrc
        = static_cast<std::uint16_t>((frame[frame.size() - 3] << 8) | frame[frame.size() - 2]);
    result.bodyCrc = CalcCrc(body);
    return result;
}

} // namespace

std::vector<ReceivedFrame> FrameParser::feed(std::span<const std::uint8_t> bytes)
{
    std::vector<ReceivedFrame> frames;
    for (std::uint8_t byte : bytes)
        take(byte, frames);
    return frames;
}

std::vector<ReceivedFrame> FrameParser::idle()
{
    std::vector<ReceivedFrame> frames;
    while (!m_pending.empty()) {
        if (m_pending.size() >= kFrameOverhead && m_pending.back() == kEtx) {
            frames.push_back(makeFrame(m_pending));
            m_pending.clear();
        } else {
            // Incomplete: a later STX inside may still start a whole frame.
            resynchronise(frames);
        }
    }
    return frames;
}

void FrameParser::take(std::uint8_t byte, std::vector<ReceivedFrame> &frames)
{
    if (m_pending.empty()) {
        if (byte == kStx)
            m_pending.push_back(byte);
        return;
    }

    m_pending.push_back(byte);
    if (byte == kEtx && m_pending.size() >= kFrameOverhead) {
        const std::size_t crcAt = m_pending.size() - 3;
        const auto carried
            = static_cast<std::uint16_t>((m_pending[crcAt] << 8) | m_pending[crcAt + 1]);
        for (std::size_t start = 0; start + kFrameOverhead <= m_pending.size(); ++start) {
            if (m_pending[start] != kStx)
                continue;
            const std::span<const std::uint8_t> body(m_pending.data() + start + 1,
                                                     crcAt - start - 1);
            if (CalcCrc(body) == carried) {
                // What came before may itself be a frame whose CRC was wrong.
                if (start >= kFrameOverhead && m_pending[start - 1] == kEtx)
                    frames.push_back(makeFrame(std::span(m_pending).first(start)));
                frames.push_back(makeFrame(std::span(m_pending).subspan(start)));
                m_pending.clear();
                return;
            }
        }
    }

    if (m_pending.size() > kMaxFrameSize)
        resynchronise(frames);
}

void FrameParser::resynchronise(std::vector<ReceivedFrame> &frames)
{
    // Drop the leading STX and parse the rest again from the next STX.
    const auto next = std::find(m_pending.begin() + 1, m_pending.end(), kStx);
    const std::vector<std::uint8_t> rest(next, m_pending.end());
    m_pending.clear();
    for (std::uint8_t byte : rest)
        take(byte, frames);
}

} // namespace comframe
