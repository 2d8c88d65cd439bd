// SPDX-License-Identifier: MIT
#include "devicesim/reply.h"

#include "devicesim/streampattern.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

using namespace comframe;

namespace {

// Sends hand-built frames through the frame parser and compares the text answered to the parsed
// frame, then checks the byte stream the device produces. Each row gives a body and the CRC put on
// the line, so a good and a bad CRC take the same path. The stream tests stand apart from the
// frames and share no state with them.
struct ReplyCase
{
    const char *name;
    std::string body;
    std::uint16_t carried;
    const char *reply;

    friend void PrintTo(const ReplyCase &row, std::ostream *out) { *out << row.name; }
};

class ReplyTest : public testing::TestWithParam<ReplyCase>
{ };

TEST_P(ReplyTest, namesLengthAndCrcVerdict)
{
    const ReplyCase &row = GetParam();
    FrameParser parser;
    std::vector<std::uint8_t> line {FrameParser::kStx};
    line.insert(line.end(), row.body.begin(), row.body.end());
    // High byte first: 0x31C3 goes out as 31 C3. SwappedCrcBytes carries 0xC331, so the same two
    // bytes arrive reversed and must be refused.
    line.push_back(static_cast<std::uint8_t>(row.carried >> 8));
    line.push_back(static_cast<std::uint8_t>(row.carried & 0xFF));
    line.push_back(FrameParser::kEtx);
    std::vector<ReceivedFrame> frames = parser.feed(line);
    // A frame may come from either call, so both results are joined before the count.
    const std::vector<ReceivedFrame> late = parser.idle();
    frames.insert(frames.end(), late.begin(), late.end());

    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(replyFor(frames[0]), row.reply);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ReplyTest,
    testing::Values(ReplyCase {"CheckString", "123456789", 0x31C3, "OK len=9 crc=31C3\r\n"},
                    ReplyCase {"EmptyBody", "", 0x0000, "OK len=0 crc=0000\r\n"},
                    ReplyCase {"WrongCrc", "A", 0x0000, "BAD len=1 crc=58E5 got=0000\r\n"},
                    ReplyCase {"SwappedCrcBytes", "123456789", 0xC331,
                               "BAD len=9 crc=31C3 got=C331\r\n"}),
    [](const testing::TestParamInfo<ReplyCase> &row) { return row.param.name; });

TEST(StreamPatternTest, countsWithoutASeed)
{
    StreamPattern pattern;
    // 600 bytes pass the wrap twice: byte 256 is 0 again and byte 599 is 87.
    for (unsigned k = 0; k < 600; ++k)
        ASSERT_EQ(pattern.next(), k % 256) << "byte " << k;
}

TEST(StreamPatternTest, aSeedGivesTheSameBytesEveryTimeAndOthersForAnotherSeed)
{
    StreamPattern first(7);
    StreamPattern again(7);
    StreamPattern other(8);
    // The standard fixes this generator's output, which pins each pattern byte to the low eight
    // bits of one draw.
    std::mt19937 reference(7);
    int differences = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::uint8_t byte = first.next();
        ASSERT_EQ(byte, again.next());
        ASSERT_EQ(byte, static_cast<std::uint8_t>(reference() & 0xFF));
        differences += byte != other.next();
    }
    // Unrelated bytes agree about once in 256, so roughly 996 of 1000 should differ; 900 leaves
    // room for chance.
    EXPECT_GT(differences, 900);
}

} // namespace
