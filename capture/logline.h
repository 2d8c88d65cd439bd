// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace comframe {

/// A local time to the millisecond, as the log shows it.
struct LogTime
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    friend bool operator==(const LogTime &, const LogTime &) = default;
};

/// Which way bytes went: RX from the device, TX to it.
enum class LogDirection { Received, Sent };

/// One line of a text log, read back.
struct LogLine
{
    LogTime time;
    LogDirection direction = LogDirection::Received;
    std::vector<std::uint8_t> bytes;
};

/// The most bytes one log line holds; more bytes of the same moment go on the next lines.
constexpr std::size_t kLogLineBytes = 32;

/// The text log's lines for bytes that went one way at one moment, each ending in "\n":
///   2026-12-16 19:20:01.123 RX 12  4F 4B 20 6C 65 6E 3D 30 0D 0A  |OK len=0..|
/// time, direction, the line's byte count, the bytes in upper-case hexadecimal, and the bytes
/// again as characters, '.' for each outside printable ASCII. Every kLogLineBytes bytes start a
/// new line with the same time; no bytes, no line.
std::string formatLogLines(const LogTime &time, LogDirection direction,
                           std::span<const std::uint8_t> bytes);

/// A line formatLogLines() made, without its "\n"; none if it is not one.
std::optional<LogLine> parseLogLine(std::string_view line);

} // namespace comframe
