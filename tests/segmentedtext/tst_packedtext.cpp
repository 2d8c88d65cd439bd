// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/packedtext.h"

#include <QDir>
#include <QTest>

#include <csignal>
#include <random>
#include <sys/resource.h>

namespace comframe {

namespace {

constexpr qsizetype kChunk = PackedText::kChunkUnits;

/// An edit of the text; `append` ignores from and to.
struct Edit
{
    qsizetype from = 0;
    qsizetype to = 0;
    QString text;
    bool append = false;
};

Edit appending(const QString &text)
{
    return {0, 0, text, true};
}

Edit replacing(qsizetype from, qsizetype to, const QString &text)
{
    return {from, to, text, false};
}

QString digits(qsizetype count)
{
    QString text;
    for (qsizetype i = 0; i < count; ++i)
        text += QChar(char16_t(u'0' + i % 10));
    return text;
}

/// count units, no two the same, none of them ASCII: more than a byte chunk's palette holds.
QString distinctWide(int count, char16_t first = 0x4E00)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar(char16_t(first + i));
    return text;
}

const QString kSmile = QStringLiteral("\U0001F600");

/// Everything PackedText answers about its text, beside the same edits on a plain QString.
void compareWith(const PackedText &packed, const QString &model)
{
    QCOMPARE(packed.size(), model.size());
    QCOMPARE(packed.mid(0, packed.size()), model);
    for (qsizetype i = 0; i < model.size(); ++i) {
        if (packed.at(i) != model[i])
            QFAIL(qPrintable(QStringLiteral("unit %1 differs").arg(i)));
    }
    QCOMPARE(packed.count(u'\n', 0, packed.size()), model.count(u'\n'));
    // Pieces cover the range in order, none longer than a chunk.
    const qsizetype from = model.size() / 3;
    const qsizetype to = model.size() - model.size() / 5;
    QString pieces;
    qsizetype next = from;
    packed.visit(from, to, [&](QStringView piece, qsizetype start) {
        QCOMPARE_LE(piece.size(), kChunk);
        QCOMPARE(start, next);
        next += piece.size();
        pieces += piece;
    });
    QCOMPARE(pieces, model.mid(from, to - from));
}

} // namespace

} // namespace comframe

Q_DECLARE_METATYPE(comframe::Edit)

namespace comframe {

class PackedTextTest : public QObject
{
    Q_OBJECT

    /// The spill file of the test's global row, if it has one, with its budget.
    void spillAsTheRowSays(PackedText &packed)
    {
        QFETCH_GLOBAL(qsizetype, budget);
        if (budget < 0)
            return;
        // A file that failed in an earlier test takes nothing more: a new one.
        if (!m_spill || m_spill->failure()) {
            std::error_code error;
            m_spill = SpillFile::create(QDir::tempPath().toStdString(), error);
            QVERIFY2(m_spill, error.message().c_str());
        }
        packed.setSpillFile(m_spill.get(), budget);
    }

    std::unique_ptr<SpillFile> m_spill;

private slots:
    // Every test runs with the text in memory, and spilled: all but the last chunk, or beyond
    // two chunks' worth, so that chunks go and are read back all the time.
    void initTestCase_data()
    {
        QTest::addColumn<qsizetype>("budget");
        QTest::newRow("in memory") << qsizetype(-1);
        QTest::newRow("spilled but the last chunk") << qsizetype(0);
        QTest::newRow("spilled beyond two chunks") << qsizetype(2 * kChunk);
    }

