// SPDX-License-Identifier: MIT
#pragma once

#include "monitor/framelog.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace comframe {

/// Which rows of the frame monitor are shown.
struct RowFilterChoice
{
    bool showSent = true;
    bool showReceived = true;
    bool crcErrorsOnly = false; ///< Only rows whose CRC was checked and found wrong.

    friend bool operator==(const RowFilterChoice &, const RowFilterChoice &) = default;
};

/// The indexes of the log's rows that a choice shows, in log order: 4 bytes per row shown. It
/// follows the log as rows are appended, looking only at the new ones, and starts again after
/// the log is cleared.
class RowFilter
{
public:
    /// A filter showing every row of an empty log.
    RowFilter() = default;

    /// Whether the choice shows the row.
    static bool shows(const RowFilterChoice &choice, RowDirection direction, CrcCheck check);

    /// Takes another choice and indexes the whole log again.
    void setChoice(const RowFilterChoice &choice, const FrameLog &log);
    const RowFilterChoice &choice() const { return m_choice; }

    /// Indexes the rows added to the log since the last call; how many are newly shown.
    std::size_t update(const FrameLog &log);

    /// How many rows are shown.
    std::size_t size() const { return m_rows.size(); }
    /// The log index of shown row i.
    std::uint32_t logRow(std::size_t i) const { return m_rows[i]; }
    /// Every shown row's log index, in log order.
    std::span<const std::uint32_t> logRows() const { return m_rows; }

private:
    RowFilterChoice m_choice;
    std::vector<std::uint32_t> m_rows;
    // The log rows looked at so far, and the log generation they belong to.
    std::size_t m_seen = 0;
    std::uint64_t m_generation = 0;
};

} // namespace comframe
