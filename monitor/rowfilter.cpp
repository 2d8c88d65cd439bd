// SPDX-License-Identifier: MIT
#include "monitor/rowfilter.h"

namespace comframe {

// Keeps a growing list of matching log indexes: update() tests only rows from m_seen on, and
// setChoice() empties the list and rescans through it.
bool RowFilter::shows(const RowFilterChoice &choice, RowDirection direction, CrcCheck check)
{
    const bool directionShown
        = direction == RowDirection::Sent ? choice.showSent : choice.showReceived;
    return directionShown && (!choice.crcErrorsOnly || check == CrcCheck::Bad);
}

void RowFilter::setChoice(const RowFilterChoice &choice, const FrameLog &log)
{
    m_choice = choice;
    m_rows.clear();
    m_seen = 0;
    m_generation = log.generation();
    update(log);
}

std::size_t RowFilter::update(const FrameLog &log)
{
    // The size alone would miss a log cleared and refilled past m_seen, whose old indexes would
    // then stay listed; the generation catches that.
    if (m_generation != log.generation() || log.size() < m_seen) {
        m_rows.clear();
        m_seen = 0;
        m_generation = log.generation();
    }
    const std::size_t before = m_rows.size();
    for (; m_seen < log.size(); ++m_seen) {
        if (shows(m_choice, log.direction(m_seen), log.check(m_seen)))
            m_rows.push_back(static_cast<std::uint32_t>(m_seen));
    }
    return m_rows.size() - before;
}

} // namespace comframe
