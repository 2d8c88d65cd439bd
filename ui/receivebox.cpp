// SPDX-License-Identifier: MIT
#include "ui/receivebox.h"

#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <vector>

namespace comframe {

namespace {

// The user state of a paragraph that continues the line of the one before it.
constexpr int kContinuation = 1;

} // namespace

ReceiveBox::ReceiveBox(QWidget *parent)
    : QPlainTextEdit(parent)
{ }

void ReceiveBox::appendAtEnd(const QString &text)
{
    QScrollBar *bar = verticalScrollBar();
    const bool following = bar->value() == bar->maximum();

    QString display = text;
    std::vector<bool> continued; // for each line break in display: is it one of ours
    if (m_displayLineLimit > 0) {
        display.clear();
        display.reserve(text.size() + text.size() / m_displayLineLimit + 1);
        qsizetype lineLength = document()->lastBlock().length() - 1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == u'\n') {
                display += c;
                continued.push_back(false);
                lineLength = 0;
                continue;
            }
            if (lineLength >= m_displayLineLimit && c == u' ' && !display.isEmpty()
                && display.back() != u' ' && display.back() != u'\n') {
                display += u'\n';
                continued.push_back(true);
                lineLength = 0;
            }
            display += c;
            ++lineLength;
        }
    }

    // A cursor of our own leaves the user's caret and selection alone.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QTextBlock block = cursor.block();
    cursor.insertText(display);
    for (const bool isContinuation : continued) {
        block = block.next();
        if (isContinuation)
            block.setUserState(kContinuation);
    }

    if (following)
        bar->setValue(bar->maximum());
}

QString ReceiveBox::text() const
{
    return textBetween(0, document()->characterCount() - 1);
}

QMimeData *ReceiveBox::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto *mime = new QMimeData;
    mime->setText(textBetween(cursor.selectionStart(), cursor.selectionEnd()));
    return mime;
}

QString ReceiveBox::textBetween(int from, int to) const
{
    QString text;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (block.position() > from && block.userState() != kContinuation)
            text += u'\n';
        const int start = std::max(from - block.position(), 0);
        const int end = std::min(to - block.position(), block.length() - 1);
        text += block.text().mid(start, end - start);
    }
    return text;
}

} // namespace comframe
