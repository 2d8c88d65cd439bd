// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/textsearch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

namespace comframe {

namespace {

// Checks searching in packed text: finding matches from the start, finding the last one before a
// limit, and counting them while the text grows, for plain text as well as for sequences of byte
// values. Helpers build a PackedText in pieces and place matches across a chunk border, where a
// scanner has to carry a partial match from one chunk to the next. Results are compared with
// QString's own search or with positions worked out from the rows. init() chooses memory or spill
// file before each row, and the texts take that choice from spillOfTheRow, so it must be set
// before a text is built.
constexpr qsizetype kChunk = PackedText::kChunkUnits;

using Matches = QList<QPair<qsizetype, qsizetype>>;

// The spill file of the global row that spills, all chunks but the last going there.
SpillFile *spillOfTheRow = nullptr;

/// The text appended in pieces of `step` units, as polls would, so that chunks fill as they do.
PackedText packed(const QString &text, qsizetype step = 4093)
{
    // The spill file is set while the text is still empty, so it is in place before the first
    // chunk fills. In the memory row the pointer is null.
    PackedText packedText;
    packedText.setSpillFile(spillOfTheRow, 0);
    for (qsizetype at = 0; at < text.size(); at += step)
        packedText.append(QStringView(text).sliced(at, std::min(step, text.size() - at)));
    return packedText;
}

/// Every match findFirst() finds, one after another from the start.
Matches allMatches(const PackedText &text, MatchScanner &scanner)
{
    // Each search starts where the last match ended, so matches never overlap; a match of no units
    // would keep the loop from ending. One scanner serves all the searches, so state left by one
    // must not change the next.
    Matches found;
    for (qsizetype from = 0;;) {
        const TextMatch match = findFirst(text, scanner, from, text.size());
        if (!match.isValid())
            return found;
        found.append({match.from, match.to});
        from = match.to;
    }
}

/// What QString itself finds, one match after another: the reference for the text search.
Matches referenceMatches(const QString &text, const QString &needle, Qt::CaseSensitivity cs)
{
    // The needle must not be empty, or the step by its size would never advance. "aa" in "aaaaa"
    // gives {0, 2} and {2, 4}: the end is exclusive.
    Matches found;
    for (qsizetype at = 0; (at = text.indexOf(needle, at, cs)) >= 0; at += needle.size())
        found.append({at, at + needle.size()});
    return found;
}

/// Bytes shown as the decimal box shows them: right-aligned cells, a line break after every
/// `perLine` of them.
QString decimalCells(const QList<int> &bytes, int perLine = 16)
{
    QString text;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const QString number = QString::number(bytes[i]);
        // Two spaces stand for each digit missing from four, so the length of a cell varies: 7
        // takes 7 units, 13 takes 6 and 255 takes 5. Where a number starts thus depends on the
        // values before it.
        text += QString(2 * (4 - number.size()), u' ') + number;
        if ((i + 1) % perLine == 0)
            text += u'\n';
    }
    return text;
}

/// filler then text: the text starts `before` units ahead of the first chunk border.
QString atChunkBorder(const QString &text, qsizetype before, QChar filler = u'x')
{
    // before must not exceed kChunk. "NEEDLE" with 3 leaves "NEE" at the end of the first chunk
    // and "DLE" at the start of the second.
    return QString(kChunk - before, filler) + text;
}

} // namespace

// QTest runs the private slots, and a slot ending in _data fills the table of the slot it is named
// after. The spill file belongs to the class, so it outlives the texts, which are locals of the
// tests and reach it through a plain pointer.
class TextSearchTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SpillFile> m_spill;

private slots:
    // Every test finds in text in memory, and in text read back from a spill file.
    void initTestCase_data()
    {
        // Rows added here are global: QTest runs each test's own rows once for each of them.
        QTest::addColumn<bool>("spilled");
        QTest::newRow("in memory") << false;
        QTest::newRow("spilled but the last chunk") << true;
    }

    // Runs before each test row. The spill file is created at the first spilled row and kept,
    // while the pointer is set anew each time because memory and spilled rows take turns.
    void init()
    {
        QFETCH_GLOBAL(bool, spilled);
        if (spilled && !m_spill) {
            std::error_code error;
            m_spill = SpillFile::create(QDir::tempPath().toStdString(), error);
            QVERIFY2(m_spill, error.message().c_str());
        }
        spillOfTheRow = spilled ? m_spill.get() : nullptr;
    }

    void findsText_data();
    void findsText();
    void findsByteValues_data();
    void findsByteValues();
    void parsesByteValues_data();
    void parsesByteValues();
    void findsLastBefore_data();
    void findsLastBefore();
    void countsAsTheTextGrows_data();
    void countsAsTheTextGrows();
    void countsTenMegabytes();
};

