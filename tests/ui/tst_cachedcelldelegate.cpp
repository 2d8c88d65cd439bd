// SPDX-License-Identifier: MIT
// A table whose cells are kept and copied against the same table painted by Qt's own delegate,
// side by side in one window: the pixels must be the same after every change a monitor's table
// goes through, and the cells must really be kept.
#include "ui/cachedcelldelegate.h"

#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <functional>

namespace comframe {

namespace {

QString hexBytes(int row)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("%1 ").arg((row * 31 + i * 7) % 256, 2, 16, QLatin1Char('0'));
    return text.toUpper();
}

void fill(QStandardItemModel &model)
{
    for (int row = 0; row < 60; ++row) {
        auto *time = new QStandardItem(QStringLiteral("10:%1:07.%2")
                                           .arg(row % 60, 2, 10, QChar(u'0'))
                                           .arg(row * 13 % 1000, 3, 10, QChar(u'0')));
        auto *direction
            = new QStandardItem(row % 3 == 0 ? QStringLiteral("发送") : QStringLiteral("接收"));
        auto *length = new QStandardItem(QString::number(row * 7 % 300));
        length->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *bytes = new QStandardItem(hexBytes(row));
        auto *check = new QStandardItem(row % 5 == 0 ? QStringLiteral("CRC 1A2B ≠ 1A2C")
                                                     : QStringLiteral("CRC 1A2B"));
        if (row % 5 == 0)
            check->setForeground(QColor(0xb0, 0x00, 0x00));
        model.appendRow({time, direction, length, bytes, check});
    }
}

/// A table of a monitor's kind of rows, shown with its cells kept.
struct Table
{
    Table()
    {
        fill(model);
        view.setAlternatingRowColors(true);
        view.setWordWrap(false);
        view.setTextElideMode(Qt::ElideRight);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.verticalHeader()->hide();
        view.resize(330, 260);
        view.setModel(&model);
        view.setItemDelegate(&kept);
        for (const auto &[column, width] : {std::pair {0, 80}, {1, 36}, {2, 34}, {3, 110}, {4, 70}})
            view.setColumnWidth(column, width);
    }

    QImage shown(QAbstractItemDelegate &delegate)
    {
        view.setItemDelegate(&delegate);
        view.viewport()->update();
        QCoreApplication::processEvents();
        return view.screen()->grabWindow(view.winId()).toImage();
    }

    /// The table as its kept cells show it, painted twice so that the second paint copies
    /// them, and as Qt's own delegate paints it.
    std::pair<QImage, QImage> keptAndByQt()
    {
        shown(kept);
        const QImage copied = shown(kept);
        const QImage byQt = shown(plain);
        view.setItemDelegate(&kept);
        return {copied, byQt};
    }

    QStandardItemModel model;
    QTableView view;
    CachedCellDelegate kept;
    QStyledItemDelegate plain;
};

using Change = std::function<void(QTableView &, QStandardItemModel &)>;

} // namespace

class CachedCellDelegateTest : public QObject
{
    Q_OBJECT

private slots:
    void cellsAreQtsOwn_data()
    {
        QTest::addColumn<Change>("change");

        QTest::newRow("painted again as they were")
            << Change([](QTableView &view, auto &) { view.viewport()->update(); });
        QTest::newRow("rows appended at the end, followed")
            << Change([](QTableView &view, QStandardItemModel &model) {
                   for (int i = 0; i < 3; ++i)
                       model.appendRow({new QStandardItem(QStringLiteral("11:00:00.000")),
                                        new QStandardItem(QStringLiteral("接收")),
                                        new QStandardItem(QStringLiteral("9")),
                                        new QStandardItem(hexBytes(i + 100)),
                                        new QStandardItem(QStringLiteral("CRC 0000"))});
                   view.scrollToBottom();
               });
        QTest::newRow("a cell's text changed")
            << Change([](QTableView &, QStandardItemModel &model) {
                   model.item(1, 3)->setText(QStringLiteral("00 11 22"));
               });
        QTest::newRow("a cell's colour changed")
            << Change([](QTableView &, QStandardItemModel &model) {
                   model.item(2, 0)->setForeground(QColor(0x60, 0x60, 0x60));
               });
        QTest::newRow("rows selected, the current one with focus") << Change([](QTableView &view,
                                                                                auto &) {
            view.setFocus();
            view.selectRow(3);
            view.selectionModel()->select(view.model()->index(4, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        });
        QTest::newRow("a column narrowed, eliding more")
            << Change([](QTableView &view, auto &) { view.setColumnWidth(3, 64); });
        QTest::newRow("scrolled by a few rows")
            << Change([](QTableView &view, auto &) { view.verticalScrollBar()->setValue(5); });
        QTest::newRow("another font") << Change([](QTableView &view, auto &) {
            QFont font = view.font();
            font.setPointSize(font.pointSize() + 2);
            view.setFont(font);
        });
    }

    void cellsAreQtsOwn()
    {
        QFETCH(Change, change);
        Table table;
        table.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table.view));
        auto [kept, byQt] = table.keptAndByQt();
        QCOMPARE(kept, byQt);

        change(table.view, table.model);
        std::tie(kept, byQt) = table.keptAndByQt();
        QCOMPARE(kept, byQt);
    }

    // Cells painted a second time are copied, not painted by the style again; their number
    // stays within the pixels kept.
    void cellsAreKeptWithinBounds()
    {
        Table table;
        table.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table.view));
        table.shown(table.kept);
        const qsizetype afterFirst = table.kept.keptCells();
        QVERIFY(afterFirst > 0);
        table.shown(table.kept);
        QCOMPARE(table.kept.keptCells(), afterFirst);

        for (int i = 0; i < 400; ++i) {
            table.model.appendRow(
                {new QStandardItem(QString::number(i)), new QStandardItem(hexBytes(i))});
            table.view.scrollToBottom();
            QCoreApplication::processEvents();
        }
        // The narrowest cell is 34 pixels wide: a million pixels hold no more of them than this.
        const int smallest = 34 * table.view.verticalHeader()->defaultSectionSize();
        QVERIFY(table.kept.keptCells() <= (1 << 20) / smallest);
    }
};

} // namespace comframe

QTEST_MAIN(comframe::CachedCellDelegateTest)
#include "tst_cachedcelldelegate.moc"
