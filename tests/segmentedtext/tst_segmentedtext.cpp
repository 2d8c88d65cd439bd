// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/segmentedtext.h"

#include <QTest>

#include <algorithm>
#include <random>

namespace comframe {

namespace {

/// Segment starts as the receive boxes cut them when their text was one QString: every line,
/// and within a line before a space that follows a non-space once a segment holds `limit` units,
/// or anywhere but inside a surrogate pair once it holds twice that.
std::vector<qsizetype> cutAsOneString(const QString &text, qsizetype limit)
{
    std::vector<qsizetype> starts {0};
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            starts.push_back(start = i + 1);
            continue;
        }
        const qsizetype length = i - start;
        if (limit == 0 || length < limit)
            continue;
        if ((text[i] == u' ' && text[i - 1] != u' ')
            || (length >= 2 * limit && !text[i].isLowSurrogate()))
            starts.push_back(start = i);
    }
    return starts;
}

void compareSegments(const SegmentedText &text, const QString &model, qsizetype limit)
{
    const std::vector<qsizetype> expected = cutAsOneString(model, limit);
    QCOMPARE(text.segmentCount(), qsizetype(expected.size()));
    for (qsizetype segment = 0; segment < text.segmentCount(); ++segment)
        QCOMPARE(text.segmentStart(segment), expected[std::size_t(segment)]);
    QCOMPARE(text.lineBreakCount(), model.count(u'\n'));
}

} // namespace

class SegmentedTextTest : public QObject
{
    Q_OBJECT

private slots:
    // Whatever edits made the text, its segments are those of the same text cut afresh as one
    // string. Runs of one kind of piece long enough for whole chunks of each packed form, and
    // edits that reach across chunks.
    void segmentsFollowEveryEdit()
    {
        std::mt19937 random(7);
        const QString pieces[]
            = {QStringLiteral("   12"), QStringLiteral("  7"),        QStringLiteral("\n"),
               QStringLiteral("xyzw"),  QStringLiteral("\U0001F600"), QStringLiteral(" ")};
        constexpr qsizetype kLimit = 8;
        SegmentedText text(kLimit);
        QString model;
        for (int step = 0; step < 3000; ++step) {
            QString piece;
            const bool longRun = step % 100 == 0;
            for (int i = longRun ? 1000 : int(random() % 6); i > 0; --i)
                piece += pieces[random() % std::size(pieces)];
            const qsizetype from = qsizetype(random() % std::uint64_t(text.size() + 1));
            // Mostly appends, as received data makes; some edits anywhere, as the user makes.
            if (random() % 3 != 0) {
                text.append(piece);
                model.append(piece);
            } else {
                const qsizetype reach = random() % 8 == 0 ? 6000 : 12;
                const qsizetype to = std::min(text.size(), from + qsizetype(random() % reach));
                text.replace(from, to, piece);
                model.replace(from, to - from, piece);
            }
            if (step % 5 == 0) {
                compareSegments(text, model, kLimit);
                if (QTest::currentTestFailed())
                    return;
            }
        }
        compareSegments(text, model, kLimit);
        QCOMPARE(text.mid(0, text.size()), model);
        for (qsizetype segment : {qsizetype(0), text.segmentCount() / 2, text.segmentCount() - 1})
            QCOMPARE(text.segmentText(segment),
                     model.mid(text.segmentStart(segment),
                               text.segmentEnd(segment) - text.segmentStart(segment)));

        // Another limit cuts the same text afresh.
        text.setLimit(3);
        compareSegments(text, model, 3);
        text.setLimit(0);
        compareSegments(text, model, 0);
    }

    // An overlong cut falls where a surrogate pair straddles two chunks of the packed text.
    void overlongCutKeepsAPairAcrossChunksWhole()
    {
        const qsizetype limit = PackedText::kChunkUnits / 2;
        const QString line = QString(PackedText::kChunkUnits - 1, u'x')
            + QStringLiteral("\U0001F600") + QString(10, u'y');
        SegmentedText text(limit);
        text.append(line.left(PackedText::kChunkUnits));
        text.append(line.mid(PackedText::kChunkUnits));
        QCOMPARE(text.segmentCount(), 2);
        QCOMPARE(text.segmentStart(1), PackedText::kChunkUnits + 1);
        QCOMPARE(text.segmentText(0), line.left(PackedText::kChunkUnits + 1));
        compareSegments(text, line, limit);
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
