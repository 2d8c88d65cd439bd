// SPDX-License-Identifier: MIT
#include "codec/localecodec.h"

#include <climits>
#include <cstddef>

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

} // namespace

std::string EncodeLocal(std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    std::mbstate_t state {};
    char buffer[MB_LEN_MAX];
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code < 0x80) {
            bytes += static_cast<char>(code);
            continue;
        }
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        // A wchar_t of 16 bits cannot hold a character beyond the first plane.
        const bool fits = sizeof(wchar_t) >= 4 || code < 0x10000;
        const std::size_t written = fits ? std::wcrtomb(buffer, static_cast<wchar_t>(code), &state)
                                         : static_cast<std::size_t>(-1);
        if (written == static_cast<std::size_t>(-1)) {
            bytes += '?';
            state = std::mbstate_t {};
        } else {
            bytes.append(buffer, written);
        }
    }
    return bytes;
}

LocaleDecoder::LocaleDecoder()
{
    // Whether the locale's encoding is UTF-8, told by what it makes of one UTF-8 character.
    const char probe[] = "\xE4\xB8\xAD";
    wchar_t wide = 0;
    std::mbstate_t state {};
    m_utf8 = std::mbrtowc(&wide, probe, 3, &state) == 3 && wide == 0x4E2D;
}

void LocaleDecoder::decode(std::uint8_t byte, std::u16string &out)
{
    // Every locale encoding here is ASCII-compatible: between characters, ASCII is itself.
    if (!m_midCharacter && byte < 0x80) {
        out += static_cast<char16_t>(byte);
        return;
    }
    if (m_utf8)
        decodeUtf8(byte, out);
    else
        decodeWithLocale(byte, out);
}

void LocaleDecoder::decodeUtf8(std::uint8_t byte, std::u16string &out)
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

void LocaleDecoder::decodeWithLocale(std::uint8_t byte, std::u16string &out)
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

void LocaleDecoder::reset()
{
    m_state = std::mbstate_t {};
    m_midCharacter = false;
    m_continuationsLeft = 0;
}

} // namespace comframe
