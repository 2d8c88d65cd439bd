// SPDX-License-Identifier: MIT
#include "ui/receiveboxkeys.h"

#include <QKeyEvent>
#include <QKeySequence>

#include <algorithm>
#include <iterator>

namespace comframe {

namespace {

// Qt's rule for text boxes: Ctrl and Ctrl+Shift combinations are never text, whatever the
// event carries, except the formatting characters some systems type with Ctrl+Shift.
bool isTypedText(const QKeyEvent *event)
{
    const QString text = event->text();
    // front() below needs a non-empty string, and keys such as the arrows or Shift alone usually
    // carry no text.
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    // Tested before the modifiers: with Ctrl+Shift held, the check further down would refuse such
    // a character.
    if (first.category() == QChar::Other_Format)
        return true;
    // The keypad flag is dropped so that Ctrl with a keypad key still compares equal to Ctrl. The
    // comparisons are exact on purpose: Ctrl+Alt gets past them, which is how AltGr characters
    // arrive on Windows.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    // A character outside the basic plane comes as two units and neither half is printable alone,
    // so the pair is accepted as a whole.
    const bool surrogatePair
        = text.size() >= 2 && first.isHighSurrogate() && text[1].isLowSurrogate();
    // Control characters fail all three tests, so the text of Enter, Tab or Escape is not typed;
    // line breaks come through kEdits instead.
    return first.isPrint() || first.category() == QChar::Other_PrivateUse || surrogatePair;
}

// Backspace alone or with Shift. Other modifiers are refused, which leaves a combination such as
// Ctrl+Backspace to the platform's bindings in kEdits.
bool isBackspace(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Backspace
        && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
}

// The standard keys that move the caret, and those that move it selecting.
struct KeyMove
{
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    CaretMove where;
};

// keyCommand() searches from the top and takes the first match. Both keys of a row share one
// target, so a new movement needs a single row to work with and without selecting.
constexpr KeyMove kMoves[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, CaretMove::NextChar},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, CaretMove::PreviousChar},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, CaretMove::NextWord},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, CaretMove::PreviousWord},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, CaretMove::NextLine},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, CaretMove::PreviousLine},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, CaretMove::StartOfLine},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, CaretMove::EndOfLine},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
     CaretMove::StartOfText},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, CaretMove::EndOfText},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, CaretMove::NextPage},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, CaretMove::PreviousPage},
};

// A standard key with its finished command, which keyCommand() returns unchanged.
struct KeyEdit
{
    QKeySequence::StandardKey key;
    KeyCommand command;
};

// Rows without a CaretMove keep the default NextChar, which their actions do not use. Both
// separator keys give the same line break, so a paragraph and a line are not told apart.
constexpr KeyEdit kEdits[] = {
    {QKeySequence::SelectAll, {KeyCommand::Action::SelectAll}},
    {QKeySequence::Copy, {KeyCommand::Action::Copy}},
    {QKeySequence::Cut, {KeyCommand::Action::Cut}},
    {QKeySequence::Paste, {KeyCommand::Action::Paste}},
    {QKeySequence::Undo, {KeyCommand::Action::Undo}},
    {QKeySequence::Redo, {KeyCommand::Action::Redo}},
    {QKeySequence::Delete, {KeyCommand::Action::DeleteTo, CaretMove::NextChar}},
    {QKeySequence::DeleteEndOfWord, {KeyCommand::Action::DeleteTo, CaretMove::NextWord}},
    {QKeySequence::DeleteStartOfWord, {KeyCommand::Action::DeleteTo, CaretMove::PreviousWord}},
    {QKeySequence::InsertParagraphSeparator, {KeyCommand::Action::InsertLineBreak}},
    {QKeySequence::InsertLineSeparator, {KeyCommand::Action::InsertLineBreak}},
};

// Keys the box takes ahead of the window's shortcuts, besides typed text and backspace.
constexpr QKeySequence::StandardKey kOwnKeys[] = {
    QKeySequence::Copy,
    QKeySequence::Cut,
    QKeySequence::Paste,
    QKeySequence::SelectAll,
    QKeySequence::Undo,
    QKeySequence::Redo,
    QKeySequence::Delete,
    QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteEndOfWord,
    QKeySequence::MoveToNextWord,
    QKeySequence::MoveToPreviousWord,
    QKeySequence::SelectNextWord,
    QKeySequence::SelectPreviousWord,
    QKeySequence::MoveToStartOfDocument,
    QKeySequence::MoveToEndOfDocument,
    QKeySequence::SelectStartOfDocument,
    QKeySequence::SelectEndOfDocument,
};

} // namespace

// The bound keys are tried before backspace and typed text, so a key the platform binds to a
// movement or an edit is not taken for text. A plain "a" matches no row and ends as Type; Shift
// alone ends as nullopt.
std::optional<KeyCommand> keyCommand(const QKeyEvent *event)
{
    for (const KeyMove &key : kMoves) {
        if (event->matches(key.select))
            return KeyCommand {KeyCommand::Action::SelectTo, key.where};
        if (event->matches(key.move))
            return KeyCommand {KeyCommand::Action::MoveCaret, key.where};
    }
    for (const KeyEdit &key : kEdits) {
        if (event->matches(key.key))
            return key.command;
    }
    if (isBackspace(event))
        return KeyCommand {KeyCommand::Action::Backspace};
    if (isTypedText(event))
        return KeyCommand {KeyCommand::Action::Type};
    return std::nullopt;
}

// Narrower than keyCommand(): the moves by character, line and page, and the line breaks, have
// commands but are not listed in kOwnKeys. A key added to kEdits needs a row there too if it must
// win over a window shortcut.
bool isReceiveBoxKey(const QKeyEvent *event)
{
    return isTypedText(event) || isBackspace(event)
        || std::any_of(std::begin(kOwnKeys), std::end(kOwnKeys),
                       [&](QKeySequence::StandardKey key) { return event->matches(key); });
}

} // namespace comframe