// The rows carry no positions, as findsText() takes the expected matches from QString.
void TextSearchTest::findsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("caseSensitive");

    const QString abc = QStringLiteral("abc ABC aBc");
    QTest::newRow("any case") << abc << QStringLiteral("abc") << false;
    QTest::newRow("this case only") << abc << QStringLiteral("aBc") << true;
    QTest::newRow("case not matched") << abc << QStringLiteral("ABCD") << false;
    QTest::newRow("across a line break")
        << QStringLiteral("OK\nlen=9\nOK\nx") << QStringLiteral("k\nl") << false;
    QTest::newRow("not overlapping") << QStringLiteral("aaaaa") << QStringLiteral("aa") << true;
    QTest::newRow("longer than the text") << QStringLiteral("ab") << QStringLiteral("abc") << false;
    QTest::newRow("across the chunk border")
        << atChunkBorder(QStringLiteral("NEEDLE"), 3) << QStringLiteral("needle") << false;
    QTest::newRow("ending at the chunk border")
        << atChunkBorder(QStringLiteral("NEEDLEx"), 6) << QStringLiteral("NEEDLE") << true;
    // The needle starts 5 units before the first border and ends 5 units after the second. The run
    // of q is 2 units longer than the needle, so it could start at three places, but only the
    // first counts without overlap.
    QTest::newRow("across two chunk borders")
        << atChunkBorder(QString(kChunk + 12, u'q'), 5, u'p') + u'r' << QString(kChunk + 10, u'q')
        << true;
    // kChunk + 7 repeats of three units run 21 units past the third border. The needle starts on
    // the last unit of one repeat and ends in the next, and its accented letter differs in case
    // too.
    QTest::newRow("repeating at every border")
        << QStringLiteral("ab\u00E9").repeated(3 * kChunk / 3 + 7) << QStringLiteral("\u00C9AB")
        << false;
    // With 2 units before the border, the first character and the high surrogate end one chunk and
    // the low surrogate starts the next.
    QTest::newRow("wide units and a surrogate pair across the border")
        << atChunkBorder(QStringLiteral("\u6536\U0001F600\u53D1"), 2, QChar(0x4E00))
        << QStringLiteral("\U0001F600\u53D1") << true;
    QTest::newRow("control pictures")
        << QStringLiteral("\u2402OK\u240D\u2403") << QStringLiteral("\u240D\u2403") << true;
}

void TextSearchTest::findsText()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(bool, caseSensitive);
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;

    const Matches expected = referenceMatches(text, needle, cs);
    // Single units, pieces of 4093 and the whole text at once must give the same matches: how the
    // text was appended must not show in the result.
    for (const qsizetype step : {qsizetype(1), qsizetype(4093), text.size()}) {
        TextScanner scanner(needle, cs);
        QCOMPARE(allMatches(packed(text, step), scanner), expected);
    }
    // These three checks pin the reference itself, since a mistyped row could leave both sides
    // empty and still equal.
    if (QTest::currentDataTag() == QByteArrayLiteral("any case"))
        QCOMPARE(expected.size(), 3);
    if (QTest::currentDataTag() == QByteArrayLiteral("across two chunk borders"))
        QCOMPARE(expected.size(), 1);
    if (QTest::currentDataTag() == QByteArrayLiteral("this case only"))
        QCOMPARE(expected, Matches({{8, 11}}));
}

