// SPDX-License-Identifier: MIT
#include "memoryreceivetexts.h"

#include <algorithm>

namespace comframe::test {

std::size_t MemoryReceiveTexts::rawLength() const
{
    // A line break counts as two characters, as CR LF would: "a\nb" has a length of 3 + 1 = 4.
    return m_raw.size() + m_rawBreaks;
}

void MemoryReceiveTexts::appendRaw(std::u16string_view text)
{
    // Shares the counting of breaks with typed text, which must not raise m_rawAppends.
    typeRaw(text);
    ++m_rawAppends;
}

void MemoryReceiveTexts::appendDecimal(std::string_view text)
{
    m_decimal += text;
    ++m_decimalAppends;
}

void MemoryReceiveTexts::clearRaw()
{
    m_raw.clear();
    // Left standing, the count would give an empty box a length.
    m_rawBreaks = 0;
}

void MemoryReceiveTexts::clearDecimal()
{
    m_decimal.clear();
}

void MemoryReceiveTexts::typeRaw(std::u16string_view text)
{
    m_raw += text;
    m_rawBreaks += static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\n'));
}

} // namespace comframe::test
