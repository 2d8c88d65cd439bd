// SPDX-License-Identifier: MIT
#include "devicesim/frameparser.h"

#include "protocol/crc16.h"
#include "support/framebytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace comframe;
using namespace comframe::test;

namespace {

// The cases below also write these two as plain 2 and 3 in byte lists, and the random noise picks
// between them as a range, so the tests rely on them being the adjacent values 2 and 3.
constexpr std::uint8_t kStx = FrameParser::kStx;
constexpr std::uint8_t kEtx = FrameParser::kEtx;

// A body followed by its CRC whose last byte is STX: the bytes have CRC 0, so an STX before
// them and the one they end in both start frames with the same CRC at any later ETX.
Bytes zeroCrcRunEndingInStx()
{
    // The false asks for a body whose low CRC byte is STX. The low byte is pushed last, which is
    // what makes the run end in a start byte.
    Bytes run = bodyWithCrcByte(false, kStx);
    const std::uint16_t crc = CalcCrc(run);
    run.push_back(static_cast<std::uint8_t>(crc >> 8));
    run.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return run;
}

// STX, zeroCrcRunEndingInStx(), then the rest of a good frame whose body is "inner".
Bytes twoStartsOneEnd(const Bytes &inner)
{
    Bytes line {kStx};
    const Bytes run = zeroCrcRunEndingInStx();
    line.insert(line.end(), run.begin(), run.end());
    const Bytes rest = frame(inner);
    // Skips the STX of the inner frame, because the last byte of the run already serves as it.
    // With both, the outer body would hold an extra STX and its CRC would no longer equal that of
    // the inner body.
    line.insert(line.end(), rest.begin() + 1, rest.end());
    return line;
}

Bytes repeated(const Bytes &unit, std::size_t count)
{
    Bytes all;
    for (std::size_t i = 0; i < count; ++i)
        all.insert(all.end(), unit.begin(), unit.end());
    return all;
}

// Printable text of the given size with an STX and an ETX every 4 KB.
Bytes leadText(std::size_t size)
{
    Bytes body(size);
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<std::uint8_t>('a' + i % 26);
    // The test i + 1 < size keeps the ETX inside the buffer and, unlike size - 1, does not wrap
    // around for an empty one. For 32768 bytes the pairs start at 1000, 5096 and so on up to
    // 29672, eight in all.
    for (std::size_t i = 1000; i + 1 < size; i += 4096) {
        body[i] = kStx;
        body[i + 1] = kEtx;
    }
    return body;
}

// Each frame as one line of text, for readable differences.
std::vector<std::string> describe(const std::vector<ReceivedFrame> &frames)
{
    std::vector<std::string> lines;
    for (const ReceivedFrame &frame : frames) {
        std::string line = frame.isGood() ? "good" : "bad";
        // Large enough for the longest header: a 20-digit length and two 4-digit CRCs come to 44
        // characters.
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, " len=%zu crc=%04X got=%04X:", frame.body.size(),
                      unsigned {frame.bodyCrc}, unsigned {frame.carriedCrc});
        line += numbers;
        // Shows at most the first 24 body bytes. Where these texts are compared, a difference
        // further on shows only through the length or the CRCs.
        for (std::size_t i = 0; i < std::min<std::size_t>(frame.body.size(), 24); ++i) {
            std::snprintf(numbers, sizeof numbers, " %02X", unsigned {frame.body[i]});
            line += numbers;
        }
        lines.push_back(line);
    }
    return lines;
}

struct Expected
{
    Bytes body;
    bool good;
};

struct ParseCase
{
    const char *name;
    Bytes line;
    // When false, idle() is not called, so a frame still waiting for its end stays in the parser
    // and held has to be true.
    bool quietAfter; // whether the line then goes quiet
    std::vector<Expected> frames;
    bool held = false; // whether part of a frame is still held at the end
    // Counts the whole frame: STX, body, two CRC bytes and ETX, which is the body size plus 4.
    std::size_t maxFrameSize = FrameParser::kMaxFrameSize;

    // GoogleTest finds this through the argument type and prints the row's name in place of the
    // raw bytes of the struct.
    friend void PrintTo(const ParseCase &row, std::ostream *out) { *out << row.name; }
};

