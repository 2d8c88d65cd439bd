// SPDX-License-Identifier: MIT
#include "ui/receivebox.h"

#include "ui/receiveboxaccessible.h"
#include "ui/steadyscrollbar.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace comframe {

namespace {

// Room between the frame and the text, as in Qt's own text boxes.
constexpr int kMargin = 4;

// Layouts kept for segments painted lately; a few screens' worth.
constexpr std::size_t kLayoutsKept = 256;

// Undo steps kept; the oldest go first.
constexpr std::size_t kUndoSteps = 1000;

// How often a drag selection past the edge scrolls one segment on.
constexpr int kDragScrollMs = 50;

bool isSurrogatePairAt(QStringView text, qsizetype position)
{
    return position >= 0 && position + 1 < text.size() && text[position].isHighSurrogate()
        && text[position + 1].isLowSurrogate();
}

// Qt's rule for text boxes: Ctrl and Ctrl+Shift combinations are never text, whatever the
// event carries, except the formatting characters some systems type with Ctrl+Shift.
bool isTypedText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    if (first.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    return first.isPrint() || first.category() == QChar::Other_PrivateUse
        || isSurrogatePairAt(text, 0);
}

// Received text is shown as it came, a glyph for each character: the scripts that need
// shaping to be legible are still shaped, but Latin text is not run through ligatures and
// kerning, which would cost a shaping pass over every line that arrives.
QFont layoutFontFor(QFont font)
{
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return font;
}

bool isBackspace(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Backspace
        && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
}

} // namespace

ReceiveBox::ReceiveBox(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_scrollBar(new SteadyScrollBar(Qt::Vertical, this))
    , m_layoutFont(layoutFontFor(font()))
{
    installReceiveBoxAccessibility();
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(m_scrollBar);
    m_scrollBar->setSingleStep(1);
}

ReceiveBox::~ReceiveBox() = default;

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

void ReceiveBox::setDisplayLineLimit(int characters)
{
    keepingEnd([&] {
        m_text.setLimit(characters);
        m_layouts.clear();
    });
}

void ReceiveBox::setCatchUpInterval(int milliseconds)
{
    m_catchUpInterval = milliseconds;
}

void ReceiveBox::appendAtEnd(QStringView text)
{
    const qsizetype firstChanged = changeText(m_text.size(), m_text.size(), text);
    if (firstChanged < 0)
        return;
    m_heldFrom = m_heldFrom < 0 ? firstChanged : std::min(m_heldFrom, firstChanged);
    if (m_catchUp.isActive())
        return;
    const qint64 sinceShown = m_lastShown.isValid() ? m_lastShown.elapsed() : m_catchUpInterval;
    if (sinceShown >= m_catchUpInterval)
        showHeldText();
    else
        m_catchUp.start(static_cast<int>(m_catchUpInterval - sinceShown), this);
}

void ReceiveBox::setCursorPosition(qsizetype position, bool keepAnchor)
{
    moveCursor(std::clamp<qsizetype>(position, 0, m_text.size()), keepAnchor);
}

QString ReceiveBox::selectedText() const
{
    const Range selected = selection();
    return m_text.mid(selected.from, selected.to - selected.from);
}

void ReceiveBox::clear()
{
    m_catchUp.stop();
    m_heldFrom = -1;
    m_text.clear();
    m_layouts.clear();
    m_cursor = m_anchor = 0;
    m_undo.clear();
    m_redo.clear();
    m_typingContinues = false;
    updateScrollRange();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::TextUpdated);
        QAccessible::updateAccessibility(&changed);
    }
}

void ReceiveBox::selectAll()
{
    m_anchor = 0;
    m_cursor = m_text.size();
    m_typingContinues = false;
    viewport()->update();
    notifyCursorMoved();
}

void ReceiveBox::copy() const
{
    if (!selection().isEmpty())
        QGuiApplication::clipboard()->setText(selectedText());
}

void ReceiveBox::cut()
{
    copy();
    insertText(QString());
}

void ReceiveBox::paste()
{
    insertText(QGuiApplication::clipboard()->text());
}

