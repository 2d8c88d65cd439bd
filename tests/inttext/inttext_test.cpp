// SPDX-License-Identifier: MIT
#include "inttext/inttext.h"

#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <ostream>

#include <limits>
#include <optional>

namespace comframe {
namespace {

// Pins down which texts convert to a 32-bit integer, what the error says for the others, and how
// integers are written back as decimal text. Two tables drive the two directions, each row
// becoming a test of its own. A last test joins them by writing values out and reading them in
// again. The two limits of the 32-bit range are shared by both tables and the round trip.
struct ParseCase
{
    const char *name;
    // Shown by name in test listings and failures.
    friend void PrintTo(const ParseCase &row, std::ostream *out) { *out << row.name; }
    std::string_view text;
    std::optional<std::int32_t> value; // nullopt: the text is not a field number
};

class StrToIntTest : public ::testing::TestWithParam<ParseCase>
{ };

TEST_P(StrToIntTest, ReadsValueOrRaisesErrorNamingWholeText)
{
    const ParseCase &c = GetParam();
    if (c.value) {
        EXPECT_EQ(StrToInt(c.text), *c.value);
        return;
    }
    // Reached only by rows without a value. An exception of another type is not caught here and
    // fails the test through GoogleTest.
    try {
        StrToInt(c.text);
        FAIL() << "no error for '" << c.text << "'";
    } catch (const ConvertError &error) {
        // The message quotes the input untrimmed: "7 " must give "'7 ' is not a valid integer
        // value".
        EXPECT_EQ(error.what(), "'" + std::string(c.text) + "' is not a valid integer value");
    }
}

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Decimal text must lie in the signed range, while hex text gives a 32-bit pattern: $80000000 is
// the minimum and $FFFFFFFF is -1. Leading zeros do not count towards the eight hex digits, so
// $000000001 is 1 but $100000000 is refused. Spaces may only lead, and a sign goes with decimal
// digits alone.
INSTANTIATE_TEST_SUITE_P(
    Grammar, StrToIntTest,
    ::testing::Values(
        ParseCase {"Zero", "0", 0}, ParseCase {"Plain", "65", 65}, ParseCase {"Plus", "+7", 7},
        ParseCase {"Minus", "-1", -1}, ParseCase {"LeadingZerosStayDecimal", "012", 12},
        ParseCase {"LeadingSpaces", "  7", 7}, ParseCase {"Max", "2147483647", kMax},
        ParseCase {"Min", "-2147483648", kMin}, ParseCase {"AboveMax", "2147483648", std::nullopt},
        ParseCase {"BelowMin", "-2147483649", std::nullopt},
        ParseCase {"ManyDigits", "99999999999999999999", std::nullopt},
        ParseCase {"DollarHex", "$41", 0x41}, ParseCase {"LowerX", "x41", 0x41},
        ParseCase {"UpperX", "X41", 0x41}, ParseCase {"ZeroXLower", "0x41", 0x41},
        ParseCase {"ZeroXUpper", "0XfF", 255}, ParseCase {"SpacesBeforeHex", " $10", 16},
        ParseCase {"HexAllOnesIsMinusOne", "$FFFFFFFF", -1},
        ParseCase {"HexTopBit", "$80000000", kMin},
        ParseCase {"HexLeadingZerosNotSignificant", "$000000001", 1},
        ParseCase {"HexNineDigits", "$100000000", std::nullopt},
        ParseCase {"HexBadDigit", "$1G", std::nullopt},
        ParseCase {"SignBeforeHex", "-$1", std::nullopt},
        ParseCase {"PlusBeforeHex", "+0x1", std::nullopt},
        ParseCase {"PrefixAlone", "$", std::nullopt}, ParseCase {"ZeroXAlone", "0x", std::nullopt},
        ParseCase {"SignAlone", "+", std::nullopt}, ParseCase {"MinusAlone", "-", std::nullopt},
        ParseCase {"Empty", "", std::nullopt}, ParseCase {"SpacesOnly", "   ", std::nullopt},
        ParseCase {"TrailingSpace", "7 ", std::nullopt},
        ParseCase {"LeadingTab", "\t7", std::nullopt},
        ParseCase {"SpaceAfterSign", "- 7", std::nullopt}, ParseCase {"Letters", "q", std::nullopt},
        ParseCase {"DecimalPoint", "1.5", std::nullopt},
        ParseCase {"NonAscii", "\xE4\xB8\x80", std::nullopt}),
    test::RowName());

struct FormatCase
{
    const char *name;
    // Shown by name in test listings and failures.
    friend void PrintTo(const FormatCase &row, std::ostream *out) { *out << row.name; }
    // 64 bits wide, so that one table can serve both argument widths.
    std::int64_t value;
    const char *text;
};

class IntToStrTest : public ::testing::TestWithParam<FormatCase>
{ };

TEST_P(IntToStrTest, WritesPlainDecimal)
{
    const FormatCase &c = GetParam();
    EXPECT_EQ(IntToStr(c.value), c.text);
    // Values that fit are also passed as 32-bit integers. The check must come before the cast,
    // which would turn the 64-bit maximum into -1.
    if (c.value >= kMin && c.value <= kMax) {
        EXPECT_EQ(IntToStr(static_cast<std::int32_t>(c.value)), c.text);
    }
}

// The two minimums matter most: neither has a positive counterpart in its own width, so negating
// first and then writing digits would overflow.
INSTANTIATE_TEST_SUITE_P(
    Values, IntToStrTest,
    ::testing::Values(
        FormatCase {"Zero", 0, "0"}, FormatCase {"One", 1, "1"}, FormatCase {"MinusFive", -5, "-5"},
        FormatCase {"Int32Max", kMax, "2147483647"}, FormatCase {"Int32Min", kMin, "-2147483648"},
        FormatCase {"Int64Max", std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        FormatCase {"Int64Min", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"}),
    test::RowName());

TEST(IntTextRoundTrip, EveryThousandthValueSurvives)
{
    // The counter is 64-bit because the last step goes past kMax, which would overflow a 32-bit
    // one. The step ends in 3, so the last digit keeps changing over the roughly 4,300 values.
    for (std::int64_t v = kMin; v <= kMax; v += 999'983)
        ASSERT_EQ(StrToInt(IntToStr(static_cast<std::int32_t>(v))), v);
}

} // namespace
} // namespace comframe
