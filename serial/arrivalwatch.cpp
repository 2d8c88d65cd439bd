// SPDX-License-Identifier: MIT
#include "serial/arrivalwatch.h"

namespace comframe {

std::size_t ArrivalWatch::read(portio::PortHandle &handle, std::span<std::uint8_t> buffer,
                               std::error_code &error)
{
    const std::lock_guard lock(m_mutex);
    const std::size_t count = handle.read(buffer, error);
    // Counted under the same lock as the read: a look in between would find these bytes neither
    // waiting nor counted.
    m_consumed += count;
    return count;
}

std::vector<ArrivalMark> ArrivalWatch::takeMarks(ArrivalLog::Clock::time_point fallback)
{
    const std::lock_guard lock(m_mutex);
    const std::uint64_t begin = m_taken;
    m_taken = m_consumed;
    return m_log.take(begin, m_consumed, fallback);
}

bool ArrivalWatch::look()
{
    const std::lock_guard lock(m_mutex);
    const std::optional<std::size_t> waiting = waitingNow();
    if (!waiting)
        return false;
    // With 100 bytes read and 5 waiting the total is 105. It stays 105 once read() takes those 5,
    // so note() ignores it.
    m_log.note(m_consumed + *waiting, ArrivalLog::Clock::now());
    return true;
}

} // namespace comframe
