// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/segmentedtext.h"

#include <QTest>

#include <algorithm>
#include <random>

namespace comframe {

class SegmentedTextTest : public QObject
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
};

} // namespace comframe

QTEST_GUILESS_MAIN(comframe::SegmentedTextTest)
#include "tst_segmentedtext.moc"
