// SPDX-License-Identifier: MIT
#include "monitor/trafficframer.h"

#include "protocol/crc16.h"
#include "support/framebytes.h"
#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace comframe;
using namespace comframe::test;
using namespace std::chrono_literals;
using std::chrono::microseconds;

namespace {

// Plays scripted window events into a TrafficFramer and compares the rows it leaves in a FrameLog
// with a list of expected rows. An event carries bytes and time offsets, the parameterized test
// turns those into calls on the framer, and both the logged and the expected rows are then written
// out as text lines by the same formatter. Offsets count from the fixed moment below, which is
// added on the way in and subtracted again on the way out, so a case can speak of 0us or 15ms. Two
// separate tests cover a cleared log and a changed silence limit.
const RowClock::time_point kStart {std::chrono::seconds(1'800'000'000)};

Bytes slice(const Bytes &bytes, std::size_t from, std::size_t to)
{
    // Only the end is capped at the size; the start must lie within the bytes and not past the
    // end. slice(kGoodFrame, 5, 13) gives the last 8 of 13 bytes.
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(to, bytes.size())));
}

// What the window does, in order.
struct Event
{
    enum class Action { Send, Receive, Idle, Markers } action;
    Bytes bytes; // Send, Receive: the bytes; Markers: STX and ETX
    std::vector<std::pair<std::size_t, microseconds>> marks; // Receive: arrivals; Send, Idle: time
};

Event send(microseconds time, Bytes bytes)
{
    return Event {Event::Action::Send, std::move(bytes), {{0, time}}};
}

Event receive(microseconds time, Bytes bytes)
{
    return Event {Event::Action::Receive, std::move(bytes), {{0, time}}};
}

// Several arrival times within one read. The marks go to the framer in the order written, so a
// case can also give them out of order.
Event receiveMarked(Bytes bytes, std::vector<std::pair<std::size_t, microseconds>> marks)
{
    return Event {Event::Action::Receive, std::move(bytes), std::move(marks)};
}

Event idle(microseconds time)
{
    return Event {Event::Action::Idle, {}, {{0, time}}};
}

Event markers(std::uint8_t stx, std::uint8_t etx)
{
    return Event {Event::Action::Markers, {stx, etx}, {}};
}

// A row as a case expects it, with times counted from kStart. It holds no CRC values, since
// describe() works them out from the bytes; a row marked good or bad therefore needs at least four
// bytes.
struct ExpectedRow
{
    RowDirection direction;
    RowKind kind;
    CrcCheck check;
    microseconds first;
    microseconds last;
    Bytes bytes;
    // When a case leaves them out, both round trips are empty, and the test then demands that the
    // logged row has none.
    std::optional<microseconds> roundTripFirst = std::nullopt;
    std::optional<microseconds> roundTripLast = std::nullopt;
};

std::string hex(const Bytes &bytes)
{
    std::string text;
    char digits[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, " %02X", unsigned {byte});
        text += digits;
    }
    return text;
}

std::string duration(std::optional<microseconds> value)
{
    // A missing value prints as a dash, so it can't pass for a round trip of 0us.
    return value ? std::to_string(value->count()) + "us" : "-";
}

// A row as one line, for readable differences; a checked row's CRCs are those of its bytes.
std::string describe(RowDirection direction, RowKind kind, CrcCheck check, std::uint16_t carried,
                     std::uint16_t expected, microseconds first, microseconds last,
                     std::optional<microseconds> roundTripFirst,
                     std::optional<microseconds> roundTripLast, const Bytes &bytes)
{
    std::string line = direction == RowDirection::Sent ? "sent " : "received ";
    line += kind == RowKind::Frame ? "frame " : "stretch ";
    line += check == CrcCheck::None ? "unchecked" : check == CrcCheck::Good ? "good" : "bad";
    // CRC values of an unchecked row are left out, so whatever the logged row holds there can't
    // make the lines differ.
    if (check != CrcCheck::None) {
        char crcs[32];
        std::snprintf(crcs, sizeof crcs, " carried=%04X expected=%04X", unsigned {carried},
                      unsigned {expected});
        line += crcs;
    }
    line += " at " + duration(first) + ".." + duration(last);
    line += " rtt " + duration(roundTripFirst) + "/" + duration(roundTripLast);
    return line + " bytes" + hex(bytes);
}

