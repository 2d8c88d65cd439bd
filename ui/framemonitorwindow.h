// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QTableView;

namespace comframe {

class FrameTableModel;

/// 帧监视: the traffic as a table of frames and stretches, a window of its own beside the main
/// window. The row filters, copying the selected rows (Ctrl+C) and exporting every row as CSV
/// (Ctrl+S) are the window's; clearing is asked of whoever keeps the rows. The table follows
/// the newest row unless the user has scrolled back, as the receive boxes do.
class FrameMonitorWindow : public QWidget
{
    Q_OBJECT

public:
    FrameMonitorWindow(FrameTableModel *model, QWidget *parent = nullptr);

    /// The table, for tests.
    QTableView *table() const { return m_table; }

    /// Copies the selected rows to the clipboard as text, a line each.
    void copySelectedRows();
    /// Asks for a file and writes every row there as CSV; a failure is told in a box.
    void exportRows();
    /// Writes every row to path as CSV (UTF-8, one header line); on failure the reason.
    QString writeCsv(const QString &path) const;

signals:
    /// 清除 was pressed.
    void clearRequested();
    /// The window was closed (or hidden).
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void applyFilter();
    void updateCount();
    void noteFollowing();
    void follow();

    FrameTableModel *m_model;
    QCheckBox *m_showSent;
    QCheckBox *m_showReceived;
    QCheckBox *m_errorsOnly;
    QLabel *m_count;
    QTableView *m_table;
    // The view was at its newest row when rows came: it stays there.
    bool m_following = true;
};

} // namespace comframe
