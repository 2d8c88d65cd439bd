// SPDX-License-Identifier: MIT
#include "protocol/commandframe.h"

#include "inttext/inttext.h"

#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

namespace comframe {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A set of field texts and the whole frame, from STX to ETX, that ComposeFrame must build from it.
struct FrameCase
{
    const char *name;
    // Shown by name in test listings and failures.
    friend void PrintTo(const FrameCase &row, std::ostream *out) { *out << row.name; }
    FieldText fields;
    Bytes frame;
};

// Changes only the text of a; the other fields keep their start texts, which by themselves give 02
// 00 00 03.
FieldText withA(std::string a)
{
    FieldText fields;
    fields.a = std::move(a);
    return fields;
}

class ComposeFrameTest : public ::testing::TestWithParam<FrameCase>
{ };

TEST_P(ComposeFrameTest, BuildsWireBytesAndCrcBytes)
{
    const FrameCase &c = GetParam();
    const ComposedFrame composed = ComposeFrame(c.fields);
    EXPECT_EQ(composed.frame, c.frame);
    // The indexes below count back from the end, and on a shorter frame the unsigned subtraction
    // could wrap around. Four bytes are the least: STX, two CRC bytes and ETX.
    ASSERT_GE(c.frame.size(), 4u);
    // The CRC bytes shown are the two before ETX on the line.
    EXPECT_EQ(composed.crcHigh, c.frame[c.frame.size() - 3]);
    EXPECT_EQ(composed.crcLow, c.frame[c.frame.size() - 2]);
}

// Codes keep their low 8 bits: 300 - 256 = 44 = 0x2C, -1 gives 0xFF, and STX 258 gives 2. An empty
// code adds no byte, whereas 256 adds a zero byte; the CRC is 0 in both frames, so only the length
// tells them apart, 4 bytes against 5. A leading blank and the hex prefixes $ and 0x are accepted.
INSTANTIATE_TEST_SUITE_P(
    Vectors, ComposeFrameTest,
    ::testing::Values(
        FrameCase {"StartTexts", FieldText {}, {0x02, 0x00, 0x00, 0x03}},
        FrameCase {"ByteA65", withA("65"), {0x02, 0x41, 0x58, 0xE5, 0x03}},
        FrameCase {"LeadCheckText",
                   FieldText {.lead = "123456789"},
                   {0x02, '1', '2', '3', '4', '5', '6', '7', '8', '9', 0x31, 0xC3, 0x03}},
        FrameCase {"EmptyCodesSkipped",
                   FieldText {.a = "1", .c = "3"},
                   {0x02, 0x01, 0x03, 0x03, 0x52, 0x03}},
        FrameCase {"ByteA300IsLow8Bits", withA("300"), {0x02, 0x2C, 0xE5, 0xEE, 0x03}},
        FrameCase {"ByteAMinusOne", withA("-1"), {0x02, 0xFF, 0x1E, 0xF0, 0x03}},
        FrameCase {"ByteAHex", withA("$FF"), {0x02, 0xFF, 0x1E, 0xF0, 0x03}},
        FrameCase {"ByteA256IsZero", withA("256"), {0x02, 0x00, 0x00, 0x00, 0x03}},
        FrameCase {"ByteALeadingBlank", withA(" 7"), {0x02, 0x07, 0x70, 0xE7, 0x03}},
        FrameCase {"Stx258", FieldText {.stx = "258"}, {0x02, 0x00, 0x00, 0x03}},
        FrameCase {"CustomStxEtx", FieldText {.stx = "0x7E", .etx = "126"}, {0x7E, 0, 0, 0x7E}},
        FrameCase {"AllPartsInOrder",
                   FieldText {.lead = "A", .a = "1", .b = "2", .c = "3", .d = "4", .tail = "Z"},
                   {0x02, 'A', 1, 2, 3, 4, 'Z', 0x06, 0xA2, 0x03}},
        FrameCase {"ZeroBytesInTexts",
                   FieldText {.lead = std::string("\0\x02", 2), .tail = std::string("\x03", 1)},
                   {0x02, 0x00, 0x02, 0x03, 0x56, 0x01, 0x03}}),
    test::RowName());

struct BadCase
{
    const char *name;
    // Shown by name in test listings and failures.
    friend void PrintTo(const BadCase &row, std::ostream *out) { *out << row.name; }
    FieldText fields;
    // Quotes the rejected text, which also tells which field was converted first when two are bad.
    const char *message;
};

class ComposeFrameErrorTest : public ::testing::TestWithParam<BadCase>
{ };

TEST_P(ComposeFrameErrorTest, ReportsFirstBadFieldInConversionOrder)
{
    const BadCase &c = GetParam();
    try {
        ComposeFrame(c.fields);
        // Reached only when nothing was thrown. An exception of another type isn't caught here,
        // and GoogleTest then reports the test as failed.
        FAIL() << "no error";
    } catch (const ConvertError &error) {
        EXPECT_STREQ(error.what(), c.message);
    }
}

// The last four cases spoil two fields at once, and the message must name the one converted first:
// a and d before stx, b before c, stx before etx. 4294967296 is 2^32, one more than 32 bits can
// hold.
INSTANTIATE_TEST_SUITE_P(
    Errors, ComposeFrameErrorTest,
    ::testing::Values(
        BadCase {"EmptyStx", FieldText {.stx = ""}, "'' is not a valid integer value"},
        BadCase {"EmptyEtx", FieldText {.etx = ""}, "'' is not a valid integer value"},
        BadCase {"TrailingBlank", withA("7 "), "'7 ' is not a valid integer value"},
        BadCase {"BlanksOnly", withA("  "), "'  ' is not a valid integer value"},
        BadCase {"BeyondThirtyTwoBits", withA("4294967296"),
                 "'4294967296' is not a valid integer value"},
        BadCase {"ANamedBeforeStx", FieldText {.stx = "w", .a = "q"},
                 "'q' is not a valid integer value"},
        BadCase {"DNamedBeforeStx", FieldText {.stx = "w", .d = "z"},
                 "'z' is not a valid integer value"},
        BadCase {"BNamedBeforeC", FieldText {.b = "b", .c = "c"},
                 "'b' is not a valid integer value"},
        BadCase {"StxNamedBeforeEtx", FieldText {.stx = "w", .etx = "e"},
                 "'w' is not a valid integer value"}),
    test::RowName());

} // namespace
} // namespace comframe
