// SPDX-License-Identifier: MIT
#include "decimalbox.h"

#include <QTextBlock>
#include <QTextDocument>

namespace comframe::testing {

DecimalBoxReader::DecimalBoxReader(const QTextDocument *document)
    : m_document(document)
{ }

bool DecimalBoxReader::readNew(const std::function<void(std::uint8_t)> &take)
{
    for (QTextBlock block = m_document->findBlockByNumber(m_block); block.isValid();
         block = block.next()) {
        const QString line = block.text();
        qsizetype at = m_offset;
        while (at < line.size()) {
            const qsizetype cellStart = at;
            int spaces = 0;
            while (at < line.size() && line[at] == u' ') {
                ++spaces;
                ++at;
            }
            int digits = 0;
            int value = 0;
            while (at < line.size() && line[at] >= u'0' && line[at] <= u'9') {
                value = value * 10 + (line[at].unicode() - u'0');
                ++digits;
                ++at;
            }
            const bool leadingZero = digits > 1 && line[cellStart + spaces] == u'0';
            if (digits == 0 || digits > 3 || spaces != 2 * (4 - digits) || value > 255
                || leadingZero) {
                m_error = QStringLiteral("line %1, column %2: bad cell \"%3\"")
                              .arg(block.blockNumber() + 1)
                              .arg(cellStart + 1)
                              .arg(line.mid(cellStart, 12));
                return false;
            }
            take(static_cast<std::uint8_t>(value));
        }
        m_block = block.blockNumber();
        m_offset = at;
        // A later line exists: this one is finished, carry on at the start of the next.
        if (block.next().isValid()) {
            m_block = block.blockNumber() + 1;
            m_offset = 0;
        }
    }
    return true;
}

} // namespace comframe::testing