    void editsKeepTheText_data()
    {
        QTest::addColumn<QList<Edit>>("edits");
        const QString smile = kSmile;
        QTest::newRow("nibble chunk widens to bytes at its last unit") << QList<Edit> {
            appending(digits(kChunk - 1)), appending(QStringLiteral("a")), appending(digits(50))};
        QTest::newRow("byte chunk widens to wide at its last unit")
            << QList<Edit> {appending(QStringLiteral("ab") + distinctWide(128)),
                            appending(QString(kChunk - 131, u'c')),
                            appending(distinctWide(1, 0x3000)), appending(QStringLiteral("d"))};
        QTest::newRow("one append widens twice") << QList<Edit> {
            appending(digits(100) + QStringLiteral("x\u00E9") + distinctWide(300) + digits(10))};
        QTest::newRow("widening inside the second chunk of an append")
            << QList<Edit> {appending(digits(kChunk + 100) + QStringLiteral("\u2400\uFFFD"))};
        QTest::newRow("latin-1 and control pictures stay in the byte form")
            << QList<Edit> {appending(QStringLiteral("\u00FF\u00A0\u2421\u2400\uFFFD\u6570\n")),
                            appending(QString(kChunk, u'\u2424'))};
        QTest::newRow("replace across chunk boundaries")
            << QList<Edit> {appending(digits(3 * kChunk)),
                            replacing(kChunk - 5, 2 * kChunk + 7, QStringLiteral("a\u4E2Db"))};
        QTest::newRow("replace growing a chunk past its size") << QList<Edit> {
            appending(digits(2 * kChunk)), replacing(10, 20, distinctWide(3 * kChunk / 2)),
            appending(QStringLiteral("tail"))};
        QTest::newRow("surrogate pair across a chunk boundary")
            << QList<Edit> {appending(QString(kChunk - 1, u'x') + smile + QStringLiteral("y")),
                            replacing(kChunk - 1, kChunk, QString()),
                            replacing(kChunk - 2, kChunk - 2, smile), appending(smile)};
        QTest::newRow("removing everything, then appending again") << QList<Edit> {
            appending(digits(kChunk + 3) + distinctWide(200)),
            replacing(0, kChunk + 203, QString()), appending(QStringLiteral("7\n"))};
        QTest::newRow("insertions at the start of full chunks")
            << QList<Edit> {appending(digits(2 * kChunk)), replacing(0, 0, QStringLiteral("a")),
                            replacing(kChunk, kChunk, QStringLiteral("b")),
                            replacing(2 * kChunk + 2, 2 * kChunk + 2, QStringLiteral("c"))};
        QTest::newRow("appending after an edit of the last chunk")
            << QList<Edit> {appending(digits(kChunk + 10)),
                            replacing(kChunk + 2, kChunk + 4, QStringLiteral("\u00E9")),
                            appending(digits(kChunk) + distinctWide(150))};
    }

