// SPDX-License-Identifier: MIT
#include "ui/receivebox.h"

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
#include <QTextLayout>

#include <algorithm>

namespace comframe {

namespace {

// Room between the frame and the text, as in Qt's own text boxes.
constexpr int kMargin = 4;

// Layouts kept for segments painted lately; a few screens' worth.
constexpr std::size_t kLayoutsKept = 256;

bool isSurrogatePairAt(QStringView text, qsizetype position)
{
    return position >= 0 && position + 1 < text.size() && text[position].isHighSurrogate()
        && text[position + 1].isLowSurrogate();
}

} // namespace

ReceiveBox::ReceiveBox(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(1);
}

ReceiveBox::~ReceiveBox() = default;

void ReceiveBox::setDisplayLineLimit(int characters)
{
    SegmentedText text(characters);
    text.append(m_text.text());
    m_text = std::move(text);
    m_layouts.clear();
    updateScrollRange();
}

void ReceiveBox::appendAtEnd(QStringView text)
{
    replace(m_text.size(), m_text.size(), text);
}

void ReceiveBox::setCursorPosition(qsizetype position, bool keepAnchor)
{
    moveCursor(std::clamp<qsizetype>(position, 0, m_text.size()), keepAnchor);
}

QString ReceiveBox::selectedText() const
{
    const qsizetype from = std::min(m_anchor, m_cursor);
    const qsizetype to = std::max(m_anchor, m_cursor);
    return m_text.text().sliced(from, to - from).toString();
}

void ReceiveBox::clear()
{
    m_text.clear();
    m_layouts.clear();
    m_cursor = m_anchor = 0;
    updateScrollRange();
    viewport()->update();
}

void ReceiveBox::selectAll()
{
    m_anchor = 0;
    m_cursor = m_text.size();
    viewport()->update();
}

void ReceiveBox::copy() const
{
    if (m_anchor != m_cursor)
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
    const qsizetype from = std::min(m_anchor, m_cursor);
    replace(from, std::max(m_anchor, m_cursor), typed);
    m_cursor = m_anchor = from + typed.size();
    ensureCursorVisible();
    restartBlink();
}

void ReceiveBox::replace(qsizetype from, qsizetype to, QStringView text)
{
    if (from == to && text.isEmpty())
        return;
    QScrollBar *bar = verticalScrollBar();
    const bool following = bar->value() == bar->maximum();

    // At the end, the segments before the last keep their text and so their layouts; anywhere
    // else the segments after the change may be numbered anew, so no layout is kept.
    forgetLayoutsFrom(from == m_text.size() ? m_text.segmentCount() - 1 : 0);
    limitKeptLayouts();
    m_text.replace(from, to, text);
    updateScrollRange();

    if (following)
        bar->setValue(bar->maximum());
    viewport()->update();
}

const QTextLayout &ReceiveBox::layout(qsizetype segment) const
{
    std::unique_ptr<QTextLayout> &slot = m_layouts[segment];
    if (slot)
        return *slot;

    slot
        = std::make_unique<QTextLayout>(m_text.segmentText(segment).toString(), font(), viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    slot->setTextOption(option);
    slot->setCacheEnabled(true);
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

void ReceiveBox::updateScrollRange()
{
    // The last scroll position shows as many whole segments as fit above the end.
    const qreal room = viewport()->height() - 2 * kMargin;
    qsizetype top = m_text.segmentCount() - 1;
    qreal used = segmentHeight(top);
    while (top > 0) {
        const qreal above = segmentHeight(top - 1);
        if (used + above > room)
            break;
        used += above;
        --top;
    }
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(top));
    bar->setPageStep(static_cast<int>(std::max<qsizetype>(m_text.segmentCount() - top, 1)));
}

void ReceiveBox::ensureCursorVisible()
{
    QScrollBar *bar = verticalScrollBar();
    const qsizetype segment = m_text.segmentAt(m_cursor);
    const qsizetype top = bar->value();
    if (segment < top) {
        bar->setValue(static_cast<int>(segment));
        return;
    }
    const qreal room = viewport()->height() - 2 * kMargin;
    qsizetype first = segment;
    qreal used = segmentHeight(segment);
    while (first > top && used <= room)
        used += segmentHeight(--first);
    if (used > room && first < segment)
        ++first;
    bar->setValue(static_cast<int>(std::max(first, top)));
}

qreal ReceiveBox::segmentTop(qsizetype segment) const
{
    qreal y = kMargin;
    for (qsizetype shown = verticalScrollBar()->value(); shown < segment; ++shown) {
        if (y > viewport()->height())
            break;
        y += segmentHeight(shown);
    }
    return y;
}

qsizetype ReceiveBox::positionAt(QPointF point) const
{
    qreal y = kMargin;
    const qsizetype last = m_text.segmentCount() - 1;
    for (qsizetype segment = verticalScrollBar()->value(); segment <= last; ++segment) {
        const QTextLayout &segmentLayout = layout(segment);
        const qreal height = layoutHeight(segmentLayout);
        if (point.y() < y + height || segment == last) {
            const qsizetype start = m_text.segmentStart(segment);
            for (int i = 0; i < segmentLayout.lineCount(); ++i) {
                const QTextLine line = segmentLayout.lineAt(i);
                if (point.y() < y + line.y() + line.height() || i + 1 == segmentLayout.lineCount())
                    return start + line.xToCursor(point.x() - kMargin);
            }
        }
        y += height;
    }
    return m_text.size();
}

QRectF ReceiveBox::cursorRect() const
{
    const qsizetype segment = m_text.segmentAt(m_cursor);
    if (segment < verticalScrollBar()->value())
        return {};
    const qreal top = segmentTop(segment);
    if (top > viewport()->height())
        return {};
    const QTextLayout &segmentLayout = layout(segment);
    const int position = static_cast<int>(m_cursor - m_text.segmentStart(segment));
    const QTextLine line = segmentLayout.lineForTextPosition(position);
    return QRectF(kMargin + line.cursorToX(position), top + line.y(), 1, line.height());
}

qsizetype ReceiveBox::positionOnNextLine(int direction) const
{
    qsizetype segment = m_text.segmentAt(m_cursor);
    const QTextLayout &here = layout(segment);
    const int position = static_cast<int>(m_cursor - m_text.segmentStart(segment));
    const QTextLine line = here.lineForTextPosition(position);
    const qreal x = line.cursorToX(position);
    const int target = line.lineNumber() + direction;
    if (target >= 0 && target < here.lineCount())
        return m_text.segmentStart(segment) + here.lineAt(target).xToCursor(x);

    segment += direction;
    if (segment < 0)
        return 0;
    if (segment >= m_text.segmentCount())
        return m_text.size();
    const QTextLayout &there = layout(segment);
    const QTextLine nearest = there.lineAt(direction > 0 ? 0 : there.lineCount() - 1);
    return m_text.segmentStart(segment) + nearest.xToCursor(x);
}

void ReceiveBox::moveCursor(qsizetype position, bool keepAnchor)
{
    m_cursor = position;
    if (!keepAnchor)
        m_anchor = position;
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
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
    const qsizetype selectionFrom = std::min(m_anchor, m_cursor);
    const qsizetype selectionTo = std::max(m_anchor, m_cursor);
    const qsizetype cursorSegment = m_text.segmentAt(m_cursor);
    const bool cursorShown = m_cursorShown && hasFocus();
    const QRect dirty = event->rect();

    qreal y = kMargin;
    for (qsizetype segment = verticalScrollBar()->value();
         segment < m_text.segmentCount() && y <= dirty.bottom(); ++segment) {
        const QTextLayout &segmentLayout = layout(segment);
        const qreal height = layoutHeight(segmentLayout);
        if (y + height >= dirty.top()) {
            const qsizetype start = m_text.segmentStart(segment);
            const qsizetype end = m_text.segmentEnd(segment);
            QList<QTextLayout::FormatRange> selections;
            if (selectionFrom < selectionTo && selectionFrom <= end && selectionTo > start) {
                QTextLayout::FormatRange selected;
                selected.start = static_cast<int>(std::max(selectionFrom, start) - start);
                selected.length
                    = static_cast<int>(std::min(selectionTo, end) - start) - selected.start;
                selected.format.setBackground(palette().brush(QPalette::Highlight));
                selected.format.setForeground(palette().brush(QPalette::HighlightedText));
                selections.append(selected);
            }
            const QPointF origin(kMargin, y);
            segmentLayout.draw(&painter, origin, selections);
            if (cursorShown && segment == cursorSegment)
                segmentLayout.drawCursor(&painter, origin, static_cast<int>(m_cursor - start));
        }
        y += height;
    }
}

void ReceiveBox::resizeEvent(QResizeEvent *event)
{
    QScrollBar *bar = verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    QAbstractScrollArea::resizeEvent(event);
    m_layouts.clear();
    updateScrollRange();
    if (following)
        bar->setValue(bar->maximum());
}

void ReceiveBox::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_layouts.clear();
        updateScrollRange();
        viewport()->update();
    }
}

