// SPDX-License-Identifier: MIT
#include "ui/receivebox.h"

#include "ui/dragautoscroll.h"
#include "ui/receiveboxaccessible.h"
#include "ui/receiveboxkeys.h"
#include "ui/receiveboxmenu.h"
#include "ui/segmentedtext/textfilewriter.h"
#include "ui/steadyscrollbar.h"

#include "serial/reasontext.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace comframe {

namespace {

// Shows and edits text held in segments and scrolls it by whole segments, so that the scroll bar's
// value is the index of the top one. An edit or append changes m_edit, which returns what changed;
// noteChange() then drops outdated layouts and showChangesFrom() renews the scroll range and
// repaints. User edits run through these steps at once in editAsUser(), while appended text may be
// held until the m_catchUp timer fires. Edits and selection changes both end in afterCaretMove(),
// which scrolls to the caret if asked, restarts its blinking and notifies accessibility.
constexpr int kMargin = SegmentLayouts::kMargin;

} // namespace

ReceiveBox::ReceiveBox(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_scrollBar(new SteadyScrollBar(Qt::Vertical, this))
    , m_layouts(m_edit, viewport())
{
    m_layouts.setFont(font());
    installReceiveBoxAccessibility();
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(m_scrollBar);
    // The bar counts segments, not pixels, so one step is one segment.
    m_scrollBar->setSingleStep(1);
    // The anchor stays and the caret follows the pointer. Reveal::No leaves the scrolling to the
    // drag, without a second scroll to the caret.
    m_dragScroll = new DragAutoScroll(viewport(), m_scrollBar, [this](QPointF point) {
        select(m_edit.anchor(), positionAt(point), Reveal::No);
    });
}

ReceiveBox::~ReceiveBox() = default;

// Runs change, renews the scroll range and, if the bar stood at its end before, moves it to the
// new end. The position has to be read first, because a grown maximum would make a box that
// follows the text look scrolled up. With a maximum growing from 40 to 43, a bar at 40 goes to 43
// and one at 39 stays. A box with nothing to scroll has value and maximum both 0 and so counts as
// following.
template<typename Change>
void ReceiveBox::keepingEnd(Change change)
{
    m_scrollBar->changeTogether([&] {
        const bool following = m_scrollBar->value() == m_scrollBar->maximum();
        change();
        updateScrollRange();
        if (following)
            m_scrollBar->setValue(m_scrollBar->maximum());
    });
}

qsizetype ReceiveBox::topSegment() const
{
    return verticalScrollBar()->value();
}

void ReceiveBox::setDisplayLineLimit(int characters)
{
    keepingEnd([&] {
        m_edit.setSegmentLimit(characters);
        // The layouts must go before keepingEnd() renews the range, which is measured from them.
        m_layouts.clear();
    });
}

void ReceiveBox::setCatchUpInterval(int milliseconds)
{
    m_catchUpInterval = milliseconds;
}

// Adds the text at once but may put off showing it, so that many small appends share one repaint.
// With an interval of 50 ms and the last showing 20 ms ago, the timer is started for the remaining
// 30 ms; after 50 ms or more the text shows immediately.
void ReceiveBox::appendAtEnd(QStringView text)
{
    const TextChange change = m_edit.append(text);
    if (change.isEmpty())
        return;
    noteChange(change);
    // Several held appends are shown together from the lowest segment any of them changed; -1
    // means nothing is held.
    m_heldFrom = m_heldFrom < 0 ? change.firstSegment : std::min(m_heldFrom, change.firstSegment);
    // A running timer is not started again, or a steady stream of text could put off the showing
    // forever.
    if (m_catchUp.isActive())
        return;
    // When nothing was shown yet, the whole interval counts as passed.
    const qint64 sinceShown = m_lastShown.isValid() ? m_lastShown.elapsed() : m_catchUpInterval;
    if (sinceShown >= m_catchUpInterval)
        showHeldText();
    else
        m_catchUp.start(static_cast<int>(m_catchUpInterval - sinceShown), this);
}

void ReceiveBox::setCursorPosition(qsizetype position, bool keepAnchor)
{
    select(keepAnchor ? m_edit.anchor() : position, position, Reveal::Yes);
}

void ReceiveBox::clear()
{
    // Held text is cleared with the rest. Left in place, m_heldFrom would later ask for a repaint
    // from a segment that is gone.
    m_catchUp.stop();
    m_heldFrom = -1;
    // Counts clears and user edits; appends leave it as it is.
    ++m_textRewrites;
    m_edit.clear();
    m_layouts.clear();
    updateScrollRange();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::TextUpdated);
        QAccessible::updateAccessibility(&changed);
    }
}

