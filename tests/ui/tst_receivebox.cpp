// SPDX-License-Identifier: MIT
#include "ui/receivebox.h"

#include "monitor/receiveview.h"
#include "support/memoryreceivetexts.h"
#include "ui/receiveboxes.h"
#include "ui/segmentedtext.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <random>
#include <vector>

namespace comframe {

class ReceiveBoxTest : public QObject
{
    Q_OBJECT

private slots:
    // Whatever edits made the text, its segments are those of the same text cut afresh.
    void segmentsFollowEveryEdit()
    {
        std::mt19937 random(7);
        const QString pieces[]
            = {QStringLiteral("   12"), QStringLiteral("  7"),        QStringLiteral("\n"),
               QStringLiteral("xyzw"),  QStringLiteral("\U0001F600"), QStringLiteral(" ")};
        SegmentedText text(8);
        for (int step = 0; step < 3000; ++step) {
            QString piece;
            for (int i = int(random() % 6); i > 0; --i)
                piece += pieces[random() % std::size(pieces)];
            const qsizetype from = qsizetype(random() % std::uint64_t(text.size() + 1));
            // Mostly appends, as received data makes; some edits anywhere, as the user makes.
            if (random() % 3 != 0) {
                text.append(piece);
            } else {
                const qsizetype to = std::min(text.size(), from + qsizetype(random() % 12));
                text.replace(from, to, piece);
            }

            SegmentedText fresh(8);
            fresh.append(text.text());
            QCOMPARE(text.segmentCount(), fresh.segmentCount());
            for (qsizetype segment = 0; segment < fresh.segmentCount(); ++segment)
                QCOMPARE(text.segmentStart(segment), fresh.segmentStart(segment));
            QCOMPARE(text.lineBreakCount(), text.text().count(u'\n'));
        }
    }

    void longLinesAreCutBetweenWordsOrWhenOverlong()
    {
        SegmentedText text(10);
        QString cells;
        for (int i = 0; i < 30; ++i)
            cells += QStringLiteral("   123");
        const QString word(25, u'x');
        const QString smile = QStringLiteral("\U0001F600");
        text.append(cells + u'\n' + word + u'\n' + QString(19, u'y') + smile + smile);

        QCOMPARE(text.segmentCount(), 15 + 2 + 2);
        QCOMPARE(text.segmentText(0), QStringLiteral("   123   123"));
        QCOMPARE(text.segmentText(1), QStringLiteral("   123   123"));
        // Without a space, a line is cut at twice the limit, never inside a surrogate pair.
        QCOMPARE(text.segmentText(14), QStringLiteral("   123   123"));
        QCOMPARE(text.segmentText(15), word.first(20));
        QCOMPARE(text.segmentText(16), word.last(5));
        // A cut inside a line leaves no line break between the segments.
        QCOMPARE(text.segmentEnd(17), text.segmentStart(18));
        QCOMPARE(text.segmentText(17), QString(19, u'y') + smile);
        QCOMPARE(text.segmentText(18), smile);
        QCOMPARE(text.segmentAt(text.size()), 18);
    }

    void longLineIsCutForDisplayOnly()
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
        QCOMPARE(box.lineBreakCount(), 1);
        box.selectAll();
        box.copy();
        QCOMPARE(QApplication::clipboard()->text(), whole);

        // Part of a cut line copies without breaks.
        box.setCursorPosition(5);
        box.setCursorPosition(box.length(), true);
        box.copy();
        QCOMPARE(QApplication::clipboard()->text(), whole.mid(5));
    }

