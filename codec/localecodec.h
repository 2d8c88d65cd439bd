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
    /// Feeds one byte and appends the UTF-16 code units it completes to out: none while a
    /// multibyte character is still incomplete, U+FFFD for a byte that cannot start or continue
    /// one.
    void decode(std::uint8_t byte, std::u16string &out);

    /// Forgets a partly received character.
    void reset();

private:
    std::mbstate_t m_state {};
    bool m_midCharacter = false;
};

} // namespace comframe