void TextSearchTest::findsByteValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("base");
    // Each match as the numbers it covers: the first's index and the last's, in `text`'s numbers.
    QTest::addColumn<Matches>("numbers");

    const QString okLine = decimalCells({79, 75, 13, 10, 79, 75, 13, 10});
    QTest::newRow("CR LF twice") << okLine << QStringLiteral("13 10") << 10
                                 << Matches {{2, 3}, {6, 7}};
    // Four numbers a line put 13 last on the first line and 10 first on the second.
    QTest::newRow("a line break between") << decimalCells({1, 2, 3, 13, 10, 4}, 4)
                                          << QStringLiteral("13 10") << 10 << Matches {{3, 4}};
    // Neither the 13 inside 113 nor the 10 that begins 100 counts; only the last two numbers
    // match.
    QTest::newRow("whole numbers only") << QStringLiteral("113 10 13 100 13 10")
                                        << QStringLiteral("13  10") << 10 << Matches {{4, 5}};
    // Numbers compare by value, not by spelling, so 013 equals 13 and 010 equals 10.
    QTest::newRow("leading zeros")
        << QStringLiteral("013 10") << QStringLiteral("13 010") << 10 << Matches {{0, 1}};
    QTest::newRow("hexadecimal") << QStringLiteral("4F 4B 0D 0A 0d 0a") << QStringLiteral("0D 0a")
                                 << 16 << Matches {{2, 3}, {4, 5}};
    QTest::newRow("hexadecimal is no decimal")
        << QStringLiteral("4F 4B 0D 0A") << QStringLiteral("13 10") << 10 << Matches {};
    // The third 1 breaks the match begun at number 0, yet is the second 1 of the match begun at
    // number 1. A scanner that started afresh after the mismatch would miss it.
    QTest::newRow("a repeated beginning")
        << QStringLiteral("1 1 1 2 1 1 2") << QStringLiteral("1 1 2") << 10
        << Matches {{1, 3}, {4, 6}};
    QTest::newRow("not overlapping")
        << QStringLiteral("7 7 7 7 7") << QStringLiteral("7 7") << 10 << Matches {{0, 1}, {2, 3}};
    // Words take an index as well: x is 1 and 10x is 4, so the match is at 5 and 6. A word between
    // two values also breaks their sequence.
    QTest::newRow("typed words are no numbers")
        << QStringLiteral("13 x 10 13 10x 13 10") << QStringLiteral("13 10") << 10
        << Matches {{5, 6}};
    QTest::newRow("one value, at the very end")
        << QStringLiteral("255 0 255") << QStringLiteral("255") << 10 << Matches {{0, 0}, {2, 2}};
    QList<int> many(3000, 7);
    many[2319] = 13;
    many[2320] = 10;
    QTest::newRow("across the chunk border")
        << decimalCells(many) << QStringLiteral("13 10") << 10 << Matches {{2319, 2320}};
}

void TextSearchTest::findsByteValues()
{
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(int, base);
    QFETCH(Matches, numbers);

    // Where each number of the text starts and ends.
    QList<QPair<qsizetype, qsizetype>> spans;
    // The inner loop stops on the space after a number, or at the end of the text; the outer step
    // then passes it.
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at].isSpace())
            continue;
        const qsizetype start = at;
        while (at < text.size() && !text[at].isSpace())
            ++at;
        spans.append({start, at});
    }
    Matches expected;
    for (const auto &[first, last] : numbers)
        expected.append({spans[first].first, spans[last].second});
    // The row is worth its name only while the border falls inside the match, so a changed chunk
    // size or cell layout fails here.
    if (QTest::currentDataTag() == QByteArrayLiteral("across the chunk border"))
        QVERIFY(expected[0].first < kChunk && kChunk < expected[0].second);

    const auto values = parseByteValues(query, base);
    QVERIFY(values);
    for (const qsizetype step : {qsizetype(1), qsizetype(4093), text.size()}) {
        ByteValueScanner scanner(*values, base);
        QCOMPARE(allMatches(packed(text, step), scanner), expected);
    }
}

// An empty list of values stands for a query that must be refused.
void TextSearchTest::parsesByteValues_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("base");
    QTest::addColumn<QList<int>>("values");

    QTest::newRow("decimal") << QStringLiteral(" 13 10 ") << 10 << QList<int> {13, 10};
    QTest::newRow("across lines and tabs")
        << QStringLiteral("0\n255\t7") << 10 << QList<int> {0, 255, 7};
    QTest::newRow("hexadecimal") << QStringLiteral("0d 0A ff") << 16 << QList<int> {13, 10, 255};
    // One value above 255 refuses the whole query, the valid 13 included.
    QTest::newRow("over a byte") << QStringLiteral("13 256") << 10 << QList<int> {};
    QTest::newRow("hexadecimal digits in decimal") << QStringLiteral("0D") << 10 << QList<int> {};
    QTest::newRow("a sign") << QStringLiteral("-1") << 10 << QList<int> {};
    QTest::newRow("nothing") << QStringLiteral("   ") << 10 << QList<int> {};
}

