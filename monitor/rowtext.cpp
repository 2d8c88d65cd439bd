// SPDX-License-Identifier: MIT
#include "monitor/rowtext.h"

#include "monitor/localclock.h"

#include <cstdio>
#include <ostream>

namespace comframe {

namespace {

// Renders the rows of a FrameLog as UTF-8 text for display, copying and CSV export. Small
// functions each turn one part of a row into text, and the two line builders join those texts, one
// with tabs and one with commas. writeCsv looks rows up in the log by index and streams them one
// by one. Nothing here keeps state between calls.
constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendHex16(std::string &text, std::uint16_t value)
{
    // The shifts 12, 8, 4 and 0 put the high digit first and keep leading zeros, so 0xA3 becomes
    // 00A3.
    for (int shift = 12; shift >= 0; shift -= 4)
        text += kHexDigits[(value >> shift) & 0xF];
}

// A CSV field, quoted when it holds a comma, a quote or a line end.
std::string csvField(const std::string &field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (char c : field) {
        // A quote inside the field is doubled, so a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace

std::string rowTimeText(RowClock::time_point time)
{
    using namespace std::chrono;
    // floor rounds towards the past, so the milliseconds stay within 0 to 999 even before the
    // epoch: -0.25 s gives second -1 and 750 ms.
    const auto second = floor<seconds>(time);
    const auto millisecond = duration_cast<milliseconds>(floor<milliseconds>(time) - second);
    const std::tm calendar = localCalendarTime(RowClock::to_time_t(second));
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", calendar.tm_year + 1900,
                  calendar.tm_mon + 1, calendar.tm_mday, calendar.tm_hour, calendar.tm_min,
                  calendar.tm_sec, static_cast<int>(millisecond.count()));
    return text;
}

std::string directionText(RowDirection direction)
{
    return direction == RowDirection::Sent ? "发" : "收";
}

std::string hexText(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::uint8_t byte : bytes) {
        // The text is empty only before the first byte, so no space leads or trails.
        if (!text.empty())
            text += ' ';
        text += kHexDigits[byte >> 4];
        text += kHexDigits[byte & 0xF];
    }
    return text;
}

std::string asciiText(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve(bytes.size());
    // Bytes from 0x7F up become dots too, which keeps one character per byte and the result valid
    // UTF-8.
    for (std::uint8_t byte : bytes)
        text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    return text;
}

std::string checkText(const FrameRow &row)
{
    switch (row.check) {
    case CrcCheck::Good:
        return "正确";
    case CrcCheck::Bad: {
        std::string text = "错误 (应为 ";
        appendHex16(text, row.expectedCrc);
        text += ", 收到 ";
        appendHex16(text, row.carriedCrc);
        text += ")";
        return text;
    }
    case CrcCheck::None:
        break;
    }
    return "—";
}

std::string millisecondsText(std::optional<std::chrono::microseconds> duration)
{
    // No duration gives an empty text, which stays distinct from the "0" of one under a
    // millisecond.
    if (!duration)
        return {};
    return std::to_string(std::chrono::floor<std::chrono::milliseconds>(*duration).count());
}

std::string roundTripText(const FrameRow &row)
{
    if (!row.roundTripFirst || !row.roundTripLast)
        return {};
    return millisecondsText(row.roundTripFirst) + " / " + millisecondsText(row.roundTripLast);
}

std::string tabSeparatedLine(const FrameRow &row)
{
    return rowTimeText(row.first) + '\t' + directionText(row.direction) + '\t'
        + std::to_string(row.bytes.size()) + '\t' + hexText(row.bytes) + '\t' + asciiText(row.bytes)
        + '\t' + checkText(row) + '\t' + roundTripText(row);
}

std::string csvHeader()
{
    return "time,direction,length,hex,text,crc,rtt_first_ms,rtt_end_ms";
}

std::string csvLine(const FrameRow &row)
{
    std::string text = asciiText(row.bytes);
    // The apostrophe goes in before csvField runs, so it lands inside any quotes: =1,2 becomes
    // "'=1,2".
    if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos)
        text.insert(text.begin(), '\'');
    // The order must match csvHeader. The check text needs csvField because its bad-CRC form holds
    // a comma.
    return rowTimeText(row.first) + ',' + directionText(row.direction) + ','
        + std::to_string(row.bytes.size()) + ',' + hexText(row.bytes) + ',' + csvField(text) + ','
        + csvField(checkText(row)) + ',' + millisecondsText(row.roundTripFirst) + ','
        + millisecondsText(row.roundTripLast);
}

void writeCsv(std::ostream &out, const FrameLog &log, std::span<const std::uint32_t> rows)
{
    out << csvHeader() << "\r\n";
    for (std::uint32_t i : rows)
        out << csvLine(log.row(i)) << "\r\n";
}

} // namespace comframe
