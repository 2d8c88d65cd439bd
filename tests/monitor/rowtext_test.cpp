// SPDX-License-Identifier: MIT
#include "monitor/rowtext.h"

#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using namespace comframe;
using namespace std::chrono_literals;
using std::chrono::microseconds;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string &s)
{
    // Each char is converted modulo 256, so "\xC4" becomes 0xC4 even where char is signed. A
    // literal passed in ends at its first zero byte, so rows with zeros need a byte list instead.
    return Bytes(s.begin(), s.end());
}

// The given local time, from the C library's own reading of the time zone.
RowClock::time_point localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm calendar {};
    // std::tm counts years from 1900 and months from 0, so December is 11.
    calendar.tm_year = year - 1900;
    calendar.tm_mon = month - 1;
    calendar.tm_mday = day;
    calendar.tm_hour = hour;
    calendar.tm_min = minute;
    calendar.tm_sec = second;
    // A negative value leaves it to mktime to find out whether summer time applied on that day.
    calendar.tm_isdst = -1;
    // mktime reads the fields as local time, so the expected texts hold in whatever time zone the
    // tests run.
    return RowClock::from_time_t(std::mktime(&calendar));
}

struct TimeCase
{
    const char *name;
    // Added to one fixed second, so a row varies just the part below it.
    microseconds sinceSecond;
    const char *text;

    // GoogleTest finds this by argument-dependent lookup and prints the row's name in messages,
    // not the raw bytes of the struct.
    friend void PrintTo(const TimeCase &row, std::ostream *out) { *out << row.name; }
};

class RowTimeTextTest : public testing::TestWithParam<TimeCase>
{ };

TEST_P(RowTimeTextTest, givesLocalTimeToTheMillisecond)
{
    const auto time = localTime(2026, 12, 17, 2, 40, 1) + GetParam().sinceSecond;
    EXPECT_EQ(rowTimeText(time), GetParam().text);
}

// The text cuts off below the millisecond and does not round: 123456 us gives .123. Rounding
// 999999 us would carry over and show 02:40:02.000, a second that had not begun.
INSTANTIATE_TEST_SUITE_P(Times, RowTimeTextTest,
                         testing::Values(TimeCase {"WholeSecond", 0us, "2026-12-17 02:40:01.000"},
                                         TimeCase {"Milliseconds", 123456us,
                                                   "2026-12-17 02:40:01.123"},
                                         TimeCase {"LastMicrosecondStaysInItsSecond", 999999us,
                                                   "2026-12-17 02:40:01.999"}),
                         test::RowName {});

struct BytesCase
{
    const char *name;
    Bytes bytes;
    const char *hex;
    const char *ascii;

    friend void PrintTo(const BytesCase &row, std::ostream *out) { *out << row.name; }
};

class BytesTextTest : public testing::TestWithParam<BytesCase>
{ };

TEST_P(BytesTextTest, showsBytesAsHexAndPrintableText)
{
    // The two texts come from the same bytes: hexadecimal pairs joined by single spaces, and one
    // character per byte with a dot for each that cannot be printed.
    EXPECT_EQ(hexText(GetParam().bytes), GetParam().hex);
    EXPECT_EQ(asciiText(GetParam().bytes), GetParam().ascii);
}

// Printable means 20 to 7E, both included: the space and the tilde show as they are, while their
// neighbours 1F and 7F become dots, as do line feed, tab and everything from 80 up.
INSTANTIATE_TEST_SUITE_P(
    Bytes, BytesTextTest,
    testing::Values(BytesCase {"None", {}, "", ""},
                    BytesCase {"Frame", {0x02, 0x4F, 0x4B, 0x03}, "02 4F 4B 03", ".OK."},
                    BytesCase {"EdgesOfPrintable",
                               {0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF, 0x0A, 0x09},
                               "1F 20 7E 7F 80 FF 0A 09",
                               ". ~....."},
                    // UTF-8 from the line is bytes like any other, never decoded.
                    BytesCase {"Utf8Bytes", text("收"), "E6 94 B6", "..."}),
    test::RowName {});

