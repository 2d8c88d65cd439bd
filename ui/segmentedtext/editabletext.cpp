// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/editabletext.h"

#include <utility>

namespace comframe {

// Keeps an edited text with its caret, selection, undo history and preedit. The user's edits meet
// in replace(), which records a step and applies it, or lengthens the last one; undo() and redo()
// move a step between two deques and apply it backwards or forwards. Received text goes from
// append() straight to change(), past history and caret. The TextChange returned may view a string
// inside the history, so it must be used before the next edit.
EditableText::EditableText(qsizetype segmentLimit)
    : m_text(segmentLimit)
{ }

QString EditableText::selectedText() const
{
    return m_text.mid(selectionStart(), selectionEnd() - selectionStart());
}

bool EditableText::setSelection(qsizetype anchor, qsizetype cursor)
{
    anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
    cursor = std::clamp<qsizetype>(cursor, 0, m_text.size());
    // Reset even when nothing moves, so placing the caret where it already is also ends a run of
    // typing.
    m_typingContinues = false;
    if (anchor == m_anchor && cursor == m_cursor)
        return false;
    m_anchor = anchor;
    m_cursor = cursor;
    return true;
}

TextChange EditableText::change(qsizetype from, qsizetype to, QStringView text, QString removed)
{
    // The default TextChange has firstSegment -1, which isEmpty() reads as no change.
    if (from == to && text.isEmpty())
        return {};
    // The text may be cut into segments anew from the segment before the one changed; those
    // above it keep their text.
    const qsizetype firstSegment = std::max<qsizetype>(m_text.segmentAt(from) - 1, 0);
    m_text.replace(from, to, text);
    return {from, std::move(removed), text, firstSegment};
}

TextChange EditableText::append(QStringView text)
{
    return change(m_text.size(), m_text.size(), text, {});
}

TextChange EditableText::replace(qsizetype from, qsizetype to, const QString &text)
{
    from = std::clamp<qsizetype>(from, 0, m_text.size());
    to = std::clamp<qsizetype>(to, from, m_text.size());
    if (from == to && text.isEmpty())
        return {};
    // Typing one character after another is one step, as in every text box.
    const bool typing = from == to && text.size() <= 2 && !text.contains(u'\n');
    // `typing` admits two units so that a surrogate pair counts as one character. The last step is
    // lengthened only if it removed nothing and ends at `from`: with "ab" put in at 10, a "c"
    // joins it at 12 and nowhere else.
    if (typing && m_typingContinues && !m_undo.empty()) {
        Step &last = m_undo.back();
        if (last.removed.isEmpty() && last.at + last.inserted.size() == from) {
            // A new edit makes the redo steps invalid; their bytes leave the total before the
            // steps go.
            for (const Step &step : m_redo)
                m_historyBytes -= step.bytes();
            m_redo.clear();
            m_historyBytes -= last.bytes();
            last.inserted += text;
            m_historyBytes += last.bytes();
            // The view is taken from the history's string, not from the caller's. trimHistory()
            // keeps the newest step, and popping a deque's front leaves references to the others
            // valid.
            TextChange done = change(from, to, QStringView(last.inserted).right(text.size()), {});
            trimHistory();
            setSelection(from + text.size(), from + text.size());
            m_typingContinues = true;
            return done;
        }
    }

    for (const Step &step : m_redo)
        m_historyBytes -= step.bytes();
    m_redo.clear();
    // The old text is copied out here, while it is still in place.
    m_undo.push_back({from, m_text.mid(from, to - from), text});
    m_historyBytes += m_undo.back().bytes();
    trimHistory();
    const Step &step = m_undo.back();
    TextChange done = apply(step.at, step.removed, step.inserted);
    // Set after apply(), whose setSelection() has just cleared the flag.
    m_typingContinues = typing;
    return done;
}

TextChange EditableText::insert(const QString &text)
{
    // The clipboard may hold Windows line ends; a line break is one u'\n' here.
    QString typed = text;
    typed.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return replace(selectionStart(), selectionEnd(), typed);
}

TextChange EditableText::removeSelectionOrTo(qsizetype to)
{
    if (hasSelection())
        return insert(QString());
    // `to` may lie on either side of the caret, while replace() takes an ordered range.
    return replace(std::min(m_cursor, to), std::max(m_cursor, to), QString());
}

TextChange EditableText::backspace()
{
    // At position 0 with nothing selected, the empty insert changes nothing and returns an empty
    // change.
    if (hasSelection() || m_cursor == 0)
        return insert(QString());
    const bool pair = m_cursor >= 2 && m_text.at(m_cursor - 1).isLowSurrogate()
        && m_text.at(m_cursor - 2).isHighSurrogate();
    return replace(m_cursor - (pair ? 2 : 1), m_cursor, QString());
}

void EditableText::clear()
{
    m_text.clear();
    setSelection(0, 0);
    m_undo.clear();
    m_redo.clear();
    m_historyBytes = 0;
}

TextChange EditableText::apply(qsizetype at, const QString &removed, const QString &inserted)
{
    // With `at` 5, `removed` "ab" and `inserted` "xyz", [5, 7) is replaced and the caret goes to
    // 8.
    TextChange done = change(at, at + removed.size(), inserted, removed);
    const qsizetype after = at + inserted.size();
    setSelection(after, after);
    return done;
}

TextChange EditableText::undo()
{
    if (m_undo.empty())
        return {};
    // The total stays as it is, since it covers both deques. The step is moved first and referred
    // to in its new place, because the TextChange views its text.
    m_redo.push_back(std::move(m_undo.back()));
    m_undo.pop_back();
    const Step &step = m_redo.back();
    return apply(step.at, step.inserted, step.removed);
}

TextChange EditableText::redo()
{
    if (m_redo.empty())
        return {};
    m_undo.push_back(std::move(m_redo.back()));
    m_redo.pop_back();
    const Step &step = m_undo.back();
    return apply(step.at, step.removed, step.inserted);
}

void EditableText::trimHistory()
{
    // A select-all and paste over a large text is one step of twice its size: without a bound in
    // bytes, a few such steps would hold far more than the text itself.
    while (m_undo.size() > 1
           && (m_historyBytes > kHistoryBytes || qsizetype(m_undo.size()) > kHistorySteps)) {
        // Both callers have emptied m_redo by now, so dropping undo steps alone can bring the
        // total down.
        m_historyBytes -= m_undo.front().bytes();
        m_undo.pop_front();
    }
}

void EditableText::setPreedit(const QString &text, int cursor)
{
    m_preedit = text;
    m_preeditCursor = text.isEmpty() ? 0 : std::clamp<int>(cursor, 0, int(text.size()));
}

QVariant EditableText::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const qsizetype segment = m_text.segmentAt(m_cursor);
    const qsizetype start = m_text.segmentStart(segment);
    const qsizetype end = m_text.segmentEnd(segment);
    switch (query) {
    case Qt::ImSurroundingText:
        return m_text.segmentText(segment);
    case Qt::ImCursorPosition:
        return static_cast<int>(m_cursor - start);
    case Qt::ImAnchorPosition:
        // The anchor may lie in another segment. For a segment [100, 150) with the caret at 120
        // and the anchor at 90, the caret is reported as 20 and the anchor as 0.
        return static_cast<int>(std::clamp(m_anchor, start, end) - start);
    case Qt::ImCurrentSelection:
        return selectedText();
    case Qt::ImTextBeforeCursor:
        return m_text.mid(start, m_cursor - start);
    case Qt::ImTextAfterCursor:
        return m_text.mid(m_cursor, end - m_cursor);
    default:
        return {};
    }
}

} // namespace comframe
