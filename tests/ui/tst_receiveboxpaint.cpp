// SPDX-License-Identifier: MIT
// How a receive box brings the screen up to date: it moves the pixels of lines that only
// scroll, paints what is new, leaves its scroll bar alone while the slider stays put, and
// while text keeps coming catches up at most once an interval, in the window at the polls and
// both boxes together. Whatever the path, the screen must end up as a fresh paint of the box
// would draw it.
#include "ui/receivebox.h"
#include "ui/receiveboxes.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <functional>

namespace comframe {

namespace {

/// Collects what a widget is asked to paint.
class PaintRecorder : public QObject
{
public:
    explicit PaintRecorder(QWidget *widget) { widget->installEventFilter(this); }

    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent *>(event)->region();
            ++paints;
        }
        return false;
    }
};

QString numberedLines(int from, int count)
{
    QString lines;
    for (int i = from; i < from + count; ++i)
        lines += QStringLiteral("line %1 of the device\n").arg(i);
    return lines;
}

/// A box on screen with no caret to blink, so that what it shows stays still.
struct ShownBox
{
    ShownBox()
    {
        box.setFocusPolicy(Qt::NoFocus);
        // As in the window: a scroll bar that comes and goes would resize the box's viewport.
        box.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        box.resize(180, 120);
        box.show();
    }

    /// The box as the screen shows it, after the paints that are due.
    QImage onScreen()
    {
        QCoreApplication::processEvents();
        return box.screen()
            ->grabWindow(box.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    /// The box painted whole, from nothing.
    QImage freshlyPainted() { return box.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    ReceiveBox box;
};

} // namespace

class ReceiveBoxPaintTest : public QObject
{
    Q_OBJECT

private slots:
    void screenIsAFreshPaintAfterEveryStep_data()
    {
        using Step = std::function<void(ReceiveBox &)>;
        QTest::addColumn<QList<Step>>("steps");

        const auto append
            = [](QString text) { return Step([text](ReceiveBox &box) { box.appendAtEnd(text); }); };
        const auto scrollBy = [](int segments) {
            return Step([segments](ReceiveBox &box) {
                box.verticalScrollBar()->setValue(box.verticalScrollBar()->value() + segments);
            });
        };
        QList<Step> following;
        for (int i = 0; i < 12; ++i)
            following << append(numberedLines(3 * i, 3));
        QList<Step> growingLastLine;
        for (int i = 0; i < 12; ++i)
            growingLastLine << append(QStringLiteral("%1 ").arg(i)) << append(QStringLiteral("\n"));
        const QString wrapping = QStringLiteral("a line long enough to wrap in the narrow box\n");

        QTest::newRow("appends while following the end") << following;
        QTest::newRow("the last line grows, then breaks") << growingLastLine;
        QTest::newRow("lines that wrap scroll by their height")
            << QList<Step> {append(numberedLines(0, 8)), append(wrapping + wrapping),
                            append(wrapping), append(numberedLines(8, 2) + wrapping)};
        QTest::newRow("appends while scrolled back")
            << QList<Step> {append(numberedLines(0, 20)), scrollBy(-6),
                            append(numberedLines(20, 4)), append(numberedLines(24, 30))};
        // Each append lays out the last page: past the bound of layouts kept, those off the
        // screen and the last page go, and the screen scrolled back stays as it was.
        QList<Step> pastTheBound {append(numberedLines(0, 20)), scrollBy(-6)};
        for (int i = 0; i < 60; ++i)
            pastTheBound << append(numberedLines(20 + 12 * i, 12));
        pastTheBound << scrollBy(3) << scrollBy(10000);
        QTest::newRow("appends past the bound of kept layouts while scrolled back") << pastTheBound;
        QTest::newRow("scrolling up and down by a few lines and by pages")
            << QList<Step> {append(numberedLines(0, 40)),
                            scrollBy(-1),
                            scrollBy(-3),
                            scrollBy(2),
                            scrollBy(-20),
                            scrollBy(7),
                            scrollBy(100)};
        QTest::newRow("cleared, then filled again") << QList<Step> {
            append(numberedLines(0, 30)), Step([](ReceiveBox &box) { box.clear(); }),
            append(numberedLines(30, 2)), append(numberedLines(32, 12))};
        QTest::newRow("an edit above the screen renumbers the lines on it")
            << QList<Step> {append(numberedLines(0, 30)), Step([](ReceiveBox &box) {
                                box.replaceAsUser(0, 0, QStringLiteral("typed\nabove\n"));
                            })};
    }

    void screenIsAFreshPaintAfterEveryStep()
    {
        QFETCH(QList<std::function<void(ReceiveBox &)>>, steps);
        ShownBox shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.box));

        for (int step = 0; step < steps.size(); ++step) {
            steps[step](shown.box);
            const QImage screen = shown.onScreen();
            QVERIFY2(screen == shown.freshlyPainted(),
                     qPrintable(QStringLiteral("step %1").arg(step)));
        }
    }

