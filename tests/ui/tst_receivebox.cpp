// SPDX-License-Identifier: MIT
#include "ui/receivebox.h"

#include "monitor/receiveview.h"
#include "support/memoryreceivetexts.h"
#include "ui/receiveboxes.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QTest>
#include <QTextBlock>

#include <algorithm>
#include <vector>

namespace comframe {

class ReceiveBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void longLineIsSplitForDisplayOnly()
    {
        ReceiveBox box;
        box.setDisplayLineLimit(20);
        QString cells;
        for (int i = 0; i < 30; ++i)
            cells += QStringLiteral("   123");
        box.appendAtEnd(cells + u'\n' + cells);
        box.appendAtEnd(cells);

        const QString whole = cells + u'\n' + cells + cells;
        QCOMPARE(box.text(), whole);
        QVERIFY(box.document()->blockCount() > 10);
        for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
            QVERIFY(block.length() - 1 <= 20 + 6);
            // Split between cells only: every paragraph but the first starts with a space.
            QVERIFY(block.text().isEmpty() || block.text().endsWith(u'3'));
        }

        box.selectAll();
        box.copy();
        QCOMPARE(QApplication::clipboard()->text(), whole);
    }

    void partOfAContinuedLineCopiesWithoutBreaks()
    {
        ReceiveBox box;
        box.setDisplayLineLimit(8);
        box.appendAtEnd(QStringLiteral("  1  2  3  4  5  6\n  7"));
        QTextCursor cursor(box.document());
        cursor.setPosition(5);
        cursor.setPosition(box.document()->characterCount() - 1, QTextCursor::KeepAnchor);
        box.setTextCursor(cursor);
        box.copy();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("2  3  4  5  6\n  7"));
    }

    void noLimitKeepsOneParagraphPerLine()
    {
        ReceiveBox box;
        box.appendAtEnd(QString(5000, u'x') + QStringLiteral("\ny"));
        QCOMPARE(box.document()->blockCount(), 2);
        QCOMPARE(box.text(), QString(5000, u'x') + QStringLiteral("\ny"));
    }

    // A megabyte of zero bytes grows one line of seven megabytes in the decimal box, which the
    // new-line rule never breaks. Appending to it must cost what appending ordinary data does.
    void zeroBytesGrowingOneLineStayAsCheapAsOrdinaryData()
    {
        QWidget window;
        window.resize(687, 480);
        auto *raw = new ReceiveBox(&window);
        auto *decimal = new ReceiveBox(&window);
        raw->setGeometry(24, 160, 137, 305);
        decimal->setGeometry(176, 160, 489, 305);
        window.show();
        ReceiveBoxes boxes(raw, decimal);
        ReceiveView view(boxes);
        // The same bytes into plain strings: what the boxes must hold, display breaks aside.
        testing::MemoryReceiveTexts expected;
        ReceiveView expectedView(expected);

        const std::vector<std::uint8_t> zeros(2048, 0);
        std::vector<std::uint8_t> ordinary(2048);
        for (std::size_t i = 0; i < ordinary.size(); ++i)
            ordinary[i] = static_cast<std::uint8_t>('A' + i % 26);

        auto pollTime = [&](const std::vector<std::uint8_t> &poll) {
            QElapsedTimer timer;
            timer.start();
            view.AppendReceivedBytes(poll);
            QCoreApplication::processEvents();
            const qint64 cost = timer.nsecsElapsed();
            expectedView.AppendReceivedBytes(poll);
            return cost;
        };

        // Warm up on ordinary data, then grow the zero line to 1 MB received.
        std::vector<qint64> ordinaryCosts;
        for (int i = 0; i < 16; ++i)
            ordinaryCosts.push_back(pollTime(ordinary));
        std::vector<qint64> zeroCosts;
        for (int i = 0; i < 512; ++i) {
            const qint64 cost = pollTime(zeros);
            if (i >= 512 - 32)
                zeroCosts.push_back(cost);
        }
        std::vector<qint64> afterCosts;
        for (int i = 0; i < 32; ++i)
            afterCosts.push_back(pollTime(ordinary));

        auto median = [](std::vector<qint64> costs) {
            std::nth_element(costs.begin(), costs.begin() + costs.size() / 2, costs.end());
            return costs[costs.size() / 2];
        };
        const double zeroRatio = double(median(zeroCosts)) / double(median(ordinaryCosts));
        const double afterRatio = double(median(afterCosts)) / double(median(ordinaryCosts));
        qInfo("zero poll at 1 MB vs ordinary: %.2f x; ordinary after vs before: %.2f x", zeroRatio,
              afterRatio);
        QVERIFY2(zeroRatio < 2.0, qPrintable(QString::number(zeroRatio)));
        QVERIFY2(afterRatio < 2.0, qPrintable(QString::number(afterRatio)));
        QCOMPARE(decimal->text(), QString::fromStdString(expected.decimal()));
        QCOMPARE(raw->text(), QString::fromStdU16String(expected.raw()));
    }
};

} // namespace comframe

QTEST_MAIN(comframe::ReceiveBoxTest)
#include "tst_receivebox.moc"
