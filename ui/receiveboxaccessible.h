// SPDX-License-Identifier: MIT
#pragma once

#include <QAccessibleWidget>

namespace comframe {

class ReceiveBox;

/// A receive box as accessibility tools see it: an editable multi-line text, like Qt's own text
/// boxes, with its text, caret and selection read and set through Qt's text interfaces.
class ReceiveBoxAccessible : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface
{
public:
    explicit ReceiveBoxAccessible(ReceiveBox *box);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    ReceiveBox *box() const;
};

/// Lets Qt's accessibility find ReceiveBoxAccessible for every receive box; once is enough.
void installReceiveBoxAccessibility();

} // namespace comframe