void ReceiveBox::selectAll()
{
    select(0, m_text.size(), Reveal::No);
}

void ReceiveBox::copy() const
{
    if (m_edit.hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void ReceiveBox::cut()
{
    // The copy comes first, because the insertion of nothing is what takes the selected text away.
    copy();
    insertText(QString());
}

void ReceiveBox::paste()
{
    insertText(QGuiApplication::clipboard()->text());
}

void ReceiveBox::insertText(const QString &text)
{
    editAsUser([&](EditableText &edit) { return edit.insert(text); });
}

void ReceiveBox::replaceAsUser(qsizetype from, qsizetype to, const QString &text)
{
    editAsUser([&](EditableText &edit) { return edit.replace(from, to, text); });
}

void ReceiveBox::undo()
{
    editAsUser([](EditableText &edit) { return edit.undo(); });
}

void ReceiveBox::redo()
{
    editAsUser([](EditableText &edit) { return edit.redo(); });
}

// The common path of user edits: edit is called with m_edit and returns what it changed. An empty
// change, such as an undo with nothing to undo, ends here without counting a rewrite or scrolling
// to the caret. noteChange() must come before showChangesFrom(), since the scroll range would
// otherwise be measured from outdated layouts.
template<typename Edit>
void ReceiveBox::editAsUser(Edit edit)
{
    // Held text shows first: its segments are numbered as they were before the edit.
    showHeldText();
    const qsizetype oldCursor = m_edit.cursor();
    const TextChange change = edit(m_edit);
    if (change.isEmpty())
        return;
    ++m_textRewrites;
    noteChange(change);
    showChangesFrom(change.firstSegment);
    afterCaretMove(oldCursor, Reveal::Yes);
}

// Drops the layouts the change made outdated and announces it to accessibility. Appended text is
// announced here at once, even when it is held and painted later.
void ReceiveBox::noteChange(const TextChange &change)
{
    m_layouts.forgetChanged(change, topSegment());

    if (!QAccessible::isActive())
        return;
    const int at = static_cast<int>(change.at);
    // The event depends on which side of the change is empty: an insertion removes nothing, a
    // removal inserts nothing, and replacing "ab" with "c" is an update carrying both.
    if (change.removed.isEmpty()) {
        QAccessibleTextInsertEvent inserted(this, at, change.inserted.toString());
        QAccessible::updateAccessibility(&inserted);
    } else if (change.inserted.isEmpty()) {
        QAccessibleTextRemoveEvent gone(this, at, change.removed);
        QAccessible::updateAccessibility(&gone);
    } else {
        QAccessibleTextUpdateEvent updated(this, at, change.removed, change.inserted.toString());
        QAccessible::updateAccessibility(&updated);
    }
}

void ReceiveBox::showHeldText()
{
    m_catchUp.stop();
    if (m_heldFrom < 0)
        return;
    // m_heldFrom is reset as its value is taken, so the same text is not shown twice. The clock
    // started next is what appendAtEnd() measures its interval from.
    showChangesFrom(std::exchange(m_heldFrom, -1));
    m_lastShown.start();
}

void ReceiveBox::showChangesFrom(qsizetype segment)
{
    // The text has changed already, so there is nothing left to run. The bar still has its old
    // range here, which is what lets keepingEnd() tell whether the box was following the end.
    keepingEnd([] {});
    updateFromSegment(segment);
}

void ReceiveBox::updateScrollRange()
{
    // The last scroll position shows as many whole segments as fit above the end.
    const qsizetype top = m_layouts.firstOfPageEndingAt(m_text.segmentCount() - 1, 0);
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(top));
    // The page is what the last scroll position shows: 100 segments with a top of 80 give a range
    // of 0 to 80 and a page step of 20. It is kept at 1 or more.
    bar->setPageStep(static_cast<int>(std::max<qsizetype>(m_text.segmentCount() - top, 1)));
}

void ReceiveBox::ensureCursorVisible()
{
    QScrollBar *bar = verticalScrollBar();
    const qsizetype segment = m_text.segmentAt(m_edit.cursor());
    const qsizetype top = bar->value();
    // A caret above the screen makes its own segment the top one. Otherwise the top is chosen for
    // a page that ends at the caret's segment, given the current top.
    bar->setValue(
        static_cast<int>(segment < top ? segment : m_layouts.firstOfPageEndingAt(segment, top)));
}

qsizetype ReceiveBox::positionOnNextPage(int direction)
{
    // The caret keeps its place on screen while the text scrolls a page under it; where the
    // text cannot scroll, it goes to the first or last line shown.
    QRectF caret = cursorRect();
    // Without a caret rectangle to start from, the upper left corner of the text area stands in
    // for it.
    if (caret.isEmpty())
        caret = QRectF(kMargin, kMargin, 1, 1);
    QScrollBar *bar = verticalScrollBar();
    const int before = bar->value();
    bar->triggerAction(direction > 0 ? QAbstractSlider::SliderPageStepAdd
                                     : QAbstractSlider::SliderPageStepSub);
    // The caret's rectangle was taken before the bar moved, so the same point now lies over text
    // one page further on.
    QPointF point = caret.center();
    if (bar->value() == before)
        point.setY(direction > 0 ? std::numeric_limits<qreal>::max() : -1);
    return positionAt(point);
}

// This is more than a query: a page move scrolls the box while it looks for the position.
qsizetype ReceiveBox::positionAfter(CaretMove move)
{
    if (move == CaretMove::NextPage || move == CaretMove::PreviousPage)
        return positionOnNextPage(move == CaretMove::NextPage ? +1 : -1);
    return m_layouts.positionAfter(m_edit.cursor(), move);
}

void ReceiveBox::deleteTo(CaretMove move)
{
    // With a selection the move is not worked out at all, as the selection is what gets deleted
    // and a page move would scroll the box needlessly.
    const qsizetype to = m_edit.hasSelection() ? m_edit.cursor() : positionAfter(move);
    editAsUser([to](EditableText &edit) { return edit.removeSelectionOrTo(to); });
}

void ReceiveBox::select(qsizetype anchor, qsizetype cursor, Reveal reveal)
{
    // Read before the selection changes, so that afterCaretMove() can tell whether the caret left
    // its segment.
    const qsizetype oldCursor = m_edit.cursor();
    m_edit.setSelection(anchor, cursor);
    viewport()->update();
    afterCaretMove(oldCursor, reveal);
}

void ReceiveBox::afterCaretMove(qsizetype oldCursor, Reveal reveal)
{
    const qsizetype segment = m_text.segmentAt(m_edit.cursor());
    // Both layouts are outdated then: the old segment's still has the uncommitted text in it, and
    // the new one's lacks it.
    if (!m_edit.preedit().isEmpty() && segment != m_text.segmentAt(oldCursor)) {
        // The uncommitted text moves with the caret to another segment.
        m_layouts.forget(m_text.segmentAt(oldCursor));
        m_layouts.forget(segment);
    }
    if (reveal == Reveal::Yes)
        ensureCursorVisible();
    restartBlink();
    notifyCursorMoved();
}

void ReceiveBox::notifyCursorMoved()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent moved(this, static_cast<int>(m_edit.cursor()));
    QAccessible::updateAccessibility(&moved);
    QAccessibleTextSelectionEvent selectedEvent(this, static_cast<int>(m_edit.selectionStart()),
                                                static_cast<int>(m_edit.selectionEnd()));
    QAccessible::updateAccessibility(&selectedEvent);
}

