// SPDX-License-Identifier: MIT
#include "ui/receiveboxes.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace comframe {

namespace {

void appendAtEnd(QPlainTextEdit *box, const QString &text)
{
    QScrollBar *bar = box->verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    // A cursor of our own leaves the user's caret and selection alone.
    QTextCursor cursor(box->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    if (following)
        bar->setValue(bar->maximum());
}

} // namespace

ReceiveBoxes::ReceiveBoxes(QPlainTextEdit *raw, QPlainTextEdit *decimal)
    : m_raw(raw)
    , m_decimal(decimal)
{ }

std::size_t ReceiveBoxes::rawLength() const
{
    // The document counts each block's end as one character, the last one included; a line
    // break between blocks counts two (CR LF).
    const QTextDocument *document = m_raw->document();
    return static_cast<std::size_t>(document->characterCount() - 1 + document->blockCount() - 1);
}

void ReceiveBoxes::appendRaw(std::u16string_view text)
{
    appendAtEnd(m_raw, QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

void ReceiveBoxes::appendDecimal(std::string_view text)
{
    appendAtEnd(m_decimal, QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void ReceiveBoxes::clearRaw()
{
    m_raw->clear();
}

void ReceiveBoxes::clearDecimal()
{
    m_decimal->clear();
}

} // namespace comframe