bool ReceiveBox::event(QEvent *event)
{
    // Keys the box acts on are its own, whatever shortcuts the window has.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::Cut || key == QKeySequence::Paste
            || key == QKeySequence::SelectAll
            || (!key->text().isEmpty() && key->text().front().isPrint())) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void ReceiveBox::keyPressEvent(QKeyEvent *event)
{
    if (handleShortcut(event))
        return;
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.front().isPrint()) {
        insertText(typed);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool ReceiveBox::handleShortcut(QKeyEvent *event)
{
    const QStringView text = m_text.text();
    const qsizetype next = m_cursor + (isSurrogatePairAt(text, m_cursor) ? 2 : 1);
    const qsizetype previous = m_cursor - (isSurrogatePairAt(text, m_cursor - 2) ? 2 : 1);
    const bool selecting = m_anchor != m_cursor;

    auto lineEdge = [&](bool end) {
        const qsizetype segment = m_text.segmentAt(m_cursor);
        const qsizetype start = m_text.segmentStart(segment);
        const QTextLine line
            = layout(segment).lineForTextPosition(static_cast<int>(m_cursor - start));
        if (!end)
            return start + line.textStart();
        // A wrapped line's end is before the space it wrapped at.
        qsizetype position = start + line.textStart() + line.textLength();
        if (position < m_text.segmentEnd(segment) && position > start && text[position - 1] == u' ')
            --position;
        return position;
    };

    if (event == QKeySequence::SelectAll)
        selectAll();
    else if (event == QKeySequence::Copy)
        copy();
    else if (event == QKeySequence::Cut)
        cut();
    else if (event == QKeySequence::Paste)
        paste();
    else if (event == QKeySequence::MoveToNextChar || event == QKeySequence::SelectNextChar)
        moveCursor(std::min(next, m_text.size()), event == QKeySequence::SelectNextChar);
    else if (event == QKeySequence::MoveToPreviousChar || event == QKeySequence::SelectPreviousChar)
        moveCursor(std::max<qsizetype>(previous, 0), event == QKeySequence::SelectPreviousChar);
    else if (event == QKeySequence::MoveToNextLine || event == QKeySequence::SelectNextLine)
        moveCursor(positionOnNextLine(+1), event == QKeySequence::SelectNextLine);
    else if (event == QKeySequence::MoveToPreviousLine || event == QKeySequence::SelectPreviousLine)
        moveCursor(positionOnNextLine(-1), event == QKeySequence::SelectPreviousLine);
    else if (event == QKeySequence::MoveToStartOfLine || event == QKeySequence::SelectStartOfLine)
        moveCursor(lineEdge(false), event == QKeySequence::SelectStartOfLine);
    else if (event == QKeySequence::MoveToEndOfLine || event == QKeySequence::SelectEndOfLine)
        moveCursor(lineEdge(true), event == QKeySequence::SelectEndOfLine);
    else if (event == QKeySequence::MoveToStartOfDocument
             || event == QKeySequence::SelectStartOfDocument)
        moveCursor(0, event == QKeySequence::SelectStartOfDocument);
    else if (event == QKeySequence::MoveToEndOfDocument
             || event == QKeySequence::SelectEndOfDocument)
        moveCursor(m_text.size(), event == QKeySequence::SelectEndOfDocument);
    else if (event == QKeySequence::MoveToNextPage)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    else if (event == QKeySequence::MoveToPreviousPage)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    else if (event == QKeySequence::InsertParagraphSeparator
             || event == QKeySequence::InsertLineSeparator)
        insertText(QStringLiteral("\n"));
    else if (event == QKeySequence::Delete) {
        if (!selecting && m_cursor < m_text.size())
            m_anchor = std::min(next, m_text.size());
        insertText(QString());
    } else if (event->key() == Qt::Key_Backspace
               && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        if (!selecting && m_cursor > 0)
            m_anchor = std::max<qsizetype>(previous, 0);
        insertText(QString());
    } else
        return false;
    return true;
}

void ReceiveBox::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty())
        insertText(event->commitString());
    event->accept();
}

