// SPDX-License-Identifier: MIT
#include "serial/arrivallog.h"

#include <algorithm>

namespace comframe {

ArrivalLog::ArrivalLog(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(capacity, 2))
{
    m_points.reserve(m_capacity);
}

void ArrivalLog::note(std::uint64_t total, Clock::time_point time)
{
    if (total <= m_highest)
        return;
    m_highest = total;
    if (m_points.size() == m_capacity)
        merge();
    m_points.push_back({total, time});
}

void ArrivalLog::merge()
{
    // The later point of a pair says truly that all of the pair's bytes had come by its time.
    std::size_t kept = 0;
    for (std::size_t index = 1; index < m_points.size(); index += 2)
        m_points[kept++] = m_points[index];
    if (m_points.size() % 2 != 0)
        m_points[kept++] = m_points.back();
    m_points.resize(kept);
}

std::vector<ArrivalMark> ArrivalLog::take(std::uint64_t begin, std::uint64_t end,
                                          Clock::time_point fallback)
{
    std::vector<ArrivalMark> marks;
    std::uint64_t from = begin;
    for (const Point &point : m_points) {
        if (from >= end)
            break;
        // A point for bytes before begin, noted after an earlier poll had read them.
        if (point.total <= from)
            continue;
        marks.push_back({static_cast<std::size_t>(from - begin), point.time});
        from = point.total;
    }
    if (from < end)
        marks.push_back({static_cast<std::size_t>(from - begin), fallback});

    // A point reaching past end still holds for the bytes after it.
    const auto covered = std::find_if(m_points.begin(), m_points.end(),
                                      [end](const Point &point) { return point.total > end; });
    m_points.erase(m_points.begin(), covered);
    return marks;
}

} // namespace comframe
