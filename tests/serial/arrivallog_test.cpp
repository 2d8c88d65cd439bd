// SPDX-License-Identifier: MIT
#include "serial/arrivallog.h"

#include "support/namedrows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using namespace comframe;
using testing::ElementsAreArray;

namespace {

using Clock = ArrivalLog::Clock;
using std::chrono::milliseconds;

// Checks how ArrivalLog turns noted points, each a running byte total with a time, into marks
// telling when the bytes of a poll arrived. Each row feeds one log with notes and takes in turn,
// compares the marks of every take, and finally counts the points left. A separate test overfills
// a small log. Times are made from plain milliseconds, so nothing waits for a real clock.
Clock::time_point at(int ms)
{
    return Clock::time_point(milliseconds(ms));
}

// The time the poll gives bytes nobody saw arrive.
constexpr int kPollTime = 1000;

// total counts all bytes so far, not those of one burst: 5, 12 and 21 stand for bursts of 5, 7 and
// 9 bytes.
struct Noted
{
    std::uint64_t total;
    int ms;
};

// Points noted, then one poll's bytes taken.
struct Take
{
    // begin and end bound the bytes in the same running count, end excluded, while the offsets in
    // marks count from begin.
    std::vector<Noted> notes;
    std::uint64_t begin;
    std::uint64_t end;
    // (offset, ms) pairs.
    std::vector<std::pair<std::size_t, int>> marks;
};

struct LogRow
{
    std::string name;
    std::vector<Take> takes;
    std::size_t pointsLeft;
};

// GoogleTest finds this by the namespace of LogRow, so it has to stay beside it.
void PrintTo(const LogRow &row, std::ostream *out)
{
    *out << row.name;
}

std::vector<ArrivalMark> marksOf(const std::vector<std::pair<std::size_t, int>> &pairs)
{
    std::vector<ArrivalMark> marks;
    for (const auto &[offset, ms] : pairs)
        marks.push_back({offset, at(ms)});
    return marks;
}

class ArrivalLogRows : public testing::TestWithParam<LogRow>
{ };

TEST_P(ArrivalLogRows, marksCutTheBytesWhereTheyArrived)
{
    const LogRow &row = GetParam();
    // One log serves all takes of a row, so points left by one poll reach the next.
    ArrivalLog log;
    for (const Take &take : row.takes) {
        for (const Noted &noted : take.notes)
            log.note(noted.total, at(noted.ms));
        EXPECT_THAT(log.take(take.begin, take.end, at(kPollTime)),
                    ElementsAreArray(marksOf(take.marks)))
            << "bytes [" << take.begin << ", " << take.end << ")";
    }
    EXPECT_EQ(log.size(), row.pointsLeft);
}

// In the split burst, the point at 20 outlives the first take, which ends at 8, and dates bytes 8
// to 19 in the second, where their offset is 0 again.
INSTANTIATE_TEST_SUITE_P(
    Log, ArrivalLogRows,
    testing::Values(
        LogRow {"threeBurstsInOnePoll",
                {{{{5, 10}, {12, 40}, {21, 70}}, 0, 21, {{0, 10}, {5, 40}, {12, 70}}}},
                0},
        LogRow {"bytesNobodySawGetThePollsTime", {{{{5, 10}}, 0, 9, {{0, 10}, {5, kPollTime}}}}, 0},
        LogRow {"aBurstSplitByAPollKeepsItsTimeInTheNext",
                {{{{5, 10}, {20, 40}}, 0, 8, {{0, 10}, {5, 40}}}, {{}, 8, 20, {{0, 40}}}},
                0},
        LogRow {"pointsNotedAfterThePollReadTheirBytesAreDropped",
                {{{{5, 10}}, 0, 8, {{0, 10}, {5, kPollTime}}},
                 {{{8, 1010}, {12, 1040}}, 8, 12, {{0, 1040}}}},
                0},
        LogRow {"bytesNotReadYetKeepTheirPoint", {{{{5, 10}, {9, 20}}, 0, 5, {{0, 10}}}}, 1},
        LogRow {"aPollThatReadNothingHasNoMarks", {{{{5, 10}}, 0, 0, {}}}, 1},
        LogRow {"aTotalThatDoesNotGrowIsIgnored",
                {{{{5, 10}, {5, 20}, {3, 30}, {9, 40}}, 0, 9, {{0, 10}, {5, 40}}}},
                0}),
    test::RowName {});

// A poll held up for long fills the log: it must stay bounded, and merging may make a time late
// but never early, and never lose the newest.
TEST(ArrivalLog, aFullLogMergesIntoLaterTimesAndStaysBounded)
{
    constexpr std::size_t kCapacity = 8;
    constexpr int kBytes = 100;
    ArrivalLog log(kCapacity);
    // Byte n arrives at n + 1 ms.
    for (int total = 1; total <= kBytes; ++total) {
        log.note(static_cast<std::uint64_t>(total), at(total));
        ASSERT_LE(log.size(), kCapacity);
    }
    const std::vector<ArrivalMark> marks = log.take(0, kBytes, at(kPollTime));
    // front() and back() below need at least one mark.
    ASSERT_FALSE(marks.empty());
    ASSERT_LE(marks.size(), kCapacity);
    EXPECT_EQ(marks.front().offset, 0u);
    for (std::size_t index = 0; index < marks.size(); ++index) {
        // A mark reaches to the next one's offset, and the last to the end of the bytes.
        const std::size_t next = index + 1 < marks.size() ? marks[index + 1].offset : kBytes;
        ASSERT_LT(marks[index].offset, next) << "offsets increase";
        // The mark covers bytes [offset, next): the last of them arrived latest.
        EXPECT_GE(marks[index].time, at(static_cast<int>(next))) << "mark " << index;
    }
    // The time is 100 ms, not the poll's 1000, so no byte was left without a point.
    EXPECT_EQ(marks.back().time, at(kBytes)) << "the newest point is kept exactly";
    EXPECT_EQ(log.size(), 0u);
}

} // namespace
