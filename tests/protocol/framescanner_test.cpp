// SPDX-License-Identifier: MIT
#include "protocol/framescanner.h"

#include "protocol/crc16.h"
#include "support/framebytes.h"
#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace comframe;
using namespace comframe::test;

namespace {

using Kind = FramePiece::Kind;

// The bytes from the given index on.
Bytes from(const Bytes &bytes, std::size_t index)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(index), bytes.end());
}

// A piece as one line, for readable differences.
std::string describe(const FramePiece &piece)
{
    // The kind's number picks the word, so the list must follow the order of the enum.
    const char *kinds[] = {"frame", "bad", "noise"};
    char line[96];
    // Noise has no CRC, so its two CRC fields stay out of the comparison.
    if (piece.kind == Kind::Noise)
        std::snprintf(line, sizeof line, "noise %llu-%llu",
                      static_cast<unsigned long long>(piece.begin),
                      static_cast<unsigned long long>(piece.end));
    else
        std::snprintf(line, sizeof line, "%s %llu-%llu carried=%04X computed=%04X",
                      kinds[static_cast<int>(piece.kind)],
                      static_cast<unsigned long long>(piece.begin),
                      static_cast<unsigned long long>(piece.end), unsigned {piece.carriedCrc},
                      unsigned {piece.computedCrc});
    return line;
}

std::vector<std::string> describe(const std::vector<FramePiece> &pieces)
{
    std::vector<std::string> lines;
    for (const FramePiece &piece : pieces)
        lines.push_back(describe(piece));
    return lines;
}

// What is expected of a piece: its kind and extent; frames' CRCs are checked against the bytes.
struct Expected
{
    Kind kind;
    // Positions count from the first byte ever fed, across all steps; the end is one past the last
    // byte.
    std::uint64_t begin;
    std::uint64_t end;
};

// One step of feeding a scanner.
struct Step
{
    enum class Action { Feed, Idle, SetMarkers } action = Action::Feed;
    Bytes bytes; // Feed: the bytes; SetMarkers: STX and ETX
};

Step feed(Bytes bytes)
{
    return Step {Step::Action::Feed, std::move(bytes)};
}

const Step kIdle {Step::Action::Idle, {}};

Step markers(std::uint8_t stx, std::uint8_t etx)
{
    return Step {Step::Action::SetMarkers, {stx, etx}};
}

struct ScanCase
{
    const char *name;
    std::vector<Step> steps;
    std::vector<Expected> pieces;
    bool held = false; // whether part of a frame is still held at the end
    std::size_t maxFrameSize = FrameScanner::kMaxFrameSize;

    friend void PrintTo(const ScanCase &row, std::ostream *out) { *out << row.name; }
};

class FrameScannerTest : public testing::TestWithParam<ScanCase>
{ };

TEST_P(FrameScannerTest, givesEveryByteInOnePiece)
{
    const ScanCase &row = GetParam();
    FrameScanner scanner(2, 3, row.maxFrameSize);
    // Keeps everything fed, because a piece holds positions in the whole stream and may begin in
    // an earlier feed.
    Bytes stream;
    std::vector<FramePiece> pieces;
    for (const Step &step : row.steps) {
        std::vector<FramePiece> more;
        if (step.action == Step::Action::Feed) {
            stream.insert(stream.end(), step.bytes.begin(), step.bytes.end());
            more = scanner.feed(step.bytes);
        } else if (step.action == Step::Action::Idle) {
            more = scanner.idle();
        } else {
            more = scanner.setMarkers(step.bytes[0], step.bytes[1]);
        }
        pieces.insert(pieces.end(), more.begin(), more.end());
    }

    // Must stop the test on a mismatch, as the loop reads the expected list with the same index.
    ASSERT_EQ(pieces.size(), row.pieces.size()) << testing::PrintToString(describe(pieces));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const FramePiece &piece = pieces[i];
        EXPECT_EQ(piece.kind, row.pieces[i].kind) << "piece " << i;
        EXPECT_EQ(piece.begin, row.pieces[i].begin) << "piece " << i;
        EXPECT_EQ(piece.end, row.pieces[i].end) << "piece " << i;
        // Noise carries no CRC, and a piece that ends past the stream has no complete bytes here
        // to read.
        if (piece.kind == Kind::Noise || piece.end > stream.size())
            continue;
        // Leaves out the STX in front and the CRC and ETX behind: piece 2-15 has its body at 3 to
        // 11.
        const Bytes body(stream.begin() + static_cast<std::ptrdiff_t>(piece.begin + 1),
                         stream.begin() + static_cast<std::ptrdiff_t>(piece.end - 3));
        EXPECT_EQ(piece.computedCrc, CalcCrc(body)) << "piece " << i;
        EXPECT_EQ(piece.carriedCrc, (stream[piece.end - 3] << 8) | stream[piece.end - 2])
            << "piece " << i;
    }
    EXPECT_EQ(scanner.isInFrame(), row.held);
}

