// SPDX-License-Identifier: MIT
#pragma once

#include "monitor/receivetexts.h"

#include <string>
#include <utility>

namespace comframe {

/// The receive boxes as a design that measures L by reading the whole raw text each time: the
/// same texts as the in-memory ones, but rawLength() costs O(L). Fed one byte at a time, the
/// receive view then does O(L) work per byte, which is what the flat design avoids.
class ScanningReceiveTexts : public ReceiveTexts
{
public:
    ScanningReceiveTexts() = default;
    ScanningReceiveTexts(std::u16string raw, std::string decimal)
        : m_raw(std::move(raw))
        , m_decimal(std::move(decimal))
    { }

    std::size_t rawLength() const override
    {
        // A line break is the pair CR LF in the box: it counts two.
        std::size_t length = 0;
        for (char16_t unit : m_raw)
            length += unit == u'\n' ? 2 : 1;
        return length;
    }
    void appendRaw(std::u16string_view text) override { m_raw += text; }
    void appendDecimal(std::string_view text) override { m_decimal += text; }
    void clearRaw() override { m_raw.clear(); }
    void clearDecimal() override { m_decimal.clear(); }

    const std::u16string &raw() const { return m_raw; }
    const std::string &decimal() const { return m_decimal; }

private:
    std::u16string m_raw;
    std::string m_decimal;
};

} // namespace comframe
