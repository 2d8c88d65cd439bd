// SPDX-License-Identifier: MIT
#include "serial/outgoingqueue.h"

#include "testbytes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using namespace comframe;
using comframe::test::patternBytes;

namespace {

// Checks which frames OutgoingQueue takes and how its bytes leave again. A table of sizes covers
// admission, where a frame goes in whole or not at all, and a second test mixes pushes with
// partial sends and compares everything sent with the original bytes. Frames filled with one mark
// make it plain which push a byte came from.
std::vector<std::uint8_t> filledFrame(std::size_t size, std::uint8_t mark)
{
    return std::vector<std::uint8_t>(size, mark);
}

struct AdmissionCase
{
    const char *name;
    // Most bytes that may wait, except that an empty queue takes one frame of any tabled size,
    // even 100000 bytes against a limit of 100.
    std::size_t limit;
    std::vector<std::size_t> queued; // sizes of the frames taken before, nothing sent yet
    std::size_t frame;
    bool taken;

    friend void PrintTo(const AdmissionCase &row, std::ostream *out) { *out << row.name; }
};

class QueueAdmissionTest : public testing::TestWithParam<AdmissionCase>
{ };

TEST_P(QueueAdmissionTest, takesWholeFramesThatFitOnly)
{
    const AdmissionCase &row = GetParam();
    OutgoingQueue queue(row.limit);
    std::vector<std::uint8_t> expected;
    for (std::size_t size : row.queued) {
        const std::vector<std::uint8_t> frame = filledFrame(size, 'a');
        ASSERT_TRUE(queue.push(frame));
        expected.insert(expected.end(), frame.begin(), frame.end());
    }

    const std::vector<std::uint8_t> frame = filledFrame(row.frame, 'b');
    EXPECT_EQ(queue.push(frame), row.taken);
    if (row.taken)
        expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(std::vector(queue.pending().begin(), queue.pending().end()), expected)
        << "a refused frame leaves no byte behind";
}

// With 60 bytes waiting and a limit of 100, a frame of 40 fits and one of 41 is refused.
INSTANTIATE_TEST_SUITE_P(
    Sizes, QueueAdmissionTest,
    testing::Values(AdmissionCase {"FitsExactly", 100, {60}, 40, true},
                    AdmissionCase {"OneByteOver", 100, {60}, 41, false},
                    AdmissionCase {"FullQueue", 100, {50, 50}, 1, false},
                    AdmissionCase {"LongFrameIntoEmptyQueue", 100, {}, 100000, true},
                    AdmissionCase {"AfterALongFrame", 100, {100000}, 4, false}),
    [](const testing::TestParamInfo<AdmissionCase> &row) { return row.param.name; });

TEST(OutgoingQueueTest, partialSendsKeepTheOrderAndFreeRoom)
{
    OutgoingQueue queue(1000);
    const std::vector<std::uint8_t> bytes = patternBytes(900);
    ASSERT_TRUE(queue.push(std::span(bytes).first(300)));
    ASSERT_TRUE(queue.push(std::span(bytes).subspan(300, 300)));

    // Sends of awkward sizes, with frames pushed between them, as the driver takes what it can.
    std::vector<std::uint8_t> sent;
    // The first three sends make 258 bytes, which triggers the last push: 600 - 258 + 300 = 642
    // bytes wait. Sending 301 more leaves 341, which is 900 - 559.
    for (std::size_t count : {7, 250, 1, 301}) {
        const auto pending = queue.pending();
        // The bytes are copied before consume, because pending looks into the queue's own storage.
        sent.insert(sent.end(), pending.begin(), pending.begin() + static_cast<long>(count));
        queue.consume(count);
        if (sent.size() == 258) {
            ASSERT_TRUE(queue.push(std::span(bytes).subspan(600)));
        }
    }
    EXPECT_EQ(queue.size(), 900u - sent.size());
    const auto rest = queue.pending();
    sent.insert(sent.end(), rest.begin(), rest.end());
    EXPECT_EQ(sent, bytes);

    // What went out makes room again.
    queue.consume(queue.size());
    EXPECT_TRUE(queue.isEmpty());
    // Had the 341 bytes still been waiting, this frame would have gone over the limit.
    EXPECT_TRUE(queue.push(filledFrame(1000, 'c')));
    queue.clear();
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_TRUE(queue.pending().empty());
}

} // namespace