void ReceiveBox::insertText(const QString &text)
{
    // The clipboard may hold Windows line ends; a line break is one u'\n' here.
    QString typed = text;
    typed.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const Range selected = selection();
    replaceAsUser(selected.from, selected.to, typed);
}

void ReceiveBox::replaceAsUser(qsizetype from, qsizetype to, const QString &text)
{
    from = std::clamp<qsizetype>(from, 0, m_text.size());
    to = std::clamp<qsizetype>(to, from, m_text.size());
    if (from == to && text.isEmpty())
        return;
    const UserEdit edit {from, m_text.mid(from, to - from), text};
    // Typing one character after another is one step, as in every text box.
    const bool typing = from == to && text.size() <= 2 && !text.contains(u'\n');
    if (typing && m_typingContinues && !m_undo.empty()) {
        UserEdit &last = m_undo.back();
        if (last.removed.isEmpty() && last.at + last.inserted.size() == from) {
            replace(from, to, text);
            last.inserted += text;
            m_redo.clear();
            m_cursor = m_anchor = from + text.size();
            ensureCursorVisible();
            restartBlink();
            notifyCursorMoved();
            return;
        }
    }
    applyUserEdit(edit, true);
    m_typingContinues = typing;
}

void ReceiveBox::applyUserEdit(const UserEdit &edit, bool recordAsNew)
{
    replace(edit.at, edit.at + edit.removed.size(), edit.inserted);
    if (recordAsNew) {
        m_redo.clear();
        m_undo.push_back(edit);
        if (m_undo.size() > kUndoSteps)
            m_undo.erase(m_undo.begin());
    }
    m_cursor = m_anchor = edit.at + edit.inserted.size();
    m_typingContinues = false;
    ensureCursorVisible();
    restartBlink();
    notifyCursorMoved();
}

void ReceiveBox::undo()
{
    // Received text only ever goes after everything the user edited, so an edit's position
    // still holds what it left there.
    if (m_undo.empty())
        return;
    UserEdit edit = std::move(m_undo.back());
    m_undo.pop_back();
    applyUserEdit({edit.at, edit.inserted, edit.removed}, false);
    m_redo.push_back(std::move(edit));
}

void ReceiveBox::redo()
{
    if (m_redo.empty())
        return;
    UserEdit edit = std::move(m_redo.back());
    m_redo.pop_back();
    applyUserEdit(edit, false);
    m_undo.push_back(std::move(edit));
}

void ReceiveBox::replace(qsizetype from, qsizetype to, QStringView text)
{
    showHeldText();
    const qsizetype firstChanged = changeText(from, to, text);
    if (firstChanged >= 0)
        showChangesFrom(firstChanged);
}

qsizetype ReceiveBox::changeText(qsizetype from, qsizetype to, QStringView text)
{
    if (from == to && text.isEmpty())
        return -1;
    const QString removed
        = QAccessible::isActive() && from < to ? m_text.mid(from, to - from) : QString();
    // The text may be cut into segments anew from the segment before the one changed; those
    // above it keep their text and their place on screen.
    const qsizetype firstChanged = std::max<qsizetype>(m_text.segmentAt(from) - 1, 0);
    // At the end, the segments before the last keep their text and so their layouts; anywhere
    // else the segments after the change may be numbered anew, so no layout is kept.
    forgetLayoutsFrom(from == m_text.size() ? m_text.segmentCount() - 1 : 0);
    limitKeptLayouts();
    m_text.replace(from, to, text);

    if (QAccessible::isActive()) {
        const int at = static_cast<int>(from);
        if (removed.isEmpty()) {
            QAccessibleTextInsertEvent inserted(this, at, text.toString());
            QAccessible::updateAccessibility(&inserted);
        } else if (text.isEmpty()) {
            QAccessibleTextRemoveEvent gone(this, at, removed);
            QAccessible::updateAccessibility(&gone);
        } else {
            QAccessibleTextUpdateEvent updated(this, at, removed, text.toString());
            QAccessible::updateAccessibility(&updated);
        }
    }
    return firstChanged;
}

void ReceiveBox::showHeldText()
{
    m_catchUp.stop();
    if (m_heldFrom < 0)
        return;
    showChangesFrom(std::exchange(m_heldFrom, -1));
    m_lastShown.start();
}

