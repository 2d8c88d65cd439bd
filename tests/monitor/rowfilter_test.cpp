// SPDX-License-Identifier: MIT
#include "monitor/rowfilter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace comframe;

namespace {

// Rows of random direction and check, a few bytes each.
void appendRandomRows(FrameLog &log, std::size_t count, std::mt19937 &random)
{
    // One fixed byte serves all rows, since the filter goes by direction and check and not by
    // content.
    const std::uint8_t byte = 0x41;
    for (std::size_t i = 0; i < count; ++i) {
        RowFacts facts;
        facts.direction = random() % 2 == 0 ? RowDirection::Sent : RowDirection::Received;
        // The remainder gives the enum values 0, 1 and 2, so unchecked rows turn up among the good
        // and bad ones.
        facts.check = static_cast<CrcCheck>(random() % 3);
        log.append(facts, std::span(&byte, 1));
    }
}

// The filter written out the plain way, from the whole rows.
std::vector<std::uint32_t> bruteForce(const FrameLog &log, const RowFilterChoice &choice)
{
    std::vector<std::uint32_t> shown;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const FrameRow row = log.row(i);
        const bool direction
            = row.direction == RowDirection::Sent ? choice.showSent : choice.showReceived;
        // With crcErrorsOnly a row must have failed its check: one that was never checked is left
        // out like a good one. The direction still has to match as well.
        if (direction && (!choice.crcErrorsOnly || row.check == CrcCheck::Bad))
            shown.push_back(static_cast<std::uint32_t>(i));
    }
    return shown;
}

class RowFilterTest : public testing::TestWithParam<int>
{ };

TEST_P(RowFilterTest, followsTheLogAsABruteForceFilterWould)
{
    const int bits = GetParam();
    // For example 5 is binary 101: sent rows with CRC errors. Choices 0 and 4 show neither
    // direction, so their list stays empty.
    const RowFilterChoice choice {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
    std::mt19937 random(static_cast<std::uint32_t>(bits + 1));
    FrameLog log;
    appendRandomRows(log, 5000, random);
    RowFilter filter;
    // The log is already filled, so choosing must list the matching rows at once, without an
    // update().
    filter.setChoice(choice, log);
    ASSERT_EQ(std::vector(filter.logRows().begin(), filter.logRows().end()),
              bruteForce(log, choice));

    // Appended in batches of any size, the clear starting it again.
    for (int batch = 0; batch < 60; ++batch) {
        if (batch == 40)
            log.clear();
        // May append no rows at all. After the clear the log holds at most 1999 rows where the
        // filter had followed at least 5000, and the filter is told of this by nothing but the
        // next update().
        appendRandomRows(log, random() % 2000, random);
        const std::size_t before = filter.size();
        const std::size_t added = filter.update(log);
        const std::vector<std::uint32_t> expected = bruteForce(log, choice);
        ASSERT_EQ(std::vector(filter.logRows().begin(), filter.logRows().end()), expected)
            << "batch " << batch;
        // The list starts again at batch 40, so its growth is not the number of rows added; if it
        // shrank, the unsigned difference would wrap around.
        if (batch != 40) {
            EXPECT_EQ(added, filter.size() - before) << "batch " << batch;
        }
    }
}

// Bit 0: show sent, bit 1: show received, bit 2: CRC errors only.
INSTANTIATE_TEST_SUITE_P(Choices, RowFilterTest, testing::Range(0, 8),
                         [](const testing::TestParamInfo<int> &row) {
                             // GoogleTest needs a different name for each value. Choice 5, for
                             // instance, gives "SentNoReceivedErrorsOnly".
                             const int bits = row.param;
                             return std::string((bits & 1) != 0 ? "Sent" : "NoSent")
                                 + ((bits & 2) != 0 ? "Received" : "NoReceived")
                                 + ((bits & 4) != 0 ? "ErrorsOnly" : "AnyCheck");
                         });

} // namespace
