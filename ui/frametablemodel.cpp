// SPDX-License-Identifier: MIT
#include "ui/frametablemodel.h"

#include "monitor/rowtext.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <set>

namespace comframe {

namespace {

// The length is passed along, so a zero byte within the text does not end it.
QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A long frame (the lead text may be a megabyte) is cut for the table; the rest is a click away.
std::span<const std::uint8_t> shownPart(std::span<const std::uint8_t> bytes)
{
    // first() must not be asked for more than there is, hence the min: 3 bytes give 3, 1000 give
    // 64. The result is a view into the same bytes, not a copy.
    return bytes.first(std::min(bytes.size(), FrameTableModel::kShownBytes));
}

} // namespace

FrameTableModel::FrameTableModel(const FrameLog &log, QObject *parent)
    : QAbstractTableModel(parent)
    , m_log(log)
{
    // Takes in rows the log already has. No view can be attached yet, so none needs telling.
    m_filter.update(m_log);
}

void FrameTableModel::setFilter(const RowFilterChoice &choice)
{
    beginResetModel();
    m_filter.setChoice(choice, m_log);
    endResetModel();
}

void FrameTableModel::takeNewRows()
{
    // The size before the update is the first new table row: going from 10 to 13 rows announces 10
    // to 12. When no new row passes the filter the range would end before it starts, so nothing is
    // announced.
    const std::size_t before = m_filter.size();
    if (m_filter.update(m_log) == 0)
        return;
    // The filter has grown already; the view is told of the rows it now has.
    beginInsertRows(QModelIndex(), static_cast<int>(before), static_cast<int>(m_filter.size() - 1));
    endInsertRows();
}

void FrameTableModel::takeClear()
{
    beginResetModel();
    // update() only adds rows the log gained; setting the same choice again builds the index anew,
    // dropping entries for rows that are gone.
    m_filter.setChoice(m_filter.choice(), m_log);
    endResetModel();
}

QString FrameTableModel::rowsText(const QModelIndexList &indexes) const
{
    // The set sorts the rows and drops repeats: indexes in rows 5, 2 and 5 give row 2, then row 5,
    // each once.
    std::set<int> rows;
    for (const QModelIndex &index : indexes)
        rows.insert(index.row());
    QString text;
    for (const int row : rows) {
        text += fromUtf8(tabSeparatedLine(m_log.row(logRow(row))));
        text += QLatin1Char('\n');
    }
    return text;
}

int FrameTableModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so Qt expects 0 for any valid parent.
    return parent.isValid() ? 0 : static_cast<int>(m_filter.size());
}

int FrameTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FrameTableModel::data(const QModelIndex &index, int role) const
{
    // An index kept from before a clear or a narrower filter may lie past the end, where logRow()
    // has no entry for it.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FrameRow row = m_log.row(logRow(index.row()));
    switch (role) {
    case Qt::DisplayRole:
        return cellText(row, index.column());
    case Qt::ToolTipRole:
        // The whole of a cut row, up to what a tooltip can sensibly hold.
        if ((index.column() == Bytes || index.column() == Text) && row.bytes.size() > kShownBytes)
            return cellText(row, index.column())
                + QStringLiteral("\n(共 %1 字节, 复制可得全部)").arg(row.bytes.size());
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == Length || index.column() == RoundTrip)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        // A failed check is looked at before the row's kind, so its red wins over the grey of a
        // stretch. Other rows return nothing and keep the view's own colour.
        if (row.check == CrcCheck::Bad)
            return QBrush(QColor(0xb0, 0x00, 0x00));
        if (row.kind == RowKind::Stretch)
            return QBrush(QColor(0x60, 0x60, 0x60));
        return {};
    default:
        return {};
    }
}

QString FrameTableModel::cellText(const FrameRow &row, int column) const
{
    switch (column) {
    case Time:
        return fromUtf8(rowTimeText(row.first));
    case Direction:
        return fromUtf8(directionText(row.direction));
    case Length:
        return QString::number(row.bytes.size());
    case Bytes: {
        // Only the part shown is turned into text, so a huge row costs no more to paint than one
        // of 64 bytes. The ellipsis starts at 65 bytes; a row of exactly 64 is shown whole without
        // it.
        QString text = fromUtf8(hexText(shownPart(row.bytes)));
        return row.bytes.size() > kShownBytes ? text + QStringLiteral(" …") : text;
    }
    case Text: {
        QString text = fromUtf8(asciiText(shownPart(row.bytes)));
        return row.bytes.size() > kShownBytes ? text + QStringLiteral("…") : text;
    }
    case Check:
        return fromUtf8(checkText(row));
    case RoundTrip:
        return fromUtf8(roundTripText(row));
    default:
        return {};
    }
}

QVariant FrameTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // Stands before the display role check, which turns every other role away; no other column has
    // a tooltip.
    if (role == Qt::ToolTipRole && section == RoundTrip)
        return QStringLiteral("从最后发送的帧到本行首字节 / 末字节的毫秒数");
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Time:
        return QStringLiteral("时间");
    case Direction:
        return QStringLiteral("方向");
    case Length:
        return QStringLiteral("长度");
    case Bytes:
        return QStringLiteral("字节");
    case Text:
        return QStringLiteral("文本");
    case Check:
        return QStringLiteral("校验");
    case RoundTrip:
        return QStringLiteral("往返");
    default:
        return {};
    }
}

} // namespace comframe
