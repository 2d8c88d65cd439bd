// SPDX-License-Identifier: MIT
#include "devicesim/replyschedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace comframe;
using namespace std::chrono_literals;

namespace {

using Clock = ReplySchedule::Clock;

// What takeDue gives at time, as text.
std::string takeAt(ReplySchedule &schedule, Clock::time_point time, std::size_t limit = 4096)
{
    std::vector<std::uint8_t> out;
    schedule.takeDue(time, limit, out);
    return std::string(out.begin(), out.end());
}

TEST(ReplyScheduleTest, keepsTheOrderOfRepliesAndOfTheirPieces)
{
    // Times are counted from a fixed point and handed in, so the tests never sleep or read a
    // clock.
    const Clock::time_point start {};
    ReplySchedule schedule;
    schedule.add({{start + 90ms, "late"}});
    // Due first, but added after: it follows the one before.
    schedule.add({{start + 10ms, "soon-"}, {start + 40ms, "rest"}});

    // Only the piece at the front counts: "soon-" is due at 10 ms but cannot leave before "late",
    // so 90 ms is the next time anything can go.
    EXPECT_EQ(schedule.nextDue(), start + 90ms);
    EXPECT_EQ(takeAt(schedule, start + 50ms), "");
    EXPECT_EQ(takeAt(schedule, start + 90ms), "latesoon-rest");
    EXPECT_EQ(schedule.nextDue(), std::nullopt);
    EXPECT_EQ(schedule.waitingBytes(), 0u);
}

TEST(ReplyScheduleTest, aPieceWaitsForItsTimeAndHoldsBackWhatFollows)
{
    const Clock::time_point start {};
    ReplySchedule schedule;
    schedule.add({{start, "a1"}, {start + 30ms, "a2"}});
    schedule.add({{start, "b"}});

    EXPECT_EQ(takeAt(schedule, start + 5ms), "a1");
    EXPECT_EQ(schedule.nextDue(), start + 30ms);
    // "a2" and "b" are left, 3 bytes; "b" has been due since the start but stands behind "a2".
    EXPECT_EQ(schedule.waitingBytes(), 3u);
    EXPECT_EQ(takeAt(schedule, start + 30ms), "a2b");
}

TEST(ReplyScheduleTest, takesWholePiecesUpToTheLimitButAlwaysTheFirst)
{
    const Clock::time_point start {};
    ReplySchedule schedule;
    schedule.add({{start, "12345"}});
    schedule.add({{start, "678"}});
    schedule.add({{start, "9"}});

    // The first piece is 5 bytes against a limit of 3. It goes whole, since otherwise a piece
    // longer than the limit would block the queue for good.
    EXPECT_EQ(takeAt(schedule, start, 3), "12345");
    // 3 + 1 bytes meet the limit of 4 exactly, which still fits.
    EXPECT_EQ(takeAt(schedule, start, 4), "6789");
}

TEST(ReplyScheduleTest, dropsTheOldestReplyNotBegun)
{
    const Clock::time_point start {};
    ReplySchedule schedule;
    schedule.add({{start, "a1"}, {start + 30ms, "a2"}});
    schedule.add({{start, "bb"}});
    schedule.add({{start, "cc"}});
    // Taking "a1" is what makes the first reply begun; without this step it would be the one
    // dropped.
    ASSERT_EQ(takeAt(schedule, start), "a1");

    // The reply begun goes on whole; the next one goes.
    ASSERT_TRUE(schedule.dropOldestUnbegun());
    // "bb" is gone; "a2" and "cc" make the 4 bytes.
    EXPECT_EQ(schedule.waitingBytes(), 4u);
    EXPECT_EQ(takeAt(schedule, start + 30ms), "a2cc");
    // Everything has been taken by now, so there is no reply to drop.
    EXPECT_FALSE(schedule.dropOldestUnbegun());
}

} // namespace