// The carried CRC comes first here, while the text of a bad check names the expected one first.
// Left without round trips, a row gives an empty round trip text.
FrameRow rowWith(CrcCheck check, std::uint16_t carried, std::uint16_t expected,
                 std::optional<microseconds> roundTripFirst = std::nullopt,
                 std::optional<microseconds> roundTripLast = std::nullopt)
{
    FrameRow row;
    row.check = check;
    row.carriedCrc = carried;
    row.expectedCrc = expected;
    row.roundTripFirst = roundTripFirst;
    row.roundTripLast = roundTripLast;
    return row;
}

struct RowCase
{
    const char *name;
    FrameRow row;
    const char *check;
    const char *roundTrip;

    friend void PrintTo(const RowCase &row, std::ostream *out) { *out << row.name; }
};

class CheckAndRoundTripTextTest : public testing::TestWithParam<RowCase>
{ };

TEST_P(CheckAndRoundTripTextTest, saysHowTheCheckWentAndHowLongTheReplyTook)
{
    EXPECT_EQ(checkText(GetParam().row), GetParam().check);
    EXPECT_EQ(roundTripText(GetParam().row), GetParam().roundTrip);
}

// CRCs are padded to four hexadecimal digits, so 000A keeps its zeros. Each end of a round trip is
// cut to whole milliseconds by itself: 7999 us gives 7 and 9001 us gives 9. A reply within the
// first millisecond still shows "0 / 0", which keeps it apart from a row without a round trip.
INSTANTIATE_TEST_SUITE_P(
    Rows, CheckAndRoundTripTextTest,
    testing::Values(
        RowCase {"Unchecked", rowWith(CrcCheck::None, 0, 0), "—", ""},
        RowCase {"Good", rowWith(CrcCheck::Good, 0x31C3, 0x31C3, 7000us, 9000us), "正确", "7 / 9"},
        RowCase {"BadExpectedThenCarried", rowWith(CrcCheck::Bad, 0x31C4, 0x31C3),
                 "错误 (应为 31C3, 收到 31C4)", ""},
        RowCase {"BadLeadingZeros", rowWith(CrcCheck::Bad, 0x000A, 0x0B00),
                 "错误 (应为 0B00, 收到 000A)", ""},
        RowCase {"RoundTripRoundedDown", rowWith(CrcCheck::Good, 1, 1, 7999us, 9001us), "正确",
                 "7 / 9"},
        RowCase {"RoundTripUnderAMillisecond", rowWith(CrcCheck::Good, 1, 1, 0us, 999us), "正确",
                 "0 / 0"},
        RowCase {"LongRoundTrip", rowWith(CrcCheck::Good, 1, 1, 61'234'000us, 61'300'000us), "正确",
                 "61234 / 61300"}),
    test::RowName {});

