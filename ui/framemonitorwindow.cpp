// SPDX-License-Identifier: MIT
#include "ui/framemonitorwindow.h"

#include "monitor/rowtext.h"
#include "ui/cachedcelldelegate.h"
#include "ui/frametablemodel.h"
#include "ui/frametableview.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

namespace comframe {

namespace {

// Rows are written out in batches of about this many bytes, so that a million rows take a
// few hundred writes and not a million.
constexpr qsizetype kExportBatch = 1 << 20;

} // namespace

// Qt::Window makes this a window of its own even when a parent is given. The model is only
// borrowed; the widgets and actions made here belong to the window or its table.
FrameMonitorWindow::FrameMonitorWindow(FrameTableModel *model, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_model(model)
    , m_showSent(new QCheckBox(QStringLiteral("发送"), this))
    , m_showReceived(new QCheckBox(QStringLiteral("接收"), this))
    , m_errorsOnly(new QCheckBox(QStringLiteral("仅校验错误"), this))
    , m_count(new QLabel(this))
    , m_table(new FrameTableView(this))
{
    setObjectName(QStringLiteral("FrameMonitor"));
    setWindowTitle(QStringLiteral("帧监视"));
    resize(900, 420);

    m_showSent->setObjectName(QStringLiteral("showSent"));
    m_showReceived->setObjectName(QStringLiteral("showReceived"));
    m_errorsOnly->setObjectName(QStringLiteral("crcErrorsOnly"));
    // Checked before toggled is connected below, so setting up the boxes does not run
    // applyFilter().
    m_showSent->setChecked(true);
    m_showReceived->setChecked(true);
    auto *clear = new QPushButton(QStringLiteral("清除"), this);
    clear->setObjectName(QStringLiteral("clear"));
    auto *exportButton = new QPushButton(QStringLiteral("导出 CSV…"), this);
    exportButton->setObjectName(QStringLiteral("export"));

    auto *bar = new QHBoxLayout;
    bar->addWidget(m_showSent);
    bar->addWidget(m_showReceived);
    bar->addWidget(m_errorsOnly);
    bar->addStretch();
    bar->addWidget(m_count);
    bar->addWidget(exportButton);
    bar->addWidget(clear);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_table);

    // The model comes before the column widths, as a header ignores sizes for columns it does not
    // have yet, and before the model connections below, so that the table's own slots run ahead of
    // this window's.
    m_table->setModel(m_model);
    // The rows on screen are repainted whole by a scroll back, a filter or a wider column: the
    // cells painted are kept and copied, and their text is drawn as the receive boxes draw
    // theirs, a glyph for each character, without shaping where the script does not need it.
    m_table->setItemDelegate(new CachedCellDelegate(m_table));
    QFont cells;
    cells.setStyleStrategy(QFont::PreferNoShaping);
    m_table->setFont(cells);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setAlternatingRowColors(true);
    m_table->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Rows of one height are placed by arithmetic: a million of them scroll as a hundred do.
    QHeaderView *rows = m_table->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // The height is fixed by the font once, with 4 pixels to spare: a 16-pixel font gives rows of
    // 20.
    rows->setDefaultSectionSize(fontMetrics().height() + 4);
    rows->hide();
    QHeaderView *columns = m_table->horizontalHeader();
    columns->setStretchLastSection(false);
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Room for a whole time, a check with both values and a round trip; the bytes get the rest.
    const std::pair<FrameTableModel::Column, int> widths[] = {
        {FrameTableModel::Time, 23},     {FrameTableModel::Direction, 5},
        {FrameTableModel::Length, 6},    {FrameTableModel::Bytes, 26},
        {FrameTableModel::Text, 12},     {FrameTableModel::Check, 25},
        {FrameTableModel::RoundTrip, 9},
    };
    // Widths are counted in digits so that they grow with the font. They add up to 106 digits: at
    // 8 pixels a digit, 848 of the window's initial 900.
    for (const auto &[column, digits] : widths)
        m_table->setColumnWidth(column, digit * digits);

    auto *copy = new QAction(QStringLiteral("复制"), this);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WindowShortcut);
    auto *exportAction = new QAction(QStringLiteral("导出 CSV…"), this);
    exportAction->setShortcut(QKeySequence::Save);
    exportAction->setShortcutContext(Qt::WindowShortcut);
    auto *clearAction = new QAction(QStringLiteral("清除"), this);
    // The table's list of actions is its context menu, under the ActionsContextMenu policy; held
    // by the window as well, the shortcuts work wherever the focus is in it.
    for (QAction *action : {copy, exportAction, clearAction}) {
        addAction(action);
        m_table->addAction(action);
    }

