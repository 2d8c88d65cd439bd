// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/editabletext.h"

#include <QDir>
#include <QTest>

#include <random>

namespace comframe {

namespace {

/// Runs one action on the text, written as a row of the table writes it:
/// "type:cd" types each character in turn, "paste:ab" inserts at once, "receive:XY" appends
/// received text, "caret:3" and "select:1-4" place the caret, "undo", "redo", "backspace".
void act(EditableText &text, const QString &action)
{
    const QString verb = action.section(u':', 0, 0);
    const QString argument = action.section(u':', 1);
    if (verb == u"type") {
        for (QChar c : argument)
            text.insert(QString(c));
    } else if (verb == u"paste") {
        text.insert(argument);
    } else if (verb == u"receive") {
        text.append(argument);
    } else if (verb == u"caret") {
        text.setSelection(argument.toInt(), argument.toInt());
    } else if (verb == u"select") {
        text.setSelection(argument.section(u'-', 0, 0).toInt(),
                          argument.section(u'-', 1, 1).toInt());
    } else if (verb == u"undo") {
        text.undo();
    } else if (verb == u"redo") {
        text.redo();
    } else if (verb == u"backspace") {
        text.backspace();
    } else {
        QFAIL(qPrintable(QStringLiteral("no such action: ") + action));
    }
}

} // namespace

class EditableTextTest : public QObject
{
    Q_OBJECT

private slots:
    void editsUndoAsInEveryTextBox_data()
    {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<int>("expectedCaret");
        QTest::addColumn<bool>("canUndo");
        QTest::addColumn<bool>("canRedo");

        // clang-format off
        QTest::newRow("typing one character after another is one step")
            << QStringList {"receive:ab", "caret:2", "type:cd", "undo"} << "ab" << 2 << false << true;
        QTest::newRow("redo types it again")
            << QStringList {"receive:ab", "caret:2", "type:cd", "undo", "redo"} << "abcd" << 4
            << true << false;
        QTest::newRow("moving the caret ends the typing step")
            << QStringList {"receive:ab", "caret:2", "type:cd", "caret:1", "caret:4", "type:ef",
                            "undo"}
            << "abcd" << 4 << true << true;
        QTest::newRow("typing elsewhere is a step of its own")
            << QStringList {"receive:ab", "caret:2", "type:cd", "caret:0", "type:X", "undo"}
            << "abcd" << 0 << true << true;
        QTest::newRow("a pasted line is a step of its own")
            << QStringList {"receive:ab", "caret:2", "type:c", "paste:d\ne", "undo"} << "abc" << 3
            << true << true;
        QTest::newRow("typing over a selection undoes to the selected text")
            << QStringList {"receive:one two", "select:4-7", "type:2", "undo"} << "one two" << 7
            << false << true;
        QTest::newRow("pasted windows line ends are line breaks")
            << QStringList {"paste:a\r\nb"} << "a\nb" << 3 << true << false;
        QTest::newRow("received text alone is not undone")
            << QStringList {"receive:ab", "receive:XY", "undo"} << "abXY" << 0 << false << false;
        QTest::newRow("undo at the end keeps text received since")
            << QStringList {"receive:ab", "caret:2", "type:cd", "receive:XY", "undo"} << "abXY"
            << 2 << false << true;
        QTest::newRow("redo at the end keeps text received since")
            << QStringList {"receive:ab", "caret:2", "type:cd", "receive:XY", "undo", "redo"}
            << "abcdXY" << 4 << true << false;
        QTest::newRow("undo inside keeps text received since")
            << QStringList {"receive:ab\ncd", "caret:1", "type:X", "receive:\nef", "undo"}
            << "ab\ncd\nef" << 1 << false << true;
        QTest::newRow("a new edit drops what could be redone")
            << QStringList {"receive:ab", "caret:2", "type:c", "undo", "type:d"} << "abd" << 3
            << true << false;
        QTest::newRow("backspace takes a surrogate pair whole")
            << QStringList {"receive:a\U0001F600b", "caret:3", "backspace"} << "ab" << 1 << true
            << false;
        QTest::newRow("backspace takes a combining accent alone")
            << QStringList {"receive:e\u0301x", "caret:2", "backspace"} << "ex" << 1 << true
            << false;
        QTest::newRow("backspace then undo brings the character back")
            << QStringList {"receive:abc", "caret:2", "backspace", "undo"} << "abc" << 2 << false
            << true;
        // clang-format on
    }