void ReceiveBox::showChangesFrom(qsizetype segment)
{
    keepingEnd([] {});
    updateFromSegment(segment);
}

const QTextLayout &ReceiveBox::layout(qsizetype segment) const
{
    std::unique_ptr<QTextLayout> &slot = m_layouts[segment];
    if (slot)
        return *slot;

    const qsizetype start = m_text.segmentStart(segment);
    slot = std::make_unique<QTextLayout>(m_text.segmentText(segment), m_layoutFont, viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    slot->setTextOption(option);
    slot->setCacheEnabled(true);
    if (holdsPreedit(start))
        slot->setPreeditArea(static_cast<int>(m_cursor - start), m_preedit);
    const qreal width = std::max(1, viewport()->width() - 2 * kMargin);
    qreal y = 0;
    slot->beginLayout();
    for (QTextLine line = slot->createLine(); line.isValid(); line = slot->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    slot->endLayout();
    return *slot;
}

void ReceiveBox::forgetLayoutsFrom(qsizetype segment)
{
    m_layouts.erase(m_layouts.lower_bound(segment), m_layouts.end());
}

void ReceiveBox::limitKeptLayouts()
{
    // Appends lay out the last page even when nothing is painted (a minimised window), so the
    // layouts are counted at every append as well as every paint.
    if (m_layouts.size() > kLayoutsKept)
        m_layouts.clear();
}

qreal ReceiveBox::layoutHeight(const QTextLayout &layout)
{
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    return last.y() + last.height();
}

bool ReceiveBox::holdsPreedit(qsizetype segmentStart) const
{
    return !m_preedit.isEmpty() && m_text.segmentStart(m_text.segmentAt(m_cursor)) == segmentStart;
}

int ReceiveBox::toLayoutPosition(qsizetype segmentStart, qsizetype position) const
{
    const qsizetype local = position - segmentStart;
    const bool afterPreedit = holdsPreedit(segmentStart) && position > m_cursor;
    return static_cast<int>(afterPreedit ? local + m_preedit.size() : local);
}

qsizetype ReceiveBox::fromLayoutPosition(qsizetype segmentStart, int position) const
{
    const qsizetype text = segmentStart + position;
    if (!holdsPreedit(segmentStart) || text <= m_cursor)
        return text;
    // Inside the uncommitted text is at the caret.
    return std::max(m_cursor, text - m_preedit.size());
}

template<typename Visit>
void ReceiveBox::forEachShownSegment(Visit visit) const
{
    const qreal bottom = viewport()->height();
    qreal top = kMargin;
    for (qsizetype segment = verticalScrollBar()->value(); segment < m_text.segmentCount();
         ++segment) {
        const QTextLayout &segmentLayout = layout(segment);
        const qreal height = layoutHeight(segmentLayout);
        const bool last = segment + 1 == m_text.segmentCount() || top + height >= bottom;
        const ShownSegment shown {segment, m_text.segmentStart(segment), top, height, segmentLayout,
                                  last};
        if (!visit(shown) || last)
            return;
        top += height;
    }
}

qsizetype ReceiveBox::firstOfPageEndingAt(qsizetype last, qsizetype lowest) const
{
    const qreal room = viewport()->height() - 2 * kMargin;
    qsizetype first = last;
    qreal used = segmentHeight(last);
    while (first > lowest) {
        const qreal above = segmentHeight(first - 1);
        if (used + above > room)
            break;
        used += above;
        --first;
    }
    return first;
}

void ReceiveBox::updateScrollRange()
{
    // The last scroll position shows as many whole segments as fit above the end.
    const qsizetype top = firstOfPageEndingAt(m_text.segmentCount() - 1, 0);
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(top));
    bar->setPageStep(static_cast<int>(std::max<qsizetype>(m_text.segmentCount() - top, 1)));
}

void ReceiveBox::ensureCursorVisible()
{
    QScrollBar *bar = verticalScrollBar();
    const qsizetype segment = m_text.segmentAt(m_cursor);
    const qsizetype top = bar->value();
    bar->setValue(static_cast<int>(segment < top ? segment : firstOfPageEndingAt(segment, top)));
}

qsizetype ReceiveBox::positionAt(QPointF point) const
{
    qsizetype position = m_text.size();
    forEachShownSegment([&](const ShownSegment &shown) {
        if (point.y() >= shown.top + shown.height && !shown.last)
            return true;
        const QTextLayout &segmentLayout = shown.layout;
        for (int i = 0; i < segmentLayout.lineCount(); ++i) {
            const QTextLine line = segmentLayout.lineAt(i);
            if (point.y() < shown.top + line.y() + line.height()
                || i + 1 == segmentLayout.lineCount()) {
                position = fromLayoutPosition(shown.start, line.xToCursor(point.x() - kMargin));
                break;
            }
        }
        return false;
    });
    return position;
}

QRectF ReceiveBox::characterRect(qsizetype position) const
{
    const qsizetype segment = m_text.segmentAt(position);
    QRectF rect;
    forEachShownSegment([&](const ShownSegment &shown) {
        if (shown.segment != segment)
            return shown.segment < segment;
        const int at = toLayoutPosition(shown.start, position);
        const QTextLine line = shown.layout.lineForTextPosition(at);
        const qreal x = line.cursorToX(at);
        const qreal next
            = at + 1 < line.textStart() + line.textLength() ? line.cursorToX(at + 1) : x + 1;
        rect = QRectF(kMargin + std::min(x, next), shown.top + line.y(),
                      std::max<qreal>(std::abs(next - x), 1), line.height());
        return false;
    });
    return rect;
}

QRectF ReceiveBox::cursorRect() const
{
    const qsizetype segment = m_text.segmentAt(m_cursor);
    QRectF rect;
    forEachShownSegment([&](const ShownSegment &shown) {
        if (shown.segment != segment)
            return shown.segment < segment;
        const int at = static_cast<int>(m_cursor - shown.start) + m_preeditCursor;
        const QTextLine line = shown.layout.lineForTextPosition(at);
        rect = QRectF(kMargin + line.cursorToX(at), shown.top + line.y(), 1, line.height());
        return false;
    });
    return rect;
}

qsizetype ReceiveBox::stepFrom(qsizetype position, QTextLayout::CursorMode mode,
                               int direction) const
{
    const qsizetype segment = m_text.segmentAt(position);
    const qsizetype start = m_text.segmentStart(segment);
    const QTextLayout &here = layout(segment);
    const int at = toLayoutPosition(start, position);
    if (direction > 0) {
        if (position < m_text.segmentEnd(segment))
            return fromLayoutPosition(start, here.nextCursorPosition(at, mode));
        // Past the line break that ends the segment: a cut segment ends where the next starts.
        return std::min(position + 1, m_text.size());
    }
    if (position > start)
        return fromLayoutPosition(start, here.previousCursorPosition(at, mode));
    if (position == 0 || m_text.at(position - 1) == u'\n')
        return std::max<qsizetype>(position - 1, 0);
    // At a cut: the previous segment's own stops.
    const qsizetype previousStart = m_text.segmentStart(segment - 1);
    const QTextLayout &before = layout(segment - 1);
    return fromLayoutPosition(
        previousStart,
        before.previousCursorPosition(toLayoutPosition(previousStart, position), mode));
}

qsizetype ReceiveBox::positionOnNextLine(int direction) const
{
    qsizetype segment = m_text.segmentAt(m_cursor);
    const qsizetype start = m_text.segmentStart(segment);
    const QTextLayout &here = layout(segment);
    const int position = toLayoutPosition(start, m_cursor);
    const QTextLine line = here.lineForTextPosition(position);
    const qreal x = line.cursorToX(position);
    const int target = line.lineNumber() + direction;
    if (target >= 0 && target < here.lineCount())
        return fromLayoutPosition(start, here.lineAt(target).xToCursor(x));

    segment += direction;
    if (segment < 0)
        return 0;
    if (segment >= m_text.segmentCount())
        return m_text.size();
    const QTextLayout &there = layout(segment);
    const QTextLine nearest = there.lineAt(direction > 0 ? 0 : there.lineCount() - 1);
    return fromLayoutPosition(m_text.segmentStart(segment), nearest.xToCursor(x));
}

qsizetype ReceiveBox::positionOnNextPage(int direction)
{
    // The caret keeps its place on screen while the text scrolls a page under it; where the
    // text cannot scroll, it goes to the first or last line shown.
    QRectF caret = cursorRect();
    if (caret.isEmpty())
        caret = QRectF(kMargin, kMargin, 1, 1);
    QScrollBar *bar = verticalScrollBar();
    const int before = bar->value();
    bar->triggerAction(direction > 0 ? QAbstractSlider::SliderPageStepAdd
                                     : QAbstractSlider::SliderPageStepSub);
    QPointF point = caret.center();
    if (bar->value() == before)
        point.setY(direction > 0 ? std::numeric_limits<qreal>::max() : -1);
    return positionAt(point);
}

qsizetype ReceiveBox::lineEdge(bool end) const
{
    const qsizetype segment = m_text.segmentAt(m_cursor);
    const qsizetype start = m_text.segmentStart(segment);
    const QTextLine line = layout(segment).lineForTextPosition(toLayoutPosition(start, m_cursor));
    if (!end)
        return fromLayoutPosition(start, line.textStart());
    // A wrapped line's end is before the space it wrapped at.
    qsizetype position = fromLayoutPosition(start, line.textStart() + line.textLength());
    if (position < m_text.segmentEnd(segment) && position > start
        && m_text.at(position - 1) == u' ')
        --position;
    return position;
}

qsizetype ReceiveBox::positionAfter(Move move)
{
    switch (move) {
    case Move::NextChar:
        return stepFrom(m_cursor, QTextLayout::SkipCharacters, +1);
    case Move::PreviousChar:
        return stepFrom(m_cursor, QTextLayout::SkipCharacters, -1);
    case Move::NextWord:
        return stepFrom(m_cursor, QTextLayout::SkipWords, +1);
    case Move::PreviousWord:
        return stepFrom(m_cursor, QTextLayout::SkipWords, -1);
    case Move::NextLine:
        return positionOnNextLine(+1);
    case Move::PreviousLine:
        return positionOnNextLine(-1);
    case Move::StartOfLine:
        return lineEdge(false);
    case Move::EndOfLine:
        return lineEdge(true);
    case Move::StartOfText:
        return 0;
    case Move::EndOfText:
        return m_text.size();
    case Move::NextPage:
        return positionOnNextPage(+1);
    case Move::PreviousPage:
        return positionOnNextPage(-1);
    }
    return m_cursor;
}

void ReceiveBox::deleteTo(Move move)
{
    if (selection().isEmpty())
        m_anchor = positionAfter(move);
    insertText(QString());
}

void ReceiveBox::moveCursor(qsizetype position, bool keepAnchor)
{
    if (!m_preedit.isEmpty() && m_text.segmentAt(position) != m_text.segmentAt(m_cursor)) {
        // The uncommitted text moves with the caret to another segment.
        m_layouts.erase(m_text.segmentAt(m_cursor));
        m_layouts.erase(m_text.segmentAt(position));
    }
    m_cursor = position;
    if (!keepAnchor)
        m_anchor = position;
    m_typingContinues = false;
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
    notifyCursorMoved();
}

void ReceiveBox::notifyCursorMoved()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent moved(this, static_cast<int>(m_cursor));
    QAccessible::updateAccessibility(&moved);
    const Range selected = selection();
    QAccessibleTextSelectionEvent selectedEvent(this, static_cast<int>(selected.from),
                                                static_cast<int>(selected.to));
    QAccessible::updateAccessibility(&selectedEvent);
}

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
    limitKeptLayouts();

    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const Range selected = selection();
    const qsizetype cursorSegment = m_text.segmentAt(m_cursor);
    const bool cursorShown = m_cursorShown && hasFocus();
    const QRect dirty = event->rect();

    forEachShownSegment([&](const ShownSegment &shown) {
        if (shown.top > dirty.bottom())
            return false;
        if (shown.top + shown.height < dirty.top())
            return true;
        const qsizetype end = m_text.segmentEnd(shown.segment);
        QList<QTextLayout::FormatRange> formats;
        if (!selected.isEmpty() && selected.from <= end && selected.to > shown.start) {
            QTextLayout::FormatRange range;
            range.start = toLayoutPosition(shown.start, std::max(selected.from, shown.start));
            range.length = toLayoutPosition(shown.start, std::min(selected.to, end)) - range.start;
            range.format.setBackground(palette().brush(QPalette::Highlight));
            range.format.setForeground(palette().brush(QPalette::HighlightedText));
            formats.append(range);
        }
        const int cursorAt = static_cast<int>(m_cursor - shown.start);
        if (shown.segment == cursorSegment) {
            for (QTextLayout::FormatRange range : std::as_const(m_preeditFormats)) {
                range.start += cursorAt;
                formats.append(range);
            }
        }
        const QPointF origin(kMargin, shown.top);
        shown.layout.draw(&painter, origin, formats);
        if (cursorShown && shown.segment == cursorSegment)
            shown.layout.drawCursor(&painter, origin, cursorAt + m_preeditCursor);
        return true;
    });
}

