// SPDX-License-Identifier: MIT
#pragma once

#include "ui/caretmove.h"
#include "ui/glyphtiles.h"
#include "ui/segmentedtext/editabletext.h"
#include "ui/segmentlayouts.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTextLayout>

class QAction;
class QMenu;

namespace comframe {

class DragAutoScroll;
class SteadyScrollBar;

/// A receive box: an editable multi-line box that received text is appended to, at any length.
///
/// The text is kept once, packed (see SegmentedText); only the segments on screen are
/// laid out and painted, so what a box already holds costs neither time nor layout memory. The
/// scroll bar moves by segments. Long lines wrap at word boundaries, or anywhere within a word
/// wider than the box.
///
/// The user can place the caret, select, type (also through an input method), delete, cut, copy,
/// paste, and undo and redo those edits; received text is not an edit of the user's and leaves
/// their undo as it is. Tab moves the focus. The context menu also saves the whole text to a file.
///
/// The widget turns events into calls on its text (EditableText: text, caret, selection, preedit,
/// undo) and its geometry (SegmentLayouts), and paints; each edit's TextChange says what to lay
/// out and repaint again and what to tell accessibility tools.
class ReceiveBox : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit ReceiveBox(QWidget *parent = nullptr);
    ~ReceiveBox() override;

    /// Lines longer than this many characters are laid out in further segments; 0 never cuts.
    /// A change cuts the whole text afresh, in time in proportion to its length.
    void setDisplayLineLimit(int characters);
    /// Moves the older text and segment starts into the file beyond the budgets (bytes in
    /// memory), as EditableText::setSpillFile; null keeps everything in memory.
    void setSpillFile(SpillFile *file, qsizetype textBudget = PackedText::kDefaultResidentBudget,
                      qsizetype startsBudget = SegmentStarts::kDefaultResidentBudget)
    {
        m_edit.setSpillFile(file, textBudget, startsBudget);
    }

    /// Appends text, u'\n' being a line break, at the end, wherever the caret is. A box scrolled
    /// to its end keeps following it; one the user scrolled back stays where it is.
    ///
    /// The text is the box's at once. The screen shows it at once too, unless it last caught up
    /// less than the catch-up interval ago: then it catches up when the interval is over.
    void appendAtEnd(QStringView text);
    /// While text keeps arriving, the screen catches up with it at most once in this many
    /// milliseconds; what arrives after a quiet spell shows at once. 0, the default, shows
    /// every append at once.
    void setCatchUpInterval(int milliseconds);
    /// Brings the screen up to the text appended since it last caught up, now.
    void showHeldText();

    /// The whole text, line breaks as '\n'.
    QString text() const { return m_text.mid(0, m_text.size()); }
    /// A copy of the text in [from, to).
    QString textBetween(qsizetype from, qsizetype to) const { return m_text.mid(from, to - from); }
    /// Heap bytes the packed text takes.
    qsizetype textBytes() const { return m_text.textBytes(); }
    /// The text's length in UTF-16 units, line breaks counting one.
    qsizetype length() const { return m_text.size(); }
    qsizetype lineBreakCount() const { return m_text.lineBreakCount(); }
    /// The text itself, for reading it a chunk at a time (to search it, say).
    const PackedText &packedText() const { return m_text.packed(); }
    /// How often the text changed other than by appending: the user's edits and clears. What was
    /// found in the text stays where it was while this stays the same.
    quint64 textRewrites() const { return m_textRewrites; }

    qsizetype cursorPosition() const { return m_edit.cursor(); }
    /// Where the selection started; the caret's position when nothing is selected.
    qsizetype anchorPosition() const { return m_edit.anchor(); }
    /// Moves the caret; with keepAnchor the selection runs from where it started to there.
    void setCursorPosition(qsizetype position, bool keepAnchor = false);
    QString selectedText() const { return m_edit.selectedText(); }
    bool hasSelectedText() const { return m_edit.hasSelection(); }
    /// Whether the user has an edit to undo, or an undone one to redo.
    bool canUndo() const { return m_edit.canUndo(); }
    bool canRedo() const { return m_edit.canRedo(); }

    /// Replaces [from, to) with text as the user's own edit, which can be undone.
    void replaceAsUser(qsizetype from, qsizetype to, const QString &text);

    /// The text position nearest to a viewport point, among the segments on screen.
    qsizetype positionAt(QPointF point) const { return m_layouts.positionAt(topSegment(), point); }
    /// The character's rectangle at a position, in viewport coordinates; empty when off screen.
    QRectF characterRect(qsizetype position) const
    {
        return m_layouts.characterRect(topSegment(), position);
    }

