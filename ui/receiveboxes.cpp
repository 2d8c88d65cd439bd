// SPDX-License-Identifier: MIT
#include "ui/receiveboxes.h"

#include "ui/receivebox.h"

namespace comframe {

namespace {

// Longer than any line the new-line rule makes of ordinary bytes (18 cells of at most seven
// characters), short enough to lay out at once.
constexpr int kDecimalDisplayLineLimit = 512;
// The raw box is narrow: a segment of this many characters, even of double-width ones, wraps
// to fewer lines than the box shows.
constexpr int kRawDisplayLineLimit = 128;
// While a device keeps talking, the boxes are drawn five times a second, every other poll:
// what a poll reads is on screen by the next, and a flood costs half the drawing. When the
// device pauses, the window shows what was held back at once.
constexpr int kCatchUpIntervalMs = 200;

} // namespace

ReceiveBoxes::ReceiveBoxes(ReceiveBox *raw, ReceiveBox *decimal)
    : m_raw(raw)
    , m_decimal(decimal)
{
    m_raw->setDisplayLineLimit(kRawDisplayLineLimit);
    m_decimal->setDisplayLineLimit(kDecimalDisplayLineLimit);
    for (ReceiveBox *box : {m_raw, m_decimal})
        box->setCatchUpInterval(kCatchUpIntervalMs);
}

std::size_t ReceiveBoxes::rawLength() const
{
    // A line break counts two characters (CR LF).
    return static_cast<std::size_t>(m_raw->length() + m_raw->lineBreakCount());
}

void ReceiveBoxes::appendRaw(std::u16string_view text)
{
    m_raw->appendAtEnd(QStringView(text.data(), static_cast<qsizetype>(text.size())));
}

void ReceiveBoxes::appendDecimal(std::string_view text)
{
    m_decimal->appendAtEnd(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void ReceiveBoxes::showHeldText()
{
    m_raw->showHeldText();
    m_decimal->showHeldText();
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