// Shows the caret at once, so that it does not vanish while it is being moved, and starts a new
// blink period. The timer runs at half the flash time, one half shown and one hidden: 1000 ms
// gives a toggle every 500 ms. A flash time of 0 or less starts no timer, and the caret stays
// shown.
void ReceiveBox::restartBlink()
{
    if (!hasFocus())
        return;
    m_cursorShown = true;
    const int flashTime = QApplication::cursorFlashTime();
    if (flashTime > 0)
        m_blink.start(flashTime / 2, this);
    viewport()->update(cursorRect().toAlignedRect().adjusted(-1, 0, 1, 0));
}

void ReceiveBox::paintEvent(QPaintEvent *event)
{
    m_layouts.limitKept(topSegment());

    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    const qsizetype cursorSegment = m_text.segmentAt(m_edit.cursor());
    const bool cursorShown = m_cursorShown && hasFocus();
    const QRect dirty = event->rect();
    const bool tiled = m_glyphTiles.canDraw(painter, font());
    // Qt has filled what is repainted with the viewport's background.
    m_glyphTiles.beginPaint(painter, viewport()->palette().brush(viewport()->backgroundRole()));

    m_layouts.forEachShown(topSegment(), [&](const SegmentLayouts::ShownSegment &shown) {
        // Segments come from top to bottom, so the first one below the dirty area ends the walk,
        // while one above it is merely skipped.
        if (shown.top > dirty.bottom())
            return false;
        if (shown.top + shown.height < dirty.top())
            return true;
        const QPointF origin(kMargin, shown.top);
        const QList<QTextLayout::FormatRange> formats = m_layouts.formatsFor(shown, selected);
        // The tiles draw text without formats only; a segment with a selection or formatted
        // uncommitted text is drawn by its QTextLayout.
        if (tiled && formats.isEmpty()) {
            drawTiled(painter, shown, origin, dirty);
        } else {
            shown.layout().draw(&painter, origin, formats);
            // Each drawing that bypasses the tiles, the caret's included, is reported to them,
            // because beginPaint() told them of a plain background.
            m_glyphTiles.drawnOver();
        }
        if (cursorShown && shown.segment == cursorSegment) {
            shown.layout().drawCursor(&painter, origin, m_layouts.cursorLayoutPosition());
            m_glyphTiles.drawnOver();
        }
        return true;
    });
}

