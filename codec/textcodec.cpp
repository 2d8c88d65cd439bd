// SPDX-License-Identifier: MIT
#include "codec/textcodec.h"

#include "codec/charsetconverter.h"

#include <climits>
#include <cstddef>
#include <memory>
#include <span>

namespace comframe {

namespace {

constexpr char16_t kReplacement = u'\uFFFD';

void appendUtf16(char32_t code, std::u16string &out)
{
    // Beyond U+10FFFF there is nothing UTF-16 can hold.
    if (code > 0x10FFFF)
        code = kReplacement;
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
        return;
    }
    code -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code >> 10));
    out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
}

// The bytes that start a UTF-8 sequence, the payload bits they carry, how many continuation
// bytes follow, and the smallest value that needs that many.
struct Utf8Lead
{
    std::uint8_t first;
    std::uint8_t last;
    std::uint8_t payloadMask;
    int continuations;
    char32_t smallest;
};

constexpr Utf8Lead kUtf8Leads[] = {
    {0xC2, 0xDF, 0x1F, 1, 0x80},
    {0xE0, 0xEF, 0x0F, 2, 0x800},
    {0xF0, 0xF7, 0x07, 3, 0x10000},
    // The old five- and six-byte forms are read to their end before being refused.
    {0xF8, 0xFB, 0x03, 4, 0x200000},
    {0xFC, 0xFD, 0x01, 5, 0x4000000},
};

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The code point of the character at text[i], moving i past a surrogate pair; a lone surrogate
// stays as it is, for the encoder to refuse.
char32_t characterAt(std::u16string_view text, std::size_t &i)
{
    const char32_t code = text[i];
    if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
        ++i;
        return 0x10000 + ((code - 0xD800) << 10) + (text[i] - 0xDC00);
    }
    return code;
}

bool isSurrogate(char32_t code)
{
    return code >= 0xD800 && code <= 0xDFFF;
}

void appendUtf8(char32_t code, std::string &out)
{
    if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (code & 0x3F));
}

// Appends one character in the locale's encoding; false when the encoding lacks it.
bool appendInLocale(char32_t code, std::string &out)
{
    // A wchar_t of 16 bits cannot hold a character beyond the first plane.
    if (sizeof(wchar_t) < 4 && code >= 0x10000)
        return false;
    char buffer[MB_LEN_MAX];
    std::mbstate_t state {};
    const std::size_t written = std::wcrtomb(buffer, static_cast<wchar_t>(code), &state);
    if (written == static_cast<std::size_t>(-1))
        return false;
    out.append(buffer, written);
    return true;
}

} // namespace

EncodedText encodeText(std::u16string_view text, TextEncoding encoding)
{
    EncodedText encoded;
    encoded.bytes.reserve(text.size());
    std::unique_ptr<CharsetConverter> converter;
    if (encoding == TextEncoding::Gbk || encoding == TextEncoding::Gb18030)
        converter = std::make_unique<CharsetConverter>(
            encoding == TextEncoding::Gbk ? Charset::Gbk : Charset::Gb18030);

    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] < 0x80) {
            encoded.bytes += static_cast<char>(text[i]);
            continue;
        }
        const char32_t code = characterAt(text, i);
        bool written = false;
        if (!isSurrogate(code)) {
            switch (encoding) {
            case TextEncoding::Locale:
                written = appendInLocale(code, encoded.bytes);
                break;
            case TextEncoding::Utf8:
                appendUtf8(code, encoded.bytes);
                written = true;
                break;
            case TextEncoding::Latin1:
                written = code < 0x100;
                if (written)
                    encoded.bytes += static_cast<char>(code);
                break;
            case TextEncoding::Gb18030:
            case TextEncoding::Gbk:
                written = converter->encode(code, encoded.bytes);
                break;
            }
        }
        if (!written) {
            encoded.bytes += '?';
            ++encoded.unencodable;
        }
    }
    return encoded;
}

TextDecoder::TextDecoder()
    : TextDecoder(TextEncoding::Locale)
{ }

TextDecoder::TextDecoder(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Locale: {
        // Whether the locale's encoding is UTF-8, told by what it makes of one UTF-8 character.
        const char probe[] = "\xE4\xB8\xAD";
        wchar_t wide = 0;
        std::mbstate_t state {};
        const bool utf8 = std::mbrtowc(&wide, probe, 3, &state) == 3 && wide == 0x4E2D;
        m_method = utf8 ? Method::Utf8 : Method::Locale;
        break;
    }
    case TextEncoding::Utf8:
        m_method = Method::Utf8;
        break;
    case TextEncoding::Latin1:
        m_method = Method::Latin1;
        break;
    case TextEncoding::Gb18030:
    case TextEncoding::Gbk:
        m_method = Method::Chinese;
        m_fourByteForms = encoding == TextEncoding::Gb18030;
        m_converter = std::make_unique<CharsetConverter>(
            encoding == TextEncoding::Gbk ? Charset::Gbk : Charset::Gb18030);
        break;
    }
}

TextDecoder::~TextDecoder() = default;
TextDecoder::TextDecoder(TextDecoder &&) noexcept = default;
TextDecoder &TextDecoder::operator=(TextDecoder &&) noexcept = default;

