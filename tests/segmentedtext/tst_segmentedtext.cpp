// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/segmentedtext.h"

#include <QDir>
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

    /// The spill file of the test's global row, if it has one, with its budgets.
    void spillAsTheRowSays(SegmentedText &text)
    {
        QFETCH_GLOBAL(qsizetype, textBudget);
        QFETCH_GLOBAL(qsizetype, startsBudget);
        if (textBudget < 0)
            return;
        if (!m_spill) {
            std::error_code error;
            m_spill = SpillFile::create(QDir::tempPath().toStdString(), error);
            QVERIFY2(m_spill, error.message().c_str());
        }
        text.setSpillFile(m_spill.get(), textBudget, startsBudget);
    }

    std::unique_ptr<SpillFile> m_spill;

private slots:
    // Every test runs with the text and its segment starts in memory, and spilled: all but the
    // last chunk and page, or beyond a few of them.
    void initTestCase_data()
    {
        QTest::addColumn<qsizetype>("textBudget");
        QTest::addColumn<qsizetype>("startsBudget");
        QTest::newRow("in memory") << qsizetype(-1) << qsizetype(-1);
        QTest::newRow("spilled but the last chunk and page") << qsizetype(0) << qsizetype(0);
        QTest::newRow("spilled beyond a few chunks and pages")
            << 3 * PackedText::kChunkUnits
            << qsizetype(2 * SegmentStarts::kPageStarts * sizeof(qsizetype));
    }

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
        spillAsTheRowSays(text);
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

    // A long text, many chunks and pages of segment starts, edited anywhere between appends:
    // its segments are still those of the same text as one string, whether spilled or not.
    void segmentsOfALongTextFollowEveryEdit()
    {
        std::mt19937 random(11);
        const QString pieces[]
            = {QStringLiteral("   12"),        QStringLiteral("\n"), QStringLiteral("xyzw"),
               QStringLiteral("\u00E9\u2400"), QStringLiteral(" "),  QStringLiteral("\U0001F600")};
        constexpr qsizetype kLimit = 8;
        SegmentedText text(kLimit);
        spillAsTheRowSays(text);
        QString model;
        auto piece = [&](int count) {
            QString made;
            for (int i = 0; i < count; ++i)
                made += pieces[random() % std::size(pieces)];
            return made;
        };
        // As polls append it: some 40 chunks, some 30 pages of starts.
        while (model.size() < 40 * PackedText::kChunkUnits) {
            const QString poll = piece(int(random() % 400));
            text.append(poll);
            model.append(poll);
        }
        for (int step = 0; step < 400; ++step) {
            const qsizetype from = qsizetype(random() % std::uint64_t(text.size() + 1));
            const int kind = int(random() % 10);
            if (kind < 4) {
                const QString poll = piece(int(random() % 50));
                text.append(poll);
                model.append(poll);
            } else {
                // Typing, deleting, and now and then a replacement across chunks.
                const qsizetype reach = step % 40 == 0 ? 2 * PackedText::kChunkUnits : 20;
                const qsizetype to = std::min(text.size(), from + qsizetype(random() % reach));
                const QString typed = piece(int(random() % (kind == 8 ? 3000 : 4)));
                text.replace(from, to, typed);
                model.replace(from, to - from, typed);
            }
            if (step % 20 == 0) {
                compareSegments(text, model, kLimit);
                if (QTest::currentTestFailed())
                    return;
            }
        }
        compareSegments(text, model, kLimit);
        QCOMPARE(text.mid(0, text.size()), model);
        QFETCH_GLOBAL(qsizetype, textBudget);
        if (textBudget >= 0) {
            QVERIFY(text.starts().spilledPageCount() > 0);
            QVERIFY(text.packed().spilledChunkCount() > 0);
        }
        text.setLimit(3);
        compareSegments(text, model, 3);
    }

    // An overlong cut falls where a surrogate pair straddles two chunks of the packed text.
    void overlongCutKeepsAPairAcrossChunksWhole()
    {
        const qsizetype limit = PackedText::kChunkUnits / 2;
        const QString line = QString(PackedText::kChunkUnits - 1, u'x')
            + QStringLiteral("\U0001F600") + QString(10, u'y');
        SegmentedText text(limit);
        spillAsTheRowSays(text);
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
        spillAsTheRowSays(text);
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