void ReceiveBox::drawTiled(QPainter &painter, const SegmentLayouts::ShownSegment &shown,
                           QPointF origin, const QRect &dirty)
{
    // A plain line is a single glyph run, so this returns before shown.layout() is needed.
    if (const QGlyphRun *plainLine = shown.plainLine()) {
        m_glyphTiles.drawRun(painter, *plainLine, origin);
        return;
    }
    const QTextLayout &layout = shown.layout();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const qreal top = origin.y() + line.y();
        if (top > dirty.bottom())
            return;
        // In a segment wrapped into many lines, only those that touch the dirty area are drawn.
        if (top + line.height() >= dirty.top())
            m_glyphTiles.drawLine(painter, line, origin);
    }
}

void ReceiveBox::resizeEvent(QResizeEvent *event)
{
    keepingEnd([&] {
        QAbstractScrollArea::resizeEvent(event);
        // Where lines wrap depends on the width, so no layout survives a resize. They are dropped
        // before the range is measured again.
        m_layouts.clear();
    });
}

void ReceiveBox::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        keepingEnd([&] { m_layouts.setFont(font()); });
        // The tiles were made with the old font and would go on showing it.
        m_glyphTiles.clear();
        viewport()->update();
    }
}

bool ReceiveBox::event(QEvent *event)
{
    // Keys the box acts on are its own, whatever shortcuts the window has.
    if (event->type() == QEvent::ShortcutOverride
        && isReceiveBoxKey(static_cast<QKeyEvent *>(event))) {
        // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead
        // of triggering a shortcut.
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void ReceiveBox::keyPressEvent(QKeyEvent *event)
{
    const std::optional<KeyCommand> command = keyCommand(event);
    if (!command) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    using Action = KeyCommand::Action;
    switch (command->action) {
    case Action::MoveCaret:
    case Action::SelectTo: {
        const qsizetype to = positionAfter(command->move);
        // A plain move passes the new position as both anchor and caret, which drops the
        // selection; SelectTo keeps the anchor where it is.
        select(command->action == Action::SelectTo ? m_edit.anchor() : to, to, Reveal::Yes);
        break;
    }
    case Action::DeleteTo:
        deleteTo(command->move);
        break;
    case Action::Backspace:
        editAsUser([](EditableText &edit) { return edit.backspace(); });
        break;
    case Action::InsertLineBreak:
        insertText(QStringLiteral("\n"));
        break;
    case Action::SelectAll:
        selectAll();
        break;
    case Action::Copy:
        copy();
        break;
    case Action::Cut:
        cut();
        break;
    case Action::Paste:
        paste();
        break;
    case Action::Undo:
        undo();
        break;
    case Action::Redo:
        redo();
        break;
    case Action::Type:
        insertText(event->text());
        break;
    }
}

void ReceiveBox::setPreedit(const QString &text, int cursor,
                            QList<QTextLayout::FormatRange> formats)
{
    // The layout of the caret's segment includes the uncommitted text, so it is dropped whenever
    // that text changes. This can change the segment's height, which is why the change runs in
    // keepingEnd().
    keepingEnd([&] {
        m_layouts.forget(m_text.segmentAt(m_edit.cursor()));
        m_edit.setPreedit(text, cursor);
        m_layouts.setPreeditFormats(std::move(formats));
    });
    viewport()->update();
}

void ReceiveBox::inputMethodEvent(QInputMethodEvent *event)
{
    // The uncommitted text goes first, so that the committed text lands in a plain layout.
    setPreedit(QString(), 0, {});
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (event->replacementLength() > 0) {
            // The replacement is counted from the caret: at position 10, a start of -2 and a
            // length of 2 select 8 to 10, and the insertion then replaces them. An empty commit
            // string just removes them.
            const qsizetype from = m_edit.cursor() + event->replacementStart();
            m_edit.setSelection(from, from + event->replacementLength());
        }
        insertText(event->commitString());
    }

    // The caret goes to the end of the uncommitted text unless a Cursor attribute places it
    // elsewhere.
    int cursor = int(event->preeditString().size());
    QList<QTextLayout::FormatRange> formats;
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            cursor = attribute.start;
        } else if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
            if (format.isValid())
                formats.append({attribute.start, attribute.length, format});
        }
    }
    // An empty text needs nothing more, since the call at the top has already removed the old one.
    if (!event->preeditString().isEmpty()) {
        setPreedit(event->preeditString(), cursor, std::move(formats));
        restartBlink();
    }
    event->accept();
}

