// SPDX-License-Identifier: MIT
#include "capture/logline.h"

#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace comframe {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the text form of captured traffic in both directions: bytes are laid out as lines of
// time, direction, count, hex and characters, and such lines are read back. Fixed rows pin the
// exact layout, and a second set holds lines that differ from it and must be refused. The round
// trip then joins the two, formatting pseudorandom bytes, parsing each line and putting the pieces
// together again. This one time serves wherever a test does not need another; its fields run from
// year to milliseconds.
constexpr LogTime kTime {2026, 12, 16, 19, 20, 1, 123};

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// getline drops each line feed and gives no extra empty line after the last one, so the size of
// the result is the number of lines formatted.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

struct FormatRow
{
    std::string name;
    LogTime time;
    LogDirection direction;
    Bytes bytes;
    std::string expected;
};

class LogLineFormat : public ::testing::TestWithParam<FormatRow>
{ };

// Compares the whole text, so spacing, line feeds and the split into lines count as much as the
// values.
TEST_P(LogLineFormat, GivesTheLayout)
{
    const FormatRow &row = GetParam();
    EXPECT_EQ(formatLogLines(row.time, row.direction, row.bytes), row.expected);
}

// Values wrap after 0xFF. Starting at 0x30, 33 bytes run to 0x50, all printable, so the character
// column of the split row shows each byte as itself.
Bytes countingBytes(std::size_t count, std::uint8_t first = 0)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// A space (0x20) and a tilde (0x7E) are the outermost bytes shown as themselves; 0x1F, 0x7F and
// those above become dots. A bar among the data is not escaped, which gives "||a|". Of 33 bytes,
// 32 fill one line and the last gets a second line with its own count and the same time.
INSTANTIATE_TEST_SUITE_P(
    Rows, LogLineFormat,
    ::testing::Values(
        FormatRow {"AReplyWithItsLineEnd", kTime, LogDirection::Received, bytesOf("OK len=0\r\n"),
                   "2026-12-16 19:20:01.123 RX 10  4F 4B 20 6C 65 6E 3D 30 0D 0A  |OK len=0..|\n"},
        FormatRow {"AFrameSent",
                   {2027, 1, 2, 3, 4, 5, 6},
                   LogDirection::Sent,
                   Bytes {0x02, 0x41, 0x03},
                   "2027-01-02 03:04:05.006 TX 3  02 41 03  |.A.|\n"},
        FormatRow {"NothingGivesNoLine", kTime, LogDirection::Received, Bytes {}, ""},
        FormatRow {"EdgesOfPrintable", kTime, LogDirection::Received,
                   Bytes {0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF},
                   "2026-12-16 19:20:01.123 RX 6  1F 20 7E 7F 80 FF  |. ~...|\n"},
        FormatRow {"ABarAndALetterAsTheyAre", kTime, LogDirection::Received, bytesOf("|a"),
                   "2026-12-16 19:20:01.123 RX 2  7C 61  ||a|\n"},
        FormatRow {"ThirtyThreeBytesSplitWithTheSameTime", kTime, LogDirection::Received,
                   countingBytes(33, 0x30),
                   "2026-12-16 19:20:01.123 RX 32  30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E "
                   "3F 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F  "
                   "|0123456789:;<=>?@ABCDEFGHIJKLMNO|\n"
                   "2026-12-16 19:20:01.123 RX 1  50  |P|\n"}),
    test::RowName());

struct BadLineRow
{
    std::string name;
    std::string line;
};

class LogLineRejects : public ::testing::TestWithParam<BadLineRow>
{ };

// Parsing is strict: a line is taken only in the form that formatting gives it, and anything else
// yields no value rather than a partial result.
TEST_P(LogLineRejects, WhatFormatDoesNotMake)
{
    EXPECT_FALSE(parseLogLine(GetParam().line).has_value());
}