void ReceiveBox::resizeEvent(QResizeEvent *event)
{
    keepingEnd([&] {
        QAbstractScrollArea::resizeEvent(event);
        m_layouts.clear();
    });
}

void ReceiveBox::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_layoutFont = layoutFontFor(font());
        keepingEnd([&] { m_layouts.clear(); });
        viewport()->update();
    }
}

bool ReceiveBox::event(QEvent *event)
{
    // Keys the box acts on are its own, whatever shortcuts the window has.
    if (event->type() == QEvent::ShortcutOverride && isOwnKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

bool ReceiveBox::isOwnKey(QKeyEvent *event) const
{
    static constexpr QKeySequence::StandardKey kOwnKeys[] = {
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
    return isTypedText(event) || isBackspace(event)
        || std::any_of(std::begin(kOwnKeys), std::end(kOwnKeys),
                       [&](QKeySequence::StandardKey key) { return event->matches(key); });
}

void ReceiveBox::keyPressEvent(QKeyEvent *event)
{
    if (handleKey(event))
        return;
    if (isTypedText(event)) {
        insertText(event->text());
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool ReceiveBox::handleKey(QKeyEvent *event)
{
    // The standard keys that move the caret, and those that move it selecting.
    struct KeyMove
    {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        Move where;
    };
    static constexpr KeyMove kMoves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Move::NextChar},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Move::PreviousChar},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Move::NextWord},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Move::PreviousWord},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Move::NextLine},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Move::PreviousLine},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Move::StartOfLine},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Move::EndOfLine},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
         Move::StartOfText},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Move::EndOfText},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Move::NextPage},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Move::PreviousPage},
    };
    using Action = void (*)(ReceiveBox &);
    static const std::pair<QKeySequence::StandardKey, Action> kEdits[] = {
        {QKeySequence::SelectAll, [](ReceiveBox &box) { box.selectAll(); }},
        {QKeySequence::Copy, [](ReceiveBox &box) { box.copy(); }},
        {QKeySequence::Cut, [](ReceiveBox &box) { box.cut(); }},
        {QKeySequence::Paste, [](ReceiveBox &box) { box.paste(); }},
        {QKeySequence::Undo, [](ReceiveBox &box) { box.undo(); }},
        {QKeySequence::Redo, [](ReceiveBox &box) { box.redo(); }},
        {QKeySequence::Delete, [](ReceiveBox &box) { box.deleteTo(Move::NextChar); }},
        {QKeySequence::DeleteEndOfWord, [](ReceiveBox &box) { box.deleteTo(Move::NextWord); }},
        {QKeySequence::DeleteStartOfWord,
         [](ReceiveBox &box) { box.deleteTo(Move::PreviousWord); }},
        {QKeySequence::InsertParagraphSeparator,
         [](ReceiveBox &box) { box.insertText(QStringLiteral("\n")); }},
        {QKeySequence::InsertLineSeparator,
         [](ReceiveBox &box) { box.insertText(QStringLiteral("\n")); }},
    };

    for (const KeyMove &key : kMoves) {
        if (event->matches(key.move) || event->matches(key.select)) {
            moveCursor(positionAfter(key.where), event->matches(key.select));
            return true;
        }
    }
    for (const auto &[key, action] : kEdits) {
        if (event->matches(key)) {
            action(*this);
            return true;
        }
    }
    if (isBackspace(event)) {
        // Backspace takes back one character as typed: an accent alone, a surrogate pair whole.
        if (selection().isEmpty() && m_cursor > 0)
            m_anchor = m_cursor
                - (m_cursor >= 2 && isSurrogatePairAt(m_text.mid(m_cursor - 2, 2), 0) ? 2 : 1);
        insertText(QString());
        return true;
    }
    return false;
}

