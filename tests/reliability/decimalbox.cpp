// SPDX-License-Identifier: MIT
#include "decimalbox.h"

#include "ui/receivebox.h"

namespace comframe::test {

DecimalBoxReader::DecimalBoxReader(const ReceiveBox *box)
    : m_box(box)
{ }

// Resumes at m_offset and hands over each cell as soon as it is checked, so take has already had
// the good cells before a bad one. A number at the end of the text counts as finished: call this
// only when the box ends in a whole cell.
bool DecimalBoxReader::readNew(const std::function<void(std::uint8_t)> &take)
{
    // Only what is new is copied out of the box; positions below are relative to m_offset.
    const QString text = m_box->textBetween(m_offset, m_box->length());
    qsizetype at = 0;
    qsizetype read = 0; // the end of the last whole cell
    while (at < text.size()) {
        if (text[at] == u'\n') {
            ++at;
            ++m_line;
            continue;
        }
        const qsizetype cellStart = at;
        int spaces = 0;
        while (at < text.size() && text[at] == u' ') {
            ++spaces;
            ++at;
        }
        int digits = 0;
        int value = 0;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
            value = value * 10 + (text[at].unicode() - u'0');
            ++digits;
            ++at;
        }
        const bool leadingZero = digits > 1 && text[cellStart + spaces] == u'0';
        // One digit needs 6 spaces before it, two need 4 and three need 2. Zero digits covers both
        // a stray character and spaces with nothing after them.
        if (digits == 0 || digits > 3 || spaces != 2 * (4 - digits) || value > 255 || leadingZero) {
            const qsizetype cell = m_offset + cellStart;
            // On the first line lastIndexOf gives -1, which makes the line start 0.
            const qsizetype lineStart = m_box->textBetween(0, cell).lastIndexOf(u'\n') + 1;
            m_error = QStringLiteral("line %1, column %2: bad cell \"%3\"")
                          .arg(m_line)
                          .arg(cell - lineStart + 1)
                          .arg(text.mid(cellStart, 12));
            // Stops behind the last good cell, so no byte is handed over twice.
            m_offset += read;
            return false;
        }
        take(static_cast<std::uint8_t>(value));
        read = at;
    }
    m_offset += at;
    return true;
}

} // namespace comframe::test
