// SPDX-License-Identifier: MIT
#pragma once

#include "monitor/receivetexts.h"

#include <string>

namespace comframe::test {

/// The two receive boxes as plain strings, for exercising the receive view without a window.
/// Its length is kept as it goes, so it costs O(1) like the real boxes.
class MemoryReceiveTexts : public ReceiveTexts
{
public:
    std::size_t rawLength() const override;
    void appendRaw(std::u16string_view text) override;
    void appendDecimal(std::string_view text) override;
    void clearRaw() override;
    void clearDecimal() override;

    /// Text the user types at the end of the raw box.
    void typeRaw(std::u16string_view text);

    const std::u16string &raw() const { return m_raw; }
    const std::string &decimal() const { return m_decimal; }
    int rawAppends() const { return m_rawAppends; }
    int decimalAppends() const { return m_decimalAppends; }

private:
    std::u16string m_raw;
    std::string m_decimal;
    std::size_t m_rawBreaks = 0;
    int m_rawAppends = 0;
    int m_decimalAppends = 0;
};

} // namespace comframe::test