QVariant ReceiveBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // cursorRect() is in the viewport's coordinates, while Qt wants the widget's, so the
        // viewport's offset is added.
        return cursorRect().toAlignedRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImMaximumTextLength:
        return QVariant();
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine);
    default:
        // The text and caret queries are answered by m_edit; an invalid answer means it has none,
        // and the base class is asked.
        if (const QVariant answer = m_edit.inputMethodQuery(query); answer.isValid())
            return answer;
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void ReceiveBox::mousePressEvent(QMouseEvent *event)
{
    // Other buttons change nothing, so a right click leaves the selection in place for the context
    // menu.
    if (event->button() != Qt::LeftButton)
        return;
    const qsizetype at = positionAt(event->position());
    select(event->modifiers() & Qt::ShiftModifier ? m_edit.anchor() : at, at, Reveal::Yes);
}

void ReceiveBox::mouseMoveEvent(QMouseEvent *event)
{
    // Past the top or bottom edge, m_dragScroll scrolls on while the mouse stays there.
    if (event->buttons() & Qt::LeftButton)
        select(m_edit.anchor(), positionAt(event->position()), Reveal::No);
}

void ReceiveBox::mouseReleaseEvent(QMouseEvent *event)
{
    // Where the window system has a selection clipboard, what the mouse selected goes there.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::LeftButton && m_edit.hasSelection()
        && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void ReceiveBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The word under the pointer, as the word steps of Ctrl+Left and Ctrl+Right see it.
    const auto [from, to] = m_layouts.wordAt(positionAt(event->position()));
    select(from, to, Reveal::No);
}

void ReceiveBox::contextMenuEvent(QContextMenuEvent *event)
{
    // exec() returns once the menu has closed, and the menu is deleted on leaving this function.
    const std::unique_ptr<QMenu> menu(createContextMenu());
    menu->exec(event->globalPos());
}

QMenu *ReceiveBox::createContextMenu()
{
    QMenu *menu = createReceiveBoxMenu(this, m_submenus, m_contextActions);
    // Emitted before the menu is shown, so a receiver can still add entries or change them. The
    // caller owns the menu.
    emit contextMenuMade(menu);
    return menu;
}

