// SPDX-License-Identifier: MIT
#include "codec/localecodec.h"

#include <climits>
#include <cstddef>

namespace comframe {

namespace {

constexpr char16_t kReplacement = u'\uFFFD';

void appendUtf16(char32_t code, std::u16string &out)
{
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
        return;
    }
    code -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code >> 10));
    out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
}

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

void LocaleDecoder::decode(std::uint8_t byte, std::u16string &out)
{
    // Every locale encoding here is ASCII-compatible: between characters, ASCII is itself.
    if (!m_midCharacter && byte < 0x80) {
        out += static_cast<char16_t>(byte);
        return;
    }

    const char c = static_cast<char>(byte);
    wchar_t wide = 0;
    std::size_t result = std::mbrtowc(&wide, &c, 1, &m_state);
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
}

} // namespace comframe