void ReceiveBox::setPreedit(const QString &text, int cursor,
                            QList<QTextLayout::FormatRange> formats)
{
    keepingEnd([&] {
        m_layouts.erase(m_text.segmentAt(m_cursor));
        m_preedit = text;
        m_preeditCursor = text.isEmpty() ? 0 : std::clamp<int>(cursor, 0, int(text.size()));
        m_preeditFormats = std::move(formats);
    });
    viewport()->update();
}

void ReceiveBox::inputMethodEvent(QInputMethodEvent *event)
{
    // The uncommitted text goes first, so that the committed text lands in a plain layout.
    setPreedit(QString(), 0, {});
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (event->replacementLength() > 0) {
            const qsizetype from = m_cursor + event->replacementStart();
            m_anchor = std::clamp<qsizetype>(from, 0, m_text.size());
            m_cursor = std::clamp<qsizetype>(from + event->replacementLength(), 0, m_text.size());
        }
        insertText(event->commitString());
    }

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
    if (!event->preeditString().isEmpty()) {
        setPreedit(event->preeditString(), cursor, std::move(formats));
        restartBlink();
    }
    event->accept();
}

QVariant ReceiveBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The input method sees the caret's segment: enough context, and never the whole text.
    const qsizetype segment = m_text.segmentAt(m_cursor);
    const qsizetype start = m_text.segmentStart(segment);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return cursorRect().toAlignedRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImSurroundingText:
        return m_text.segmentText(segment);
    case Qt::ImCursorPosition:
        return static_cast<int>(m_cursor - start);
    case Qt::ImAnchorPosition:
        return static_cast<int>(std::clamp(m_anchor, start, m_text.segmentEnd(segment)) - start);
    case Qt::ImCurrentSelection:
        return selectedText();
    case Qt::ImTextBeforeCursor:
        return m_text.mid(start, m_cursor - start);
    case Qt::ImTextAfterCursor:
        return m_text.mid(m_cursor, m_text.segmentEnd(segment) - m_cursor);
    case Qt::ImMaximumTextLength:
        return QVariant();
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void ReceiveBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        moveCursor(positionAt(event->position()), event->modifiers() & Qt::ShiftModifier);
}

