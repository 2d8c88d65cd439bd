// SPDX-License-Identifier: MIT
// A table that rows keep being appended to, painted as they come (the new rows, the others
// scrolled), against the same table then painted whole: the pixels must be the same, and rows
// already on screen must not be painted again.
#include "ui/frametableview.h"

#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>

#include <functional>

namespace comframe {

namespace {

// Drives a real table view through rounds of changes to its model and grabs it from the screen
// twice a round: once after its own incremental paint, once after a forced repaint of the whole
// viewport. The two grabs must be equal. A delegate counts the cells painted before the first
// grab, so a view that gets the pixels right by painting too much fails as well. Each data row
// supplies the starting size, the change and the limit on cells.
constexpr int kColumns = 4;

class CountingDelegate : public QStyledItemDelegate
{
public:
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        ++painted;
        QStyledItemDelegate::paint(painter, option, index);
    }

    // Mutable because paint() is const; one call is one cell, so a full row adds kColumns.
    mutable int painted = 0;
};

/// A table of a monitor's kind of rows, set up as the monitor sets up its own.
struct Table
{
    // The rows go in before the model is attached, so the view meets them as existing content, not
    // as insertions.
    explicit Table(int rows)
    {
        append(rows);
        view.setModel(&model);
        view.setItemDelegate(&cells);
        view.setAlternatingRowColors(true);
        view.setWordWrap(false);
        view.setTextElideMode(Qt::ElideRight);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.verticalHeader()->hide();
        view.resize(330, 260);
        for (int column = 0; column < kColumns; ++column)
            view.setColumnWidth(column, 40 + 30 * column);
    }

    // Rows go in one by one, so three rows reach the view as three insertions before it next
    // paints. m_made keeps counting after removals, which keeps new rows telling apart from old:
    // row 61 reads 10:00:01, 接收, 127 (427 % 300) and 02 3d 41 42 43 03.
    void append(int rows)
    {
        for (int i = 0; i < rows; ++i) {
            const int row = m_made++;
            QList<QStandardItem *> items;
            items << new QStandardItem(QStringLiteral("10:00:%1").arg(row % 60, 2, 10, QChar(u'0')))
                  << new QStandardItem(row % 3 == 0 ? QStringLiteral("发送")
                                                    : QStringLiteral("接收"))
                  << new QStandardItem(QString::number(row * 7 % 300))
                  << new QStandardItem(QStringLiteral("02 %1 41 42 43 03").arg(row % 256, 2, 16));
            model.appendRow(items);
        }
    }

    QImage shown()
    {
        // Long enough for the view's delayed layout, a timer of no length.
        QTest::qWait(10);
        return view.screen()->grabWindow(view.winId()).toImage();
    }

    // This paint goes through the delegate too, so the cell count must be read before calling it.
    QImage paintedWhole()
    {
        view.viewport()->update();
        return shown();
    }

    QStandardItemModel model;
    FrameTableView view;
    CountingDelegate cells;

private:
    int m_made = 0;
};

using Change = std::function<void(Table &)>;

} // namespace

class FrameTableViewTest : public QObject
{
    Q_OBJECT

private slots:
    void appendedRowsShowAsPaintedWhole_data()
    {
        QTest::addColumn<int>("rowsBefore");
        QTest::addColumn<Change>("change");
        // The cells a change may paint; -1 leaves it unchecked.
        QTest::addColumn<int>("cellsPainted");

        // The row count is captured by value, since the change runs after this function has
        // returned.
        const auto appendFollowed = [](int rows) {
            return Change([rows](Table &table) {
                table.append(rows);
                table.view.scrollToBottom();
            });
        };
        QTest::newRow("a row, followed") << 40 << appendFollowed(1) << 1 * kColumns;
        QTest::newRow("three rows, followed") << 40 << appendFollowed(3) << 3 * kColumns;
        QTest::newRow("more rows than show, followed") << 40 << appendFollowed(30) << -1;
        QTest::newRow("the first rows") << 0 << appendFollowed(2) << 2 * kColumns;
        QTest::newRow("rows filling the table") << 6 << appendFollowed(8) << 8 * kColumns;
        QTest::newRow("rows below, scrolled back") << 40 << Change([](Table &table) {
            // Only the first round scrolls; its paint is flushed and the count cleared, so that
            // the limit of 0 covers the append alone.
            if (table.view.verticalScrollBar()->value() != 5) {
                table.view.verticalScrollBar()->setValue(5);
                table.shown();
                table.cells.painted = 0;
            }
            table.append(3);
        }) << 0;
        QTest::newRow("rows removed and appended at once") << 40 << Change([](Table &table) {
            // Two rows go and three come before any paint, so 40 rows become just 41 though the
            // content has moved.
            table.model.removeRows(0, 2);
            table.append(3);
            table.view.scrollToBottom();
        }) << -1;
        QTest::newRow("rows inserted above and appended") << 40 << Change([](Table &table) {
            // Lands before the last row: with 40 rows it takes index 39, the old last row moves to
            // 40 and the appended one gets 41.
            table.model.insertRow(
                table.model.rowCount() - 1,
                QList<QStandardItem *> {new QStandardItem(QStringLiteral("inserted"))});
            table.append(1);
            table.view.scrollToBottom();
        }) << -1;
        QTest::newRow("rows sorted, then rows") << 40 << Change([](Table &table) {
            // Column 2 holds numbers as text, so they sort as text. Rows appended in one round are
            // sorted among the others in the next.
            table.model.sort(2, Qt::DescendingOrder);
            table.append(2);
            table.view.scrollToBottom();
        }) << -1;
        QTest::newRow("the model reset, then rows") << 40 << Change([](Table &table) {
            // Leaves five rows after every round, each time with new texts.
            table.model.setRowCount(0);
            table.append(5);
            table.view.scrollToBottom();
        }) << -1;
    }

    void appendedRowsShowAsPaintedWhole()
    {
        QFETCH(int, rowsBefore);
        QFETCH(Change, change);
        QFETCH(int, cellsPainted);
        Table table(rowsBefore);
        table.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table.view));
        table.view.scrollToBottom();
        // Flushes the first full paint, which would otherwise count against round 0.
        table.shown();

        // Again and again, as a monitor's table goes on.
        for (int round = 0; round < 3; ++round) {
            // Clears what the previous round's whole repaint added.
            table.cells.painted = 0;
            change(table);
            const QImage shown = table.shown();
            if (cellsPainted >= 0)
                QVERIFY2(table.cells.painted <= cellsPainted,
                         qPrintable(QStringLiteral("round %1: %2 cells painted")
                                        .arg(round)
                                        .arg(table.cells.painted)));
            // The incremental image was taken above, before this repaint replaces it on screen;
            // the table is not rebuilt, so rows add up over the rounds.
            QCOMPARE(shown, table.paintedWhole());
        }
    }
};

} // namespace comframe

QTEST_MAIN(comframe::FrameTableViewTest)
#include "tst_frametableview.moc"