    // Each row: actions of the user's and of the device, in turn; then the text, the caret and
    // the history are as in any desktop text box, received text never being undone.
    void editsUndoAsInEveryTextBox()
    {
        QFETCH(QStringList, actions);
        EditableText text;
        for (const QString &action : actions)
            act(text, action);

        QTEST(text.text().mid(0, text.size()), "expectedText");
        QTEST(int(text.cursor()), "expectedCaret");
        QCOMPARE(text.anchor(), text.cursor());
        QTEST(text.canUndo(), "canUndo");
        QTEST(text.canRedo(), "canRedo");
    }

    // The same typing, pasting, deleting, receiving, undoing and redoing, on a long text kept in
    // memory and on one spilled but for its last chunk and page: texts, segments, carets and
    // histories stay the same throughout.
    void editsOfASpilledTextAreTheEditsOfOneInMemory()
    {
        std::error_code error;
        const auto spill = SpillFile::create(QDir::tempPath().toStdString(), error);
        QVERIFY2(spill, error.message().c_str());
        EditableText inMemory(8);
        EditableText spilled(8);
        spilled.setSpillFile(spill.get(), 0, 0);
        std::mt19937 random(5);
        const QString pieces[] = {QStringLiteral("  12"), QStringLiteral("\n"),
                                  QStringLiteral("ab c"), QStringLiteral("\u00E9\u4E2D")};
        auto piece = [&](int count) {
            QString made;
            for (int i = 0; i < count; ++i)
                made += pieces[random() % std::size(pieces)];
            return made;
        };
        while (inMemory.size() < 30 * PackedText::kChunkUnits) {
            const QString poll = piece(300);
            inMemory.append(poll);
            spilled.append(poll);
        }
        for (int step = 0; step < 600; ++step) {
            const qsizetype at = qsizetype(random() % std::uint64_t(inMemory.size() + 1));
            const qsizetype reach = random() % 10 == 0 ? 2 * PackedText::kChunkUnits : 5;
            const qsizetype to = std::min(inMemory.size(), at + qsizetype(random() % reach));
            const QString text = piece(int(random() % 4));
            for (EditableText *edited : {&inMemory, &spilled}) {
                switch (step % 6) {
                case 0:
                case 1:
                    edited->setSelection(at, to);
                    edited->insert(text);
                    break;
                case 2:
                    edited->setSelection(to, to);
                    edited->backspace();
                    break;
                case 3:
                    edited->append(text);
                    break;
                case 4:
                    edited->undo();
                    break;
                default:
                    edited->redo();
                    break;
                }
            }
            if (step % 30 == 0 || step == 599) {
                QCOMPARE(spilled.text().mid(0, spilled.size()),
                         inMemory.text().mid(0, inMemory.size()));
                QCOMPARE(spilled.text().segmentCount(), inMemory.text().segmentCount());
                for (qsizetype segment = 0; segment < inMemory.text().segmentCount(); ++segment) {
                    if (spilled.text().segmentStart(segment)
                        != inMemory.text().segmentStart(segment))
                        QFAIL(qPrintable(QStringLiteral("segment %1 differs").arg(segment)));
                }
                QCOMPARE(spilled.cursor(), inMemory.cursor());
                QCOMPARE(spilled.undoSteps(), inMemory.undoSteps());
                QCOMPARE(spilled.canRedo(), inMemory.canRedo());
            }
        }
        QVERIFY(spilled.text().packed().spilledChunkCount() > 10);
        QVERIFY(spilled.text().starts().spilledPageCount() > 0);
        // Undone all the way, both are the received text with the edits the history lost.
        while (inMemory.canUndo()) {
            inMemory.undo();
            spilled.undo();
        }
        QVERIFY(!spilled.canUndo());
        QCOMPARE(spilled.text().mid(0, spilled.size()), inMemory.text().mid(0, inMemory.size()));
    }

