// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace comframe {

/// The encodings the lead and tail texts are sent in and received bytes are shown in. The
/// locale's own encoding is the default; the others are for devices that speak otherwise.
enum class TextEncoding {
    Locale,
    Gb18030,
    Gbk,
    Utf8,
    Latin1,
};

inline constexpr TextEncoding kTextEncodings[] = {
    TextEncoding::Locale, TextEncoding::Gb18030, TextEncoding::Gbk,
    TextEncoding::Utf8,   TextEncoding::Latin1,
};

/// The encoding's usual name ("GB18030", "GBK", "UTF-8", "ISO-8859-1"); for Locale, the name
/// of the locale's encoding as localeEncodingName() gives it.
std::string encodingName(TextEncoding encoding);

/// The encoding a name stands for, in any case: the names of encodingName() and a few common
/// others ("UTF8", "LATIN1", "CP936"); nothing for a name it does not know.
std::optional<TextEncoding> encodingNamed(std::string_view name);

/// Whether this system can convert the encoding; GB18030 and GBK are the system's to convert.
bool encodingAvailable(TextEncoding encoding);

/// The name of the encoding of the C library's locale (LC_CTYPE) as it is now, e.g. "UTF-8".
/// One definition per OS, beside the system's conversions.
std::string localeEncodingName();

} // namespace comframe