void ReceiveBox::addContextAction(QAction *action)
{
    m_contextActions.append(action);
}

void ReceiveBox::addContextSubmenu(QMenu *submenu)
{
    m_submenus.append(submenu);
}

void ReceiveBox::saveAs()
{
    const QString path = askReceiveBoxSavePath(this);
    if (!path.isEmpty())
        saveToFile(path);
}

bool ReceiveBox::saveToFile(const QString &path)
{
    // Written a piece at a time: the box may hold far more than is worth copying whole.
    TextFileWriter file(path);
    // A file that cannot be opened and one that cannot be committed both end in the report below.
    // The single writes are not checked here; commit() decides whether the save succeeded.
    if (file.open()) {
        m_text.visit(0, m_text.size(), [&](QStringView piece, qsizetype) { file.write(piece); });
        if (file.commit())
            return true;
    }
    // The cause in the window's words where the system named one, the system's words after it.
    const std::string reason = shownReason(file.systemError(), file.errorString().toStdString());
    emit saveFailed(QStringLiteral("无法保存到文件 %1：%2")
                        .arg(QDir::toNativeSeparators(path), QString::fromStdString(reason)));
    return false;
}

void ReceiveBox::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
}

void ReceiveBox::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // Blinking starts again through restartBlink(), which does nothing without focus.
    m_blink.stop();
    m_dragScroll->stop();
    m_cursorShown = false;
    viewport()->update();
}

void ReceiveBox::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_blink.timerId()) {
        // Only the caret's rectangle is repainted, rounded outwards and one pixel wider on each
        // side.
        m_cursorShown = !m_cursorShown;
        viewport()->update(cursorRect().toAlignedRect().adjusted(-1, 0, 1, 0));
    } else if (event->timerId() == m_catchUp.timerId()) {
        // The timer would go on firing, but showHeldText() stops it, so each start shows held text
        // once.
        showHeldText();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void ReceiveBox::updateFromSegment(qsizetype segment)
{
    // A change above the screen may alter what every visible line shows, so everything is
    // repainted.
    if (segment < verticalScrollBar()->value()) {
        viewport()->update();
        return;
    }
    // Below the screen nothing shows the change, but the scroll bar.
    m_layouts.forEachShown(topSegment(), [&](const SegmentLayouts::ShownSegment &shown) {
        if (shown.segment < segment)
            return true;
        // A segment may begin within a pixel; rounding down includes that pixel, so 37.5 repaints
        // from 37.
        const int top = static_cast<int>(std::floor(shown.top));
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
        return false;
    });
}

void ReceiveBox::scrollContentsBy(int, int dy)
{
    // The segments that stay on screen move by the height of those that pass the top edge:
    // their pixels are moved, and only the band uncovered is painted. Text that changed as well
    // is painted by whoever changed it.
    const qsizetype value = verticalScrollBar()->value();
    // Here dy is the old value minus the new one, in segments. From 10 to 13, dy is -3, and 13 - 3
    // gives 10 as the first; from 13 back to 10, dy is 3 and the first is the new value, 10. Both
    // ways segments 10 to 12 pass the top edge.
    const qsizetype first = dy < 0 ? value + dy : value;
    const qsizetype end = first + std::abs(dy);
    const qreal room = viewport()->height() - kMargin;
    qreal shift = 0;
    // Segments gone with the text (a clear, a deletion) were on screen as they were: all is new.
    for (qsizetype segment = first; segment < end && end <= m_text.segmentCount() && shift < room;
         ++segment)
        shift += m_layouts.height(segment);
    // Moving pixels works only while part of the old picture stays on screen and the distance is
    // whole: a shift of 37.5 would leave the moved text half a pixel off.
    if (end > m_text.segmentCount() || shift >= room || shift != std::floor(shift)) {
        viewport()->update();
        return;
    }
    const int pixels = static_cast<int>(shift);
    // Scrolling down moves the picture up, hence the negative distance. The strip of the top
    // margin is left out of the move.
    viewport()->scroll(0, dy < 0 ? -pixels : pixels,
                       QRect(0, kMargin, viewport()->width(), viewport()->height() - kMargin));
}

} // namespace comframe
