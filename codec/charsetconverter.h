// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace comframe {

/// The Chinese multibyte encodings, converted by the system (iconv, or the Win32 code pages).
enum class Charset {
    Gbk,
    Gb18030,
};

/// Whether the system converts this encoding: Wine, for one, has no code page 54936.
bool charsetAvailable(Charset charset);

/// Converts single characters between Unicode and a Chinese multibyte encoding through the
/// system's own tables; one file per OS.
class CharsetConverter
{
public:
    explicit CharsetConverter(Charset charset);
    ~CharsetConverter();

    CharsetConverter(const CharsetConverter &) = delete;
    CharsetConverter &operator=(const CharsetConverter &) = delete;

    /// The character that one whole byte sequence (two or four bytes) stands for; nothing when
    /// the encoding gives it none.
    std::optional<char32_t> decode(std::span<const std::uint8_t> sequence);

    /// Appends the bytes of one character (not a surrogate); false, with nothing appended, when
    /// the encoding lacks it.
    bool encode(char32_t code, std::string &out);

private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};

} // namespace comframe
