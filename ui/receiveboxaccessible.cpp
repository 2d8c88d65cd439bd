// SPDX-License-Identifier: MIT
#include "ui/receiveboxaccessible.h"

#include "ui/receivebox.h"

#include <QAccessible>

#include <algorithm>

namespace comframe {

namespace {

// Presents a receive box to accessibility tools through Qt's text interfaces. Qt calls the
// installed factory with a class name and an object, and gets back an adapter for a receive box or
// null for anything else. The adapter keeps no text, caret or selection of its own: queries read
// the box afresh, and changes go through the box's caret and user-edit calls. Offsets are UTF-16
// units, a line break counting one, and screen points are converted to and from viewport
// coordinates on the way.
QAccessibleInterface *receiveBoxInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String(ReceiveBox::staticMetaObject.className()))
        if (auto *box = qobject_cast<ReceiveBox *>(object))
            return new ReceiveBoxAccessible(box);
    return nullptr;
}

} // namespace

void installReceiveBoxAccessibility()
{
    // The static's initializer runs once, so later calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(receiveBoxInterface);
        return true;
    }();
    (void)installed;
}

ReceiveBoxAccessible::ReceiveBoxAccessible(ReceiveBox *box)
    : QAccessibleWidget(box, QAccessible::EditableText)
{ }

ReceiveBox *ReceiveBoxAccessible::box() const
{
    return static_cast<ReceiveBox *>(widget());
}

void *ReceiveBoxAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The casts matter because the result is a void pointer: each interface is a separate base at
    // its own address within the object, and the caller casts straight back to that base.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State ReceiveBoxAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString ReceiveBoxAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value)
        return box()->text();
    return QAccessibleWidget::text(type);
}

void ReceiveBoxAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || selectionCount() == 0)
        return;
    *startOffset = static_cast<int>(std::min(box()->anchorPosition(), box()->cursorPosition()));
    *endOffset = static_cast<int>(std::max(box()->anchorPosition(), box()->cursorPosition()));
}

int ReceiveBoxAccessible::selectionCount() const
{
    // Anchor and caret coincide exactly when nothing is selected, so comparing them is enough.
    return box()->anchorPosition() != box()->cursorPosition() ? 1 : 0;
}

void ReceiveBoxAccessible::addSelection(int startOffset, int endOffset)
{
    // One selection at most, as in every plain text box.
    setSelection(0, startOffset, endOffset);
}

void ReceiveBoxAccessible::removeSelection(int selectionIndex)
{
    // Setting the caret where it already is, without keeping the anchor, collapses the selection
    // and leaves the caret in place.
    if (selectionIndex == 0)
        box()->setCursorPosition(box()->cursorPosition());
}

void ReceiveBoxAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    // The first call drops the anchor at the start, the second extends from it, so the order
    // decides which end the caret takes. Offsets 8 and 3 leave the anchor at 8 and the caret at 3,
    // which selection() reports as 3 to 8.
    box()->setCursorPosition(startOffset);
    box()->setCursorPosition(endOffset, true);
}

int ReceiveBoxAccessible::cursorPosition() const
{
    return static_cast<int>(box()->cursorPosition());
}

void ReceiveBoxAccessible::setCursorPosition(int position)
{
    box()->setCursorPosition(position);
}

QString ReceiveBoxAccessible::text(int startOffset, int endOffset) const
{
    // Clamping the end to no less than the start keeps the length from going negative. With 10
    // characters, -3 to 25 reads 0 to 10, and 7 to 4 reads nothing.
    const qsizetype from = std::clamp<qsizetype>(startOffset, 0, box()->length());
    const qsizetype to = std::clamp<qsizetype>(endOffset, from, box()->length());
    return box()->textBetween(from, to);
}

int ReceiveBoxAccessible::characterCount() const
{
    return static_cast<int>(box()->length());
}

QRect ReceiveBoxAccessible::characterRect(int offset) const
{
    // An off-screen character has an empty rectangle, which is returned as such rather than moved
    // to a screen position.
    const QRect rect = box()->characterRect(offset).toAlignedRect();
    if (rect.isEmpty())
        return {};
    return rect.translated(box()->viewport()->mapToGlobal(QPoint(0, 0)));
}

int ReceiveBoxAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = box()->viewport()->mapFromGlobal(point);
    // The box would answer with the nearest position even for a point outside, so such points are
    // turned away first with -1.
    if (!box()->viewport()->rect().contains(local))
        return -1;
    return static_cast<int>(box()->positionAt(local));
}

void ReceiveBoxAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // Placing the caret at the end and then the start scrolls both on screen where they fit.
    box()->setCursorPosition(endIndex);
    box()->setCursorPosition(startIndex);
}

QString ReceiveBoxAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // Plain text: one run without attributes.
    (void)offset;
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

void ReceiveBoxAccessible::deleteText(int startOffset, int endOffset)
{
    // Goes in as the user's own edit, so the user can undo it.
    box()->replaceAsUser(startOffset, endOffset, QString());
}

void ReceiveBoxAccessible::insertText(int offset, const QString &text)
{
    // An empty range at the offset makes the replacement a pure insertion.
    box()->replaceAsUser(offset, offset, text);
}

void ReceiveBoxAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    box()->replaceAsUser(startOffset, endOffset, text);
}

} // namespace comframe
