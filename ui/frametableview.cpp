// SPDX-License-Identifier: MIT
#include "ui/frametableview.h"

#include <QHeaderView>

#include <algorithm>
#include <utility>

namespace comframe {

void FrameTableView::setModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &watched : std::as_const(m_layoutWatch))
        disconnect(watched);
    m_layoutWatch.clear();
    QTableView::setModel(model);
    if (!model)
        return;
    // Whatever else changes the rows' layout makes the view lay out whole.
    const auto wholeLayoutDue = [this] { m_wholeLayoutDue = true; };
    m_layoutWatch = {
        connect(model, &QAbstractItemModel::layoutChanged, this, wholeLayoutDue),
        connect(model, &QAbstractItemModel::columnsInserted, this, wholeLayoutDue),
        connect(model, &QAbstractItemModel::columnsRemoved, this, wholeLayoutDue),
        connect(model, &QAbstractItemModel::rowsMoved, this, wholeLayoutDue),
    };
}

void FrameTableView::doItemsLayout()
{
    const std::optional<int> appendedFrom = std::exchange(m_appendedFrom, std::nullopt);
    const bool wholeLayoutDue = std::exchange(m_wholeLayoutDue, false);
    if (!appendedFrom || wholeLayoutDue) {
        QTableView::doItemsLayout();
        return;
    }
    // The scroll range grows. A view scrolled to its end by whole rows shows the last row at
    // its foot, and is now placed by its top row again: the pixels move with it.
    const int offsetBefore = verticalHeader()->offset();
    updateGeometries();
    if (const int moved = offsetBefore - verticalHeader()->offset(); moved != 0)
        viewport()->scroll(0, moved);
    const int top = std::max(0, rowViewportPosition(*appendedFrom));
    if (top < viewport()->height())
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
}

void FrameTableView::reset()
{
    m_appendedFrom.reset();
    m_wholeLayoutDue = true;
    QTableView::reset();
}

void FrameTableView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QTableView::rowsInserted(parent, start, end);
    const bool atEnd = !parent.isValid() && end == model()->rowCount() - 1;
    if (!atEnd)
        m_wholeLayoutDue = true;
    else if (!m_appendedFrom)
        m_appendedFrom = start;
}

void FrameTableView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    m_wholeLayoutDue = true;
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

} // namespace comframe
