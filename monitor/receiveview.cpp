// SPDX-License-Identifier: MIT
#include "monitor/receiveview.h"

#include "monitor/receivetexts.h"

#include <array>
#include <string>
#include <string_view>

namespace comframe {

namespace {

constexpr std::uint8_t kCr = 13;
constexpr char16_t kCrPicture = u'\u240D';
constexpr char16_t kLineBreak = u'\n';

// The decimal cell of each byte: 2 * (4 - digits) spaces, then the value.
std::string_view decimalCell(std::uint8_t b)
{
    static const std::array<std::string, 256> cells = [] {
        std::array<std::string, 256> table;
        for (int value = 0; value < 256; ++value) {
            const std::string digits = std::to_string(value);
            table[value] = std::string(2 * (4 - digits.size()), ' ') + digits;
        }
        return table;
    }();
    return cells[b];
}

bool newLineDue(std::size_t length)
{
    if (length < 20)
        return length % 16 == 0;
    if (length < 35)
        return length % 17 == 0;
    return length % 18 == 0;
}

// How a decoded character shows in the raw box: control characters as their pictures.
char16_t visible(char16_t unit)
{
    if (unit < 0x20)
        return static_cast<char16_t>(0x2400 + unit);
    if (unit == 0x7F)
        return u'\u2421';
    return unit;
}

} // namespace

ReceiveView::ReceiveView(ReceiveTexts &texts)
    : m_texts(texts)
{ }

void ReceiveView::AppendReceivedByte(std::uint8_t b)
{
    AppendReceivedBytes(std::span(&b, 1));
}

void ReceiveView::AppendReceivedBytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    // A held CR is part of the raw text already, though not yet in the box.
    std::size_t length = m_texts.rawLength() + (m_crHeld ? 1 : 0);
    m_raw.clear();
    m_decimal.clear();
    for (std::uint8_t b : bytes)
        appendOne(b, length);
    if (!m_decimal.empty())
        m_texts.appendDecimal(m_decimal);
    if (!m_raw.empty())
        m_texts.appendRaw(m_raw);
}

void ReceiveView::Clear()
{
    m_texts.clearDecimal();
    m_texts.clearRaw();
    m_crHeld = false;
    m_decoder.reset();
}

void ReceiveView::appendOne(std::uint8_t b, std::size_t &length)
{
    // The raw box holds a zero-terminated text: a zero byte adds nothing to it.
    if (b != 0) {
        m_decoded.clear();
        m_decoder.decode(b, m_decoded);
        for (char16_t unit : m_decoded)
            emitRaw(unit);
        length += m_decoded.size();
    }

    m_decimal += decimalCell(b);

    if (newLineDue(length)) {
        m_decimal += '\n';
        releaseHeldCr();
        m_raw += kLineBreak;
        length += 2;
    }
}

void ReceiveView::emitRaw(char16_t unit)
{
    if (m_crHeld && unit == u'\n') {
        // A received CR LF pair is a line break.
        m_crHeld = false;
        m_raw += kLineBreak;
        return;
    }
    releaseHeldCr();
    if (unit == kCr)
        m_crHeld = true;
    else
        m_raw += visible(unit);
}

void ReceiveView::releaseHeldCr()
{
    if (m_crHeld) {
        m_raw += kCrPicture;
        m_crHeld = false;
    }
}

} // namespace comframe
