// SPDX-License-Identifier: MIT
#include "capture/logline.h"

#include <algorithm>
#include <charconv>

namespace comframe {

namespace {

// Formats traffic as fixed-layout text lines and reads such lines back. formatLogLines() cuts the
// bytes into chunks and has appendLine() write each one. parseLogLine() walks the same layout from
// left to right, shortening its view as each part is accepted, and gives up at the first
// difference. The two directions share the digit table, the time length and isPrintable(), so a
// change to the layout has to be made on both sides.
constexpr char kHexDigits[] = "0123456789ABCDEF";
// "2026-12-16 19:20:01.123"
constexpr std::size_t kTimeLength = 23;

// Pads with zeros on the left up to width and never cuts: 7 at width 3 gives "007", while 12345 at
// width 4 stays "12345".
void appendNumber(std::string &text, int value, int width)
{
    // Room for any 32-bit int with its sign, at most 11 characters, so to_chars() cannot run out
    // of space.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(
        static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, width - (result.ptr - digits))), '0');
    text.append(digits, result.ptr);
}

bool isPrintable(std::uint8_t byte)
{
    return byte >= 0x20 && byte < 0x7F;
}

void appendLine(std::string &text, const LogTime &time, LogDirection direction,
                std::span<const std::uint8_t> bytes)
{
    appendNumber(text, time.year, 4);
    text += '-';
    appendNumber(text, time.month, 2);
    text += '-';
    appendNumber(text, time.day, 2);
    text += ' ';
    appendNumber(text, time.hour, 2);
    text += ':';
    appendNumber(text, time.minute, 2);
    text += ':';
    appendNumber(text, time.second, 2);
    text += '.';
    appendNumber(text, time.millisecond, 3);
    text += direction == LogDirection::Received ? " RX " : " TX ";
    // Width 1 means no padding, which parseLogLine() relies on when it refuses a count with a
    // leading zero.
    appendNumber(text, static_cast<int>(bytes.size()), 1);
    text += ' ';
    for (const std::uint8_t byte : bytes) {
        text += ' ';
        text += kHexDigits[byte >> 4];
        text += kHexDigits[byte & 0xF];
    }
    text += "  |";
    for (const std::uint8_t byte : bytes)
        text += isPrintable(byte) ? static_cast<char>(byte) : '.';
    text += "|\n";
}

// Reads exactly width digits at text[at].
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t width)
{
    // Bounds are tested before any character is read, so the loop can index freely.
    if (at + width > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Upper case only: 'A' gives 10, while 'a' is not in the table and gives -1. The search covers 16
// characters and so leaves out the terminating null.
int hexValue(char digit)
{
    const char *found = std::find(kHexDigits, kHexDigits + 16, digit);
    return found == kHexDigits + 16 ? -1 : static_cast<int>(found - kHexDigits);
}

std::optional<LogTime> parseTime(std::string_view text)
{
    // The length comes first in the condition, as the fixed positions after it are read unchecked.
    if (text.size() < kTimeLength || text[4] != '-' || text[7] != '-' || text[10] != ' '
        || text[13] != ':' || text[16] != ':' || text[19] != '.')
        return std::nullopt;
    const auto year = digitsAt(text, 0, 4);
    const auto month = digitsAt(text, 5, 2);
    const auto day = digitsAt(text, 8, 2);
    const auto hour = digitsAt(text, 11, 2);
    const auto minute = digitsAt(text, 14, 2);
    const auto second = digitsAt(text, 17, 2);
    const auto millisecond = digitsAt(text, 20, 3);
    if (!year || !month || !day || !hour || !minute || !second || !millisecond)
        return std::nullopt;
    return LogTime {*year, *month, *day, *hour, *minute, *second, *millisecond};
}

} // namespace

std::string formatLogLines(const LogTime &time, LogDirection direction,
                           std::span<const std::uint8_t> bytes)
{
    std::string text;
    // Besides the time, a line needs at most 12 fixed characters: 4 for the direction, 2 for the
    // count, 1 space, 3 before the character column and 2 after it. Each byte adds 4, three in
    // hexadecimal and one as a character. For 40 bytes this reserves 2 * 35 + 160 = 230, and the
    // two lines take 229.
    text.reserve((bytes.size() / kLogLineBytes + 1) * (kTimeLength + 12) + bytes.size() * 4);
    while (!bytes.empty()) {
        // 40 bytes become one line of 32 and one of 8.
        const std::size_t count = std::min(bytes.size(), kLogLineBytes);
        appendLine(text, time, direction, bytes.first(count));
        bytes = bytes.subspan(count);
    }
    return text;
}

std::optional<LogLine> parseLogLine(std::string_view line)
{
    LogLine parsed;
    const std::optional<LogTime> time = parseTime(line);
    if (!time)
        return std::nullopt;
    parsed.time = *time;
    std::string_view rest = line.substr(kTimeLength);
    if (rest.starts_with(" RX "))
        parsed.direction = LogDirection::Received;
    else if (rest.starts_with(" TX "))
        parsed.direction = LogDirection::Sent;
    else
        return std::nullopt;
    rest.remove_prefix(4);

    std::size_t count = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), count);
    // An empty rest already fails in from_chars(), so front() is not reached on it. Refusing a
    // leading '0' rules out both "012" and a count of zero, which the formatter does not produce.
    if (error != std::errc() || end == rest.data() || rest.front() == '0' || count > kLogLineBytes)
        return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    if (!rest.starts_with(' '))
        return std::nullopt;
    rest.remove_prefix(1);

    // " XX" per byte, then "  |" and the characters, then "|".
    for (std::size_t i = 0; i < count; ++i) {
        if (rest.size() < 3 || rest[0] != ' ')
            return std::nullopt;
        const int high = hexValue(rest[1]);
        const int low = hexValue(rest[2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        parsed.bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
        rest.remove_prefix(3);
    }
    // The exact size leaves no room for trailing text and keeps the index in the loop below in
    // range. For 2 bytes the rest is 6 characters, such as "  |OK|".
    if (!rest.starts_with("  |") || rest.size() != 3 + count + 1 || !rest.ends_with('|'))
        return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = parsed.bytes[i];
        // The character column must agree with the hexadecimal one: 0x4F needs 'O' and 0x0D needs
        // '.'.
        if (rest[3 + i] != (isPrintable(byte) ? static_cast<char>(byte) : '.'))
            return std::nullopt;
    }
    return parsed;
}

} // namespace comframe
