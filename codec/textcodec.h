// SPDX-License-Identifier: MIT
#pragma once

#include "codec/textencoding.h"

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>
#include <string_view>

namespace comframe {

class CharsetConverter;

// Text typed by the user goes on the line, and received bytes are shown, in a text encoding:
// by default the encoding of the user's locale (LC_CTYPE of the C library), this platform's
// counterpart of the ANSI code page.

/// A text's bytes, and how many of its characters the encoding lacks: each of those is '?'.
struct EncodedText
{
    std::string bytes;
    std::size_t unencodable = 0;
};

/// The bytes of a text in an encoding; a character the encoding lacks, or a lone surrogate,
/// becomes '?'.
EncodedText encodeText(std::u16string_view text, TextEncoding encoding);

/// Decodes a byte stream one byte at a time, so that a character whose bytes arrive in two
/// polls still comes out whole.
class TextDecoder
{
public:
    /// Decodes in the encoding of the locale in force now.
    TextDecoder();
    explicit TextDecoder(TextEncoding encoding);
    ~TextDecoder();
    TextDecoder(TextDecoder &&) noexcept;
    TextDecoder &operator=(TextDecoder &&) noexcept;

    /// Feeds one byte and appends the UTF-16 code units it completes to out: none while a
    /// multibyte character is still incomplete, U+FFFD for bytes that cannot form one.
    void decode(std::uint8_t byte, std::u16string &out);

    /// Ends the stream: appends U+FFFD for a character begun but not ended, as for any broken
    /// sequence, and nothing when none is pending; the decoder then starts afresh.
    void finish(std::u16string &out);

    /// Forgets a partly received character.
    void reset();

    /// Whether a multibyte character has begun but not ended; between characters every ASCII
    /// byte stands for itself.
    bool midCharacter() const { return m_midCharacter; }

private:
    enum class Method {
        Utf8,
        Latin1,
        Locale,
        Chinese,
    };

    void decodeUtf8(std::uint8_t byte, std::u16string &out);
    void decodeOther(std::uint8_t byte, std::u16string &out);
    void decodeWithLocale(std::uint8_t byte, std::u16string &out);
    void decodeChinese(std::uint8_t byte, std::u16string &out);
    void finishChinese(std::u16string &out);
    /// Ends a broken Chinese sequence with U+FFFD and reads again the bytes after its first.
    void breakChinese(std::uint8_t byte, std::u16string &out);

    // UTF-8, by far the commonest encoding, is decoded here rather than by the C library or the
    // system, which cost several times as much per character.
    Method m_method = Method::Utf8;
    bool m_midCharacter = false;
    std::mbstate_t m_state {};
    char32_t m_code = 0;
    char32_t m_codeMin = 0;
    int m_continuationsLeft = 0;
    // GBK and GB18030: the bytes of the character so far, and whether four-byte forms exist.
    bool m_fourByteForms = false;
    std::uint8_t m_pending[4] {};
    std::size_t m_pendingSize = 0;
    std::unique_ptr<CharsetConverter> m_converter;
};

} // namespace comframe