class FrameParserTest : public testing::TestWithParam<ParseCase>
{ };

TEST_P(FrameParserTest, cutsFramesFromTheLine)
{
    const ParseCase &row = GetParam();
    FrameParser parser(row.maxFrameSize);
    std::vector<ReceivedFrame> frames = parser.feed(row.line);
    if (row.quietAfter) {
        const std::vector<ReceivedFrame> more = parser.idle();
        // Frames from idle() go after those from feed(), so the expected list is in the order the
        // parser reports them.
        frames.insert(frames.end(), more.begin(), more.end());
    }

    // Has to stop the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(frames.size(), row.frames.size()) << testing::PrintToString(describe(frames));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].body, row.frames[i].body) << "frame " << i;
        EXPECT_EQ(frames[i].isGood(), row.frames[i].good) << "frame " << i;
        // The CRC worked out from the body, not the one on the line, so this holds for bad frames
        // too.
        EXPECT_EQ(frames[i].bodyCrc, CalcCrc(row.frames[i].body)) << "frame " << i;
    }
    EXPECT_EQ(parser.isInFrame(), row.held);
}

const Bytes kCheck = text("123456789");
const Bytes kStxEtxBody {2, 3, 3, 2, 'A', 3};
// The outer body of twoStartsOneEnd(kCheck): the run with its closing STX, then the inner body. It
// must stay below kCheck, as these objects are initialized in the order they are defined.
const Bytes kLongBody = join({zeroCrcRunEndingInStx(), kCheck});
const Bytes kDensePairs = repeated({kStx, kEtx}, 4096);

// Row names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. The limits in the size rows follow from the 9 bytes of kCheck: its frame is 13
// bytes, accepted at a limit of 13 and dropped at 12. With two starts and a limit of 13, the outer
// frame overflows and the inner one just fits. In BadThenGood the bad frame needs no idle(),
// because the good frame right after it settles where it ended.
INSTANTIATE_TEST_SUITE_P(
    Lines, FrameParserTest,
    testing::Values(
        ParseCase {"GoodFrame", frame(kCheck), false, {{kCheck, true}}},
        ParseCase {"EmptyBody", frame({}), false, {{{}, true}}},
        ParseCase {"BodyHoldingStxAndEtx", frame(kStxEtxBody), false, {{kStxEtxBody, true}}},
        ParseCase {"CrcHoldingEtx",
                   frame(bodyWithCrcByte(true, kEtx)),
                   false,
                   {{bodyWithCrcByte(true, kEtx), true}}},
        ParseCase {"CrcEndingInStx",
                   frame(bodyWithCrcByte(false, kStx)),
                   false,
                   {{bodyWithCrcByte(false, kStx), true}}},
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
        ParseCase {"OnlyNoise", text("hello\r\n\x03"), true, {}},
        // An STX among the CRC bytes starts no frame, though the bytes after it have CRC 0.
        ParseCase {"StxAsCrcHighByte", Bytes {2, 'A', 2, 0, 3}, true, {{text("A"), false}}},
        ParseCase {"StxAsCrcLowByte", Bytes {2, 'A', 0, 2, 3}, true, {{text("A"), false}}},
        ParseCase {
            "EarliestOfTwoMatchingStxWins", twoStartsOneEnd(kCheck), false, {{kLongBody, true}}},
        ParseCase {"LongestFrameAccepted",
                   frame(kCheck),
                   false,
                   {{kCheck, true}},
                   false,
                   kCheck.size() + 4},
        ParseCase {"FrameOneByteTooLongDropped",
                   join({frame(kCheck), Bytes {'x'}}),
                   true,
                   {},
                   false,
                   kCheck.size() + 3},
        ParseCase {"OverflowLeavesTheLaterMatchingStx",
                   twoStartsOneEnd(kCheck),
                   false,
                   {{kCheck, true}},
                   false,
                   kCheck.size() + 4},
        ParseCase {"DenseStxEtxPairsInBody", frame(kDensePairs), false, {{kDensePairs, true}}},
        ParseCase {"LeadTextOf32KB", frame(leadText(32768)), false, {{leadText(32768), true}}},
        ParseCase {"LeadTextOf1MB", frame(leadText(1 << 20)), false, {{leadText(1 << 20), true}}}),
    [](const testing::TestParamInfo<ParseCase> &row) { return row.param.name; });