const Bytes kCheck = text("123456789"); // frame(kCheck) is 13 bytes
const Bytes kStxEtxBody {2, 3, 3, 2, 'A', 3};

// Positions follow from the sizes: nine body bytes make a frame of 13, one makes 5. In
// OverlongFrameBecomesNoise the limit is 14, so the 15th byte, an x, rules out a frame and 0-15 is
// noise, while the 13-byte frame after it still fits. A bad frame stays held until silence or a
// good frame settles it. Noise is given out at the end of its feed, so ab and cd make two pieces.
// New markers turn the held 2 and A into noise.
INSTANTIATE_TEST_SUITE_P(
    Streams, FrameScannerTest,
    testing::Values(
        ScanCase {"GoodFrame", {feed(frame(kCheck))}, {{Kind::Frame, 0, 13}}},
        ScanCase {"BodyHoldingStxAndEtx", {feed(frame(kStxEtxBody))}, {{Kind::Frame, 0, 10}}},
        ScanCase {
            "CrcHighByteIsEtx", {feed(frame(bodyWithCrcByte(true, 3)))}, {{Kind::Frame, 0, 6}}},
        ScanCase {
            "CrcLowByteIsEtx", {feed(frame(bodyWithCrcByte(false, 3)))}, {{Kind::Frame, 0, 6}}},
        ScanCase {"SplitAcrossFeeds",
                  {feed({2, '1', '2'}), feed(from(frame(kCheck), 3))},
                  {{Kind::Frame, 0, 13}}},
        ScanCase {"NoiseAroundFrames",
                  {feed(join({text("ab"), frame(kCheck), text("c\x03"), frame(kCheck), text("d")})),
                   kIdle},
                  {{Kind::Noise, 0, 2},
                   {Kind::Frame, 2, 15},
                   {Kind::Noise, 15, 17},
                   {Kind::Frame, 17, 30},
                   {Kind::Noise, 30, 31}}},
        ScanCase {"NoiseGivenByTheEndOfEachFeed",
                  {feed(text("ab")), feed(text("cd"))},
                  {{Kind::Noise, 0, 2}, {Kind::Noise, 2, 4}}},
        ScanCase {"BadFrameHeldUntilIdle", {feed(frame(text("A"), 1))}, {}, true},
        ScanCase {"BadFrameEndedByIdle",
                  {feed(join({text("x"), frame(text("A"), 1)})), kIdle},
                  {{Kind::Noise, 0, 1}, {Kind::BadFrame, 1, 6}}},
        ScanCase {"BadFrameEndedByGoodOne",
                  {feed(join({frame(text("A"), 1), frame(kCheck)}))},
                  {{Kind::BadFrame, 0, 5}, {Kind::Frame, 5, 18}}},
        ScanCase {"NoEtxBeforeGoodOneIsNoise",
                  {feed(join({Bytes {2, 'Q', 'R', 'S', 'T'}, frame(kCheck)}))},
                  {{Kind::Noise, 0, 5}, {Kind::Frame, 5, 18}}},
        ScanCase {
            "UnendedFrameIsNoiseWhenQuiet", {feed({2, 'A', 'B'}), kIdle}, {{Kind::Noise, 0, 3}}},
        ScanCase {"ShortStxEtxIsNoise", {feed({2, 'A', 3}), kIdle}, {{Kind::Noise, 0, 3}}},
        ScanCase {"OverlongFrameBecomesNoise",
                  {feed(join({Bytes {2}, text("xxxxxxxxxxxxxx"), frame(kCheck)}))},
                  {{Kind::Noise, 0, 15}, {Kind::Frame, 15, 28}},
                  false,
                  14},
        ScanCase {"MarkersChangedMidStream",
                  {feed(join({frame(kCheck), Bytes {2, 'A'}})), markers(0x7E, 0x7F),
                   feed(join({frame(kCheck), frame(kCheck, 0, 0x7E, 0x7F)}))},
                  {{Kind::Frame, 0, 13},
                   {Kind::Noise, 13, 15},
                   {Kind::Noise, 15, 28},
                   {Kind::Frame, 28, 41}}}),
    test::RowName {});

// The rules written out the plain way, trying every STX at every ETX and keeping the bytes.
class ReferenceScanner
{
public:
    // This scanner has 2 and 3 built in as STX and ETX, so whatever is compared with it must use
    // the same markers.
    explicit ReferenceScanner(std::size_t maxFrameSize)
        : m_maxFrameSize(maxFrameSize)
    { }

