// SPDX-License-Identifier: MIT
#include "decimalbox.h"

#include "ui/receivebox.h"

namespace comframe::test {

DecimalBoxReader::DecimalBoxReader(const ReceiveBox *box)
    : m_box(box)
{ }

bool DecimalBoxReader::readNew(const std::function<void(std::uint8_t)> &take)
{
    const QStringView text = m_box->textView();
    qsizetype at = m_offset;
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
        if (digits == 0 || digits > 3 || spaces != 2 * (4 - digits) || value > 255 || leadingZero) {
            const qsizetype lineStart = text.lastIndexOf(u'\n', cellStart) + 1;
            m_error = QStringLiteral("line %1, column %2: bad cell \"%3\"")
                          .arg(m_line)
                          .arg(cellStart - lineStart + 1)
                          .arg(text.mid(cellStart, 12));
            return false;
        }
        take(static_cast<std::uint8_t>(value));
        m_offset = at;
    }
    m_offset = at;
    return true;
}

} // namespace comframe::test
