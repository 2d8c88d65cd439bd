// SPDX-License-Identifier: MIT
#pragma once

#include "ui/segmentedtext/segmentedtext.h"

#include <QString>
#include <QStringView>
#include <QVariant>

#include <algorithm>
#include <deque>

namespace comframe {

/// What one change did to an EditableText: at `at`, `removed` was replaced with `inserted`.
struct TextChange
{
    qsizetype at = 0;
    /// The text taken out; empty for an append.
    QString removed;
    /// The text put in: the appender's own for an append, else the history's; valid until the
    /// text changes again.
    QStringView inserted;
    /// The first segment whose text or cuts may differ; -1 when nothing changed.
    qsizetype firstSegment = -1;

    bool isEmpty() const { return firstSegment < 0; }
};

/// The text of a receive box as the user edits it: the text and its segments, the caret and the
/// selection's anchor, an input method's uncommitted text, and the user's undo history.
///
/// Received text is appended at the end and is never part of the history: the user's edits are
/// all before it, so each step's position still holds what the step left there. Typing one
/// character after another at the same place is one step. Every caret change goes through
/// setSelection().
class EditableText
{
public:
    /// Undo steps kept; the oldest go first.
    static constexpr qsizetype kHistorySteps = 1000;
    /// Bytes the removed and inserted texts of the undo and redo steps may hold together; the
    /// oldest steps go first, the newest is always kept.
    static constexpr qsizetype kHistoryBytes = qsizetype(32) << 20;

    /// segmentLimit as SegmentedText's; 0 never cuts a line.
    explicit EditableText(qsizetype segmentLimit = 0);

    const SegmentedText &text() const { return m_text; }
    qsizetype size() const { return m_text.size(); }
    /// Cuts the whole text into segments afresh at another limit.
    void setSegmentLimit(qsizetype limit) { m_text.setLimit(limit); }
    /// See SegmentedText::setSpillFile.
    void setSpillFile(SpillFile *file, qsizetype textBudget = PackedText::kDefaultResidentBudget,
                      qsizetype startsBudget = SegmentStarts::kDefaultResidentBudget)
    {
        m_text.setSpillFile(file, textBudget, startsBudget);
    }

    qsizetype cursor() const { return m_cursor; }
    /// Where the selection started; the caret's position when nothing is selected.
    qsizetype anchor() const { return m_anchor; }
    qsizetype selectionStart() const { return std::min(m_anchor, m_cursor); }
    qsizetype selectionEnd() const { return std::max(m_anchor, m_cursor); }
    bool hasSelection() const { return m_anchor != m_cursor; }
    QString selectedText() const;

    /// Places the anchor and the caret, each clamped to the text; typing after this is a step of
    /// its own. Returns whether either moved.
    bool setSelection(qsizetype anchor, qsizetype cursor);

    /// Appends received text at the end, wherever the caret is; the history stays as it is.
    TextChange append(QStringView text);
    /// Replaces [from, to) with text as the user's own edit, which can be undone; the caret goes
    /// after the text put in.
    TextChange replace(qsizetype from, qsizetype to, const QString &text);
    /// Types text over the selection, a CR LF pair (from the clipboard) being one line break.
    TextChange insert(const QString &text);
    /// Deletes the selection, or else the text between the caret and `to`.
    TextChange removeSelectionOrTo(qsizetype to);
    /// Deletes the selection, or else the character before the caret as typed: a combining
    /// accent alone, a surrogate pair whole.
    TextChange backspace();
    /// Empties the text and the history.
    void clear();

    TextChange undo();
    TextChange redo();
    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    qsizetype undoSteps() const { return static_cast<qsizetype>(m_undo.size()); }
    /// Bytes the undo and redo steps' texts hold.
    qsizetype historyBytes() const { return m_historyBytes; }

    /// The input method's text not yet committed, shown at the caret; not part of the text.
    const QString &preedit() const { return m_preedit; }
    /// The input method's caret, within the preedit text.
    int preeditCursor() const { return m_preeditCursor; }
    void setPreedit(const QString &text, int cursor);
    /// What an input method asks of the text: the caret's segment as the surrounding text (enough
    /// context, and never the whole text), the caret and anchor in it, the selection, and the
    /// text before and after the caret; an invalid QVariant for what the text cannot say.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const;

private:
    /// One edit of the user's: at `at`, `removed` was replaced with `inserted`.
    struct Step
    {
        qsizetype at;
        QString removed;
        QString inserted;
        qsizetype bytes() const { return (removed.size() + inserted.size()) * qsizetype(2); }
    };

    /// Changes the text and reports it; the caret and the history are the caller's.
    TextChange change(qsizetype from, qsizetype to, QStringView text, QString removed);
    /// Replaces `removed` at `at` with `inserted`, both held by the history, and puts the caret
    /// after what went in.
    TextChange apply(qsizetype at, const QString &removed, const QString &inserted);
    /// Drops the oldest steps beyond the history's bounds.
    void trimHistory();

    SegmentedText m_text;
    qsizetype m_cursor = 0;
    qsizetype m_anchor = 0;

    // The oldest steps at the front; every step's position refers to the text as the steps
    // after it left it, received text being only ever appended behind them all.
    std::deque<Step> m_undo;
    std::deque<Step> m_redo;
    // The sum of bytes() over m_undo and m_redo.
    qsizetype m_historyBytes = 0;
    /// Typing goes on the last undo step while the caret stays where that typing left it.
    bool m_typingContinues = false;

    QString m_preedit;
    int m_preeditCursor = 0;
};

} // namespace comframe