    std::vector<FramePiece> feed(const Bytes &bytes)
    {
        std::vector<FramePiece> pieces;
        for (std::uint8_t byte : bytes)
            take(byte, pieces);
        // At the end of a read, everything before the held bytes is noise; without held bytes,
        // everything up to now is. For ab followed by STX that gives 0-2 and keeps the STX.
        noiseUpTo(m_pending.empty() ? m_position : m_pendingStart, pieces);
        return pieces;
    }

    std::vector<FramePiece> idle()
    {
        std::vector<FramePiece> pieces;
        // A frame needs at least STX, two CRC bytes and ETX. With a matching CRC, take() would
        // have given it out at its ETX, so what is left here is a bad frame.
        if (m_pending.size() >= 4 && m_pending.back() == 3) {
            noiseUpTo(m_pendingStart, pieces);
            pieces.push_back(frameOf(m_pendingStart, m_pending));
            // Moves past the frame, so the last call below adds no noise; without a frame, the
            // held bytes themselves become noise there.
            m_noiseBegin = m_position;
        }
        m_pending.clear();
        noiseUpTo(m_position, pieces);
        return pieces;
    }

private:
    static FramePiece frameOf(std::uint64_t begin, const Bytes &bytes)
    {
        const std::size_t n = bytes.size();
        FramePiece piece {Kind::Frame, begin, begin + n,
                          static_cast<std::uint16_t>((bytes[n - 3] << 8) | bytes[n - 2]),
                          CalcCrc(Bytes(bytes.begin() + 1, bytes.end() - 3))};
        if (piece.carriedCrc != piece.computedCrc)
            piece.kind = Kind::BadFrame;
        return piece;
    }

    void noiseUpTo(std::uint64_t end, std::vector<FramePiece> &pieces)
    {
        if (end > m_noiseBegin)
            pieces.push_back(FramePiece {Kind::Noise, m_noiseBegin, end});
        // The start never moves back, so no byte is given out twice.
        m_noiseBegin = std::max(m_noiseBegin, end);
    }

    void take(std::uint8_t byte, std::vector<FramePiece> &pieces)
    {
        const std::uint64_t position = m_position++;
        // Outside a frame only an STX starts collecting. Other bytes need no storing, as
        // m_noiseBegin already marks where they began.
        if (m_pending.empty() && byte != 2)
            return;
        if (m_pending.empty())
            m_pendingStart = position;
        m_pending.push_back(byte);
        // One byte over the limit rules out the first STX. The next STX held becomes the start,
        // and with none the list empties. The dropped bytes come out as noise later, since
        // m_noiseBegin stays where it was. With a limit of 8 and the bytes 2, A, 2, B, C, D, E, F,
        // G, the ninth byte drops two and leaves seven.
        if (m_pending.size() > m_maxFrameSize) {
            const auto next = std::find(m_pending.begin() + 1, m_pending.end(), 2);
            m_pendingStart += static_cast<std::uint64_t>(next - m_pending.begin());
            m_pending.erase(m_pending.begin(), next);
        }
        if (byte != 3)
            return;
        // Tries the oldest start first, so of two starts that both fit this ETX the longer frame
        // wins. If none fits, the bytes stay held for a later ETX.
        for (std::size_t start = 0; start + 4 <= m_pending.size(); ++start) {
            const Bytes candidate(m_pending.begin() + static_cast<std::ptrdiff_t>(start),
                                  m_pending.end());
            if (candidate[0] != 2 || frameOf(0, candidate).kind != Kind::Frame)
                continue;
            // The bytes before the good frame count as a bad frame if there are at least four and
            // they end in ETX; otherwise they are noise. A spoiled 5-byte frame followed by a good
            // one has start 5 and an ETX at 4.
            if (start >= 4 && m_pending[start - 1] == 3) {
                noiseUpTo(m_pendingStart, pieces);
                pieces.push_back(
                    frameOf(m_pendingStart,
                            Bytes(m_pending.begin(),
                                  m_pending.begin() + static_cast<std::ptrdiff_t>(start))));
                m_noiseBegin = m_pendingStart + start;
            }
            // After a bad frame this adds nothing, as the noise start was moved to the same place.
            noiseUpTo(m_pendingStart + start, pieces);
            pieces.push_back(frameOf(m_pendingStart + start, candidate));
            m_noiseBegin = m_position;
            m_pending.clear();
            return;
        }
    }

    std::size_t m_maxFrameSize;
    std::uint64_t m_position = 0;
    // First byte not yet part of a piece given out.
    std::uint64_t m_noiseBegin = 0;
    std::uint64_t m_pendingStart = 0;
    // Between calls it is empty, or begins with an STX and is no longer than the limit.
    Bytes m_pending;
};

