// SPDX-License-Identifier: MIT
#include "monitor/receivedbytes.h"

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

namespace comframe {
namespace {

constexpr std::size_t kChunk = ReceivedBytes::kChunkBytes;

// Appends in pieces of these sizes; byte k is k mod 251, so a byte out of place shows.
struct AppendRow
{
    std::string name;
    std::vector<std::size_t> pieces;
};

class ReceivedBytesAppendTest : public ::testing::TestWithParam<AppendRow>
{ };

TEST_P(ReceivedBytesAppendTest, KeepsEveryByteInOrderAcrossChunks)
{
    ReceivedBytes store;
    std::size_t total = 0;
    for (std::size_t piece : GetParam().pieces) {
        std::vector<std::uint8_t> bytes(piece);
        for (std::size_t i = 0; i < piece; ++i)
            bytes[i] = static_cast<std::uint8_t>((total + i) % 251);
        store.append(bytes);
        total += piece;
    }
    ASSERT_EQ(store.size(), total);
    std::size_t chunked = 0;
    for (std::size_t chunk = 0; chunk < store.chunkCount(); ++chunk) {
        for (std::uint8_t b : store.chunkBytes(chunk)) {
            ASSERT_EQ(b, chunked % 251) << "byte " << chunked;
            ++chunked;
        }
    }
    EXPECT_EQ(chunked, total);
    for (std::size_t i = 0; i < total; i += 997)
        EXPECT_EQ(store.at(i), i % 251);
    EXPECT_EQ(store.chunkCount(), (total + kChunk - 1) / kChunk);
}

INSTANTIATE_TEST_SUITE_P(ReceivedBytes, ReceivedBytesAppendTest,
                         ::testing::Values(AppendRow {"Nothing", {0}}, AppendRow {"OneByte", {1}},
                                           AppendRow {"ExactlyAChunk", {kChunk}},
                                           AppendRow {"OnePastAChunk", {kChunk, 1}},
                                           AppendRow {"OnePieceOverThreeChunks", {2 * kChunk + 5}},
                                           AppendRow {"PiecesStraddlingChunks",
                                                      {kChunk - 3, 7, 2048, kChunk, 9}}),
                         test::RowName());

TEST(ReceivedBytes, BreaksStayWhereMarkedAndNowhereElse)
{
    ReceivedBytes store;
    store.append(std::vector<std::uint8_t>(2 * kChunk + 10, 'x'));
    // Word and chunk edges: the first and last bit of a word and of a chunk.
    const std::vector<std::size_t> marked {0, 63, 64, 100, kChunk - 1, kChunk, 2 * kChunk + 9};
    for (std::size_t at : marked)
        store.markBreakAfter(at);
    // Bytes appended later start with no break, also in a chunk begun before.
    store.append(std::vector<std::uint8_t>(kChunk, 'y'));

    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < store.size(); ++i) {
        if (store.breakAfter(i))
            found.push_back(i);
    }
    EXPECT_EQ(found, marked);
}

TEST(ReceivedBytes, ClearForgetsBytesBreaksAndMemory)
{
    ReceivedBytes store;
    store.append(std::vector<std::uint8_t>(kChunk + 1, 'x'));
    store.markBreakAfter(5);
    store.clear();
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(store.chunkCount(), 0u);
    EXPECT_EQ(store.heapBytes(), 0u);
    store.append(std::vector<std::uint8_t>(10, 'y'));
    EXPECT_FALSE(store.breakAfter(5));
    EXPECT_EQ(store.at(9), 'y');
}

TEST(ReceivedBytes, TakesAboutOneByteAndABitPerReceivedByte)
{
    ReceivedBytes store;
    const std::size_t received = 10u << 20;
    std::vector<std::uint8_t> poll(2048, 'x');
    for (std::size_t at = 0; at < received; at += poll.size())
        store.append(poll);
    const double perByte = static_cast<double>(store.heapBytes()) / received;
    EXPECT_LT(perByte, 1.15);
    EXPECT_GE(perByte, 1.125);
}

// A store with a spill file of its own in a fresh folder, allowed `budgetChunks` chunks in memory.
class SpilledReceivedBytes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path()
            / ("receivedbytes-test-" + std::to_string(std::random_device()()));
        std::filesystem::create_directory(m_folder);
        std::error_code error;
        m_file = SpillFile::create(m_folder, error);
        ASSERT_TRUE(m_file) << error.message();
    }
    void TearDown() override
    {
        m_store.reset();
        m_file.reset();
        std::filesystem::remove_all(m_folder);
    }

    ReceivedBytes &store(std::size_t budgetChunks = 2)
    {
        m_store = std::make_unique<ReceivedBytes>();
        m_store->setSpillFile(m_file.get(), budgetChunks * kChunkMemory);
        return *m_store;
    }

    // What a chunk takes in memory, bytes and break bits.
    static constexpr std::size_t kChunkMemory = kChunk + kChunk / 8;

    std::filesystem::path m_folder;
    std::unique_ptr<SpillFile> m_file;
    std::unique_ptr<ReceivedBytes> m_store;
};

