// SPDX-License-Identifier: MIT
#pragma once

#include "monitor/framelog.h"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

namespace comframe {

// The frame monitor's texts, UTF-8. Bytes from the line are only ever shown as hexadecimal or
// as printable ASCII, so no row text holds a control character from outside.

/// Local time to the millisecond: "2026-12-17 02:40:01.123".
std::string rowTimeText(RowClock::time_point time);

/// "发" for sent, "收" for received.
std::string directionText(RowDirection direction);

/// Upper-case hexadecimal, space-separated: "02 4F 4B 03".
std::string hexText(std::span<const std::uint8_t> bytes);

/// Printable ASCII as it is, every other byte as ".".
std::string asciiText(std::span<const std::uint8_t> bytes);

/// "正确", "错误 (应为 31C3, 收到 31C4)" (expected, then carried) or "—" when not checked.
std::string checkText(const FrameRow &row);

/// Whole milliseconds, rounded down; empty when none.
std::string millisecondsText(std::optional<std::chrono::microseconds> duration);

/// The round trip to the first and to the last byte, "7 / 9"; empty when none.
std::string roundTripText(const FrameRow &row);

/// The row as one line for copying, without a line end: time, direction, length, hex, text,
/// check and round trip, separated by tabs (none of them holds one).
std::string tabSeparatedLine(const FrameRow &row);

/// The CSV header line, without a line end.
std::string csvHeader();

/// The row as one CSV line, without a line end; fields quoted as RFC 4180 says. A text
/// beginning with = + - or @ gets a leading ' so that a spreadsheet shows it rather than
/// taking it as a formula.
std::string csvLine(const FrameRow &row);

/// Writes the header and the given rows of the log as CSV, each line ending in CRLF.
void writeCsv(std::ostream &out, const FrameLog &log, std::span<const std::uint32_t> rows);

} // namespace comframe