struct RandomCase
{
    const char *name;
    std::size_t maxFrameSize;
    int stxEtxPercent; // how many random bytes are STX or ETX
    std::uint32_t seed;

    friend void PrintTo(const RandomCase &row, std::ostream *out) { *out << row.name; }
};

class FrameScannerRandomTest : public testing::TestWithParam<RandomCase>
{
protected:
    int pick(int low, int high) { return std::uniform_int_distribution(low, high)(m_random); }

    Bytes randomBytes(int count)
    {
        Bytes bytes(static_cast<std::size_t>(count));
        for (std::uint8_t &byte : bytes) {
            // The other branch can also give 2 or 3 by chance, so a share of 0 still leaves some
            // markers.
            byte = pick(1, 100) <= GetParam().stxEtxPercent
                ? static_cast<std::uint8_t>(pick(2, 3))
                : static_cast<std::uint8_t>(pick(0, 255));
        }
        return bytes;
    }

    // Good, bad, cut-off and nested frames among noise.
    Bytes randomLine()
    {
        Bytes line;
        for (int i = pick(1, 8); i > 0; --i) {
            Bytes part;
            switch (pick(0, 4)) {
            case 0:
                part = frame(randomBytes(pick(0, 12)));
                break;
            case 1:
                part = frame(randomBytes(pick(0, 12)), pick(1, 3));
                break;
            case 2:
                part = frame(randomBytes(pick(0, 12)));
                part.resize(static_cast<std::size_t>(pick(1, static_cast<int>(part.size()))));
                break;
            case 3:
                // The inner frame reaches its ETX first and is normally the one found; the outer
                // STX and the start of its body are then left over.
                part = frame(join({randomBytes(pick(0, 4)), frame(randomBytes(3))}));
                break;
            default:
                part = randomBytes(pick(0, 10));
            }
            line.insert(line.end(), part.begin(), part.end());
        }
        return line;
    }

    // One generator serves all rounds, so the lines differ from round to round but repeat on each
    // run.
    std::mt19937 m_random {GetParam().seed};
};

TEST_P(FrameScannerRandomTest, agreesWithThePlainReadingOfTheRules)
{
    for (int round = 0; round < 400; ++round) {
        const Bytes line = randomLine();
        FrameScanner scanner(2, 3, GetParam().maxFrameSize);
        ReferenceScanner reference(GetParam().maxFrameSize);
        std::vector<FramePiece> got;
        std::vector<FramePiece> expected;
        // Random reads, with the line sometimes going quiet between them.
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t count
                = std::min(line.size() - at, static_cast<std::size_t>(pick(1, 16)));
            const Bytes read(line.begin() + static_cast<std::ptrdiff_t>(at),
                             line.begin() + static_cast<std::ptrdiff_t>(at + count));
            at += count;
            // The last read is followed by quiet in any case, so nothing stays held and the pieces
            // can cover the whole line.
            const bool quiet = pick(0, 9) == 0 || at == line.size();
            // Both get the same reads, because noise is cut at the end of a read and different
            // cuts would give different pieces.
            for (const auto &[more, into] : {std::pair {scanner.feed(read), &got},
                                             std::pair {reference.feed(read), &expected}})
                into->insert(into->end(), more.begin(), more.end());
            if (quiet) {
                for (const auto &[more, into] :
                     {std::pair {scanner.idle(), &got}, std::pair {reference.idle(), &expected}})
                    into->insert(into->end(), more.begin(), more.end());
            }
        }
        ASSERT_EQ(describe(got), describe(expected))
            << "round " << round << ", line " << testing::PrintToString(line);
        // Every byte in exactly one piece, in order.
        std::uint64_t next = 0;
        for (const FramePiece &piece : got) {
            ASSERT_EQ(piece.begin, next) << "round " << round;
            ASSERT_GT(piece.end, piece.begin) << "round " << round;
            next = piece.end;
        }
        ASSERT_EQ(next, line.size()) << "round " << round;
    }
}

// With a limit of 8 a nested frame, 11 to 15 bytes long, never fits. Under 24 a single generated
// frame does, at 16 bytes or fewer, but a bad or cut one can go on collecting bytes until it
// passes the limit.
INSTANTIATE_TEST_SUITE_P(
    Streams, FrameScannerRandomTest,
    testing::Values(RandomCase {"AnyBytes", FrameScanner::kMaxFrameSize, 0, 11},
                    RandomCase {"MostlyStxAndEtx", FrameScanner::kMaxFrameSize, 70, 12},
                    RandomCase {"SmallLimit", 24, 30, 13}, RandomCase {"TinyLimit", 8, 50, 14}),
    test::RowName {});

} // namespace