void TextSearchTest::parsesByteValues()
{
    QFETCH(QString, query);
    QFETCH(int, base);
    QFETCH(QList<int>, values);

    const auto parsed = parseByteValues(query, base);
    // A query of spaces alone must give no result, not a result holding no values.
    QCOMPARE(parsed.has_value(), !values.isEmpty());
    if (parsed)
        QCOMPARE(QList<int>(parsed->begin(), parsed->end()), values);
}

// A match counts only if it ends at or before the limit. An expectedFrom of -1 means no match.
void TextSearchTest::findsLastBefore_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("byteValues");
    QTest::addColumn<qsizetype>("before");
    QTest::addColumn<qsizetype>("expectedFrom");

    const QString text = QStringLiteral("ab Ab aB xx");
    QTest::newRow("the last of all")
        << text << QStringLiteral("ab") << false << text.size() << qsizetype(6);
    QTest::newRow("one ending just before")
        << text << QStringLiteral("ab") << false << qsizetype(8) << qsizetype(6);
    // The match at 6 ends at 8, past the limit of 7, so the one at 3 is the last.
    QTest::newRow("one cut by the end is none")
        << text << QStringLiteral("ab") << false << qsizetype(7) << qsizetype(3);
    QTest::newRow("none before") << text << QStringLiteral("ab") << false << qsizetype(1)
                                 << qsizetype(-1);
    const QString numbers = QStringLiteral("13 10 7 13 10 9");
    QTest::newRow("values ending at the limit")
        << numbers << QStringLiteral("13 10") << true << qsizetype(13) << qsizetype(8);
    // The limit of 11 cuts 100 after its second digit. What is left reads as 10, so the scanner
    // has to look past the limit to tell that the number goes on.
    QTest::newRow("a number cut by the limit is not it")
        << QStringLiteral("13 10 13 100") << QStringLiteral("13 10") << true << qsizetype(11)
        << qsizetype(0);
    // Three chunks of spaces lie behind the only match, so the search has to go back to the very
    // first chunk.
    QTest::newRow("far back, chunks away")
        << QStringLiteral("13 10") + QString(3 * kChunk, u' ') << QStringLiteral("13 10") << true
        << 3 * kChunk << qsizetype(0);
}

void TextSearchTest::findsLastBefore()
{
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(bool, byteValues);
    QFETCH(qsizetype, before);
    QFETCH(qsizetype, expectedFrom);

    std::unique_ptr<MatchScanner> scanner;
    // The query is parsed without a check, so rows with byteValues set need a valid decimal query.
    if (byteValues)
        scanner = std::make_unique<ByteValueScanner>(*parseByteValues(query, 10), 10);
    else
        scanner = std::make_unique<TextScanner>(query, Qt::CaseInsensitive);
    const TextMatch last = findLast(packed(text), *scanner, 0, before);
    QCOMPARE(last.from, expectedFrom);
    // The start alone would not show a match that runs over the limit.
    if (last.isValid())
        QVERIFY(last.to <= before);
}

void TextSearchTest::countsAsTheTextGrows_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("byteValues");
    // The text comes in these parts; after each, the matches counted so far.
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QList<qsizetype>>("counts");

    // "O" and "K" come in different appends, the last pair after two chunks of dashes, so the
    // counter has to keep a match begun in one part until the next.
    QTest::newRow("text across appends")
        << QStringLiteral("ok") << false
        << QStringList {QStringLiteral("O"), QStringLiteral("K o"), QStringLiteral("k"),
                        QString(2 * kChunk, u'-') + QStringLiteral("o"), QStringLiteral("K")}
        << QList<qsizetype> {0, 1, 2, 2, 3};
    // A count may go down: "13  1" at the end of the text matches until the appended 0 makes it 13
    // and 10. The final line break ends the last 1 and changes nothing.
    QTest::newRow("a number that goes on is another")
        << QStringLiteral("13 1") << true
        << QStringList {QStringLiteral("  13  1"), QStringLiteral("0"), QStringLiteral("  13  1"),
                        QStringLiteral("\n")}
        << QList<qsizetype> {1, 0, 1, 1};
}

