// SPDX-License-Identifier: MIT
#include "monitor/framelog.h"

#include <gtest/gtest.h>

#include <vector>

using namespace comframe;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

const RowClock::time_point kStart {std::chrono::seconds(1'800'000'000)};

// Row i of the big log: its bytes, times and flags all follow from i.
Bytes bytesOf(std::size_t i)
{
    Bytes bytes(1 + i % 13);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<std::uint8_t>(i * 7 + k);
    return bytes;
}

RowFacts factsOf(std::size_t i)
{
    RowFacts facts;
    facts.first = kStart + std::chrono::milliseconds(i);
    facts.last = facts.first + std::chrono::microseconds(i % 977);
    facts.direction = i % 3 == 0 ? RowDirection::Sent : RowDirection::Received;
    facts.kind = i % 2 == 0 ? RowKind::Frame : RowKind::Stretch;
    facts.check = static_cast<CrcCheck>(i % 3);
    facts.carriedCrc = static_cast<std::uint16_t>(i);
    facts.expectedCrc = static_cast<std::uint16_t>(~i);
    if (i % 4 != 0 && i >= 3)
        facts.sentRow = i - 1 - i % 3;
    return facts;
}

void expectRow(const FrameLog &log, std::size_t i)
{
    SCOPED_TRACE(testing::Message() << "row " << i);
    const FrameRow row = log.row(i);
    const RowFacts facts = factsOf(i);
    EXPECT_EQ(row.first, facts.first);
    EXPECT_EQ(row.last, facts.last);
    EXPECT_EQ(row.direction, facts.direction);
    EXPECT_EQ(row.kind, facts.kind);
    EXPECT_EQ(row.check, facts.check);
    EXPECT_EQ(row.carriedCrc, facts.carriedCrc);
    EXPECT_EQ(row.expectedCrc, facts.expectedCrc);
    EXPECT_EQ(Bytes(row.bytes.begin(), row.bytes.end()), bytesOf(i));
    if (facts.sentRow) {
        const auto sentAt = factsOf(*facts.sentRow).first;
        EXPECT_EQ(row.roundTripFirst, facts.first - sentAt);
        EXPECT_EQ(row.roundTripLast, facts.last - sentAt);
    } else {
        EXPECT_FALSE(row.roundTripFirst.has_value());
        EXPECT_FALSE(row.roundTripLast.has_value());
    }
}

TEST(FrameLogTest, holdsAMillionRowsCompactly)
{
    constexpr std::size_t kRows = 1'000'000;
    FrameLog log;
    std::size_t byteCount = 0;
    for (std::size_t i = 0; i < kRows; ++i) {
        const Bytes bytes = bytesOf(i);
        byteCount += bytes.size();
        ASSERT_EQ(log.append(factsOf(i), bytes), i);
    }
    ASSERT_EQ(log.size(), kRows);
    for (std::size_t i : {std::size_t {0}, std::size_t {1}, std::size_t {2}, std::size_t {3},
                          FrameLog::kRowsPerBlock - 1, FrameLog::kRowsPerBlock,
                          std::size_t {123457}, std::size_t {654321}, kRows - 1})
        expectRow(log, i);

    // 32 bytes a row and the bytes, give or take the block being filled and the block lists.
    const double perRow = static_cast<double>(log.memoryBytes() - byteCount) / kRows;
    std::printf("[  memory  ] %.2f bytes per row besides its bytes\n", perRow);
    EXPECT_GE(log.memoryBytes(), kRows * 32 + byteCount);
    EXPECT_LE(log.memoryBytes(), kRows * 33 + byteCount + 2 * FrameLog::kBlockSize);
}

TEST(FrameLogTest, bytesStayWholeAcrossBlocks)
{
    FrameLog log;
    const std::vector<std::size_t> sizes {FrameLog::kBlockSize - 10, 100, 0,
                                          3 * FrameLog::kBlockSize,  20,  FrameLog::kBlockSize};
    for (std::size_t i = 0; i < sizes.size(); ++i)
        log.append(RowFacts {}, Bytes(sizes[i], static_cast<std::uint8_t>('a' + i)));
    ASSERT_EQ(log.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const FrameRow row = log.row(i);
        EXPECT_EQ(Bytes(row.bytes.begin(), row.bytes.end()),
                  Bytes(sizes[i], static_cast<std::uint8_t>('a' + i)))
            << "row " << i;
    }
}

TEST(FrameLogTest, clearDropsEverythingAndCountsItself)
{
    FrameLog log;
    for (std::size_t i = 0; i < 100'000; ++i)
        log.append(factsOf(i % 4 == 0 ? i : 0), bytesOf(i));
    const std::uint64_t generation = log.generation();
    log.clear();
    EXPECT_EQ(log.size(), 0u);
    EXPECT_EQ(log.generation(), generation + 1);
    EXPECT_LT(log.memoryBytes(), std::size_t {4096});
    log.append(factsOf(0), bytesOf(0));
    expectRow(log, 0);
}

TEST(FrameLogTest, aLongRowSpanIsKeptAtTheLongestKept)
{
    FrameLog log;
    RowFacts facts;
    facts.first = kStart;
    facts.last = kStart + std::chrono::hours(2);
    log.append(facts, Bytes {1});
    EXPECT_EQ(log.row(0).last - log.row(0).first, FrameLog::kMaxRowSpan);
}

} // namespace
