// SPDX-License-Identifier: MIT
#include "ui/receivebox.h"

#include "ui/segmentedtext/packedtext.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace comframe {

// Puts a ReceiveBox through its public calls and through key, mouse and input method events, then
// compares its text, caret, selection, clipboard, saved file and scroll bar with what a text box
// should give. Each test builds its own box, so only application-wide state such as the clipboard
// outlives a test. Slots ending in _data fill the rows for the slot of the same name, which runs
// once per row. Tests that send events show the box first and wait for its window, since focus,
// layout and scroll range depend on that. Positions are counted in UTF-16 units, so a character
// outside the BMP takes two.
class ReceiveBoxTest : public QObject
{
    Q_OBJECT

private slots:
    // Uses lines far over the limit of 20: each run of cells is 30 × 6 = 180 characters. The cuts
    // may show on screen, but must not reach text(), the break count or the clipboard.
    void longLineIsCutForDisplayOnly()
    {
        ReceiveBox box;
        box.setDisplayLineLimit(20);
        QString cells;
        for (int i = 0; i < 30; ++i)
            cells += QStringLiteral("   123");
        box.appendAtEnd(cells + u'\n' + cells);
        // No break comes before this append, so it continues the last line, which grows from 180
        // to 360 characters. A line built from several appends has to behave like one that arrived
        // whole.
        box.appendAtEnd(cells);

        const QString whole = cells + u'\n' + cells + cells;
        QCOMPARE(box.text(), whole);
        // Only the real line break counts. Counting the display cuts too would give a far higher
        // number here.
        QCOMPARE(box.lineBreakCount(), 1);
        box.selectAll();
        box.copy();
        QCOMPARE(QApplication::clipboard()->text(), whole);

        // Part of a cut line copies without breaks.
        box.setCursorPosition(5);
        // The second argument keeps the anchor at 5, so this selects from there to the end instead
        // of just moving the caret.
        box.setCursorPosition(box.length(), true);
        box.copy();
        QCOMPARE(QApplication::clipboard()->text(), whole.mid(5));
    }

    // The file is written a packed chunk at a time: a surrogate pair split between two chunks
    // and line breaks in every kind of chunk must come out as if the text were one string,
    // whether the chunks are in memory or read back from the spill file.
    void savingWritesTextOfManyChunksWhole_data()
    {
        QTest::addColumn<bool>("spilled");
        QTest::newRow("in memory") << false;
        QTest::newRow("spilled but the last chunk") << true;
    }