    void editsKeepTheText()
    {
        QFETCH(QList<Edit>, edits);
        PackedText packed;
        spillAsTheRowSays(packed);
        QString model;
        for (const Edit &edit : edits) {
            if (edit.append) {
                packed.append(edit.text);
                model.append(edit.text);
            } else {
                packed.replace(edit.from, edit.to, edit.text);
                model.replace(edit.from, edit.to - edit.from, edit.text);
            }
            compareWith(packed, model);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Appends as polls make them and edits anywhere as a user makes them, over all three forms.
    void randomEditsKeepTheText()
    {
        std::mt19937 random(2024);
        const QString pieces[] = {QStringLiteral("   12"),
                                  QStringLiteral("\n"),
                                  QStringLiteral("ab c"),
                                  QStringLiteral("\u00E9\u2400\uFFFD"),
                                  kSmile,
                                  distinctWide(40, 0x4E00 + 40 * 7)};
        PackedText packed;
        spillAsTheRowSays(packed);
        QString model;
        for (int step = 0; step < 1500; ++step) {
            QString piece;
            for (int i = int(random() % 200); i > 0; --i) {
                // Long runs of one kind, so that whole chunks come out in each form.
                const std::size_t kind = (step / 50 + random() % 2) % std::size(pieces);
                piece += kind == 5 ? distinctWide(40, char16_t(0x4E00 + 40 * (random() % 8)))
                                   : pieces[kind];
            }
            const qsizetype from = qsizetype(random() % std::uint64_t(model.size() + 1));
            if (random() % 4 != 0) {
                packed.append(piece);
                model.append(piece);
            } else {
                const qsizetype to
                    = std::min(model.size(), from + qsizetype(random() % (2 * kChunk)));
                const QString inserted = piece.left(qsizetype(random() % 3000));
                packed.replace(from, to, inserted);
                model.replace(from, to - from, inserted);
            }
            if (step % 25 == 0 || step == 1499) {
                compareWith(packed, model);
                if (QTest::currentTestFailed())
                    return;
            }
        }
        if (m_spill && packed.chunkCount() > 3)
            QVERIFY(packed.spilledChunkCount() > 0);
    }

    // The chunks spilled are the ones changed longest ago: an edit brings a chunk back, and
    // the others go first.
    void theOldestChunksGoFirstAndAnEditBringsOneBack()
    {
        QFETCH_GLOBAL(qsizetype, budget);
        if (budget != 2 * kChunk)
            QSKIP("one budget shows it");
        PackedText packed;
        spillAsTheRowSays(packed);
        // Digits: a nibble chunk is kChunk / 2 bytes, so four fit the budget besides the last.
        QString model = digits(10 * kChunk + 10);
        packed.append(model);
        QCOMPARE(packed.chunkCount(), 11);
        QCOMPARE(packed.spilledChunkCount(), 6);
        QVERIFY2(packed.storedBytes() < 5 * kChunk / 2 + 4096,
                 qPrintable(QString::number(packed.storedBytes())));
        // Chunk 0 is edited: it is the newest now, chunk 6 (the oldest in memory) goes.
        packed.replace(5, 6, QStringLiteral("7"));
        model.replace(5, 1, QStringLiteral("7"));
        QCOMPARE(packed.spilledChunkCount(), 6);
        compareWith(packed, model);
        // Reading does not bring chunks back.
        QCOMPARE(packed.spilledChunkCount(), 6);
    }

    // The file fills up while spilling: what could not go stays in memory, nothing is lost,
    // and the text keeps working.
    void aFileThatFailsKeepsTheRestInMemory()
    {
        QFETCH_GLOBAL(qsizetype, budget);
        if (budget != 0)
            QSKIP("one budget shows it");
        // A file of its own, empty, which the limit below lets take a few chunks.
        m_spill.reset();
        PackedText packed;
        spillAsTheRowSays(packed);
        rlimit before {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        const rlimit small {256 * 1024, before.rlim_max};
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QString model;
        for (int i = 0; i < 40; ++i) {
            const QString piece
                = (i % 2 ? digits(kChunk / 2 + 7) : distinctWide(kChunk / 2, 0x4E00));
            packed.append(piece);
            model.append(piece);
        }
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(m_spill->failure());
        QVERIFY(packed.spilledChunkCount() > 0);
        QVERIFY(packed.spilledChunkCount() < packed.chunkCount() - 1);
        compareWith(packed, model);
        packed.replace(10, 3 * kChunk, QStringLiteral("edited"));
        model.replace(10, 3 * kChunk - 10, QStringLiteral("edited"));
        compareWith(packed, model);
    }

    // What the text costs a unit, for the kinds of text the receive boxes hold (a chunk's own
    // bookkeeping adds about 0.03 B); growing buffers' slack or a chunk left wider than it needs
    // shows here.
    void textCostsLittlePerUnit_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<double>("mostBytesPerUnit");
        QTest::newRow("decimal cells") << QStringLiteral("    123      7   255\n") << 0.55;
        QTest::newRow("printable ASCII") << QStringLiteral("The quick brown fox;\r") << 1.05;
        QTest::newRow("received text with control pictures and CJK")
            << QStringLiteral("ab\u2400cd\uFFFDe\u2421\u6570fg\u00E9h\u240D\n") << 1.05;
        QTest::newRow("text of many CJK characters") << distinctWide(4000) << 2.05;
    }

    void textCostsLittlePerUnit()
    {
        QFETCH(QString, sample);
        QFETCH(double, mostBytesPerUnit);
        PackedText packed;
        spillAsTheRowSays(packed);
        // Appended in poll-sized pieces that do not line up with chunks.
        QString poll;
        while (poll.size() < 2000)
            poll += sample;
        while (packed.size() < 4 << 20)
            packed.append(poll);
        QCOMPARE(packed.mid(packed.size() - poll.size(), poll.size()), poll);
        const double perUnit = double(packed.storedBytes()) / double(packed.size());
        QVERIFY2(perUnit <= mostBytesPerUnit, qPrintable(QString::number(perUnit)));
    }
};

} // namespace comframe

QTEST_GUILESS_MAIN(comframe::PackedTextTest)
#include "tst_packedtext.moc"