// Bytes and breaks as received, for comparison: byte k is k mod 253, a break after every byte
// whose index is a multiple of 7 or 64 k - 1 (a word's last bit).
struct Expected
{
    static std::uint8_t byte(std::size_t k) { return static_cast<std::uint8_t>(k % 253); }
    static bool breakAfter(std::size_t k) { return k % 7 == 0 || k % 64 == 63; }
};

void receive(ReceivedBytes &store, std::size_t total, std::size_t piece)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = store.size(); at < total; at = store.size()) {
        bytes.resize(std::min(piece, total - at));
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = Expected::byte(at + i);
        store.append(bytes);
        // Marked as the receive view does: after each byte as it arrives.
        for (std::size_t i = at; i < store.size(); ++i) {
            if (Expected::breakAfter(i))
                store.markBreakAfter(i);
        }
    }
}

// Every byte and break, walked chunk by chunk in the order given, then a sample byte by byte.
void expectAsReceived(const ReceivedBytes &store, const std::vector<std::size_t> &chunkOrder)
{
    for (const std::size_t chunk : chunkOrder) {
        const ReceivedBytes::ChunkView view = store.chunk(chunk);
        const std::size_t begin = chunk * kChunk;
        ASSERT_EQ(view.bytes.size(), std::min(kChunk, store.size() - begin)) << "chunk " << chunk;
        for (std::size_t i = 0; i < view.bytes.size(); ++i) {
            ASSERT_EQ(view.bytes[i], Expected::byte(begin + i)) << "byte " << begin + i;
            ASSERT_EQ(view.breakAfter(i), Expected::breakAfter(begin + i)) << "break " << begin + i;
        }
    }
    for (std::size_t k = 0; k < store.size(); k += 4099) {
        ASSERT_EQ(store.at(k), Expected::byte(k)) << "byte " << k;
        ASSERT_EQ(store.breakAfter(k), Expected::breakAfter(k)) << "break " << k;
    }
}

struct SpillRow
{
    std::string name;
    std::size_t budgetChunks;
    std::size_t piece; // bytes a poll
    enum class Order { Forward, Backward, Shuffled } order;
};

class SpilledReceivedBytesRead : public SpilledReceivedBytes,
                                 public ::testing::WithParamInterface<SpillRow>
{ };

TEST_P(SpilledReceivedBytesRead, ReadsBackWhatWentInOverManyChunks)
{
    const SpillRow &row = GetParam();
    ReceivedBytes &bytes = store(row.budgetChunks);
    const std::size_t total = 40 * kChunk + 1234;
    receive(bytes, total, row.piece);
    ASSERT_EQ(bytes.size(), total);
    ASSERT_EQ(bytes.chunkCount(), 41u);
    // Only the budget stays in memory; the file holds the rest.
    EXPECT_EQ(bytes.spilledChunks(), 41 - row.budgetChunks);
    EXPECT_LE(bytes.heapBytes(), (row.budgetChunks + 1) * kChunkMemory);

    std::vector<std::size_t> order(bytes.chunkCount());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (row.order == SpillRow::Order::Backward)
        std::reverse(order.begin(), order.end());
    if (row.order == SpillRow::Order::Shuffled)
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
    expectAsReceived(bytes, order);
    // Reading brought chunks back without letting memory grow past the budget.
    EXPECT_EQ(bytes.spilledChunks(), 41 - row.budgetChunks);
    // And again, after every chunk has been read back and pushed out once more.
    expectAsReceived(bytes, order);
}

INSTANTIATE_TEST_SUITE_P(
    ReceivedBytes, SpilledReceivedBytesRead,
    ::testing::Values(SpillRow {"TwoChunksPollsForward", 2, 2048, SpillRow::Order::Forward},
                      SpillRow {"TwoChunksOnePieceBackward", 2, 41 * kChunk,
                                SpillRow::Order::Backward},
                      SpillRow {"FiveChunksOddPiecesShuffled", 5, 3001, SpillRow::Order::Shuffled}),
    test::RowName());