void ReceiveBox::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_dragPoint = event->position();
    // Past the top or bottom edge the box scrolls on while the mouse stays there.
    const bool outside = m_dragPoint.y() < 0 || m_dragPoint.y() > viewport()->height();
    if (outside && !m_dragScroll.isActive())
        m_dragScroll.start(kDragScrollMs, this);
    else if (!outside)
        m_dragScroll.stop();
    m_cursor = positionAt(m_dragPoint);
    viewport()->update();
    notifyCursorMoved();
}

void ReceiveBox::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragScroll.stop();
    // Where the window system has a selection clipboard, what the mouse selected goes there.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::LeftButton && !selection().isEmpty()
        && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void ReceiveBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The word under the pointer: a run of anything but spaces and line breaks.
    auto isGap = [](QChar c) { return c == u' ' || c == u'\n'; };
    qsizetype from = positionAt(event->position());
    qsizetype to = from;
    while (from > 0 && !isGap(m_text.at(from - 1)))
        --from;
    while (to < m_text.size() && !isGap(m_text.at(to)))
        ++to;
    m_anchor = from;
    m_cursor = to;
    viewport()->update();
    notifyCursorMoved();
}

void ReceiveBox::contextMenuEvent(QContextMenuEvent *event)
{
    const std::unique_ptr<QMenu> menu(createContextMenu());
    menu->exec(event->globalPos());
}

