// SPDX-License-Identifier: MIT
#include "devicesim/frameparser.h"

#include "protocol/crc16.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace comframe;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters byte for byte without a terminating zero, so a literal with control
// characters, such as "xyz\x03\x03", gives exactly five bytes.
Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// STX, body, CRC high, CRC low, ETX; crcOffset spoils the CRC.
Bytes frame(const Bytes &body, int crcOffset = 0)
{
    // The sum is cut back to 16 bits, so an offset of 1 on a CRC of 0xFFFF wraps to 0 and still
    // differs from the right value.
    const auto crc = static_cast<std::uint16_t>(CalcCrc(body) + crcOffset);
    Bytes bytes {FrameParser::kStx};
    bytes.insert(bytes.end(), body.begin(), body.end());
    // High byte first: a CRC of 0x1234 goes out as 0x12, 0x34.
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    bytes.push_back(FrameParser::kEtx);
    return bytes;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A body whose CRC high byte is ETX, so the first ETX on the line is not the end.
Bytes bodyWithEtxInCrc()
{
    // Two-byte bodies are tried in order, 00 00, 00 01 and so on, until one fits. The search
    // starts at zero on every call, so the two calls in the table below give the same body, one
    // for the line and one for the expectation.
    for (unsigned value = 0;; ++value) {
        const Bytes body {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
        if ((CalcCrc(body) >> 8) == FrameParser::kEtx)
            return body;
    }
}

struct Expected
{
    Bytes body;
    bool good;
};

// One row: the bytes put on the line in a single read and the frames that must come out, in the
// order they were sent.
struct ParseCase
{
    const char *name;
    Bytes line;
    bool quietAfter; // whether the line then goes quiet
    std::vector<Expected> frames;
    bool held = false; // whether part of a frame is still held at the end

    // Found by GoogleTest through argument lookup; without it a failing row would be printed as
    // raw bytes.
    friend void PrintTo(const ParseCase &row, std::ostream *out) { *out << row.name; }
};

class FrameParserTest : public testing::TestWithParam<ParseCase>
{ };

TEST_P(FrameParserTest, cutsFramesFromTheLine)
{
    const ParseCase &row = GetParam();
    FrameParser parser;
    std::vector<ReceivedFrame> frames = parser.feed(row.line);
    if (row.quietAfter) {
        // Silence can settle frames that feed() could not yet decide on, so they are added behind
        // the ones already cut.
        const std::vector<ReceivedFrame> more = parser.idle();
        frames.insert(frames.end(), more.begin(), more.end());
    }

    // Must stop the test on a mismatch, as the loop below indexes both lists by the same counter.
    ASSERT_EQ(frames.size(), row.frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].body, row.frames[i].body) << "frame " << i;
        EXPECT_EQ(frames[i].isGood(), row.frames[i].good) << "frame " << i;
        // bodyCrc is computed from the body, not taken from the line, so it has to match even in
        // the rows with a spoiled CRC.
        EXPECT_EQ(frames[i].bodyCrc, CalcCrc(row.frames[i].body)) << "frame " << i;
    }
    EXPECT_EQ(parser.isInFrame(), row.held);
}

const Bytes kCheck = text("123456789");
// Starts with STX and ends with ETX, with nothing escaped: the parser has to tell these bytes from
// the real delimiters.
const Bytes kStxEtxBody {2, 3, 3, 2, 'A', 3};

// The two BadCrc rows with text "A" send the same bytes. Without silence the parser reports
// nothing and still holds the frame, since a later ETX could be the true end; silence makes it
// report the frame as bad. In BadThenGood the good frame behind it has the same effect. Frames
// that never got an end are dropped unreported.
INSTANTIATE_TEST_SUITE_P(
    Lines, FrameParserTest,
    testing::Values(
        ParseCase {"GoodFrame", frame(kCheck), false, {{kCheck, true}}},
        ParseCase {"EmptyBody", frame({}), false, {{{}, true}}},
        ParseCase {"BodyHoldingStxAndEtx", frame(kStxEtxBody), false, {{kStxEtxBody, true}}},
        ParseCase {"CrcHoldingEtx", frame(bodyWithEtxInCrc()), false, {{bodyWithEtxInCrc(), true}}},
        ParseCase {"BackToBack",
                   join({frame(kCheck), frame(text("AB"))}),
                   false,
                   {{kCheck, true}, {text("AB"), true}}},
        ParseCase {
            "NoiseBefore", join({text("xyz\x03\x03"), frame(kCheck)}), false, {{kCheck, true}}},
        ParseCase {"TruncatedFrameBefore",
                   join({Bytes {2, 'Q', 'R'}, frame(kCheck)}),
                   false,
                   {{kCheck, true}}},
        ParseCase {"BadCrcEndsWhenQuiet", frame(text("A"), 1), true, {{text("A"), false}}},
        ParseCase {"BadCrcWaitsForQuiet", frame(text("A"), 1), false, {}, true},
        ParseCase {"BadThenGood",
                   join({frame(text("A"), 1), frame(kCheck)}),
                   false,
                   {{text("A"), false}, {kCheck, true}}},
        ParseCase {"IncompleteDroppedWhenQuiet", Bytes {2, 'A', 'B'}, true, {}},
        ParseCase {"OnlyNoise", text("hello\r\n\x03"), true, {}}),
    [](const testing::TestParamInfo<ParseCase> &row) { return row.param.name; });

TEST(FrameParserSplitTest, framesSplitAcrossReadsAreJoined)
{
    FrameParser parser;
    const Bytes line = join({frame(kCheck), frame(kStxEtxBody)});
    std::vector<ReceivedFrame> frames;
    // One byte per call, so everything the parser knows about a frame has to survive between
    // calls.
    for (std::uint8_t byte : line) {
        const std::vector<ReceivedFrame> got = parser.feed(Bytes {byte});
        frames.insert(frames.end(), got.begin(), got.end());
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].body, kCheck);
    EXPECT_EQ(frames[1].body, kStxEtxBody);
}

TEST(FrameParserSplitTest, anOverlongFrameIsDroppedAndParsingResumes)
{
    FrameParser parser;
    Bytes line {2};
    // With the STX in front, this is one byte more than kMaxFrameSize before any ETX is seen. The
    // filler holds no STX, so the next possible start is that of the good frame.
    line.insert(line.end(), FrameParser::kMaxFrameSize, 'x');
    const Bytes tail = frame(kCheck);
    line.insert(line.end(), tail.begin(), tail.end());

    const std::vector<ReceivedFrame> frames = parser.feed(line);
    // The overlong bytes must not appear as a bad frame either.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].body, kCheck);
    EXPECT_TRUE(frames[0].isGood());
}

} // namespace
