// SPDX-License-Identifier: MIT
#include "ui/receiveboxes.h"

#include "ui/receivebox.h"

#include <QTextDocument>

namespace comframe {

namespace {

// Longer than any line the new-line rule makes of ordinary bytes (18 cells of at most seven
// characters), short enough to lay out at once.
constexpr int kDecimalDisplayLineLimit = 512;

} // namespace

ReceiveBoxes::ReceiveBoxes(ReceiveBox *raw, ReceiveBox *decimal)
    : m_raw(raw)
    , m_decimal(decimal)
{
    m_decimal->setDisplayLineLimit(kDecimalDisplayLineLimit);
}

std::size_t ReceiveBoxes::rawLength() const
{
    // The document counts each paragraph's end as one character, the last one included; a line
    // break between paragraphs counts two (CR LF).
    const QTextDocument *document = m_raw->document();
    return static_cast<std::size_t>(document->characterCount() - 1 + document->blockCount() - 1);
}

void ReceiveBoxes::appendRaw(std::u16string_view text)
{
    m_raw->appendAtEnd(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

void ReceiveBoxes::appendDecimal(std::string_view text)
{
    m_decimal->appendAtEnd(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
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
