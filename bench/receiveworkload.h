// SPDX-License-Identifier: MIT
#pragma once

#include "monitor/receiveview.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace comframe {

/// Bytes read by one poll when the line is busy.
inline constexpr std::size_t kPollSize = 2048;

/// A device's output as the receive view meets it: mostly printable ASCII, with zero bytes,
/// CR LF pairs, lone CRs and LFs, other control bytes, UTF-8 characters and stray high bytes.
/// The same seed gives the same bytes on every platform.
inline std::vector<std::uint8_t> mixedBytes(std::size_t count, std::uint32_t seed = 2048)
{
    std::mt19937 engine(seed);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count + 3);
    auto put
        = [&bytes](std::initializer_list<std::uint8_t> some) { bytes.insert(bytes.end(), some); };
    while (bytes.size() < count) {
        const auto pick = engine() % 64;
        if (pick < 52) {
            put({static_cast<std::uint8_t>(0x20 + engine() % 95)});
            continue;
        }
        switch (pick) {
        case 52:
            put({0});
            break;
        case 53:
        case 54:
            put({13, 10});
            break;
        case 55:
            put({13});
            break;
        case 56:
            put({10});
            break;
        case 57:
            put({static_cast<std::uint8_t>(1 + engine() % 31)});
            break;
        case 58:
        case 59:
            put({0xE6, 0x95, 0xB0}); // U+6570, three bytes in UTF-8
            break;
        case 60:
            put({0xC3, 0xA9}); // U+00E9
            break;
        default:
            // A byte that cannot start a character here, or starts one that never ends.
            put({static_cast<std::uint8_t>(0x80 + engine() % 128)});
            break;
        }
    }
    bytes.resize(count);
    return bytes;
}

/// One stream of polls, cycled through: long enough that characters and CR LF pairs also fall
/// across the boundary of two polls.
inline const std::vector<std::uint8_t> &pollStream()
{
    static const std::vector<std::uint8_t> stream = mixedBytes(32 * kPollSize);
    return stream;
}

/// The index-th poll of the stream, cycling.
inline std::span<const std::uint8_t> pollAt(std::size_t index)
{
    const auto &stream = pollStream();
    const std::size_t polls = stream.size() / kPollSize;
    return std::span(stream).subspan((index % polls) * kPollSize, kPollSize);
}

/// Feeds about `count` bytes through the view a poll at a time, as the poll timer would.
inline void receivePolls(ReceiveView &view, std::size_t count)
{
    for (std::size_t index = 0; index * kPollSize < count; ++index)
        view.AppendReceivedBytes(pollAt(index));
}

} // namespace comframe
