// SPDX-License-Identifier: MIT
#include "devicesim/linematch.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace comframe;

namespace {

using Parity = LineSettings::Parity;
using StopBits = LineSettings::StopBits;

// The tool's line as a pseudo-terminal reads it back: always 8 data bits, no parity.
LineSettings toolAt(std::uint32_t rate, StopBits stopBits = StopBits::One)
{
    // Only the rate and the stop bits vary here, which are the two settings the rows below expect
    // to be compared.
    return {rate, 8, Parity::None, stopBits, LineSettings::FlowControl::None};
}

// One reading of the tool's line. The steps of a row share one LineMatch, so the notice depends on
// the readings before it as well.
struct Step
{
    LineSettings tool;
    // The notice this reading gives; empty: none.
    std::string notice;
    // Whether the lines agree after this reading; it is checked even when there is no notice.
    bool matches;
};

struct LineMatchCase
{
    const char *name;
    LineSettings device;
    std::vector<Step> steps;

    friend void PrintTo(const LineMatchCase &row, std::ostream *out) { *out << row.name; }
};

class LineMatchTest : public testing::TestWithParam<LineMatchCase>
{ };

TEST_P(LineMatchTest, reportsEachChangeOnce)
{
    const LineMatchCase &row = GetParam();
    // Made once per row, because it has to remember the previous reading to keep quiet about an
    // unchanged one.
    LineMatch match(row.device);
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
        const Step &step = row.steps[i];
        const std::optional<std::string> notice = match.update(step.tool);
        // Turns a missing notice into an empty string, so that both kinds of step can be checked
        // with one comparison.
        EXPECT_EQ(notice.value_or(""), step.notice) << "step " << i;
        EXPECT_EQ(match.matches(), step.matches) << "step " << i;
    }
}

// Even parity on purpose: the tool reads back as 8N1, yet 115200 has to count as a match.
constexpr LineSettings k115200Even {115200, 8, Parity::Even, StopBits::One, {}};
// Settings are written as the rate, then data bits, parity letter and stop bits, so 8E1 is 8 bits,
// even parity and 1 stop bit.
const std::string kMismatch9600
    = "line mismatch: the tool is at 9600 8N1, the device at 115200 8E1";

// A first reading that agrees gives no notice, while a first one that differs does. After that a
// notice comes when the reading changes: 9600, 19200 and 9600 again against 115200 give three,
// since only the previous reading counts and not the earlier ones. In the custom rate row, 250001
// against 250000 is a mismatch, so a difference of 1 is not rounded away. A 7O1 device matches a
// tool at 8N1 as long as the rate and stop bits agree.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineMatchTest,
    testing::Values(
        LineMatchCase {"AgreeingFromTheStartIsNotReported",
                       k115200Even,
                       {{toolAt(115200), "", true}, {toolAt(115200), "", true}}},
        LineMatchCase {"AMismatchIsReportedOnceWhileItLasts",
                       k115200Even,
                       {{toolAt(9600), kMismatch9600, false}, {toolAt(9600), "", false}}},
        LineMatchCase {
            "EachNewMismatchIsReported",
            k115200Even,
            {{toolAt(9600), kMismatch9600, false},
             {toolAt(19200), "line mismatch: the tool is at 19200 8N1, the device at 115200 8E1",
              false},
             {toolAt(9600), kMismatch9600, false}}},
        LineMatchCase {"MatchingAgainIsReportedOnce",
                       k115200Even,
                       {{toolAt(9600), kMismatch9600, false},
                        {toolAt(115200), "line matches: 115200 8E1", true},
                        {toolAt(115200), "", true},
                        {toolAt(9600), kMismatch9600, false}}},
        LineMatchCase {"StopBitsAreCompared",
                       {19200, 8, Parity::None, StopBits::Two, {}},
                       {{toolAt(19200),
                         "line mismatch: the tool is at 19200 8N1, the device at 19200 8N2", false},
                        {toolAt(19200, StopBits::Two), "line matches: 19200 8N2", true}}},
        LineMatchCase {"DataBitsAndParityAreNotCompared",
                       {9600, 7, Parity::Odd, StopBits::One, {}},
                       {{toolAt(9600), "", true}}},
        LineMatchCase {
            "CustomRatesAreComparedExactly",
            {250000, 8, Parity::None, StopBits::One, {}},
            {{toolAt(250001), "line mismatch: the tool is at 250001 8N1, the device at 250000 8N1",
              false},
             {toolAt(250000), "line matches: 250000 8N1", true}}}),
    [](const testing::TestParamInfo<LineMatchCase> &row) { return row.param.name; });

} // namespace
