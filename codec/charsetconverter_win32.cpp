// SPDX-License-Identifier: MIT
#include "codec/charsetconverter.h"
#include "codec/textencoding.h"

#include <windows.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace comframe {

namespace {

// Converts single characters through Win32 code pages, with UTF-16 as the step between. The
// converter stores only a code page number, so there is nothing to open or close, and a code page
// the system lacks shows up as a failed conversion. encode() splits characters above 0xFFFF with
// toUtf16(), and decode() joins such pairs again. localeEncodingName() uses none of this and works
// from the C locale's name alone.
constexpr UINT kGbkCodePage = 936;
constexpr UINT kGb18030CodePage = 54936;

// Returns how many units were filled. 0x1F600 less 0x10000 is 0xF600; its upper bits 0x3D give
// 0xD83D and its lower ten bits 0x200 give 0xDE00.
int toUtf16(char32_t code, wchar_t (&units)[2])
{
    if (code < 0x10000) {
        units[0] = static_cast<wchar_t>(code);
        return 1;
    }
    code -= 0x10000;
    units[0] = static_cast<wchar_t>(0xD800 + (code >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    return 2;
}

} // namespace

struct CharsetConverter::Handles
{
    UINT codePage = kGbkCodePage;
};

CharsetConverter::CharsetConverter(Charset charset)
    : m_handles(std::make_unique<Handles>())
{
    m_handles->codePage = charset == Charset::Gb18030 ? kGb18030CodePage : kGbkCodePage;
}

CharsetConverter::~CharsetConverter() = default;

std::optional<char32_t> CharsetConverter::decode(std::span<const std::uint8_t> sequence)
{
    wchar_t units[4];
    // The flag makes an invalid sequence fail with 0 instead of yielding a replacement character.
    const int count = MultiByteToWideChar(m_handles->codePage, MB_ERR_INVALID_CHARS,
                                          reinterpret_cast<const char *>(sequence.data()),
                                          static_cast<int>(sequence.size()), units, 4);
    if (count == 1)
        return static_cast<char32_t>(units[0]);
    // Two units count as one character only if they are a high and a low surrogate in that order;
    // two ordinary units are two characters and are refused.
    if (count == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00
        && units[1] <= 0xDFFF)
        return 0x10000 + ((static_cast<char32_t>(units[0]) - 0xD800) << 10)
            + (static_cast<char32_t>(units[1]) - 0xDC00);
    return std::nullopt;
}

bool CharsetConverter::encode(char32_t code, std::string &out)
{
    wchar_t units[2];
    const int unitCount = toUtf16(code, units);
    char bytes[8];
    int size = 0;
    if (m_handles->codePage == kGb18030CodePage) {
        // GB18030 holds every character; the code page takes no flags and tells of no default.
        size = WideCharToMultiByte(m_handles->codePage, WC_ERR_INVALID_CHARS, units, unitCount,
                                   bytes, sizeof bytes, nullptr, nullptr);
    } else {
        BOOL usedDefault = FALSE;
        // Without this flag a missing character could turn into a similar-looking one and pass as
        // converted; with it the default character is used, and usedDefault reports that.
        size = WideCharToMultiByte(m_handles->codePage, WC_NO_BEST_FIT_CHARS, units, unitCount,
                                   bytes, sizeof bytes, nullptr, &usedDefault);
        if (usedDefault)
            return false;
    }
    if (size <= 0)
        return false;
    out.append(bytes, static_cast<std::size_t>(size));
    return true;
}

bool charsetAvailable(Charset charset)
{
    return IsValidCodePage(charset == Charset::Gb18030 ? kGb18030CodePage : kGbkCodePage);
}

std::string localeEncodingName()
{
    // The C library names its locale "Language_Country.<code page>".
    const char *locale = std::setlocale(LC_CTYPE, nullptr);
    // The last dot counts, so "Chinese_China.936" gives "936". A name without a dot, such as "C",
    // is taken as ASCII.
    const char *dot = locale ? std::strrchr(locale, '.') : nullptr;
    if (!dot)
        return "ASCII";
    const std::string codePage = dot + 1;
    if (codePage == "936")
        return "GBK";
    if (codePage == "54936")
        return "GB18030";
    if (codePage == "65001" || codePage == "utf8" || codePage == "UTF-8")
        return "UTF-8";
    if (codePage == "28591")
        return "ISO-8859-1";
    // Other code pages keep their number: "1252" becomes "CP1252".
    return "CP" + codePage;
}

} // namespace comframe
