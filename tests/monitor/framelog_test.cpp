// SPDX-License-Identifier: MIT
#include "monitor/framelog.h"

#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <vector>

#ifndef _WIN32
#    include <csignal>
#    include <sys/resource.h>
#endif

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

void expectRow(const FrameLog &log, std::size_t i, Bytes (*bytesOfRow)(std::size_t) = bytesOf)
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
    EXPECT_EQ(Bytes(row.bytes.begin(), row.bytes.end()), bytesOfRow(i));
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

// Rows of 1 to 211 bytes, and one of three blocks' worth: many blocks of each kind.
constexpr std::size_t kSpillRows = 100'000;
constexpr std::size_t kLongRow = 54'321;

Bytes spillBytesOf(std::size_t i)
{
    Bytes bytes(i == kLongRow ? 3 * FrameLog::kBlockSize : 1 + i % 31 * 7);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<std::uint8_t>(i * 13 + k / 3);
    return bytes;
}

// A log with a spill file of its own in a fresh folder, 2 MiB in memory: one block of rows
// and one of bytes besides the ones being filled or read.
class SpilledFrameLog : public ::testing::Test
{
protected:
    static constexpr std::size_t kBudget = 2 * FrameLog::kBlockSize;

    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path()
            / ("framelog-test-" + std::to_string(std::random_device()()));
        std::filesystem::create_directory(m_folder);
        std::error_code error;
        m_file = SpillFile::create(m_folder, error);
        ASSERT_TRUE(m_file) << error.message();
        m_log.setSpillFile(m_file.get(), kBudget);
    }
    void TearDown() override
    {
        m_log.setSpillFile(nullptr);
        m_file.reset();
        std::filesystem::remove_all(m_folder);
    }

    void fill()
    {
        for (std::size_t i = 0; i < kSpillRows; ++i)
            ASSERT_EQ(m_log.append(factsOf(i), spillBytesOf(i)), i);
    }

    std::filesystem::path m_folder;
    std::unique_ptr<SpillFile> m_file;
    FrameLog m_log;
};

enum class ReadOrder { Forward, Backward, Shuffled };

struct ReadRow
{
    std::string name;
    ReadOrder order;
};

class SpilledFrameLogRead : public SpilledFrameLog, public ::testing::WithParamInterface<ReadRow>
{ };

TEST_P(SpilledFrameLogRead, EveryRowReadsBackWithinTheBudget)
{
    fill();
    // Four blocks of rows and 15 of bytes; all but the budget's and the last of each went out.
    EXPECT_GE(m_log.spilledBlocks(), 12u);
    EXPECT_LE(m_log.memoryBytes(), kBudget + 2 * FrameLog::kBlockSize);

    std::vector<std::size_t> order(kSpillRows);
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (GetParam().order == ReadOrder::Backward)
        std::reverse(order.begin(), order.end());
    if (GetParam().order == ReadOrder::Shuffled) {
        // One row in 11, each likely in a block other than the last one's: a block read back
        // for nearly every row.
        std::erase_if(order, [](std::size_t i) { return i % 11 != 0 && i != kLongRow; });
        std::shuffle(order.begin(), order.end(), std::mt19937(3));
    }
    // Every row of one in 97 in full, with its round trip from an earlier row, and the filter's
    // fields of every row.
    for (const std::size_t i : order) {
        if (i % 97 == 0 || i % 77 == 0 || i == kLongRow) {
            expectRow(m_log, i, spillBytesOf);
            if (testing::Test::HasFailure())
                return;
        }
        const RowFacts facts = factsOf(i);
        ASSERT_EQ(m_log.direction(i), facts.direction) << "row " << i;
        ASSERT_EQ(m_log.check(i), facts.check) << "row " << i;
    }
    EXPECT_LE(m_log.memoryBytes(), kBudget + 5 * FrameLog::kBlockSize);
}

INSTANTIATE_TEST_SUITE_P(FrameLogTest, SpilledFrameLogRead,
                         ::testing::Values(ReadRow {"Forward", ReadOrder::Forward},
                                           ReadRow {"Backward", ReadOrder::Backward},
                                           ReadRow {"Shuffled", ReadOrder::Shuffled}),
                         test::RowName());

TEST_F(SpilledFrameLog, ClearGivesTheFileItsBlocksBack)
{
    fill();
    EXPECT_GT(m_file->heldBytes(), 0u);
    m_log.clear();
    EXPECT_EQ(m_file->heldBytes(), 0u);
    EXPECT_EQ(m_log.spilledBlocks(), 0u);
    m_log.append(factsOf(0), spillBytesOf(0));
    expectRow(m_log, 0, spillBytesOf);
}

#ifndef _WIN32
// A spill file that stops taking blocks, as on a full disk (a process limited to 4 MiB of
// file): what it did not take stays in memory, and no row is lost. In a child process, which
// the limit and the ignored signal are confined to; its exit code says which check failed.
class SpilledFrameLogFull : public SpilledFrameLog
{
protected:
    void fillAFullFile()
    {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit {4 * FrameLog::kBlockSize, 4 * FrameLog::kBlockSize};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            std::_Exit(2);
        fill();
        if (!m_file->failure() || m_log.spilledBlocks() == 0)
            std::_Exit(3);
        if (m_log.memoryBytes() < 8 * FrameLog::kBlockSize)
            std::_Exit(4);
        for (std::size_t i = kSpillRows; i-- > 0;) {
            if (i % 89 == 0 || i == kLongRow)
                expectRow(m_log, i, spillBytesOf);
        }
        std::_Exit(HasFailure() ? 5 : 0);
    }
};

TEST_F(SpilledFrameLogFull, AFileThatFailsLeavesTheRowsInMemory)
{
    EXPECT_EXIT(fillAFullFile(), ::testing::ExitedWithCode(0), "");
}
#endif

} // namespace
