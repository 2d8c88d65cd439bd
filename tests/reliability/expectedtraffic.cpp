// SPDX-License-Identifier: MIT
#include "expectedtraffic.h"

#include <algorithm>
#include <cstdio>

namespace comframe::test {

namespace {

// The device queues the stream in chunks of this size and puts replies only between them.
constexpr std::uint64_t kStreamChunk = 256;

} // namespace

std::uint16_t referenceCrc(const std::string &body)
{
    std::uint16_t crc = 0;
    for (const char c : body) {
        // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended into the
        // upper bits.
        crc ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::string replyTo(const std::string &body)
{
    char crc[8];
    // Four hex digits and the closing zero fit the buffer; the body "A" gives "OK len=1 crc=58E5"
    // and a line end.
    std::snprintf(crc, sizeof crc, "%04X", referenceCrc(body));
    return "OK len=" + std::to_string(body.size()) + " crc=" + crc + "\r\n";
}

std::string frameFor(const std::string &body)
{
    const std::uint16_t crc = referenceCrc(body);
    // The CRC goes high byte first: "A" becomes 02 41 58 E5 03. Body bytes equal to 02 or 03 are
    // not escaped.
    return '\x02' + body + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF) + '\x03';
}

ExpectedTraffic::ExpectedTraffic(std::uint64_t count, std::optional<std::uint32_t> seed)
    : m_count(count)
{
    if (seed)
        m_random.emplace(*seed);
}

// The first error is final: later bytes are refused without being looked at, so error() keeps
// naming the first mismatch.
bool ExpectedTraffic::take(std::uint8_t byte)
{
    if (!m_error.isEmpty())
        return false;
    m_pending.push_back(byte);
    return settle(false);
}

// Bytes held back as a possible reply start are now judged as stream bytes, so this belongs at the
// end of the traffic, not in the middle.
bool ExpectedTraffic::complete()
{
    return settle(true) && m_pending.empty() && m_replies.empty() && m_streamTaken == m_count;
}

// Each call with a seed advances the generator, so it must be called exactly once per stream byte.
// Without a seed the value is the position modulo 256.
std::uint8_t ExpectedTraffic::nextStreamByte()
{
    if (m_random)
        return static_cast<std::uint8_t>((*m_random)() & 0xFF);
    return static_cast<std::uint8_t>(m_streamTaken);
}

// Consumes m_pending as far as it can be decided. At a chunk boundary a due reply is tried first,
// and only a mismatch lets the bytes count as stream.
bool ExpectedTraffic::settle(bool final)
{
    while (!m_pending.empty()) {
        // With a count of 300, replies may come at positions 0, 256 and 300.
        const bool betweenChunks = m_streamTaken % kStreamChunk == 0 || m_streamTaken == m_count;
        if (betweenChunks && !m_replies.empty()) {
            const std::string &reply = m_replies.front();
            const std::size_t seen = std::min(reply.size(), m_pending.size());
            const bool matches = std::equal(
                reply.begin(), reply.begin() + seen, m_pending.begin(),
                [](char r, std::uint8_t b) { return static_cast<std::uint8_t>(r) == b; });
            if (matches && seen == reply.size()) {
                m_pending.erase(m_pending.begin(), m_pending.begin() + seen);
                m_bytesTaken += seen;
                m_replies.pop_front();
                ++m_repliesTaken;
                // The stream position has not moved, so another due reply may follow directly.
                continue;
            }
            // Too short to tell a reply from stream bytes yet: wait for more.
            if (matches && !final)
                return true;
        }
        // Past the stream's end only replies are allowed, so a garbled reply ends up here too.
        if (m_streamTaken == m_count) {
            m_error = QStringLiteral("byte %1 (value %2) is more than the device sent; %3 "
                                     "replies still due")
                          .arg(m_bytesTaken)
                          .arg(m_pending.front())
                          .arg(m_replies.size());
            return false;
        }
        const std::uint8_t expected = nextStreamByte();
        if (m_pending.front() != expected) {
            m_error = QStringLiteral("byte %1 is %2, but stream byte %3 is %4 (%5 replies seen)")
                          .arg(m_bytesTaken)
                          .arg(m_pending.front())
                          .arg(m_streamTaken)
                          .arg(expected)
                          .arg(m_repliesTaken);
            return false;
        }
        m_pending.pop_front();
        ++m_streamTaken;
        ++m_bytesTaken;
    }
    return true;
}

} // namespace comframe::test
