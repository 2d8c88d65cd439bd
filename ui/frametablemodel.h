// SPDX-License-Identifier: MIT
#pragma once

#include "monitor/framelog.h"
#include "monitor/rowfilter.h"

#include <QAbstractTableModel>
#include <QModelIndexList>

namespace comframe {

/// The frame monitor's rows as a table, read straight from the log: nothing is kept per row
/// beyond the filter's index, so a million rows cost the log's bytes and four more each.
class FrameTableModel : public QAbstractTableModel
{
public:
    enum Column { Time, Direction, Length, Bytes, Text, Check, RoundTrip, ColumnCount };

    /// The bytes and text columns show this many bytes of a row at most; copying and the CSV
    /// export give them all.
    static constexpr std::size_t kShownBytes = 64;

    FrameTableModel(const FrameLog &log, QObject *parent);

    /// Every row, also those the filter hides.
    const FrameLog &log() const { return m_log; }

    /// Which rows show; the table is made anew.
    void setFilter(const RowFilterChoice &choice);
    const RowFilterChoice &filter() const { return m_filter.choice(); }
    /// The log rows shown, in table order.
    std::span<const std::uint32_t> shownRows() const { return m_filter.logRows(); }

    /// Takes in the rows the log gained since the last call.
    void takeNewRows();
    /// The log was cleared.
    void takeClear();

    /// The row of the log that a table row shows.
    std::size_t logRow(int tableRow) const
    {
        return m_filter.logRow(static_cast<std::size_t>(tableRow));
    }

    /// The rows of indexes as text, one line each, columns separated by tabs, in table order.
    QString rowsText(const QModelIndexList &indexes) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString cellText(const FrameRow &row, int column) const;

    const FrameLog &m_log;
    RowFilter m_filter;
};

} // namespace comframe