QVariant ReceiveBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return cursorRect().toAlignedRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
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
    // Dragging past the top or bottom scrolls on.
    if (event->position().y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (event->position().y() > viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    m_cursor = positionAt(event->position());
    viewport()->update();
}

void ReceiveBox::mouseReleaseEvent(QMouseEvent *event)
{
    // Where the window system has a selection clipboard, what the mouse selected goes there.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::LeftButton && m_anchor != m_cursor && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void ReceiveBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The word under the pointer: a run of anything but spaces and line breaks.
    const QStringView text = m_text.text();
    auto isGap = [](QChar c) { return c == u' ' || c == u'\n'; };
    qsizetype from = positionAt(event->position());
    qsizetype to = from;
    while (from > 0 && !isGap(text[from - 1]))
        --from;
    while (to < text.size() && !isGap(text[to]))
        ++to;
    m_anchor = from;
    m_cursor = to;
    viewport()->update();
}

void ReceiveBox::contextMenuEvent(QContextMenuEvent *event)
{
    const std::unique_ptr<QMenu> menu(createContextMenu());
    menu->exec(event->globalPos());
}

QMenu *ReceiveBox::createContextMenu()
{
    const bool selecting = m_anchor != m_cursor;
    auto *menu = new QMenu(this);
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
    // bytes on every system.
    QString text = m_text.text().toString();
    text.replace(u'\n', QStringLiteral("\r\n"));
    QSaveFile file(path);
    // Written aside and renamed into place: a failed write leaves no half file.
    if (file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit())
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
    m_cursorShown = false;
    viewport()->update();
}

void ReceiveBox::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_cursorShown = !m_cursorShown;
    viewport()->update(cursorRect().toAlignedRect().adjusted(-1, 0, 1, 0));
}

void ReceiveBox::scrollContentsBy(int, int)
{
    viewport()->update();
}

} // namespace comframe
