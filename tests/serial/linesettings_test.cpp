// SPDX-License-Identifier: MIT
#include "serial/linesettings.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace comframe;

namespace {

using Parity = LineSettings::Parity;
using StopBits = LineSettings::StopBits;

// text serves both ways: it is what describe() must give for the settings, and what parse() must
// turn back into them.
struct ShortFormCase
{
    const char *name;
    LineSettings settings;
    const char *text;

    friend void PrintTo(const ShortFormCase &row, std::ostream *out) { *out << row.name; }
};

class ShortFormTest : public testing::TestWithParam<ShortFormCase>
{ };

TEST_P(ShortFormTest, describesTheLineAsUsersWriteIt)
{
    EXPECT_EQ(GetParam().settings.describe(), GetParam().text);
}

// parse() gives an optional, so a text that is refused also fails the comparison. The short form
// has no part for flow control; the rows vary rate, data bits, parity and stop bits.
TEST_P(ShortFormTest, readsBackWhatItDescribes)
{
    EXPECT_EQ(LineSettings::parse(GetParam().text), GetParam().settings);
}

// The text is rate, one space, data bits, parity letter and stop bits: "9600 8N1.5" is 9600 baud,
// eight bits, no parity and one and a half stop bits. The rows together use all five parity
// letters, N, E, O, M and S.
INSTANTIATE_TEST_SUITE_P(
    Lines, ShortFormTest,
    testing::Values(
        ShortFormCase {"Defaults", LineSettings {}, "9600 8N1"},
        ShortFormCase {"FastEven", {115200, 8, Parity::Even, StopBits::One, {}}, "115200 8E1"},
        ShortFormCase {"SevenMarkTwo", {300, 7, Parity::Mark, StopBits::Two, {}}, "300 7M2"},
        ShortFormCase {
            "OneAndHalfStop", {9600, 8, Parity::None, StopBits::OneAndHalf, {}}, "9600 8N1.5"},
        ShortFormCase {
            "FiveOddCustomRate", {250000, 5, Parity::Odd, StopBits::One, {}}, "250000 5O1"},
        ShortFormCase {"SixSpace", {1200, 6, Parity::Space, StopBits::Two, {}}, "1200 6S2"}),
    [](const testing::TestParamInfo<ShortFormCase> &row) { return row.param.name; });

struct MalformedCase
{
    const char *name;
    const char *text;

    friend void PrintTo(const MalformedCase &row, std::ostream *out) { *out << row.name; }
};

class MalformedShortFormTest : public testing::TestWithParam<MalformedCase>
{ };

// Refusal is an empty optional, not a partly filled line or a default.
TEST_P(MalformedShortFormTest, isRefused)
{
    EXPECT_EQ(LineSettings::parse(GetParam().text), std::nullopt);
}

// Nothing may be left over, so one trailing space is enough for a refusal, and the parity letter
// has to be upper case. 99999999999 lies above 4294967295, the largest 32-bit number, and must not
// be cut down to some other rate; a minus sign must not wrap to a large one.
INSTANTIATE_TEST_SUITE_P(
    Texts, MalformedShortFormTest,
    testing::Values(
        MalformedCase {"Empty", ""}, MalformedCase {"RateOnly", "9600"},
        MalformedCase {"ZeroRate", "0 8N1"}, MalformedCase {"NoSpace", "96008N1"},
        MalformedCase {"FourDataBits", "9600 4N1"}, MalformedCase {"NineDataBits", "9600 9N1"},
        MalformedCase {"UnknownParity", "9600 8X1"}, MalformedCase {"LowerCaseParity", "9600 8n1"},
        MalformedCase {"ThreeStopBits", "9600 8N3"}, MalformedCase {"TrailingText", "9600 8N1 "},
        MalformedCase {"RateTooLarge", "99999999999 8N1"},
        MalformedCase {"NegativeRate", "-9600 8N1"}),
    [](const testing::TestParamInfo<MalformedCase> &row) { return row.param.name; });

} // namespace