// Feeding one byte per call means that every frame spans several reads, so the parser has to keep
// its partial frame between calls.
TEST(FrameParserSplitTest, framesSplitAcrossReadsAreJoined)
{
    FrameParser parser;
    const Bytes line = join({frame(kCheck), frame(kStxEtxBody)});
    std::vector<ReceivedFrame> frames;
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
    // The STX and the filler are one byte over the limit together, so the overflow comes on the
    // last 'x'. The filler has no STX to restart from, and parsing resumes at the STX of the good
    // frame.
    const Bytes line = join({Bytes {2}, Bytes(FrameParser::kMaxFrameSize, 'x'), frame(kCheck)});

    const std::vector<ReceivedFrame> frames = parser.feed(line);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].body, kCheck);
    EXPECT_TRUE(frames[0].isGood());
}

// The framing rules written out the plain way, trying every STX at every ETX: slow, but
// plainly what the rules say.
class ReferenceParser
{
public:
    explicit ReferenceParser(std::size_t maxFrameSize)
        : m_maxFrameSize(maxFrameSize)
    { }

    // Takes one byte at a time, so the result does not depend on how the line was cut into reads.
    std::vector<ReceivedFrame> feed(const Bytes &bytes)
    {
        std::vector<ReceivedFrame> frames;
        for (std::uint8_t byte : bytes)
            take(byte, frames);
        return frames;
    }

    // A pending ETX at the end means that take() found no good frame there, so what is reported
    // here is a bad frame. Anything shorter than 4 bytes or not ending in ETX is dropped without a
    // report.
    std::vector<ReceivedFrame> idle()
    {
        std::vector<ReceivedFrame> frames;
        if (m_pending.size() >= 4 && m_pending.back() == kEtx)
            frames.push_back(frameOf(m_pending));
        m_pending.clear();
        return frames;
    }

private:
    // Needs at least 4 bytes, STX first and ETX last; exactly 4 give an empty body. For 2, 'A', 0,
    // 2, 3 the body is 'A' and the carried CRC is 0x0002, high byte first.
    static ReceivedFrame frameOf(const Bytes &bytes)
    {
        ReceivedFrame frame;
        frame.body.assign(bytes.begin() + 1, bytes.end() - 3);
        frame.carriedCrc
            = static_cast<std::uint16_t>((bytes[bytes.size() - 3] << 8) | bytes[bytes.size() - 2]);
        frame.bodyCrc = CalcCrc(frame.body);
        return frame;
    }

    void take(std::uint8_t byte, std::vector<ReceivedFrame> &frames)
    {
        // Noise outside a frame is skipped, which keeps m_pending either empty or starting with
        // STX.
        if (m_pending.empty() && byte != kStx)
            return;
        m_pending.push_back(byte);
        // On overflow the oldest start is given up and the next STX takes its place, or nothing is
        // left if there is none. The search begins at the second byte so that it cannot find the
        // same STX again. One pass is enough, as only one byte was added and at least one is
        // removed.
        if (m_pending.size() > m_maxFrameSize)
            m_pending.erase(m_pending.begin(),
                            std::find(m_pending.begin() + 1, m_pending.end(), kStx));
        if (byte != kEtx)
            return;
        // Goes from the oldest start to the newest, so the earliest matching STX wins. Requiring 4
        // bytes keeps an STX among the last two CRC bytes from counting as a start.
        for (std::size_t start = 0; start + 4 <= m_pending.size(); ++start) {
            const Bytes candidate(m_pending.begin() + static_cast<std::ptrdiff_t>(start),
                                  m_pending.end());
            if (candidate[0] != kStx || !frameOf(candidate).isGood())
                continue;
            // Bytes ahead of the good frame are reported as a bad one if they are long enough and
            // end in ETX; otherwise they are dropped. They failed their own check when that ETX
            // arrived. With 5 bytes of a bad frame before a good one, start is 5 and m_pending[4]
            // is the ETX, so the bad frame goes out first.
            if (start >= 4 && m_pending[start - 1] == kEtx)
                frames.push_back(frameOf(Bytes(
                    m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(start))));
            frames.push_back(frameOf(candidate));
            m_pending.clear();
            return;
        }
    }

