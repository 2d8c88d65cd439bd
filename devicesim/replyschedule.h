// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace comframe {

/// The replies waiting to go out, each a row of pieces with the time each is due. Replies keep
/// the order they were added in, and so do the pieces of each: a piece goes out once it is due
/// and all before it have gone, so a reply drawn a shorter delay than the one before it follows
/// that one at once.
class ReplySchedule
{
public:
    using Clock = std::chrono::steady_clock;

    /// A part of a reply and the time from which it may go out.
    struct Piece
    {
        Clock::time_point due;
        std::string bytes;
    };

    /// Adds a reply after all the others; one without pieces is ignored.
    void add(std::vector<Piece> pieces);

    /// When the next piece is due; none when nothing waits.
    std::optional<Clock::time_point> nextDue() const;

    /// Moves to out the pieces due by now, in order, while out stays within limit bytes; the
    /// first due piece is moved whatever its size.
    void takeDue(Clock::time_point now, std::size_t limit, std::vector<std::uint8_t> &out);

    /// The bytes of all the pieces waiting.
    std::size_t waitingBytes() const { return m_waitingBytes; }

    /// Removes the oldest reply of which nothing has gone out yet; false when there is none.
    bool dropOldestUnbegun();

private:
    struct Reply
    {
        std::vector<Piece> pieces;
        std::size_t taken = 0; // how many pieces have gone out
    };

    std::deque<Reply> m_replies;
    std::size_t m_waitingBytes = 0;
};

} // namespace comframe
