// SPDX-License-Identifier: MIT
#include "ui/receiveboxes.h"

#include "ui/receivebox.h"

#include <utility>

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
    // A line break counts two characters (CR LF). Text held back counts as if shown.
    return static_cast<std::size_t>(m_raw->length() + m_raw->lineBreakCount() + m_heldRaw.size()
                                    + m_heldRawLineBreaks);
}

void ReceiveBoxes::appendRaw(std::u16string_view text)
{
    const QStringView units(text.data(), static_cast<qsizetype>(text.size()));
    if (m_paused) {
        m_heldRaw.append(units);
        m_heldRawLineBreaks += units.count(u'\n');
        return;
    }
    m_raw->appendAtEnd(units);
}

void ReceiveBoxes::appendDecimal(std::string_view text)
{
    const QString units = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    if (m_paused)
        m_heldDecimal.append(units);
    else
        m_decimal->appendAtEnd(units);
}

void ReceiveBoxes::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (paused) {
        // What came before the pause shows: the boxes stop where the user paused them.
        showHeldText();
        return;
    }
    for (auto [box, held] : {std::pair(m_raw, &m_heldRaw), std::pair(m_decimal, &m_heldDecimal)}) {
        held->visit(0, held->size(),
                    [box = box](QStringView piece, qsizetype) { box->appendAtEnd(piece); });
        held->clear();
    }
    m_heldRawLineBreaks = 0;
    m_heldBytes = 0;
    showHeldText();
}

void ReceiveBoxes::noteReceived(std::size_t bytes)
{
    if (m_paused)
        m_heldBytes += bytes;
}

void ReceiveBoxes::setSpillFile(SpillFile *file)
{
    m_raw->setSpillFile(file);
    m_decimal->setSpillFile(file);
    m_heldRaw.setSpillFile(file);
    m_heldDecimal.setSpillFile(file);
}

void ReceiveBoxes::showHeldText()
{
    m_raw->showHeldText();
    m_decimal->showHeldText();
}

void ReceiveBoxes::clearRaw()
{
    m_raw->clear();
    m_heldRaw.clear();
    m_heldRawLineBreaks = 0;
    m_heldBytes = 0;
}

void ReceiveBoxes::clearDecimal()
{
    m_decimal->clear();
    m_heldDecimal.clear();
    m_heldBytes = 0;
}

} // namespace comframe