    connect(copy, &QAction::triggered, this, &FrameMonitorWindow::copySelectedRows);
    connect(exportAction, &QAction::triggered, this, &FrameMonitorWindow::exportRows);
    connect(exportButton, &QPushButton::clicked, this, &FrameMonitorWindow::exportRows);
    connect(clearAction, &QAction::triggered, this, &FrameMonitorWindow::clearRequested);
    connect(clear, &QPushButton::clicked, this, &FrameMonitorWindow::clearRequested);
    for (QCheckBox *box : {m_showSent, m_showReceived, m_errorsOnly})
        connect(box, &QCheckBox::toggled, this, &FrameMonitorWindow::applyFilter);
    // A pair around each insertion: noteFollowing() looks at the scroll bar before the rows come,
    // and follow() acts on that once they are in. A reset inserts no rows, so the count has its
    // own connection for it.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            &FrameMonitorWindow::noteFollowing);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &FrameMonitorWindow::follow);
    connect(m_model, &QAbstractItemModel::modelReset, this, &FrameMonitorWindow::updateCount);
    updateCount();
}

void FrameMonitorWindow::copySelectedRows()
{
    // The indexes come in no promised order; rowsText() puts them in table order. With nothing
    // selected the clipboard keeps what it had.
    const QModelIndexList selected = m_table->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    QApplication::clipboard()->setText(m_model->rowsText(selected));
}

void FrameMonitorWindow::exportRows()
{
    const QString suggested = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        + QStringLiteral("/comframe-frames.csv");
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出 CSV"), suggested,
                                                      QStringLiteral("CSV 文件 (*.csv)"));
    // An empty path means the dialog was cancelled, which is no failure to tell of.
    if (path.isEmpty())
        return;
    const QString failure = writeCsv(path);
    // Both values go into one arg() call, which fills them in a single pass: a %2 within the path
    // stays as it is.
    if (!failure.isEmpty())
        QMessageBox::warning(this, QStringLiteral("帧监视"),
                             QStringLiteral("未能导出到 %1: %2").arg(path, failure));
}

QString FrameMonitorWindow::writeCsv(const QString &path) const
{
    // The file is replaced whole or not at all: a failed export leaves what was there.
    QSaveFile file(path);
    // QSaveFile writes to a temporary file beside the target; returning without commit() discards
    // it.
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Rows are taken from the log itself and not through the model's filter, so rows hidden in the
    // table are exported too.
    const FrameLog &log = m_model->log();
    std::string batch = csvHeader() + "\r\n";
    for (std::size_t row = 0; row < log.size(); ++row) {
        batch += csvLine(log.row(row));
        batch += "\r\n";
        // Checked after a whole row, so a batch can pass 1048576 bytes by part of a row. At 150
        // bytes a row that is about 6991 rows a write, and some 143 writes for a million rows.
        if (batch.size() >= static_cast<std::size_t>(kExportBatch)) {
            file.write(batch.data(), static_cast<qint64>(batch.size()));
            batch.clear();
        }
    }
    // The remainder; for an empty log this is the header line alone.
    file.write(batch.data(), static_cast<qint64>(batch.size()));
    // The results of the writes need no check of their own: after a failed write commit() returns
    // false, and the target is left untouched.
    if (!file.commit())
        return file.errorString();
    return {};
}

void FrameMonitorWindow::hideEvent(QHideEvent *event)
{
    // Closing a window hides it, so this one place reports both. The monitor stops recording on
    // the signal.
    QWidget::hideEvent(event);
    emit closed();
}

void FrameMonitorWindow::applyFilter()
{
    m_model->setFilter(RowFilterChoice {
        .showSent = m_showSent->isChecked(),
        .showReceived = m_showReceived->isChecked(),
        .crcErrorsOnly = m_errorsOnly->isChecked(),
    });
    // A reset makes the old scroll position meaningless, as other rows now stand there, so the
    // table goes to its newest row. follow() is called directly because a reset emits no
    // rowsInserted.
    m_following = true;
    follow();
}

void FrameMonitorWindow::updateCount()
{
    // The rows the filter lets through, not those in the log: 1000 logged rows with 10 shown read
    // as 10.
    m_count->setText(QStringLiteral("%1 行").arg(m_model->rowCount()));
}

void FrameMonitorWindow::noteFollowing()
{
    const QScrollBar *bar = m_table->verticalScrollBar();
    // Must be read before the insertion: a bar at 100 of 100 is at its end, but once the range has
    // grown to 105 the same 100 would look like a user who scrolled back. A table too short to
    // scroll has 0 of 0 and follows.
    m_following = bar->value() >= bar->maximum();
}

void FrameMonitorWindow::follow()
{
    updateCount();
    if (m_following)
        m_table->scrollToBottom();
}

} // namespace comframe
