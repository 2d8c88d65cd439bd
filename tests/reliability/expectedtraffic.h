// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>

namespace comframe::test {

/// CRC-16 with polynomial 0x1021 and initial value 0, bit by bit: an independent reference.
std::uint16_t referenceCrc(const std::string &body);

/// The simulated device's answer to a good frame with this body.
std::string replyTo(const std::string &body);

/// The frame the tool sends for a body with the default STX 2 and ETX 3.
std::string frameFor(const std::string &body);

/// Checks, byte by byte, what a simulated device streaming `count` pattern bytes sends while it
/// also answers frames: the stream in order, with each expected reply whole between two stream
/// chunks of 256 bytes or after the stream's end, the replies in the order of the frames.
class ExpectedTraffic
{
public:
    ExpectedTraffic(std::uint64_t count, std::optional<std::uint32_t> seed);

    /// A frame went out; its reply is due.
    void expectReply(std::string reply) { m_replies.push_back(std::move(reply)); }

    /// The next byte shown; false, with error() set, when it cannot be part of the traffic.
    bool take(std::uint8_t byte);

    /// Whether everything expected has been taken and nothing more.
    bool complete();

    std::uint64_t streamTaken() const { return m_streamTaken; }
    std::uint64_t repliesTaken() const { return m_repliesTaken; }
    std::uint64_t bytesTaken() const { return m_bytesTaken; }
    std::size_t repliesDue() const { return m_replies.size(); }
    QString error() const { return m_error; }

private:
    bool settle(bool final);
    std::uint8_t nextStreamByte();

    std::uint64_t m_count;
    std::optional<std::mt19937> m_random;
    std::deque<std::string> m_replies;
    std::deque<std::uint8_t> m_pending;
    std::uint64_t m_streamTaken = 0;
    std::uint64_t m_repliesTaken = 0;
    std::uint64_t m_bytesTaken = 0;
    QString m_error;
};

} // namespace comframe::test