    // A change says where the text changed, what went and what came, and which segments to lay
    // out again.
    void changesSayWhatChanged()
    {
        EditableText text(4);
        const TextChange received = text.append(u"abcdef ghijkl\nmn");
        QCOMPARE(received.at, 0);
        QVERIFY(received.removed.isEmpty());
        QCOMPARE(received.inserted.toString(), QStringLiteral("abcdef ghijkl\nmn"));
        QCOMPARE(received.firstSegment, 0);
        QCOMPARE(text.text().segmentCount(), 3);

        text.setSelection(14, 16);
        const TextChange typed = text.insert(QStringLiteral("M"));
        QCOMPARE(typed.at, 14);
        QCOMPARE(typed.removed, QStringLiteral("mn"));
        QCOMPARE(typed.inserted.toString(), QStringLiteral("M"));
        // The segment before the change's may be cut anew.
        QCOMPARE(typed.firstSegment, 1);

        const TextChange undone = text.undo();
        QCOMPARE(undone.at, 14);
        QCOMPARE(undone.removed, QStringLiteral("M"));
        QCOMPARE(undone.inserted.toString(), QStringLiteral("mn"));

        QVERIFY(text.undo().isEmpty());
        QVERIFY(text.append(u"").isEmpty());
        QVERIFY(text.insert(QString()).isEmpty());
    }

    // Select all and paste over a large text, again and again: each step holds the text it
    // replaced, so the history must drop old steps by their size, not only by their number.
    void largeReplacementsKeepTheHistoryBounded()
    {
        const qsizetype large = EditableText::kHistoryBytes / 4; // units: half the bound a side
        EditableText text;
        text.append(QString(large, u'0'));
        for (char16_t digit = u'1'; digit <= u'6'; ++digit) {
            text.setSelection(0, text.size());
            text.insert(QString(large, QChar(digit)));
            QVERIFY2(text.historyBytes() <= EditableText::kHistoryBytes,
                     qPrintable(QString::number(text.historyBytes())));
        }
        QCOMPARE(text.undoSteps(), 1);
        QCOMPARE(text.text().at(0), u'6');

        // The newest step is kept, and undoes.
        text.undo();
        QCOMPARE(text.size(), large);
        QCOMPARE(text.text().at(large - 1), u'5');
        QVERIFY(!text.canUndo());
        text.redo();
        QCOMPARE(text.text().at(0), u'6');

        // One step larger than the bound is still kept alone: the last edit can always be undone.
        text.setSelection(0, text.size());
        text.insert(QString(2 * large, u'7'));
        QCOMPARE(text.undoSteps(), 1);
        text.undo();
        QCOMPARE(text.text().at(0), u'6');

        // Small steps stay many.
        text.clear();
        QCOMPARE(text.historyBytes(), 0);
        for (int i = 0; i < 50; ++i) {
            text.insert(QStringLiteral("x\n"));
            QCOMPARE(text.undoSteps(), i + 1);
        }
    }

    // An input method is told of the caret's segment only: enough context for it, and a long
    // received text is never copied whole at every key.
    void inputMethodSeesTheCaretsSegment()
    {
        EditableText text(4);
        text.append(u"first line\nsecond half of a long line");
        text.setSelection(13, 16); // "con", in the segment "second"
        QCOMPARE(text.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("second"));
        QCOMPARE(text.inputMethodQuery(Qt::ImCursorPosition).toInt(), 5);
        QCOMPARE(text.inputMethodQuery(Qt::ImAnchorPosition).toInt(), 2);
        QCOMPARE(text.inputMethodQuery(Qt::ImCurrentSelection).toString(), QStringLiteral("con"));
        QCOMPARE(text.inputMethodQuery(Qt::ImTextBeforeCursor).toString(), QStringLiteral("secon"));
        QCOMPARE(text.inputMethodQuery(Qt::ImTextAfterCursor).toString(), QStringLiteral("d"));

        // An anchor in another segment is told as the segment's nearest edge.
        text.setSelection(2, 13);
        QCOMPARE(text.inputMethodQuery(Qt::ImAnchorPosition).toInt(), 0);
        QCOMPARE(text.inputMethodQuery(Qt::ImTextAfterCursor).toString(), QStringLiteral("cond"));
        QVERIFY(!text.inputMethodQuery(Qt::ImFont).isValid());
    }

    void typingTooManyStepsDropsTheOldest()
    {
        EditableText text;
        for (qsizetype i = 0; i < EditableText::kHistorySteps + 10; ++i)
            text.insert(QStringLiteral("\n"));
        QCOMPARE(text.undoSteps(), EditableText::kHistorySteps);
        while (text.canUndo())
            text.undo();
        QCOMPARE(text.size(), 10);
    }
};

} // namespace comframe

QTEST_GUILESS_MAIN(comframe::EditableTextTest)
#include "tst_editabletext.moc"
