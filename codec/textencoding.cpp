// SPDX-License-Identifier: MIT
#include "codec/textencoding.h"

#include "codec/charsetconverter.h"

#include <algorithm>

namespace comframe {

namespace {

struct KnownName
{
    std::string_view name;
    TextEncoding encoding;
};

// Spellings must be in upper case, since encodingNamed() folds only the caller's name. Locale has
// no entry, so no name yields it.
constexpr KnownName kKnownNames[] = {
    {"GB18030", TextEncoding::Gb18030},  {"GBK", TextEncoding::Gbk},
    {"CP936", TextEncoding::Gbk},        {"UTF-8", TextEncoding::Utf8},
    {"UTF8", TextEncoding::Utf8},        {"ISO-8859-1", TextEncoding::Latin1},
    {"ISO8859-1", TextEncoding::Latin1}, {"LATIN1", TextEncoding::Latin1},
    {"LATIN-1", TextEncoding::Latin1},
};

// Folds ASCII letters only, so unlike std::toupper the result does not depend on the C locale.
char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string encodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Locale:
        return localeEncodingName();
    case TextEncoding::Gb18030:
        return "GB18030";
    case TextEncoding::Gbk:
        return "GBK";
    case TextEncoding::Utf8:
        return "UTF-8";
    case TextEncoding::Latin1:
        return "ISO-8859-1";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

bool encodingAvailable(TextEncoding encoding)
{
    if (encoding == TextEncoding::Gbk)
        return charsetAvailable(Charset::Gbk);
    if (encoding == TextEncoding::Gb18030)
        return charsetAvailable(Charset::Gb18030);
    // The C library converts Locale, and the codec's own code handles UTF-8 and Latin-1, so
    // neither needs a system converter.
    return true;
}

std::optional<TextEncoding> encodingNamed(std::string_view name)
{
    for (const KnownName &known : kKnownNames) {
        // The whole name must match: "gbk" finds GBK, while "GB" or an empty name finds nothing.
        if (std::ranges::equal(name, known.name, {}, upper))
            return known.encoding;
    }
    return std::nullopt;
}

} // namespace comframe
