// SPDX-License-Identifier: MIT
#include "codec/charsetconverter.h"
#include "codec/textencoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <cstring>

namespace comframe {

namespace {

// Converts single characters with iconv, going through UTF-32LE, and names the locale's encoding.
// The constructor opens one descriptor per direction and the destructor closes those that opened.
// decode() and encode() both run through convert(), which reports a descriptor that failed to open
// as a failed conversion, so the constructor itself needs no error path. The descriptors carry
// state between calls, so one converter must not be used by two threads at once.
const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

// Runs one conversion of a whole input; false if iconv refuses any of it.
bool convert(iconv_t conversion, const char *input, std::size_t inputSize, char *output,
             std::size_t &outputSize)
{
    if (conversion == kNoConversion)
        return false;
    // Puts the descriptor back in its initial state, as an earlier conversion that failed may have
    // left it in the middle of something.
    iconv(conversion, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(input);
    std::size_t inLeft = inputSize;
    char *out = output;
    std::size_t outLeft = outputSize;
    if (iconv(conversion, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)
        || inLeft != 0)
        return false;
    // The end of the input, for encodings that keep a shift state.
    if (iconv(conversion, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1))
        return false;
    // outputSize comes in as the room available and goes out as the bytes produced.
    outputSize -= outLeft;
    return true;
}

} // namespace

struct CharsetConverter::Handles
{
    // Starting from the failure value keeps the destructor from closing a descriptor that was
    // never opened.
    iconv_t toUnicode = kNoConversion;
    iconv_t fromUnicode = kNoConversion;
};

CharsetConverter::CharsetConverter(Charset charset)
    : m_handles(std::make_unique<Handles>())
{
    const char *name = charset == Charset::Gb18030 ? "GB18030" : "GBK";
    // UTF-32 in a fixed byte order, put together by hand: no byte order mark, any machine.
    m_handles->toUnicode = iconv_open("UTF-32LE", name);
    m_handles->fromUnicode = iconv_open(name, "UTF-32LE");
}

CharsetConverter::~CharsetConverter()
{
    if (m_handles->toUnicode != kNoConversion)
        iconv_close(m_handles->toUnicode);
    if (m_handles->fromUnicode != kNoConversion)
        iconv_close(m_handles->fromUnicode);
}

std::optional<char32_t> CharsetConverter::decode(std::span<const std::uint8_t> sequence)
{
    // Room for two UTF-32 units, so that input giving two characters shows as size 8 and is
    // refused.
    unsigned char unit[8];
    std::size_t size = sizeof unit;
    if (!convert(m_handles->toUnicode, reinterpret_cast<const char *>(sequence.data()),
                 sequence.size(), reinterpret_cast<char *>(unit), size)
        || size != 4)
        return std::nullopt;
    char32_t code = 0;
    // The lowest byte comes first, so the loop starts from the last: 2D 4E 00 00 becomes 0x4E2D.
    for (int i = 3; i >= 0; --i)
        code = code << 8 | unit[i];
    return code;
}

bool CharsetConverter::encode(char32_t code, std::string &out)
{
    const unsigned char unit[4] = {
        static_cast<unsigned char>(code),
        static_cast<unsigned char>(code >> 8),
        static_cast<unsigned char>(code >> 16),
        static_cast<unsigned char>(code >> 24),
    };
    // Converted into a local buffer first, so out is untouched when the conversion fails.
    char bytes[16];
    std::size_t size = sizeof bytes;
    if (!convert(m_handles->fromUnicode, reinterpret_cast<const char *>(unit), sizeof unit, bytes,
                 size))
        return false;
    out.append(bytes, size);
    return true;
}

bool charsetAvailable(Charset charset)
{
    const iconv_t conversion
        = iconv_open("UTF-32LE", charset == Charset::Gb18030 ? "GB18030" : "GBK");
    if (conversion == kNoConversion)
        return false;
    iconv_close(conversion);
    return true;
}

std::string localeEncodingName()
{
    const std::string name = nl_langinfo(CODESET);
    // The C locale's name for plain ASCII.
    return name == "ANSI_X3.4-1968" ? "ASCII" : name;
}

} // namespace comframe