    std::size_t m_maxFrameSize;
    // Empty, or the bytes since the oldest STX that may still start a frame. After each take() it
    // is no longer than m_maxFrameSize.
    Bytes m_pending;
};

struct RandomCase
{
    const char *name;
    std::size_t maxFrameSize;
    // The percentage applies to frame bodies as well as to loose noise. The other bytes are drawn
    // from 0 to 255 and can still turn out to be STX or ETX, so 0 does not rule them out.
    int noiseStxEtxPercent; // how many noise bytes are STX or ETX
    // Fixed, so a failing round comes back on the next run. Another standard library may draw
    // different lines from the same seed, because the algorithm of uniform_int_distribution is not
    // standardized.
    std::uint32_t seed;

    friend void PrintTo(const RandomCase &row, std::ostream *out) { *out << row.name; }
};

class FrameParserRandomTest : public testing::TestWithParam<RandomCase>
{
protected:
    // Good, bad, truncated, nested and doubly started frames among noise.
    Bytes randomLine()
    {
        Bytes line;
        const int pieces = pick(1, 8);
        for (int i = 0; i < pieces; ++i) {
            switch (pick(0, 5)) {
            case 0:
                append(line, frame(randomBytes(pick(0, 12))));
                break;
            case 1:
                // The second argument is from 1 to 3, never 0, so the carried CRC is wrong.
                append(line, frame(randomBytes(pick(0, 12)), pick(1, 3)));
                break;
            case 2:
                append(line, twoStartsOneEnd(randomBytes(pick(0, 6))));
                break;
            case 3: {
                const Bytes whole = frame(randomBytes(pick(0, 12)));
                // Keeps between 1 byte and the whole frame, so the STX is always there and now and
                // then nothing is cut off.
                append(
                    line,
                    Bytes(whole.begin(), whole.begin() + pick(1, static_cast<int>(whole.size()))));
                break;
            }
            case 4:
                // The inner ETX comes first, so the inner frame is normally cut out before the
                // outer one can end, and the outer CRC and ETX are left over as noise.
                append(line, frame(join({randomBytes(pick(0, 4)), frame(randomBytes(3))})));
                break;
            default:
                append(line, randomBytes(pick(0, 10)));
            }
        }
        return line;
    }

    // Both ends are included, and low must not be above high.
    int pick(int low, int high) { return std::uniform_int_distribution(low, high)(m_random); }

    std::mt19937 m_random {GetParam().seed};

private:
    Bytes randomBytes(int count)
    {
        Bytes bytes(static_cast<std::size_t>(count));
        for (std::uint8_t &byte : bytes) {
            // A draw from 1 to 100 makes 0 percent never true and 100 percent always true.
            byte = pick(1, 100) <= GetParam().noiseStxEtxPercent
                ? static_cast<std::uint8_t>(pick(kStx, kEtx))
                : static_cast<std::uint8_t>(pick(0, 255));
        }
        return bytes;
    }

    static void append(Bytes &line, const Bytes &more)
    {
        line.insert(line.end(), more.begin(), more.end());
    }
};

