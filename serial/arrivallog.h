// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace comframe {

/// A point in the bytes one poll returned: from offset on, they had reached the tool by time.
struct ArrivalMark
{
    std::size_t offset = 0;
    std::chrono::system_clock::time_point time;

    friend bool operator==(const ArrivalMark &, const ArrivalMark &) = default;
};

/// When the received stream grew, kept between polls as (bytes arrived in all, time) in
/// increasing order, and handed out as marks for the bytes each poll read. Bounded: when full,
/// neighbouring points are merged into the later one, so a time may come out late, never early.
class ArrivalLog
{
public:
    using Clock = std::chrono::system_clock;

    /// The points kept by default: many polls' worth at a look a millisecond.
    static constexpr std::size_t kCapacity = 4096;

    /// A log that keeps at most capacity points (at least 2).
    explicit ArrivalLog(std::size_t capacity = kCapacity);

    /// Notes that by time, total bytes had arrived since the port was opened; ignored unless
    /// total is more than any noted before.
    void note(std::uint64_t total, Clock::time_point time);

    /// The marks for the stream's bytes [begin, end), as offsets from begin: none when the range
    /// is empty, otherwise the first at 0. Bytes after the last point noted get fallback.
    /// Forgets the points of bytes before end; begin must not go back between calls.
    std::vector<ArrivalMark> take(std::uint64_t begin, std::uint64_t end,
                                  Clock::time_point fallback);

    /// The points kept now.
    std::size_t size() const { return m_points.size(); }

private:
    struct Point
    {
        std::uint64_t total = 0;
        Clock::time_point time;
    };

    // Halves the points, each pair becoming its later point.
    void merge();

    std::size_t m_capacity;
    // Totals strictly increasing; the first may cover bytes already taken.
    std::vector<Point> m_points;
    // The most noted so far, also after its point was taken.
    std::uint64_t m_highest = 0;
};

} // namespace comframe