std::string describe(const ExpectedRow &row)
{
    std::uint16_t carried = 0;
    std::uint16_t expected = 0;
    if (row.check != CrcCheck::None) {
        // Counted from the end: STX, body, CRC high, CRC low, ETX. For the 13 bytes of kGoodFrame
        // the CRC sits at 10 and 11 and the body is 1 to 9.
        const std::size_t n = row.bytes.size();
        carried = static_cast<std::uint16_t>((row.bytes[n - 3] << 8) | row.bytes[n - 2]);
        expected = CalcCrc(slice(row.bytes, 1, n - 3));
    }
    return describe(row.direction, row.kind, row.check, carried, expected, row.first, row.last,
                    row.roundTripFirst, row.roundTripLast, row.bytes);
}

// Takes kStart off again to get the offsets that the cases use. The cast drops anything finer than
// a microsecond. The CRCs come from the row itself, so the comparison also checks what the framer
// stored.
std::string describe(const FrameRow &row)
{
    return describe(row.direction, row.kind, row.check, row.carriedCrc, row.expectedCrc,
                    std::chrono::duration_cast<microseconds>(row.first - kStart),
                    std::chrono::duration_cast<microseconds>(row.last - kStart), row.roundTripFirst,
                    row.roundTripLast, Bytes(row.bytes.begin(), row.bytes.end()));
}

struct FramingCase
{
    const char *name;
    std::vector<Event> events;
    std::vector<ExpectedRow> rows;

    friend void PrintTo(const FramingCase &row, std::ostream *out) { *out << row.name; }
};

class TrafficFramerTest : public testing::TestWithParam<FramingCase>
{ };

// Each case gets a fresh log and framer, so no markers, held bytes or last send carry over from
// another case.
TEST_P(TrafficFramerTest, makesTheRows)
{
    FrameLog log;
    TrafficFramer framer(log);
    for (const Event &event : GetParam().events) {
        switch (event.action) {
        case Event::Action::Send:
            framer.sent(kStart + event.marks[0].second, event.bytes);
            break;
        case Event::Action::Receive: {
            // A mark's offset is passed unchanged and its time is moved onto the row clock. The
            // vector lives until received() returns.
            std::vector<ByteArrival> arrivals;
            for (const auto &[offset, time] : event.marks)
                arrivals.push_back(ByteArrival {offset, kStart + time});
            framer.received(event.bytes, arrivals);
            break;
        }
        case Event::Action::Idle:
            framer.idle(kStart + event.marks[0].second);
            break;
        case Event::Action::Markers:
            framer.setMarkers(event.bytes[0], event.bytes[1]);
            break;
        }
    }

    // Comparing lists of lines instead of rows makes a failure show the rows as readable text,
    // including missing or extra ones.
    std::vector<std::string> got;
    for (std::size_t i = 0; i < log.size(); ++i)
        got.push_back(describe(log.row(i)));
    std::vector<std::string> expected;
    for (const ExpectedRow &row : GetParam().rows)
        expected.push_back(describe(row));
    EXPECT_EQ(got, expected);
    // Events must therefore end in a way that leaves nothing held, which is why cases that finish
    // on received noise or a bad frame add a last idle().
    EXPECT_FALSE(framer.isHolding());
}

constexpr auto kSent = RowDirection::Sent;
constexpr auto kReceived = RowDirection::Received;
constexpr auto kFrame = RowKind::Frame;
constexpr auto kStretch = RowKind::Stretch;
constexpr auto kGood = CrcCheck::Good;
constexpr auto kBad = CrcCheck::Bad;
constexpr auto kNone = CrcCheck::None;

const Bytes kGoodFrame = frame(text("123456789")); // 13 bytes
const Bytes kBadFrame = frame(text("A"), 1);
const Bytes kOtherMarkersFrame = frame(text("123456789"), 0, 0x7E, 0x7F);
// Holds 2 and 3 in its body, so an ETX value alone doesn't show where the frame ends.
const Bytes kStxEtxBodyFrame = frame({2, 3, 3, 2, 'A', 3});
// Has an ETX value two places before the real ETX, where the CRC's high byte stands; the next
// constant has it directly before the ETX.
const Bytes kCrcHighEtxFrame = frame(bodyWithCrcByte(true, 3));
const Bytes kCrcLowEtxFrame = frame(bodyWithCrcByte(false, 3));
const Bytes kCommand = frame(text("AB"));
// Longer than the 4096 bytes after which a case expects a stretch to be cut, leaving 904 for a
// second row.
const Bytes kLongNoise(5000, 'n');