// The parts of a line are checked against each other as well as for form. With 4F in the hex
// column, the character column must be O, so P is refused. A count must equal the number of hex
// pairs, and a single space after the closing bar is already too much.
INSTANTIATE_TEST_SUITE_P(
    Rows, LogLineRejects,
    ::testing::Values(BadLineRow {"CountTooHigh", "2026-12-16 19:20:01.123 RX 3  02 41  |.A|"},
                      BadLineRow {"CountTooLow", "2026-12-16 19:20:01.123 RX 1  02 41  |.A|"},
                      BadLineRow {"ZeroCount", "2026-12-16 19:20:01.123 RX 0    ||"},
                      BadLineRow {"LowerCaseHex", "2026-12-16 19:20:01.123 RX 1  4f  |O|"},
                      BadLineRow {"CharactersDisagree", "2026-12-16 19:20:01.123 RX 1  4F  |P|"},
                      BadLineRow {"ControlNotADot", "2026-12-16 19:20:01.123 RX 1  0A  |\n|"},
                      BadLineRow {"NoClosingBar", "2026-12-16 19:20:01.123 RX 1  4F  |O"},
                      BadLineRow {"ExtraAfterBar", "2026-12-16 19:20:01.123 RX 1  4F  |O| "},
                      BadLineRow {"OtherDirection", "2026-12-16 19:20:01.123 XX 1  4F  |O|"},
                      BadLineRow {"ShortTime", "2026-12-16 19:20:01.12 RX 1  4F  |O|"},
                      BadLineRow {"LetterInTime", "2026-12-16 19:2x:01.123 RX 1  4F  |O|"},
                      BadLineRow {"Empty", ""}),
    test::RowName());

// The byte 0x7C is itself a bar, so the character column reads "|.|.|". A parser that took the
// first bar after the opening one as the end would fail here.
TEST(LogLineParse, ReadsTimeDirectionAndBytes)
{
    const auto line = parseLogLine("2027-01-02 03:04:05.006 TX 3  02 7C 03  |.|.|");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->time, (LogTime {2027, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(line->direction, LogDirection::Sent);
    EXPECT_EQ(line->bytes, (Bytes {0x02, 0x7C, 0x03}));
}

struct RoundTripRow
{
    std::string name;
    std::size_t size;
    std::uint32_t seed;
    LogDirection direction;
};

class LogLineRoundTrip : public ::testing::TestWithParam<RoundTripRow>
{ };

TEST_P(LogLineRoundTrip, LinesParseBackToTheSameBytes)
{
    const RoundTripRow &row = GetParam();
    std::mt19937 random(row.seed);
    Bytes bytes(row.size);
    for (std::uint8_t &byte : bytes)
        byte = static_cast<std::uint8_t>(random());

    const std::string text = formatLogLines(kTime, row.direction, bytes);
    const std::vector<std::string> lines = linesOf(text);
    // Rounds up: with 32 bytes to a line, 33 bytes give (33 + 31) / 32 = 2 lines and 300 give 10.
    EXPECT_EQ(lines.size(), (row.size + kLogLineBytes - 1) / kLogLineBytes);
    Bytes back;
    for (const std::string &line : lines) {
        const auto parsed = parseLogLine(line);
        ASSERT_TRUE(parsed.has_value()) << line;
        EXPECT_EQ(parsed->time, kTime);
        EXPECT_EQ(parsed->direction, row.direction);
        // Lines are joined in the order they were formatted, so a lost, doubled or swapped line
        // shows in the comparison below.
        back.insert(back.end(), parsed->bytes.begin(), parsed->bytes.end());
    }
    EXPECT_EQ(back, bytes);
}

// The sizes sit at one byte, at a full line and just over it, then cover many lines: 16384 bytes
// make 512.
INSTANTIATE_TEST_SUITE_P(Rows, LogLineRoundTrip,
                         ::testing::Values(RoundTripRow {"OneByte", 1, 1, LogDirection::Received},
                                           RoundTripRow {"OneFullLine", 32, 2, LogDirection::Sent},
                                           RoundTripRow {"OneOver", 33, 3, LogDirection::Received},
                                           RoundTripRow {"AFrame", 300, 4, LogDirection::Sent},
                                           RoundTripRow {"ABigPoll", 16384, 5,
                                                         LogDirection::Received}),
                         test::RowName());

} // namespace
} // namespace comframe
