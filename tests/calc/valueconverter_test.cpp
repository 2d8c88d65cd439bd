// SPDX-License-Identifier: MIT
#include "calc/valueconverter.h"

#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <ostream>

#include <limits>

namespace comframe {
namespace {

// Checks splitting a 32-bit value into three parts, and joining such parts, against tables of
// known results. Each row is one test: the split rows are also joined again and must give their
// input back, while the join rows include parts that no split in the first table yields. Together
// they pin down the formula a * 65536 + b * 256 + c, computed without wrapping.
struct SplitCase
{
    const char *name;
    // Shown by name in test listings and failures.
    friend void PrintTo(const SplitCase &row, std::ostream *out) { *out << row.name; }
    std::int32_t x;
    SplitBytes bytes;
};

class SplitValueTest : public ::testing::TestWithParam<SplitCase>
{ };

TEST_P(SplitValueTest, GivesBytesThatJoinBack)
{
    const SplitCase &row = GetParam();
    const SplitBytes bytes = splitValue(row.x);
    EXPECT_EQ(bytes.a, row.bytes.a);
    EXPECT_EQ(bytes.b, row.bytes.b);
    EXPECT_EQ(bytes.c, row.bytes.c);
    EXPECT_EQ(joinValue(static_cast<std::int32_t>(bytes.a), static_cast<std::int32_t>(bytes.b),
                        static_cast<std::int32_t>(bytes.c)),
              row.x);
}

// Only c and b are held to one byte here; a takes whatever is left. For 16777731, a is 256 (256 *
// 65536 = 16777216) and the remaining 515 gives b = 2 and c = 3. Negative input is not divided at
// all: it lands whole in c, with a and b zero, and so still joins back.
INSTANTIATE_TEST_SUITE_P(
    Values, SplitValueTest,
    ::testing::Values(SplitCase {"Zero", 0, {0, 0, 0}}, SplitCase {"OneByte", 255, {0, 0, 255}},
                      SplitCase {"TwoBytesLow", 256, {0, 1, 0}},
                      SplitCase {"TwoBytesHigh", 65535, {0, 255, 255}},
                      SplitCase {"ThreeBytesLow", 65536, {1, 0, 0}},
                      SplitCase {"AAboveOneByte", (1 << 24) + 2 * 256 + 3, {256, 2, 3}},
                      SplitCase {
                          "Int32Max", std::numeric_limits<std::int32_t>::max(), {32767, 255, 255}},
                      SplitCase {"NegativeLandsInC", -5, {0, 0, -5}},
                      SplitCase {"Int32Min",
                                 std::numeric_limits<std::int32_t>::min(),
                                 {0, 0, std::numeric_limits<std::int32_t>::min()}}),
    test::RowName());

struct JoinCase
{
    const char *name;
    // Shown by name in test listings and failures.
    friend void PrintTo(const JoinCase &row, std::ostream *out) { *out << row.name; }
    std::int32_t a, b, c;
    // Wider than the parts, since three 32-bit parts can join to far more than 32 bits hold.
    std::int64_t x;
};

class JoinValueTest : public ::testing::TestWithParam<JoinCase>
{ };

TEST_P(JoinValueTest, ComputesExactValue)
{
    const JoinCase &row = GetParam();
    EXPECT_EQ(joinValue(row.a, row.b, row.c), row.x);
}

// Parts outside 0 to 255 are not masked or refused but simply weighted and added: b = 2 and c =
// 300 give 512 + 300 = 812. In the last row all three parts are -2^31, so the sum is -2^31 times
// 65536 + 256 + 1 = 65793.
INSTANTIATE_TEST_SUITE_P(
    Values, JoinValueTest,
    ::testing::Values(JoinCase {"Small", 0, 1, 2, 258}, JoinCase {"ThirdByte", 1, 0, 0, 65536},
                      JoinCase {"COutsideByte", 0, 2, 300, 812},
                      JoinCase {"MinusOneInC", 0, 0, -1, -1},
                      // A*256 no longer wraps in 32 bits: 2^23 * 2^16 is 2^39.
                      JoinCase {"LargeA", 1 << 23, 0, 0, std::int64_t {1} << 39},
                      JoinCase {"AllExtremes", std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::min(),
                                -(std::int64_t {1} << 31) * 65793}),
    test::RowName());

} // namespace
} // namespace comframe
