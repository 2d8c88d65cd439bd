// SPDX-License-Identifier: MIT
#include "monitor/receivedbytes.h"

#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <vector>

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

} // namespace
} // namespace comframe