    // Once the box is full, an appended line costs the painting of that line and the one it
    // followed; the lines that only moved up are not painted again.
    void appendPaintsOnlyTheNewLines()
    {
        ShownBox shown;
        shown.box.resize(180, 300);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.box));
        shown.box.appendAtEnd(numberedLines(0, 30));
        shown.onScreen();

        QWidget *area = shown.box.viewport();
        PaintRecorder recorder(area);
        shown.box.appendAtEnd(numberedLines(30, 1));
        shown.onScreen();
        const int lineHeight = QFontMetrics(shown.box.font()).height();
        QVERIFY(recorder.paints > 0);
        // The line appended, the empty one after its break, the one before, which may be cut
        // anew, and the room below the last line, at most a line.
        QVERIFY2(recorder.painted.boundingRect().height() <= 4 * lineHeight,
                 qPrintable(QStringLiteral("painted %1 px of %2")
                                .arg(recorder.painted.boundingRect().height())
                                .arg(area->height())));
        QCOMPARE(recorder.painted.boundingRect().bottom(), area->height() - 1);

        // Scrolled back, the new text is off screen: nothing is painted.
        shown.box.verticalScrollBar()->setValue(0);
        shown.onScreen();
        recorder.painted = QRegion();
        recorder.paints = 0;
        shown.box.appendAtEnd(numberedLines(31, 5));
        shown.onScreen();
        QCOMPARE(recorder.paints, 0);
    }

    void scrollBarRepaintsOnlyWhenItsSliderMoves()
    {
        ShownBox shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.box));
        // Enough lines that one more does not move the slider by a pixel.
        shown.box.appendAtEnd(numberedLines(0, 5000));
        shown.onScreen();

        QScrollBar *bar = shown.box.verticalScrollBar();
        PaintRecorder recorder(bar);
        for (int i = 0; i < 5; ++i) {
            shown.box.appendAtEnd(numberedLines(5000 + i, 1));
            shown.onScreen();
        }
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(recorder.paints, 0);

        bar->setValue(0);
        shown.onScreen();
        QVERIFY(recorder.paints > 0);
    }

    // Text that keeps coming shows within the interval, not at every append; text after a
    // quiet spell shows at once.
    void heldTextCatchesUpWithinTheInterval()
    {
        ShownBox shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.box));
        constexpr int interval = 300;
        shown.box.setCatchUpInterval(interval);
        QScrollBar *bar = shown.box.verticalScrollBar();

        shown.box.appendAtEnd(numberedLines(0, 20));
        const int firstMaximum = bar->maximum();
        QVERIFY(firstMaximum > 0);
        QElapsedTimer sinceShown;
        sinceShown.start();

        shown.box.appendAtEnd(numberedLines(20, 10));
        QCOMPARE(shown.box.text(), numberedLines(0, 30)); // the text is the box's at once
        QCOMPARE(bar->maximum(), firstMaximum); // the screen has not caught up yet
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() == firstMaximum + 10, 2 * interval);
        QVERIFY(sinceShown.elapsed() >= interval - 20);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(shown.onScreen() == shown.freshlyPainted());

        QTest::qWait(interval + 50);
        shown.box.appendAtEnd(numberedLines(30, 1));
        QCOMPARE(bar->maximum(), firstMaximum + 11);

        // A user's edit brings the held text on screen first.
        shown.box.appendAtEnd(numberedLines(31, 1));
        shown.box.replaceAsUser(0, 0, QStringLiteral("x"));
        QCOMPARE(bar->maximum(), firstMaximum + 12);
    }

    // In the window the polls bring both boxes up to date in the same poll, so that one paint
    // shows both: every other poll while bytes keep coming, at once after a poll that brought
    // nothing. Between polls neither box catches up by itself.
    void pollsCatchBothBoxesUpTogether()
    {
        ShownBox raw;
        ShownBox decimal;
        QVERIFY(QTest::qWaitForWindowExposed(&raw.box));
        QVERIFY(QTest::qWaitForWindowExposed(&decimal.box));
        ReceiveBoxes boxes(&raw.box, &decimal.box);
        QScrollBar *rawBar = raw.box.verticalScrollBar();
        QScrollBar *decimalBar = decimal.box.verticalScrollBar();
        int line = 0;
        const auto poll = [&](bool received) {
            if (received) {
                boxes.appendRaw(numberedLines(line, 1).toStdU16String());
                boxes.appendDecimal(QStringLiteral("%1\n").arg(line).toStdString());
                ++line;
            }
            boxes.afterPoll(received);
        };
        for (int i = 0; i < 20; ++i)
            poll(true);
        poll(false);
        QCOMPARE(rawBar->maximum() + rawBar->pageStep(), line + 1);
        QCOMPARE(decimalBar->maximum() + decimalBar->pageStep(), line + 1);
        const auto shownLines = [&] {
            return std::pair(rawBar->maximum() + rawBar->pageStep() - 1,
                             decimalBar->maximum() + decimalBar->pageStep() - 1);
        };

        // After a quiet poll the first bytes show at once; the poll right after holds its own.
        QTest::qWait(400);
        poll(true);
        QCOMPARE(shownLines(), std::pair(line, line));
        QElapsedTimer sinceShown;
        sinceShown.start();
        poll(true);
        QCOMPARE(shownLines(), std::pair(line - 1, line - 1));

        // Nothing paints before the next poll, which brings both up to date together.
        QCoreApplication::processEvents();
        PaintRecorder rawPaints(raw.box.viewport());
        PaintRecorder decimalPaints(decimal.box.viewport());
        QTest::qWait(200);
        // A stall of the test longer than the boxes' own interval would let them catch up.
        if (sinceShown.elapsed() < 280) {
            QCOMPARE(shownLines(), std::pair(line - 1, line - 1));
            QCOMPARE(rawPaints.paints + decimalPaints.paints, 0);
        }
        poll(true);
        QCOMPARE(shownLines(), std::pair(line, line));
        QCOMPARE(raw.onScreen(), raw.freshlyPainted());
        QCOMPARE(decimal.onScreen(), decimal.freshlyPainted());

        // A poll that brings nothing shows what the one before held.
        poll(true);
        QCOMPARE(shownLines(), std::pair(line - 1, line - 1));
        poll(false);
        QCOMPARE(shownLines(), std::pair(line, line));
    }
};

} // namespace comframe

QTEST_MAIN(comframe::ReceiveBoxPaintTest)
#include "tst_receiveboxpaint.moc"