// RFC 4180 read back: fields split at commas, quoted fields with "" for a quote, CRLF lines.
std::vector<std::vector<std::string>> readCsv(const std::string &csv)
{
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> fields;
    std::string field;
    // True between an opening quote and its closing one. Commas and line ends met in that state
    // belong to the field.
    bool quoted = false;
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (quoted) {
            // Must be tried before the closing quote: otherwise the first of two quotes would end
            // the field. The text "say ""hi""" reads back as say "hi".
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            // A line end closes the last field and then the line. A CR or LF standing alone
            // outside quotes falls through to the last branch and is kept as text.
            field.clear();
        } else if (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') {
            fields.push_back(field);
            lines.push_back(fields);
            fields.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Anything left over means that the last line had no CRLF or a quote was not closed. EXPECT is
    // used because ASSERT returns without a value, which a function returning the lines cannot do.
    EXPECT_TRUE(field.empty() && fields.empty() && !quoted) << "CSV not ended by CRLF";
    return lines;
}

struct CsvRow
{
    RowFacts facts;
    Bytes bytes;
    std::vector<std::string> fields; // all but the time
};

TEST(CsvTest, exportReadsBackAsTheRows)
{
    const RowClock::time_point start = localTime(2026, 12, 17, 2, 40, 1);
    // Every row gets the same two times, so they all share one expected time text, and the round
    // trips depend on sentRow alone.
    auto facts = [&](RowDirection direction, CrcCheck check, std::uint16_t carried,
                     std::uint16_t expected, std::optional<std::size_t> sentRow) {
        RowFacts result;
        result.first = start + 5ms;
        result.last = start + 8ms;
        result.direction = direction;
        result.kind = check == CrcCheck::None ? RowKind::Stretch : RowKind::Frame;
        result.check = check;
        result.carriedCrc = carried;
        result.expectedCrc = expected;
        // The place in the log of the sent row this one answers; without it both round trip fields
        // stay empty.
        result.sentRow = sentRow;
        return result;
    };
    // The second row has quotes and a comma, which the writer must quote. The third answers row 0:
    // its first byte came 5 - 5 = 0 ms and its last 8 - 5 = 3 ms after that row's time. In the
    // formula row the apostrophe goes into the text field alone; length and hexadecimal still
    // describe the 4 bytes received.
    const std::vector<CsvRow> rows {
        {facts(RowDirection::Sent, CrcCheck::Good, 0x1234, 0x1234, std::nullopt),
         {0x02, 0x4F, 0x4B, 0x12, 0x34, 0x03},
         {"发", "6", "02 4F 4B 12 34 03", ".OK.4.", "正确", "", ""}},
        {facts(RowDirection::Received, CrcCheck::None, 0, 0, std::nullopt),
         text("say \"hi\", twice"),
         {"收", "15", "73 61 79 20 22 68 69 22 2C 20 74 77 69 63 65", "say \"hi\", twice", "—", "",
          ""}},
        {facts(RowDirection::Received, CrcCheck::Bad, 0x31C4, 0x31C3, std::size_t {0}),
         text("\x02收\x31\xC4\x03"),
         {"收", "7", "02 E6 94 B6 31 C4 03", "....1..", "错误 (应为 31C3, 收到 31C4)", "0", "3"}},
        // A spreadsheet would take this for a formula.
        {facts(RowDirection::Received, CrcCheck::None, 0, 0, std::nullopt),
         text("=1+2"),
         {"收", "4", "3D 31 2B 32", "'=1+2", "—", "", ""}},
        {facts(RowDirection::Received, CrcCheck::None, 0, 0, std::nullopt),
         {},
         {"收", "0", "", "", "—", "", ""}},
    };
    FrameLog log;
    // Appended in the order of the list, so that index 0 in sentRow means the first row.
    for (const CsvRow &row : rows)
        log.append(row.facts, row.bytes);
    // The sent row's own time is 5 ms in; the third row's round trip is taken from it.
    std::vector<std::uint32_t> all;
    // The export writes the rows whose numbers it is given, here the whole log in order.
    for (std::uint32_t i = 0; i < rows.size(); ++i)
        all.push_back(i);

    std::ostringstream out;
    writeCsv(out, log, all);
    const auto lines = readCsv(out.str());
    // Ends the test on a wrong count, since the lines are indexed below. The extra one is the
    // header.
    ASSERT_EQ(lines.size(), rows.size() + 1);
    EXPECT_EQ(lines[0],
              (std::vector<std::string> {"time", "direction", "length", "hex", "text", "crc",
                                         "rtt_first_ms", "rtt_end_ms"}));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The time column shows when a row began, 5 ms into the second, and not when it ended.
        std::vector<std::string> expected {"2026-12-17 02:40:01.005"};
        expected.insert(expected.end(), rows[i].fields.begin(), rows[i].fields.end());
        EXPECT_EQ(lines[i + 1], expected) << "row " << i;
    }

    // The line for copying: the same texts between tabs, the round trip in one field.
    EXPECT_EQ(tabSeparatedLine(log.row(2)),
              "2026-12-17 02:40:01.005\t收\t7\t02 E6 94 B6 31 C4 03\t....1..\t错误 (应为 31C3, "
              "收到 31C4)\t0 / 3");
}

} // namespace