QMenu *ReceiveBox::createContextMenu()
{
    const bool selecting = !selection().isEmpty();
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("撤销"), this, &ReceiveBox::undo)->setEnabled(!m_undo.empty());
    menu->addAction(QStringLiteral("重做"), this, &ReceiveBox::redo)->setEnabled(!m_redo.empty());
    menu->addSeparator();
    menu->addAction(QStringLiteral("剪切"), this, &ReceiveBox::cut)->setEnabled(selecting);
    menu->addAction(QStringLiteral("复制"), this, &ReceiveBox::copy)->setEnabled(selecting);
    menu->addAction(QStringLiteral("粘贴"), this, &ReceiveBox::paste)
        ->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    menu->addSeparator();
    menu->addAction(QStringLiteral("全选"), this, &ReceiveBox::selectAll)
        ->setEnabled(m_text.size() > 0);
    menu->addSeparator();
    menu->addAction(QStringLiteral("另存为…"), this, &ReceiveBox::saveAs);
    for (const QPointer<QMenu> &submenu : std::as_const(m_submenus)) {
        if (submenu)
            menu->addMenu(submenu);
    }
    return menu;
}

void ReceiveBox::addContextSubmenu(QMenu *submenu)
{
    m_submenus.append(submenu);
}

void ReceiveBox::saveAs()
{
    const QString path
        = QFileDialog::getSaveFileName(this, QStringLiteral("另存为"), QString(),
                                       QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    if (!path.isEmpty())
        saveToFile(path);
}

bool ReceiveBox::saveToFile(const QString &path)
{
    // A line break stands for a CR LF pair, as the device sent it; the file has the same
    // bytes on every system. Written a piece at a time: the box may hold far more than is
    // worth copying whole.
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    QString held; // a high surrogate whose low half starts the next piece
    m_text.visit(0, m_text.size(), [&](QStringView piece, qsizetype) {
        QString text = held;
        text.append(piece);
        held.clear();
        if (text.back().isHighSurrogate()) {
            held = text.back();
            text.chop(1);
        }
        text.replace(u'\n', QStringLiteral("\r\n"));
        written = written && file.write(text.toUtf8()) >= 0;
    });
    written = written && (held.isEmpty() || file.write(held.toUtf8()) >= 0);
    // Written aside and renamed into place: a failed write leaves no half file.
    if (written && file.commit())
        return true;
    emit saveFailed(QStringLiteral("无法保存到文件 %1：%2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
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
    m_blink.stop();
    m_dragScroll.stop();
    m_cursorShown = false;
    viewport()->update();
}

void ReceiveBox::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_blink.timerId()) {
        m_cursorShown = !m_cursorShown;
        viewport()->update(cursorRect().toAlignedRect().adjusted(-1, 0, 1, 0));
    } else if (event->timerId() == m_catchUp.timerId()) {
        showHeldText();
    } else if (event->timerId() == m_dragScroll.timerId()) {
        verticalScrollBar()->triggerAction(m_dragPoint.y() < 0
                                               ? QAbstractSlider::SliderSingleStepSub
                                               : QAbstractSlider::SliderSingleStepAdd);
        m_cursor = positionAt(m_dragPoint);
        viewport()->update();
        notifyCursorMoved();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void ReceiveBox::updateFromSegment(qsizetype segment)
{
    if (segment < verticalScrollBar()->value()) {
        viewport()->update();
        return;
    }
    // Below the screen nothing shows the change, but the scroll bar.
    forEachShownSegment([&](const ShownSegment &shown) {
        if (shown.segment < segment)
            return true;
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
    const qsizetype first = dy < 0 ? value + dy : value;
    const qsizetype end = first + std::abs(dy);
    const qreal room = viewport()->height() - kMargin;
    qreal shift = 0;
    // Segments gone with the text (a clear, a deletion) were on screen as they were: all is new.
    for (qsizetype segment = first; segment < end && end <= m_text.segmentCount() && shift < room;
         ++segment)
        shift += segmentHeight(segment);
    if (end > m_text.segmentCount() || shift >= room || shift != std::floor(shift)) {
        viewport()->update();
        return;
    }
    const int pixels = static_cast<int>(shift);
    viewport()->scroll(0, dy < 0 ? -pixels : pixels,
                       QRect(0, kMargin, viewport()->width(), viewport()->height() - kMargin));
}

} // namespace comframe
