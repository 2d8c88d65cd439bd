// SPDX-License-Identifier: MIT
#include "codec/showntext.h"

#include <cstddef>
#include <cstdint>

namespace comframe {

namespace {

enum class ControlsAs {
    Code,
    Bytes,
};

std::uint8_t byteAt(std::string_view text, std::size_t i)
{
    return static_cast<std::uint8_t>(text[i]);
}

// The length of the well-formed UTF-8 sequence at text[i] and the character it stands for; 0
// when none starts there (an overlong form, a surrogate, beyond U+10FFFF, or cut short).
std::size_t sequenceAt(std::string_view text, std::size_t i, char32_t &code)
{
    const std::uint8_t lead = byteAt(text, i);
    std::size_t length = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const std::uint8_t next = byteAt(text, i + k);
        if ((next & 0xC0u) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    if (code < smallest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

bool isControl(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

// Characters that change the direction of what follows them, or end the line.
bool reordersOrBreaks(char32_t code)
{
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E)
        || (code >= 0x2066 && code <= 0x2069) || code == 0x2028 || code == 0x2029;
}

void appendByte(std::uint8_t byte, std::string &out)
{
    // Lower case, as the shell's printf and the command line's messages write bytes.
    constexpr std::string_view kLowerDigits = "0123456789abcdef";
    out += "\\x";
    out += kLowerDigits[byte >> 4];
    out += kLowerDigits[byte & 0x0Fu];
}

// Every character shown by its code is in the first plane: four digits, in upper case as
// Unicode writes them.
void appendCode(char32_t code, std::string &out)
{
    constexpr std::string_view kUpperDigits = "0123456789ABCDEF";
    out += "<U+";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kUpperDigits[(code >> shift) & 0xFu];
    out += '>';
}

std::string shown(std::string_view text, ControlsAs controls)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t length = sequenceAt(text, i, code);
        if (length == 0) {
            appendByte(byteAt(text, i), out);
            ++i;
            continue;
        }
        if (isControl(code) && controls == ControlsAs::Bytes) {
            for (std::size_t k = 0; k < length; ++k)
                appendByte(byteAt(text, i + k), out);
        } else if (isControl(code) || reordersOrBreaks(code)) {
            appendCode(code, out);
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

} // namespace

std::string visibleText(std::string_view text)
{
    return shown(text, ControlsAs::Code);
}

std::string terminalText(std::string_view text)
{
    return shown(text, ControlsAs::Bytes);
}

} // namespace comframe