void TextDecoder::decode(std::uint8_t byte, std::u16string &out)
{
    // Every encoding here is ASCII-compatible: between characters, ASCII is itself.
    if (!m_midCharacter && byte < 0x80) {
        out += static_cast<char16_t>(byte);
        return;
    }
    if (m_method == Method::Utf8)
        decodeUtf8(byte, out);
    else
        decodeOther(byte, out);
}

void TextDecoder::decodeOther(std::uint8_t byte, std::u16string &out)
{
    switch (m_method) {
    case Method::Utf8:
        // Taken by decode() itself, which then keeps the UTF-8 path to itself.
        break;
    case Method::Latin1:
        // Every byte is the character of that code.
        out += static_cast<char16_t>(byte);
        break;
    case Method::Locale:
        decodeWithLocale(byte, out);
        break;
    case Method::Chinese:
        decodeChinese(byte, out);
        break;
    }
}

void TextDecoder::decodeUtf8(std::uint8_t byte, std::u16string &out)
{
    if (m_midCharacter) {
        if ((byte & 0xC0u) != 0x80) {
            // The character is broken off; this byte may start one of its own.
            out += kReplacement;
            reset();
            decode(byte, out);
            return;
        }
        m_code = (m_code << 6) | (byte & 0x3Fu);
        if (--m_continuationsLeft > 0)
            return;
        m_midCharacter = false;
        // An overlong form or a surrogate is refused once its last byte is in, as the C library
        // does, and that byte is then taken on its own.
        if (m_code < m_codeMin || (m_code >= 0xD800 && m_code <= 0xDFFF)) {
            out += kReplacement;
            decode(byte, out);
            return;
        }
        appendUtf16(m_code, out);
        return;
    }

    for (const Utf8Lead &lead : kUtf8Leads) {
        if (byte >= lead.first && byte <= lead.last) {
            m_code = byte & lead.payloadMask;
            m_continuationsLeft = lead.continuations;
            m_codeMin = lead.smallest;
            m_midCharacter = true;
            return;
        }
    }
    out += kReplacement;
}

void TextDecoder::decodeWithLocale(std::uint8_t byte, std::u16string &out)
{
    const char c = static_cast<char>(byte);
    wchar_t wide = 0;
    const std::size_t result = std::mbrtowc(&wide, &c, 1, &m_state);
    if (result == static_cast<std::size_t>(-2)) {
        m_midCharacter = true;
        return;
    }
    if (result == static_cast<std::size_t>(-1)) {
        // The sequence so far is broken. If this byte interrupted a character, it may still
        // start one of its own.
        out += kReplacement;
        const bool retry = m_midCharacter;
        reset();
        if (retry)
            decode(byte, out);
        return;
    }
    m_midCharacter = false;
    appendUtf16(static_cast<char32_t>(wide), out);
}

// GBK and GB18030 are told apart from ASCII by their bytes alone: a character is one byte 00-7F,
// a lead byte 81-FE and one byte 40-7E or 80-FE, or (GB18030 only) 81-FE 30-39 81-FE 30-39.
void TextDecoder::decodeChinese(std::uint8_t byte, std::u16string &out)
{
    const bool lead = byte >= 0x81 && byte <= 0xFE;
    const bool digit = byte >= 0x30 && byte <= 0x39;
    switch (m_pendingSize) {
    case 0:
        if (!lead) {
            out += kReplacement;
            return;
        }
        break;
    case 1:
        if (m_fourByteForms && digit)
            break;
        if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE)) {
            m_pending[m_pendingSize++] = byte;
            finishChinese(out);
            return;
        }
        breakChinese(byte, out);
        return;
    case 2:
        if (!lead) {
            breakChinese(byte, out);
            return;
        }
        break;
    default:
        if (!digit) {
            breakChinese(byte, out);
            return;
        }
        m_pending[m_pendingSize++] = byte;
        finishChinese(out);
        return;
    }
    m_pending[m_pendingSize++] = byte;
    m_midCharacter = true;
}

void TextDecoder::finishChinese(std::u16string &out)
{
    const std::size_t size = m_pendingSize;
    const std::uint8_t last = m_pending[size - 1];
    reset();
    if (const auto code = m_converter->decode(std::span(m_pending, size))) {
        appendUtf16(*code, out);
        return;
    }
    out += kReplacement;
    // A pair the encoding does not map whose second byte is ASCII: that byte stands for itself.
    if (size == 2 && last < 0x80)
        decode(last, out);
}

void TextDecoder::breakChinese(std::uint8_t byte, std::u16string &out)
{
    std::uint8_t again[4];
    std::size_t count = 0;
    for (std::size_t i = 1; i < m_pendingSize; ++i)
        again[count++] = m_pending[i];
    again[count++] = byte;
    out += kReplacement;
    reset();
    for (std::size_t i = 0; i < count; ++i)
        decode(again[i], out);
}

void TextDecoder::finish(std::u16string &out)
{
    if (m_midCharacter)
        out += kReplacement;
    reset();
}

void TextDecoder::reset()
{
    m_state = std::mbstate_t {};
    m_midCharacter = false;
    m_continuationsLeft = 0;
    m_pendingSize = 0;
}

} // namespace comframe