TEST_F(SpilledReceivedBytes, KeepsTheLeastRecentlyUsedChunksOut)
{
    ReceivedBytes &bytes = store(3);
    receive(bytes, 6 * kChunk, kChunk);
    // In memory now: chunks 3, 4 and 5, the last. Byte 5 brings chunk 0 back and pushes out
    // 3, the oldest; reading 4 makes it newer than 0, so reading 1 pushes out 0, which the file
    // still holds unchanged: nothing is written. Pushing out 4, never written, would write.
    EXPECT_EQ(bytes.at(5), Expected::byte(5));
    bytes.chunk(4);
    const std::uint64_t held = m_file->heldBytes();
    bytes.chunk(1);
    EXPECT_EQ(m_file->heldBytes(), held);
    bytes.chunk(4);
    bytes.chunk(5);
    EXPECT_EQ(bytes.spilledChunks(), 3u);
    expectAsReceived(bytes, {0, 1, 2, 3, 4, 5});
}

TEST_F(SpilledReceivedBytes, ABreakMarkedInASpilledChunkIsKept)
{
    ReceivedBytes &bytes = store(2);
    receive(bytes, 8 * kChunk, 4096);
    ASSERT_FALSE(bytes.breakAfter(1));
    bytes.markBreakAfter(1);
    // Chunk 0 goes out again while later chunks are read, and comes back with its new break.
    expectAsReceived(bytes, {3, 4, 5, 6});
    EXPECT_TRUE(bytes.breakAfter(1));
    EXPECT_EQ(bytes.spilledChunks(), 6u);
}

TEST_F(SpilledReceivedBytes, ClearGivesTheFileItsBlocksBack)
{
    ReceivedBytes &bytes = store(2);
    receive(bytes, 10 * kChunk, 2048);
    EXPECT_GT(m_file->heldBytes(), 0u);
    bytes.clear();
    EXPECT_EQ(m_file->heldBytes(), 0u);
    EXPECT_EQ(bytes.heapBytes(), 0u);
    EXPECT_EQ(bytes.spilledChunks(), 0u);
    // The store goes on as new, spilling again.
    receive(bytes, 5 * kChunk + 9, 2048);
    EXPECT_EQ(bytes.spilledChunks(), 4u);
    expectAsReceived(bytes, {0, 1, 2, 3, 4, 5});
}

TEST_F(SpilledReceivedBytes, LeavingTheFileBringsEverythingBack)
{
    ReceivedBytes &bytes = store(2);
    receive(bytes, 10 * kChunk, 2048);
    bytes.setSpillFile(nullptr);
    EXPECT_EQ(bytes.spilledChunks(), 0u);
    EXPECT_EQ(m_file->heldBytes(), 0u);
    m_file.reset();
    expectAsReceived(bytes, {9, 0, 5});
}

#ifndef _WIN32
// A spill file that stops taking blocks, as on a full disk (a process limited to a few chunks of
// file): what it did not take stays in memory, and nothing is lost. In a child process, which
// the limit and the ignored signal are confined to; its exit code says which check failed.
class SpilledReceivedBytesFull : public SpilledReceivedBytes
{
protected:
    void receiveIntoAFullFile()
    {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit {4 * kChunkMemory, 4 * kChunkMemory};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            std::_Exit(2);
        ReceivedBytes &bytes = store(2);
        receive(bytes, 20 * kChunk + 5, 2048);
        // The first few went to the file; then it failed, and the rest stayed.
        if (!m_file->failure() || bytes.spilledChunks() == 0 || bytes.spilledChunks() > 4)
            std::_Exit(3);
        if (bytes.heapBytes() < (21 - bytes.spilledChunks()) * kChunkMemory)
            std::_Exit(4);
        std::vector<std::size_t> order(bytes.chunkCount());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = order.size() - 1 - i;
        expectAsReceived(bytes, order);
        std::_Exit(HasFailure() ? 5 : 0);
    }
};

TEST_F(SpilledReceivedBytesFull, AFileThatFailsLeavesTheBytesInMemory)
{
    EXPECT_EXIT(receiveIntoAFullFile(), ::testing::ExitedWithCode(0), "");
}
#endif

} // namespace
} // namespace comframe
