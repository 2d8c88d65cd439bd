// SPDX-License-Identifier: MIT
#include "monitor/receiveview.h"

#include "monitor/receivetexts.h"

#include <array>
#include <cstring>

namespace comframe {

namespace {

constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';
constexpr char16_t kCrPicture = u'\u240D';
constexpr char16_t kLineBreak = u'\n';

// The most one byte can add: a 7-character decimal cell and a line break; on the raw side a
// held CR's picture, up to three decoded units (a replacement and a surrogate pair) and a line
// break, with room for the picture of a CR held by this very byte.
constexpr std::size_t kDecimalPerByte = 8;
constexpr std::size_t kRawPerByte = 6;

// Each byte's decimal cell, 2 * (4 - digits) spaces then the value, padded to eight characters
// so that it is copied with one fixed-size move.
struct DecimalCell
{
    char text[8];
    std::uint8_t size;
};

constexpr std::array<DecimalCell, 256> kDecimalCells = [] {
    std::array<DecimalCell, 256> cells {};
    for (int value = 0; value < 256; ++value) {
        const int digits = value < 10 ? 1 : value < 100 ? 2 : 3;
        DecimalCell &cell = cells[static_cast<std::size_t>(value)];
        cell.size = static_cast<std::uint8_t>(2 * (4 - digits) + digits);
        for (char &c : cell.text)
            c = ' ';
        for (int at = cell.size - 1, rest = value; at >= cell.size - digits; --at, rest /= 10)
            cell.text[at] = static_cast<char>('0' + rest % 10);
    }
    return cells;
}();

constexpr char kHexDigits[] = "0123456789ABCDEF";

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

    // Grown, never shrunk or cleared: filling them anew for every poll would cost as much as
    // the work itself.
    if (m_decimal.size() < bytes.size() * kDecimalPerByte)
        m_decimal.resize(bytes.size() * kDecimalPerByte);
    if (m_raw.size() < bytes.size() * kRawPerByte)
        m_raw.resize(bytes.size() * kRawPerByte);
    char *decimal = m_decimal.data();
    m_rawEnd = m_raw.data();
    std::size_t index = m_received.size();
    m_received.append(bytes);

    for (std::uint8_t b : bytes) {
        // The raw box holds a zero-terminated text: a zero byte adds nothing to it.
        if (b != 0) {
            if (b < 0x80 && !m_decoder.midCharacter()) {
                putRaw(b);
                ++length;
            } else {
                m_decoded.clear();
                m_decoder.decode(b, m_decoded);
                for (char16_t unit : m_decoded)
                    putRaw(unit);
                length += m_decoded.size();
            }
        }

        decimal = putDecimal(decimal, b);

        if (newLineDue(length)) {
            *decimal++ = '\n';
            m_decimalLineStart = true;
            m_received.markBreakAfter(index);
            releaseHeldCr();
            *m_rawEnd++ = kLineBreak;
            length += 2;
        }
        ++index;
    }

    m_texts.appendDecimal(
        std::string_view(m_decimal.data(), static_cast<std::size_t>(decimal - m_decimal.data())));
    if (m_rawEnd != m_raw.data())
        m_texts.appendRaw(
            std::u16string_view(m_raw.data(), static_cast<std::size_t>(m_rawEnd - m_raw.data())));
}

void ReceiveView::Clear()
{
    m_texts.clearDecimal();
    m_texts.clearRaw();
    m_crHeld = false;
    m_decoder.reset();
    m_received.clear();
    m_decimalLineStart = true;
}

void ReceiveView::setDecimalForm(DecimalForm form)
{
    m_form = form;
}

void ReceiveView::showReceivedAgain()
{
    m_texts.clearDecimal();
    m_decimalLineStart = true;
    // A chunk at a time: the box takes the text in pieces, never the whole of it at once, and
    // a chunk kept in the spill file is read back once, not looked up for every byte.
    for (std::size_t index = 0; index < m_received.chunkCount(); ++index) {
        const ReceivedBytes::ChunkView chunk = m_received.chunk(index);
        if (m_decimal.size() < chunk.bytes.size() * kDecimalPerByte)
            m_decimal.resize(chunk.bytes.size() * kDecimalPerByte);
        char *decimal = m_decimal.data();
        for (std::size_t within = 0; within < chunk.bytes.size(); ++within) {
            decimal = putDecimal(decimal, chunk.bytes[within]);
            if (chunk.breakAfter(within)) {
                *decimal++ = '\n';
                m_decimalLineStart = true;
            }
        }
        m_texts.appendDecimal(std::string_view(
            m_decimal.data(), static_cast<std::size_t>(decimal - m_decimal.data())));
    }
}

void ReceiveView::setEncoding(TextEncoding encoding)
{
    // The bytes of a half-received character would otherwise vanish without trace.
    m_decoded.clear();
    m_decoder.finish(m_decoded);
    m_decoder = TextDecoder(encoding);
    if (m_decoded.empty())
        return;

    if (m_raw.size() < kRawPerByte)
        m_raw.resize(kRawPerByte);
    m_rawEnd = m_raw.data();
    for (char16_t unit : m_decoded)
        putRaw(unit);
    m_texts.appendRaw(
        std::u16string_view(m_raw.data(), static_cast<std::size_t>(m_rawEnd - m_raw.data())));
}

char *ReceiveView::putDecimal(char *out, std::uint8_t b)
{
    if (m_form == DecimalForm::Decimal) {
        const DecimalCell &cell = kDecimalCells[b];
        std::memcpy(out, cell.text, sizeof cell.text);
        out += cell.size;
    } else {
        if (!m_decimalLineStart)
            *out++ = ' ';
        *out++ = kHexDigits[b >> 4];
        *out++ = kHexDigits[b & 0xF];
    }
    m_decimalLineStart = false;
    return out;
}

void ReceiveView::putRaw(char16_t unit)
{
    if (m_crHeld && unit == kLf) {
        // A received CR LF pair is a line break.
        m_crHeld = false;
        *m_rawEnd++ = kLineBreak;
        return;
    }
    releaseHeldCr();
    if (unit == kCr)
        m_crHeld = true;
    else
        *m_rawEnd++ = visible(unit);
}

void ReceiveView::releaseHeldCr()
{
    if (m_crHeld) {
        *m_rawEnd++ = kCrPicture;
        m_crHeld = false;
    }
}

} // namespace comframe