TEST_P(FrameParserRandomTest, agreesWithThePlainReadingOfTheRules)
{
    // Both parsers start afresh in each round, but the random engine runs on, so the rounds get
    // different lines.
    for (int round = 0; round < 400; ++round) {
        const Bytes line = randomLine();
        FrameParser parser(GetParam().maxFrameSize);
        ReferenceParser reference(GetParam().maxFrameSize);
        std::vector<ReceivedFrame> got;
        std::vector<ReceivedFrame> expected;
        // Random reads, with the line sometimes going quiet between them.
        for (std::size_t at = 0; at < line.size();) {
            // At least 1 byte, so the loop always moves on, and never past the end of the line.
            const std::size_t count
                = std::min(line.size() - at, static_cast<std::size_t>(pick(1, 16)));
            const Bytes read(line.begin() + static_cast<std::ptrdiff_t>(at),
                             line.begin() + static_cast<std::ptrdiff_t>(at + count));
            at += count;
            const bool quiet = pick(0, 9) == 0;
            // Both parsers get the same read, and the same idle() below, so their lists can differ
            // only through how they parse.
            for (const auto &[frames, into] :
                 {std::pair {parser.feed(read), &got}, std::pair {reference.feed(read), &expected}})
                into->insert(into->end(), frames.begin(), frames.end());
            if (quiet) {
                for (const auto &[frames, into] :
                     {std::pair {parser.idle(), &got}, std::pair {reference.idle(), &expected}})
                    into->insert(into->end(), frames.begin(), frames.end());
            }
        }
        ASSERT_EQ(describe(got), describe(expected))
            << "round " << round << ", line " << testing::PrintToString(line);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FrameParserRandomTest,
    testing::Values(RandomCase {"AnyBytes", FrameParser::kMaxFrameSize, 0, 1},
                    RandomCase {"MostlyStxAndEtx", FrameParser::kMaxFrameSize, 70, 2},
                    RandomCase {"SmallLimit", 24, 30, 3}, RandomCase {"TinyLimit", 8, 50, 4},
                    RandomCase {"OnlyStxAndEtxSmallLimit", 40, 100, 5}),
    [](const testing::TestParamInfo<RandomCase> &row) { return row.param.name; });

struct GrowthCase
{
    const char *name;
    // A function rather than the bytes, so that a line is built only when its test runs, at both
    // sizes.
    std::function<Bytes(std::size_t)> line; // about the given number of bytes

    friend void PrintTo(const GrowthCase &row, std::ostream *out) { *out << row.name; }
};

class FrameParserGrowthTest : public testing::TestWithParam<GrowthCase>
{
protected:
    // The least CPU time, over a few runs, that a fresh parser takes over the line.
    static double cpuSeconds(const Bytes &line)
    {
        // Other load on the machine can only add time, so the least of the runs is the closest to
        // the real cost.
        double least = 1e9;
        for (int run = 0; run < 5; ++run) {
            FrameParser parser;
            const double before = threadCpuSeconds();
            parser.feed(line);
            parser.idle();
            least = std::min(least, threadCpuSeconds() - before);
        }
        return least;
    }

private:
    static double threadCpuSeconds()
    {
        // Counts only the CPU time of this thread, so time spent waiting for other processes is
        // left out.
        timespec now {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    }
};

TEST_P(FrameParserGrowthTest, workGrowsInProportionToTheLine)
{
    constexpr std::size_t kSmall = 128 * 1024;
    const double small = cpuSeconds(GetParam().line(kSmall));
    const double large = cpuSeconds(GetParam().line(4 * kSmall));
    std::printf("[  ratio   ] %s, 4x the bytes: %.2fx the CPU time (%.1f vs %.1f ms)\n",
                GetParam().name, large / small, large * 1e3, small * 1e3);
    // Four times the bytes should take about 4 times the CPU time if the work is linear, and about
    // 16 times if it is quadratic. The limit of 8 lies between them and leaves room for noise in
    // the timing.
    EXPECT_LT(large, 8 * small);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FrameParserGrowthTest,
    testing::Values(
        GrowthCase {"DenseStxEtxPairs",
                    [](std::size_t size) {
                        // Every second byte is a possible start and every other one a possible
                        // end, so trying each STX at each ETX would grow with the square of the
                        // size.
                        return repeated({kStx, kEtx}, size / 2);
                    }},
        GrowthCase {"OneFrameOfLeadText", [](std::size_t size) { return frame(leadText(size)); }},
        GrowthCase {
            "FramesInStxEtxNoise",
            [](std::size_t size) {
                // The unit is 900 bytes of noise and a 10-byte frame. Whole units are repeated,
                // 144 for the small line and 576 for the large one, so the sizes still differ by
                // exactly 4 times.
                const Bytes unit = join({repeated({kStx, kEtx, kEtx}, 300), frame(kStxEtxBody)});
                return repeated(unit, size / unit.size());
            }}),
    [](const testing::TestParamInfo<GrowthCase> &row) { return row.param.name; });

} // namespace
