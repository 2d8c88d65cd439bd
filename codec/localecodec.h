// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>

namespace comframe {

// Text typed by the user goes on the line, and received bytes are shown, in the encoding of the
// user's locale (LC_CTYPE of the C library), this platform's counterpart of the ANSI code page.

/// The bytes of a text in the locale's encoding; a character the encoding lacks becomes '?'.
std::string EncodeLocal(std::u16string_view text);

/// Decodes a byte stream in the locale's encoding one byte at a time, so that a character whose
/// bytes arrive in two polls still comes out whole.
class LocaleDecoder
{
public:
    /// Decodes in the encoding of the locale in force now.
    LocaleDecoder();

    /// Feeds one byte and appends the UTF-16 code units it completes to out: none while a
    /// multibyte character is still incomplete, U+FFFD for a byte that cannot start or continue
    /// one.
    void decode(std::uint8_t byte, std::u16string &out);

    /// Forgets a partly received character.
    void reset();

    /// Whether a multibyte character has begun but not ended; between characters every ASCII
    /// byte stands for itself.
    bool midCharacter() const { return m_midCharacter; }

private:
    void decodeUtf8(std::uint8_t byte, std::u16string &out);
    void decodeWithLocale(std::uint8_t byte, std::u16string &out);

    // UTF-8, by far the commonest locale encoding, is decoded here rather than by the C library,
    // which costs several times as much per character.
    bool m_utf8 = false;
    std::mbstate_t m_state {};
    bool m_midCharacter = false;
    char32_t m_code = 0;
    char32_t m_codeMin = 0;
    int m_continuationsLeft = 0;
};

} // namespace comframe