// Pauses of 10 and 15 ms leave a frame or stretch open, while 21 ms and more end it, so the times
// here depend on a default silence limit between 15 and 21 ms. Bytes of a frame cut by silence
// become stretches: its first 5 bytes make one row and the other 8 the next. Round trips count
// from the latest send to a row's first and last byte: sent at 100 ms and received from 107 to 109
// ms gives 7 and 9 ms. A stretch begun before the send gets none.
INSTANTIATE_TEST_SUITE_P(
    Traffic, TrafficFramerTest,
    testing::Values(
        FramingCase {"GoodFrame",
                     {receive(0us, kGoodFrame)},
                     {{kReceived, kFrame, kGood, 0us, 0us, kGoodFrame}}},
        FramingCase {"WrongCrcEndedWhenQuiet",
                     {receive(0us, kBadFrame), idle(10ms), idle(21ms)},
                     {{kReceived, kFrame, kBad, 0us, 0us, kBadFrame}}},
        FramingCase {"WrongCrcEndedByGoodFrame",
                     {receive(0us, join({kBadFrame, kGoodFrame}))},
                     {{kReceived, kFrame, kBad, 0us, 0us, kBadFrame},
                      {kReceived, kFrame, kGood, 0us, 0us, kGoodFrame}}},
        FramingCase {"BodyHoldingStxAndEtx",
                     {receive(0us, kStxEtxBodyFrame)},
                     {{kReceived, kFrame, kGood, 0us, 0us, kStxEtxBodyFrame}}},
        FramingCase {"CrcBytesEqualEtx",
                     {receive(0us, join({kCrcHighEtxFrame, kCrcLowEtxFrame}))},
                     {{kReceived, kFrame, kGood, 0us, 0us, kCrcHighEtxFrame},
                      {kReceived, kFrame, kGood, 0us, 0us, kCrcLowEtxFrame}}},
        // The early idle() must not end the frame: the line was quiet for 10 ms only.
        FramingCase {"FrameSplitAcrossPolls",
                     {receive(0us, slice(kGoodFrame, 0, 5)), idle(10ms),
                      receive(15ms, slice(kGoodFrame, 5, 13))},
                     {{kReceived, kFrame, kGood, 0us, 15ms, kGoodFrame}}},
        FramingCase {"NoiseBeforeBetweenAndAfterFrames",
                     {receive(0us, join({text("ab"), kGoodFrame, text("cd"), kGoodFrame})),
                      receive(5ms, text("ef")), idle(50ms)},
                     {{kReceived, kStretch, kNone, 0us, 0us, text("ab")},
                      {kReceived, kFrame, kGood, 0us, 0us, kGoodFrame},
                      {kReceived, kStretch, kNone, 0us, 0us, text("cd")},
                      {kReceived, kFrame, kGood, 0us, 0us, kGoodFrame},
                      {kReceived, kStretch, kNone, 5ms, 5ms, text("ef")}}},
        FramingCase {"SilenceBetweenPollsCutsNoise",
                     {receive(0us, text("abc")), receive(30ms, text("def")), idle(60ms)},
                     {{kReceived, kStretch, kNone, 0us, 0us, text("abc")},
                      {kReceived, kStretch, kNone, 30ms, 30ms, text("def")}}},
        FramingCase {"SilenceWithinOnePollCutsNoise",
                     {receiveMarked(text("abcdef"), {{0, 0us}, {2, 1ms}, {3, 25ms}}), idle(60ms)},
                     {{kReceived, kStretch, kNone, 0us, 1ms, text("abc")},
                      {kReceived, kStretch, kNone, 25ms, 25ms, text("def")}}},
        FramingCase {"MarksOutOfOrderTakeEachByteOnce",
                     {receiveMarked(text("abcdef"), {{3, 0us}, {4, 1ms}, {2, 2ms}}), idle(60ms)},
                     {{kReceived, kStretch, kNone, 0us, 2ms, text("abcdef")}}},
        FramingCase {"ShortPauseKeepsOneStretch",
                     {receiveMarked(text("abcdef"), {{0, 0us}, {3, 15ms}}), idle(36ms)},
                     {{kReceived, kStretch, kNone, 0us, 15ms, text("abcdef")}}},
        FramingCase {"SilenceEndsAStartedFrame",
                     {receive(0us, slice(kGoodFrame, 0, 5)),
                      receive(30ms, slice(kGoodFrame, 5, 13)), idle(60ms)},
                     {{kReceived, kStretch, kNone, 0us, 0us, slice(kGoodFrame, 0, 5)},
                      {kReceived, kStretch, kNone, 30ms, 30ms, slice(kGoodFrame, 5, 13)}}},
        FramingCase {"StretchLongerThanARowIsCut",
                     {receive(0us, kLongNoise), idle(30ms)},
                     {{kReceived, kStretch, kNone, 0us, 0us, slice(kLongNoise, 0, 4096)},
                      {kReceived, kStretch, kNone, 0us, 0us, slice(kLongNoise, 4096, 5000)}}},
        FramingCase {"MarkersChangedMidStream",
                     {receive(0us, kGoodFrame), markers(0x7E, 0x7F),
                      receive(1ms, kOtherMarkersFrame), receive(2ms, kGoodFrame), idle(50ms)},
                     {{kReceived, kFrame, kGood, 0us, 0us, kGoodFrame},
                      {kReceived, kFrame, kGood, 1ms, 1ms, kOtherMarkersFrame},
                      {kReceived, kStretch, kNone, 2ms, 2ms, kGoodFrame}}},
        FramingCase {"MarkersChangedWhileAFrameIsHeld",
                     {receive(0us, slice(kGoodFrame, 0, 5)), markers(0x7E, 0x7F)},
                     {{kReceived, kStretch, kNone, 0us, 0us, slice(kGoodFrame, 0, 5)}}},
        FramingCase {"RoundTripsFromTheLastSend",
                     {receive(0us, text("x")), idle(25ms), send(100ms, kCommand),
                      receive(107ms, slice(kGoodFrame, 0, 6)),
                      receive(109ms, slice(kGoodFrame, 6, 13)), receive(110ms, text("zz")),
                      idle(200ms), send(300ms, kCommand), receive(303ms, kGoodFrame)},
                     {{kReceived, kStretch, kNone, 0us, 0us, text("x")},
                      {kSent, kFrame, kGood, 100ms, 100ms, kCommand},
                      {kReceived, kFrame, kGood, 107ms, 109ms, kGoodFrame, 7ms, 9ms},
                      {kReceived, kStretch, kNone, 110ms, 110ms, text("zz"), 10ms, 10ms},
                      {kSent, kFrame, kGood, 300ms, 300ms, kCommand},
                      {kReceived, kFrame, kGood, 303ms, 303ms, kGoodFrame, 3ms, 3ms}}},
        // Its first byte came before the send, so it is no reply to it.
        FramingCase {"StretchBegunBeforeTheSend",
                     {receive(95ms, text("ab")), send(100ms, kCommand), receive(105ms, text("cd")),
                      idle(200ms)},
                     {{kSent, kFrame, kGood, 100ms, 100ms, kCommand},
                      {kReceived, kStretch, kNone, 95ms, 105ms, text("abcd")}}},
        FramingCase {"SentBytesTooShortForAFrame",
                     {send(0us, {2, 3})},
                     {{kSent, kStretch, kNone, 0us, 0us, {2, 3}}}}),
    test::RowName {});