    void savingWritesTextOfManyChunksWhole()
    {
        QFETCH(bool, spilled);
        constexpr qsizetype kChunk = PackedText::kChunkUnits;
        QString cells;
        // Grows in steps of 13 characters, so the loop ends with at least two chunks' worth of
        // text and at most 12 units more.
        while (cells.size() < 2 * kChunk)
            cells += QStringLiteral("    12   255\n");
        QString wide;
        // Gives 300 different characters with a break after each, 600 units in total, so breaks
        // also stand among text that is not ASCII.
        for (char16_t c = 0x4E00; c < 0x4E00 + 300; ++c)
            wide += QChar(c) + QStringLiteral("\n");
        // Brings cells and filler together to 3 * kChunk - 1 units. The emoji appended next then
        // has its first half at offset 3 * kChunk - 1 and its second at 3 * kChunk, on either side
        // of a multiple of the chunk size.
        const QString filler(3 * kChunk - cells.size() - 1, u'x');

        std::error_code error;
        // The box is given a plain pointer to this file. Declared before the box, the file is
        // destroyed after it, so the pointer stays valid for the box's whole life. In the row
        // without spilling it is null.
        const auto spill
            = spilled ? SpillFile::create(QDir::tempPath().toStdString(), error) : nullptr;
        QVERIFY(!spilled || spill);
        ReceiveBox box;
        box.setSpillFile(spill.get(), 0, 0);
        box.appendAtEnd(cells + filler);
        box.appendAtEnd(QStringLiteral("\U0001F600\u2400\n\uFFFD") + wide);
        // The edit goes near the start of text several chunks long, not at its end, and puts both
        // a non-ASCII letter and a line break among the plain cells. Everything after offset 7
        // moves by two units.
        box.setCursorPosition(7);
        box.insertText(QStringLiteral("\u00E9\n"));
        QString expected = cells + filler + QStringLiteral("\U0001F600\u2400\n\uFFFD") + wide;
        expected.insert(7, QStringLiteral("\u00E9\n"));
        QCOMPARE(box.text(), expected);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("box.txt"));
        QVERIFY(box.saveToFile(path));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The file holds UTF-8 with each line break written as \r\n. replace() changes expected
        // itself, so the comparison with box.text() has to come before this line.
        QCOMPARE(written.readAll(), expected.replace(u'\n', QStringLiteral("\r\n")).toUtf8());
        // Shows that the row tested what it is named for: without this check it would also pass if
        // every chunk had stayed in memory.
        if (spilled)
            QVERIFY(box.packedText().spilledChunkCount() >= 2);
    }

    void keysEditAsInEveryTextBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("typedFirst");
        QTest::addColumn<QString>("receivedThen");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<int>("expectedCaret");
        QTest::addColumn<QString>("expectedSelection");

        // The carets in the rows follow from these strings. The accented letter is two units, so
        // the x is at 2; the emoji fills units 1 and 2, so the b is at 3; the words start at 0, 4
        // and 8 and end at 13; the second line starts at 4.
        const QString accented = QStringLiteral("e\u0301x");
        const QString smile = QStringLiteral("a\U0001F600b");
        const QString words = QStringLiteral("one two three");
        const QString lines = QStringLiteral("one\none");
        const QKeySequence ctrlG(Qt::ControlModifier | Qt::Key_G);
        const QKeySequence ctrlShiftG(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_G);
        // Windows reports AltGr as Ctrl+Alt, so these two modifiers together must not be taken for
        // a shortcut when the key carries text.
        const QKeySequence altGrQ(Qt::ControlModifier | Qt::AltModifier | Qt::Key_Q);
        // One sequence of two key presses, which the test sends one after the other.
        const QKeySequence undoThenRedo {QKeySequence(QKeySequence::Undo)[0],
                                         QKeySequence(QKeySequence::Redo)[0]};
        // clang-format off
        QTest::newRow("right steps over a letter and its combining accent")
            << accented << 0 << "" << "" << QKeySequence(Qt::Key_Right) << "" << accented << 2 << "";
        QTest::newRow("left steps back over both") << accented << 2 << "" << ""
            << QKeySequence(Qt::Key_Left) << "" << accented << 0 << "";
        QTest::newRow("a character outside the BMP is one step") << smile << 1 << "" << ""
            << QKeySequence(Qt::Key_Right) << "" << smile << 3 << "";
        QTest::newRow("delete takes the letter with its accent") << accented << 0 << "" << ""
            << QKeySequence(Qt::Key_Delete) << "" << "x" << 0 << "";
        // Unlike Delete, which removes the letter with its accent, Backspace removes only the unit
        // before the caret: the accent at 1 goes, and the e stays.
        QTest::newRow("backspace takes the accent alone") << accented << 2 << "" << ""
            << QKeySequence(Qt::Key_Backspace) << "" << "ex" << 1 << "";
        // Both units go at once, moving the caret from 3 to 1. Removing one would leave half a
        // pair in the text.
        QTest::newRow("backspace takes a surrogate pair whole") << smile << 3 << "" << ""
            << QKeySequence(Qt::Key_Backspace) << "" << "ab" << 1 << "";
        QTest::newRow("ctrl+right goes to the next word") << words << 0 << "" << ""
            << QKeySequence(QKeySequence::MoveToNextWord) << "" << words << 4 << "";
        QTest::newRow("ctrl+left goes to the word's start") << words << 6 << "" << ""
            << QKeySequence(QKeySequence::MoveToPreviousWord) << "" << words << 4 << "";
        // The selection runs to the start of the next word, so it includes the space. A double
        // click leaves that space out.
        QTest::newRow("ctrl+shift+right selects a word") << words << 0 << "" << ""
            << QKeySequence(QKeySequence::SelectNextWord) << "" << words << 4 << "one ";
        QTest::newRow("ctrl+shift+left selects back to the word's start") << words << 13 << "" << ""
            << QKeySequence(QKeySequence::SelectPreviousWord) << "" << words << 8 << "three";
        // The text is shorter than a page, so the caret stops on the last line at the same x: 4 +
        // 1 = 5.
        QTest::newRow("shift+page down selects to the last line") << lines << 1 << "" << ""
            << QKeySequence(QKeySequence::SelectNextPage) << "" << lines << 5 << "ne\no";
        QTest::newRow("shift+page up selects to the first line") << lines << 5 << "" << ""
            << QKeySequence(QKeySequence::SelectPreviousPage) << "" << lines << 1 << "ne\no";
        // Both lines begin with the same letter, so the same x means one character in on each
        // line, whatever the font's widths: 1 becomes 4 + 1 = 5.
        QTest::newRow("down keeps the caret's x") << lines << 1 << "" << ""
            << QKeySequence(Qt::Key_Down) << "" << lines << 5 << "";
        QTest::newRow("end stops at the line's end") << lines << 1 << "" << ""
            << QKeySequence(Qt::Key_End) << "" << lines << 3 << "";
        QTest::newRow("shift+home selects to the line's start") << lines << 6 << "" << ""
            << QKeySequence(Qt::ShiftModifier | Qt::Key_Home) << "" << lines << 4 << "on";
        // The event carries the text "g" although Ctrl is held, so the box must look at the
        // modifiers before it inserts a key's text.
        QTest::newRow("ctrl+letter carrying text types nothing") << "ab" << 1 << "" << ""
            << ctrlG << "g" << "ab" << 1 << "";
        QTest::newRow("ctrl+shift+letter carrying text types nothing") << "ab" << 1 << "" << ""
            << ctrlShiftG << "G" << "ab" << 1 << "";
        QTest::newRow("altgr (ctrl+alt) types its character") << "ab" << 1 << "" << ""
            << altGrQ << "@" << "a@b" << 2 << "";
        QTest::newRow("return breaks the line") << "ab" << 1 << "" << ""
            << QKeySequence(Qt::Key_Return) << "" << "a\nb" << 2 << "";
        // Removes "two " from 4 to 8, space included, which leaves a single space between the
        // remaining words. The next row removes the same range from its other end.
        QTest::newRow("ctrl+backspace deletes to the word's start") << words << 8 << "" << ""
            << QKeySequence(QKeySequence::DeleteStartOfWord) << "" << "one three" << 4 << "";
        QTest::newRow("ctrl+delete deletes to the next word") << words << 4 << "" << ""
            << QKeySequence(QKeySequence::DeleteEndOfWord) << "" << "one three" << 4 << "";
        // The two letters are typed with separate key presses, yet one undo takes back both:
        // typing in a row forms a single undo step.
        QTest::newRow("undo takes back the typing") << "ab" << 2 << "cd" << ""
            << QKeySequence(QKeySequence::Undo) << "" << "ab" << 2 << "";
        QTest::newRow("redo types it again") << "ab" << 2 << "cd" << ""
            << undoThenRedo
            << "" << "abcd" << 4 << "";
        // clang-format on
    }

    // Each row: the box holds text with the caret placed, the user types, text may arrive, and
    // the keys are pressed; the text, caret and selection are then as in any desktop text box.
    void keysEditAsInEveryTextBox()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, typedFirst);
        QFETCH(QString, receivedThen);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, keyText);

        ReceiveBox box;
        box.resize(200, 120);
        box.show();
        // Key input needs the window active, not merely visible, so that the box has the focus.
        QVERIFY(QTest::qWaitForWindowActive(&box));
        box.appendAtEnd(text);
        box.setCursorPosition(caret);
        // Goes in as key events and not through appendAtEnd, so it lands at the caret and counts
        // as typing that undo can take back.
        QTest::keyClicks(&box, typedFirst);
        box.appendAtEnd(receivedThen);
        // A sequence can hold several combinations; each is pressed and released in turn with the
        // same keyText.
        for (int i = 0; i < keys.count(); ++i) {
            const QKeyCombination key = keys[i];
            QTest::sendKeyEvent(QTest::Click, &box, key.key(), keyText, key.keyboardModifiers());
        }

        QTEST(box.text(), "expectedText");
        QTEST(int(box.cursorPosition()), "expectedCaret");
        QTEST(box.selectedText(), "expectedSelection");
        // Compares the box's own break count with a fresh count of the text, so an edit that fails
        // to update it shows up in whichever row makes it.
        QCOMPARE(box.lineBreakCount(), box.text().count(u'\n'));
    }

    void clipboardKeysCutCopyAndPaste()
    {
        ReceiveBox box;
        box.resize(200, 120);
        box.show();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        box.appendAtEnd(QStringLiteral("onetwo\nthree"));
        // Offset 6 is the end of the first line, so Shift+Home selects "onetwo" without the break.
        // The cut therefore leaves an empty first line with the caret on it.
        box.setCursorPosition(6);
        QTest::keyClick(&box, Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClick(&box, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("onetwo"));
        QCOMPARE(box.text(), QStringLiteral("\nthree"));

        // Pasted Windows line ends become line breaks of the box.
        QApplication::clipboard()->setText(QStringLiteral("a\r\nb"));
        // The pair \r\n must become one break: with the break already there that makes two.
        // Keeping the \r, or turning it into a break of its own, would fail the text comparison.
        QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box.text(), QStringLiteral("a\nb\nthree"));
        QCOMPARE(box.lineBreakCount(), 2);

        QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("a\nb\nthree"));
    }

    // An input method's uncommitted text is drawn at the caret, as the committed text will be,
    // but is not part of the text until committed.
    void inputMethodTextIsShownBeforeItIsCommitted()
    {
        // A steady caret, for comparing pictures.
        const int flashTime = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(0);
        // The flash time belongs to the whole application. The guard puts it back even when a
        // failed check returns from the test early.
        const auto restoreFlashTime
            = qScopeGuard([flashTime] { QApplication::setCursorFlashTime(flashTime); });
        ReceiveBox box;
        box.resize(200, 120);
        box.show();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        box.appendAtEnd(QStringLiteral("ab"));
        box.setCursorPosition(1);
        const QImage plain = box.viewport()->grab().toImage();
        const QRect caretBefore = box.inputMethodQuery(Qt::ImCursorRectangle).toRect();

        const QString syllable = QStringLiteral("中文");
        // Carries composing text only, with no commit string and no formatting attributes.
        QInputMethodEvent composing(syllable, {});
        QApplication::sendEvent(&box, &composing);
        QCOMPARE(box.text(), QStringLiteral("ab"));
        QCOMPARE(box.cursorPosition(), 1);
        // Input methods read this as the text around the caret, so the uncommitted characters must
        // not appear in it.
        QCOMPARE(box.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("ab"));
        // The caret is drawn after the composing text, although cursorPosition() still says 1.
        QVERIFY(box.inputMethodQuery(Qt::ImCursorRectangle).toRect().x() > caretBefore.x());
        const QImage composed = box.viewport()->grab().toImage();
        QVERIFY(composed != plain);

        QInputMethodEvent commit;
        commit.setCommitString(syllable);
        QApplication::sendEvent(&box, &commit);
        QCOMPARE(box.text(), QStringLiteral("a中文b"));
        QCOMPARE(box.cursorPosition(), 3);
        // Committing must not change the picture: the same characters already stood in the same
        // place, with the caret behind them.
        QCOMPARE(box.viewport()->grab().toImage(), composed);
    }

    // Dragging a selection past the bottom edge scrolls on while the mouse stays there.
    void dragSelectingPastTheEdgeScrolls()
    {
        ReceiveBox box;
        box.resize(200, 100);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        for (int i = 0; i < 50; ++i)
            box.appendAtEnd(QStringLiteral("line %1\n").arg(i));
        QScrollBar *bar = box.verticalScrollBar();
        // The box followed the appended lines to its end, so it has to go back to the top before
        // the drag starts.
        bar->setValue(0);
        QWidget *area = box.viewport();

        QTest::mousePress(area, Qt::LeftButton, {}, QPoint(1, 10));
        const QPointF below(10, area->height() + 20);
        // A move reports no button of its own; the held left button goes in the separate set of
        // buttons, which is what marks this as a drag.
        QMouseEvent drag(QEvent::MouseMove, below, area->mapToGlobal(below), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &drag);
        // Only one move was sent, so the rest of the scrolling must come from the box itself while
        // this check keeps the event loop running.
        QTRY_VERIFY(bar->value() >= 10);
        QTest::mouseRelease(area, Qt::LeftButton, {}, below.toPoint());
        const int stopped = bar->value();
        QVERIFY(box.selectedText().startsWith(QStringLiteral("line 0\nline 1\n")));
        // The scroll bar counts lines, so its value is the number of the line at the top of the
        // view. The selection must have kept up with the scrolling and reach at least that line.
        QVERIFY(box.selectedText().contains(QStringLiteral("line %1").arg(stopped)));

        // Gives scrolling that was not stopped by the release time to show itself.
        QTest::qWait(200);
        QCOMPARE(bar->value(), stopped);
    }

    // Accessibility tools read the box as they read Qt's own text boxes.
    void accessibilitySeesTextCaretAndSelection()
    {
        ReceiveBox box;
        box.resize(200, 100);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.appendAtEnd(QStringLiteral("first line\nsecond"));
        box.setCursorPosition(6);
        // Anchor 6 and caret 10 select "line", which the accessible interface must report as one
        // selection from 6 to 10.
        box.setCursorPosition(10, true);

        QAccessibleInterface *box11y = QAccessible::queryAccessibleInterface(&box);
        QVERIFY(box11y);
        QCOMPARE(box11y->role(), QAccessible::EditableText);
        QVERIFY(box11y->state().editable);
        QVERIFY(box11y->state().multiLine);
        QCOMPARE(box11y->text(QAccessible::Value), box.text());

        QAccessibleTextInterface *text = box11y->textInterface();
        QVERIFY(text);
        // Ten characters, the break and six more: the break counts as a character, which also puts
        // the start of "second" at 11.
        QCOMPARE(text->characterCount(), 17);
        QCOMPARE(text->text(0, 17), box.text());
        QCOMPARE(text->cursorPosition(), 10);
        QCOMPARE(text->selectionCount(), 1);
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(start, 6);
        QCOMPARE(end, 10);
        QCOMPARE(text->textAtOffset(13, QAccessible::WordBoundary, &start, &end),
                 QStringLiteral("second"));
        QCOMPARE(start, 11);
        QVERIFY(!text->characterRect(0).isEmpty());

        text->setSelection(0, 0, 5);
        QCOMPARE(box.selectedText(), QStringLiteral("first"));
        box11y->editableTextInterface()->replaceText(0, 5, QStringLiteral("1st"));
        QCOMPARE(box.text(), QStringLiteral("1st line\nsecond"));
        // Replacing removes and inserts text, yet a single undo must restore the old word.
        box.undo();
        QCOMPARE(box.text(), QStringLiteral("first line\nsecond"));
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

        // Aims at the middle of the second line, one and a half line heights below a top margin of
        // 4 pixels.
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(4, 4 + lineHeight + lineHeight / 2));
        QCOMPARE(box.cursorPosition(), 11); // the start of the second line
        // Far to the right of the first line's text, so the caret goes to that line's end at 10.
        // With the anchor at 11, the selection is the break alone.
        QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, QPoint(250, 4 + lineHeight / 2));
        QCOMPARE(box.selectedText(), QStringLiteral("\n"));
        QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(8, 4 + lineHeight / 2));
        QCOMPARE(box.selectedText(), QStringLiteral("first"));
    }

    void doubleClickSelectsTheWordOfTheWordSteps_data()
    {
        // clickAt is the offset of the character to click, and nextWordFromStart is where
        // Ctrl+Right lands from the word's start. In "ab,cd ef" the click on d at 4 selects "cd",
        // and the step from 3 skips the space to 6. In the other two rows the step stops right at
        // the word's end, at the line break or the point.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("clickAt");
        QTest::addColumn<QString>("expectedWord");
        QTest::addColumn<int>("nextWordFromStart");
        QTest::newRow("letters after a comma") << "ab,cd ef" << 4 << "cd" << 6;
        QTest::newRow("a word before a line break") << "ab cd\nef" << 4 << "cd" << 5;
        QTest::newRow("digits before a point") << "x 12.5 y" << 3 << "12" << 4;
    }

    // A double click selects a word as Ctrl+Left and Ctrl+Right step over it: from the word's
    // start to where the next word starts, less the spaces between.
    void doubleClickSelectsTheWordOfTheWordSteps()
    {
        QFETCH(QString, text);
        QFETCH(int, clickAt);
        ReceiveBox box;
        box.resize(300, 200);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.appendAtEnd(text);

        // The middle of the character keeps the click clear of its edges, where it could count for
        // a neighbour.
        const QPoint point = box.characterRect(clickAt).center().toPoint();
        QTest::mouseDClick(box.viewport(), Qt::LeftButton, {}, point);
        QTEST(box.selectedText(), "expectedWord");

        // The double click left the anchor at the word's start. Placing the caret there drops the
        // selection, so Ctrl+Right steps from that start.
        box.setCursorPosition(box.anchorPosition());
        QTest::keyClick(&box, Qt::Key_Right, Qt::ControlModifier);
        QTEST(int(box.cursorPosition()), "nextWordFromStart");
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
        // Makes sure that 10, used below, is well away from the end; with a shorter range it might
        // count as being at the end.
        QVERIFY(bar->maximum() > 40);
        QCOMPARE(bar->value(), bar->maximum());

        bar->setValue(10);
        box.appendAtEnd(QStringLiteral("more\n"));
        QCOMPARE(bar->value(), 10);

        bar->setValue(bar->maximum());
        box.appendAtEnd(QStringLiteral("and more\n"));
        // The fifty-two appended breaks make 53 lines, counting the empty last one. The scroll
        // bar's maximum is the top line of the last page, so adding the page's lines gives 53.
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
        // The middle of an empty box has no text or frame over it, so the pixel shows the plain
        // background.
        QCOMPARE(shown.pixelColor(100, 50), QColor(248, 238, 238));
    }
};

} // namespace comframe

// Creates the QApplication that widgets need and runs the slots. The class is declared in a source
// file, so its moc output has to be included after it.
QTEST_MAIN(comframe::ReceiveBoxTest)
#include "tst_receivebox.moc"
