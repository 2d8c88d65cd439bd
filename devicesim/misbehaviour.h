// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace comframe {

/// How the simulated device departs from a plain answer to each frame, so that a tool's
/// handling of slow, broken, lost and noisy replies can be tried. The defaults change nothing.
struct Misbehaviour
{
    /// Reply in the command frame's format (STX, text, CRC high, CRC low, ETX), not a text line.
    bool framed = false;
    /// Each reply waits a time drawn evenly from this range after its frame has come.
    std::chrono::milliseconds delayMin {0};
    std::chrono::milliseconds delayMax {0};
    /// Every Nth reply sent carries a CRC one more than the right one; 0: none.
    std::uint32_t badCrcEvery = 0;
    /// Every Nth frame received is left unanswered; 0: none.
    std::uint32_t dropEvery = 0;
    /// Each reply goes out in this many pieces (at most one a byte), splitGap apart.
    std::uint32_t splitPieces = 1;
    std::chrono::milliseconds splitGap {30};
    /// Every Nth reply sent is followed by noiseLength bytes of kNoiseByte; 0: none.
    std::uint32_t noiseEvery = 0;
    std::uint32_t noiseLength = 3;
    /// Seeds the delay draws, so that a run can be repeated; drawn afresh each run without.
    std::optional<std::uint32_t> seed;

    /// The longest delay or gap accepted: ten minutes.
    static constexpr std::uint32_t kMaxMs = 600000;
    /// The most noise bytes at a time.
    static constexpr std::uint32_t kMaxNoiseLength = 65536;
    /// Noise is this byte: neither STX nor ETX, so that no frame begins or ends in it, and not
    /// ASCII, so that it is no part of a text reply either.
    static constexpr std::uint8_t kNoiseByte = 0xFF;
};

/// A command-line option that sets part of a Misbehaviour from its value.
struct MisbehaviourOption
{
    std::string_view name; ///< Such as "--delay".
    std::string_view wanted; ///< What the value must be, for a message refusing another.
    /// Sets the option's part from value; false, leaving it as it was, for a value refused.
    bool (*parse)(std::string_view value, Misbehaviour &settings);
};

/// The options that take a value: --delay, --bad-crc, --drop, --split and --noise.
std::span<const MisbehaviourOption> misbehaviourOptions();

} // namespace comframe