// Clearing the log removes the row of the send, and a reply 5 ms later must then have no round
// trip, although the framer itself did see the send.
TEST(TrafficFramerClearTest, aClearedLogGivesNoRoundTripToAGoneSend)
{
    FrameLog log;
    TrafficFramer framer(log);
    framer.sent(kStart, kCommand);
    log.clear();
    // A named variable, because the span only points at it and it must stay valid during the call.
    const ByteArrival arrival {0, kStart + 5ms};
    framer.received(kGoodFrame, std::span(&arrival, 1));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log.row(0).roundTripFirst.has_value());
}

// With the default limit the same 30 ms pause after five bytes splits the frame into two
// stretches, as the case SilenceEndsAStartedFrame shows.
TEST(TrafficFramerSilenceTest, aLongerSilenceKeepsAPauseInOneRow)
{
    FrameLog log;
    TrafficFramer framer(log);
    framer.setSilence(50ms);
    // Bytes 0 to 4 arrive at once and 5 to 12 come 30 ms later, all within one received() call.
    const std::vector<ByteArrival> arrivals {{0, kStart}, {5, kStart + 30ms}};
    framer.received(kGoodFrame, arrivals);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.row(0).check, CrcCheck::Good);
    EXPECT_EQ(log.row(0).last - log.row(0).first, 30ms);
}

} // namespace