void TextSearchTest::countsAsTheTextGrows()
{
    QFETCH(QString, query);
    QFETCH(bool, byteValues);
    QFETCH(QStringList, parts);
    QFETCH(QList<qsizetype>, counts);

    std::unique_ptr<MatchScanner> scanner;
    if (byteValues)
        scanner = std::make_unique<ByteValueScanner>(*parseByteValues(query, 10), 10);
    else
        scanner = std::make_unique<TextScanner>(query, Qt::CaseInsensitive);
    MatchCounter counter(std::move(scanner));
    PackedText text;
    text.setSpillFile(spillOfTheRow, 0);
    for (qsizetype part = 0; part < parts.size(); ++part) {
        text.append(parts[part]);
        // In slices smaller than a chunk, as the window counts: each reads no more than asked.
        bool done = false;
        while (!done) {
            const qsizetype before = counter.countedTo();
            // countOn() returns true once it reaches the end of the text, so the last slice may be
            // shorter than 1000 units.
            done = counter.countOn(text, 1000);
            QCOMPARE(counter.countedTo(), std::min(before + 1000, text.size()));
        }
        QCOMPARE(counter.countedTo(), text.size());
        QCOMPARE(counter.count(), counts[part]);
    }
    // Counting afresh in a single slice must give the same number as the slices did, with nothing
    // left over from them.
    counter.restart();
    QCOMPARE(counter.countOn(text, text.size()), true);
    QCOMPARE(counter.count(), counts.last());
}

void TextSearchTest::countsTenMegabytes()
{
    // A full decimal box and raw box of 10 MB each: the figures for the find bar's slicing
    // (printed, not asserted: the machine may be shared).
    QList<int> bytes;
    for (int i = 0; i < 4096; ++i)
        bytes.append((i * 37) % 256);
    // 37 is odd, so each run of 256 bytes holds every value once, and 37 is followed by 74 in
    // each. The page ends with a line break, so numbers do not merge where pages meet.
    const QString decimalPage = decimalCells(bytes);
    QString rawPage;
    for (int i = 0; i < 1024; ++i)
        rawPage += QStringLiteral("OK len=%1 crc=31C3\n").arg(i);
    const qsizetype target = 10 << 20;
    PackedText decimal;
    decimal.setSpillFile(spillOfTheRow, 0);
    while (decimal.size() < target)
        decimal.append(decimalPage);
    // Both texts live at the same time and share the row's spill file.
    PackedText raw;
    raw.setSpillFile(spillOfTheRow, 0);
    while (raw.size() < target)
        raw.append(rawPage);

    QElapsedTimer timer;
    // The scanner serves findLast() first and is then moved into the counter, so the order
    // matters. The figures are printed before the checks and so appear even when one fails.
    auto measure = [&](const char *what, const PackedText &text,
                       std::unique_ptr<MatchScanner> scanner, qsizetype minimum) {
        timer.start();
        const TextMatch last = findLast(text, *scanner, 0, text.size());
        const qint64 findMs = timer.elapsed();
        MatchCounter counter(std::move(scanner));
        timer.start();
        counter.countOn(text, text.size());
        const qint64 countMs = timer.elapsed();
        qInfo("%s: %lld units, last match found in %lld ms, %lld matches counted in %lld ms", what,
              static_cast<long long>(text.size()), static_cast<long long>(findMs),
              static_cast<long long>(counter.count()), static_cast<long long>(countMs));
        QVERIFY(last.isValid());
        QVERIFY(counter.count() >= minimum);
    };
    // The minimum is taken from the whole pages that fit into the target: each holds 1024 lines
    // with this crc, but a single one with len=1023.
    measure("text, any case", raw,
            std::make_unique<TextScanner>(QStringLiteral("crc=31c3"), Qt::CaseInsensitive),
            target / rawPage.size() * 1024);
    measure("text, this case", raw,
            std::make_unique<TextScanner>(QStringLiteral("len=1023"), Qt::CaseSensitive),
            target / rawPage.size());
    // A page holds the pair 16 times; one match a page is enough here.
    measure("byte values", decimal,
            std::make_unique<ByteValueScanner>(std::vector<std::uint8_t> {37, 74}, 10),
            target / decimalPage.size());
}

} // namespace comframe

// The test needs no window system, so it runs with a QCoreApplication. The moc output is included
// below because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(comframe::TextSearchTest)
#include "tst_textsearch.moc"
