// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QTableView>

#include <optional>

namespace comframe {

/// The frame monitor's table: rows keep arriving at its end while those above stay as they
/// were. A table view lays itself out again and repaints all of its viewport whenever its row
/// count changes; this one, when rows were only appended, paints only where the new rows show,
/// and following them scrolls the pixels of the others up.
class FrameTableView : public QTableView
{
    Q_OBJECT

public:
    using QTableView::QTableView;

    void setModel(QAbstractItemModel *model) override;
    void doItemsLayout() override;
    void reset() override;

protected:
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    // The first row appended since the view was last laid out, while appending at the end is
    // all the model did; none otherwise, and then the view is laid out and repainted whole.
    std::optional<int> m_appendedFrom;
    // Something other than an append happened since the last layout.
    bool m_wholeLayoutDue = false;
    // The model's signals of other changes to its rows' layout.
    QList<QMetaObject::Connection> m_layoutWatch;
};

} // namespace comframe