    /// What an input method asks of the box: the caret's place and the text around it.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    /// Adds a submenu of someone else's to the end of the context menu; the box does not own it.
    void addContextSubmenu(QMenu *submenu);
    /// Adds an action of someone else's to the context menu, after the box's own; the box does
    /// not own it.
    void addContextAction(QAction *action);

    /// The context menu as the box shows it; the caller owns it.
    QMenu *createContextMenu();

    /// Writes the whole text to a file, UTF-8, every line break as CR LF, all or nothing; on
    /// failure emits saveFailed() and returns false.
    bool saveToFile(const QString &path);

signals:
    /// A save failed; message says where and why, in the window's language.
    void saveFailed(const QString &message);
    /// The context menu was made, before it shows; a receiver may add entries to its end.
    void contextMenuMade(QMenu *menu);

public slots:
    void clear();
    void selectAll();
    void copy() const;
    void cut();
    void paste();
    void undo();
    void redo();
    /// Types text at the caret, over the selection, as the keyboard does.
    void insertText(const QString &text);
    /// Asks the user for a file and saves the text there.
    void saveAs();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    /// Whether a caret move scrolls the caret into view.
    enum class Reveal { No, Yes };

    /// Runs an edit of the user's on the text, edit(EditableText &) returning its TextChange,
    /// and brings the screen and the caret up to it.
    template<typename Edit>
    void editAsUser(Edit edit);
    /// After the text changed: drops the layouts it made stale and tells accessibility tools.
    void noteChange(const TextChange &change);
    /// Places the selection; every caret move of the box's goes through here.
    void select(qsizetype anchor, qsizetype cursor, Reveal reveal);
    /// What follows any caret move: the preedit moves along, the caret is shown and told of.
    void afterCaretMove(qsizetype oldCursor, Reveal reveal);
    /// Deletes the selection, or else from the caret to where the move would take it.
    void deleteTo(CaretMove move);

    /// The first segment on screen.
    qsizetype topSegment() const;
    /// Runs a change that may alter the scroll range; a box that followed the end still does.
    template<typename Change>
    void keepingEnd(Change change);

    /// Brings the scroll range and the screen up to a text changed from the segment on.
    void showChangesFrom(qsizetype segment);
    /// Repaints the screen from the segment's top down; segments above it are as painted.
    void updateFromSegment(qsizetype segment);
    /// Sets the scroll bar's range so that its end shows the last segment at the bottom.
    void updateScrollRange();
    /// Scrolls the least that puts the caret's line on screen.
    void ensureCursorVisible();
    /// The caret's rectangle in viewport coordinates; empty when it is not on screen.
    QRectF cursorRect() const { return m_layouts.cursorRect(topSegment()); }
    /// Where a move from the caret leads; page moves scroll the box as well.
    qsizetype positionAfter(CaretMove move);
    qsizetype positionOnNextPage(int direction);
    void restartBlink();
    void notifyCursorMoved();

    void setPreedit(const QString &text, int cursor, QList<QTextLayout::FormatRange> formats);
    /// Draws a segment's lines that reach into the dirty rectangle, from glyph tiles.
    void drawTiled(QPainter &painter, const SegmentLayouts::ShownSegment &shown, QPointF origin,
                   const QRect &dirty);

    SteadyScrollBar *m_scrollBar;
    /// The text, caret, selection, preedit and undo history.
    EditableText m_edit;
    /// The text and its segments, as m_edit holds them.
    const SegmentedText &m_text = m_edit.text();
    bool m_cursorShown = false;
    QBasicTimer m_blink;
    /// The text's geometry, laid out to the viewport.
    SegmentLayouts m_layouts;
    /// Draws the lines that have nothing selected or being composed.
    GlyphTiles m_glyphTiles;
    QList<QPointer<QMenu>> m_submenus;
    QList<QPointer<QAction>> m_contextActions;
    quint64 m_textRewrites = 0;

    /// While a drag selection is past the top or bottom edge, this scrolls on.
    DragAutoScroll *m_dragScroll;

    /// Appended text not yet on screen starts in this segment; -1 when there is none.
    qsizetype m_heldFrom = -1;
    int m_catchUpInterval = 0;
    QBasicTimer m_catchUp;
    QElapsedTimer m_lastShown;
};

} // namespace comframe
