// SPDX-License-Identifier: MIT
#pragma once

#include "devicesim/frameparser.h"
#include "devicesim/misbehaviour.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace comframe {

/// A part of a reply and when it goes out, counted from the arrival of the frame it answers.
struct ReplyPiece
{
    std::chrono::milliseconds after {0};
    std::string bytes;

    bool operator==(const ReplyPiece &) const = default;
};

/// Decides, frame by frame, what the device answers and when, as a Misbehaviour asks: left
/// unanswered or not, delayed, with a wrong CRC, in pieces, followed by noise. Frames are
/// counted as they come (for dropping) and replies as they are made (for wrong CRCs and
/// noise), from 1.
class ReplyPlan
{
public:
    /// A plan that answers each frame at once with replyFor's line, unless settings say other.
    explicit ReplyPlan(const Misbehaviour &settings = {});

    /// The answer to the next frame, in the order its pieces go out; empty when none is sent.
    std::vector<ReplyPiece> answer(const ReceivedFrame &frame);

private:
    std::chrono::milliseconds drawDelay();

    Misbehaviour m_settings;
    std::uint64_t m_frames = 0;
    std::uint64_t m_replies = 0;
    std::mt19937 m_random;
};

} // namespace comframe