    void keyboardEditsTheText()
    {
        ReceiveBox box;
        box.resize(200, 120);
        box.show();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        box.appendAtEnd(QStringLiteral("one\ntwo"));
        box.setCursorPosition(3);
        QTest::keyClicks(&box, QStringLiteral("ab"));
        QTest::keyClick(&box, Qt::Key_Return);
        QCOMPARE(box.text(), QStringLiteral("oneab\n\ntwo"));
        QCOMPARE(box.lineBreakCount(), 2);

        QTest::keyClick(&box, Qt::Key_Delete); // joins the lines again
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(&box, Qt::Key_Backspace);
        QCOMPARE(box.text(), QStringLiteral("onetwo"));
        QCOMPARE(box.lineBreakCount(), 0);
        QCOMPARE(box.cursorPosition(), 3);

        // A character outside the BMP moves and deletes as one.
        box.insertText(QStringLiteral("\U0001F600"));
        QTest::keyClick(&box, Qt::Key_Left);
        QCOMPARE(box.cursorPosition(), 3);
        QTest::keyClick(&box, Qt::Key_Delete);
        QCOMPARE(box.text(), QStringLiteral("onetwo"));

        // Down and Up keep the caret's x; End stops at the line's end.
        box.appendAtEnd(QStringLiteral("\nthree"));
        box.setCursorPosition(1);
        QTest::keyClick(&box, Qt::Key_Down);
        QCOMPARE(box.cursorPosition(), 8);
        QTest::keyClick(&box, Qt::Key_Up);
        QCOMPARE(box.cursorPosition(), 1);
        QTest::keyClick(&box, Qt::Key_End);
        QCOMPARE(box.cursorPosition(), 6);

        QTest::keyClick(&box, Qt::Key_Home, Qt::ShiftModifier);
        QCOMPARE(box.selectedText(), QStringLiteral("onetwo"));
        QTest::keyClick(&box, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("onetwo"));
        QCOMPARE(box.text(), QStringLiteral("\nthree"));

        // Pasted Windows line ends become line breaks of the box.
        QApplication::clipboard()->setText(QStringLiteral("a\r\nb"));
        QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box.text(), QStringLiteral("a\nb\nthree"));
        QCOMPARE(box.lineBreakCount(), 2);

        QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("a\nb\nthree"));
    }

    void mouseSelectsText()
    {
        ReceiveBox box;
        box.resize(300, 200);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.appendAtEnd(QStringLiteral("first line\nsecond line\nthird"));
        const int lineHeight = QFontMetrics(box.font()).height();
        QWidget *area = box.viewport();

        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(4, 4 + lineHeight + lineHeight / 2));
        QCOMPARE(box.cursorPosition(), 11); // the start of the second line
        QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, QPoint(250, 4 + lineHeight / 2));
        QCOMPARE(box.selectedText(), QStringLiteral("\n"));
        QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(8, 4 + lineHeight / 2));
        QCOMPARE(box.selectedText(), QStringLiteral("first"));
    }

    // A box at its end follows what is appended; one scrolled back stays put.
    void appendingFollowsTheEndUnlessScrolledBack()
    {
        ReceiveBox box;
        box.resize(200, 100);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QScrollBar *bar = box.verticalScrollBar();
        for (int i = 0; i < 50; ++i)
            box.appendAtEnd(QStringLiteral("line %1\n").arg(i));
        QVERIFY(bar->maximum() > 40);
        QCOMPARE(bar->value(), bar->maximum());

        bar->setValue(10);
        box.appendAtEnd(QStringLiteral("more\n"));
        QCOMPARE(bar->value(), 10);

        bar->setValue(bar->maximum());
        box.appendAtEnd(QStringLiteral("and more\n"));
        QCOMPARE(bar->value(), bar->maximum());
        // The last page ends with the last line: the empty one after the final break.
        QCOMPARE(bar->maximum() + bar->pageStep(), 53);
    }

    void styleSheetBackgroundFillsTheBox()
    {
        ReceiveBox box;
        box.setStyleSheet(QStringLiteral("background-color: rgb(248, 238, 238);"));
        box.resize(200, 100);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QImage shown = box.grab().toImage();
        QCOMPARE(shown.pixelColor(100, 50), QColor(248, 238, 238));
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
        test::MemoryReceiveTexts expected;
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
