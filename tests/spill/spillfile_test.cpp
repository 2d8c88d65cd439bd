// SPDX-License-Identifier: MIT
#include "spill/spillfile.h"

#include "tests/support/namedrows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace comframe {
namespace {

using Bytes = std::vector<std::byte>;

/// Bytes that differ from block to block and within one, so a mixed-up offset shows.
Bytes patterned(std::size_t size, unsigned seed)
{
    // The same size and seed give the same bytes on each call, so a test can make the expected
    // bytes again instead of keeping them.
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::byte &b : bytes)
        b = std::byte(random());
    return bytes;
}

class SpillFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The random number keeps test processes that run side by side out of each other's
        // folders.
        m_folder = std::filesystem::temp_directory_path()
            / ("spillfile-test-" + std::to_string(std::random_device()()));
        std::filesystem::create_directory(m_folder);
        std::error_code error;
        m_file = SpillFile::create(m_folder, error);
        // A fatal failure here makes GoogleTest skip the test's body, so the tests use m_file
        // without checking it.
        ASSERT_TRUE(m_file) << error.message();
    }
    void TearDown() override
    {
        // The SpillFile goes before its folder: Windows refuses to remove a file that is still
        // open, and this overload of remove_all throws on failure.
        m_file.reset();
        std::filesystem::remove_all(m_folder);
    }

    // A failed read is noted without ending the test. The caller's comparison then runs on what
    // the buffer holds, which is zeros where nothing was read.
    Bytes readBack(SpillBlock block) const
    {
        Bytes out(block.size);
        EXPECT_TRUE(m_file->read(block, out)) << m_file->failure().message();
        return out;
    }

    std::filesystem::path m_folder;
    std::unique_ptr<SpillFile> m_file;
};

struct SizesRow
{
    std::string name;
    std::vector<std::size_t> sizes;
};

class SpillFileSizes : public SpillFileTest, public ::testing::WithParamInterface<SizesRow>
{ };

// All blocks of a row are written to one file before the first is read, so a later write that ran
// into an earlier block would show.
TEST_P(SpillFileSizes, EveryBlockReadsBackAsWritten)
{
    std::vector<std::pair<SpillBlock, Bytes>> written;
    unsigned seed = 1;
    for (const std::size_t size : GetParam().sizes) {
        Bytes bytes = patterned(size, seed++);
        const auto block = m_file->write(bytes);
        ASSERT_TRUE(block) << m_file->failure().message();
        // The block must carry the size asked for, not that of the place it lies in, because
        // readBack() sizes its buffer by it.
        EXPECT_EQ(block->size, size);
        written.emplace_back(*block, std::move(bytes));
    }
    // Read in reverse, so no block is read just after its own write.
    for (auto it = written.rbegin(); it != written.rend(); ++it)
        EXPECT_EQ(readBack(it->first), it->second);
    EXPECT_FALSE(m_file->failure());
}

// The sizes lie on, just below and just above powers of two and multiples of 4096, where rounding
// up to a place changes its result. "Large" puts 3 bytes between two blocks of about a mebibyte.
INSTANTIATE_TEST_SUITE_P(
    Blocks, SpillFileSizes,
    ::testing::Values(SizesRow {"OneByte", {1}},
                      SizesRow {"AroundTheSmallClasses", {63, 64, 65, 127, 128, 129, 4095, 4096}},
                      SizesRow {"AroundThePages", {4097, 8191, 8192, 8193, 16384 + 256, 32768}},
                      SizesRow {"Large", {1 << 20, 3, (1 << 20) + 1}}),
    test::RowName());

TEST_F(SpillFileTest, ManyBlocksAfterOneAnotherReadBack)
{
    std::vector<std::pair<SpillBlock, Bytes>> written;
    std::mt19937 sizes(7);
    for (unsigned i = 0; i < 2000; ++i) {
        // The 1 added to the remainder keeps the size between 1 and 20000, as write() refuses an
        // empty block.
        Bytes bytes = patterned(1 + sizes() % 20000, i);
        const auto block = m_file->write(bytes);
        ASSERT_TRUE(block);
        written.emplace_back(*block, std::move(bytes));
    }
    // A step of 97 samples 21 of the 2000 blocks, from 0 to 1940, spread over the whole file.
    for (std::size_t i = 0; i < written.size(); i += 97)
        EXPECT_EQ(readBack(written[i].first), written[i].second) << "block " << i;
    std::uint64_t held = 0;
    for (const auto &[block, bytes] : written)
        held += block.size;
    EXPECT_EQ(m_file->heldBytes(), held);
}

// The test needs 8000 and 7000 bytes to fall into one size class and 100 bytes into another.
TEST_F(SpillFileTest, AReleasedPlaceIsTakenByABlockOfItsClassAndNothingElseMoves)
{
    const Bytes first = patterned(8000, 1);
    const Bytes second = patterned(8000, 2);
    const Bytes third = patterned(8000, 3);
    const auto a = m_file->write(first);
    const auto b = m_file->write(second);
    const auto c = m_file->write(third);
    ASSERT_TRUE(a && b && c);
    // Taken before the release: an offset at or past this end cannot lie in a place used so far.
    const std::uint64_t end = m_file->fileBytes();

    m_file->release(*b);
    // Another class does not fit the place: it goes to the end.
    const auto small = m_file->write(patterned(100, 4));
    ASSERT_TRUE(small);
    EXPECT_GE(small->offset, end);
    // The same class takes it, and the file does not grow.
    const Bytes again = patterned(7000, 5);
    // Measured again, since the small block may have made the file grow.
    const std::uint64_t before = m_file->fileBytes();
    const auto reused = m_file->write(again);
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->offset, b->offset);
    EXPECT_EQ(m_file->fileBytes(), before);

    EXPECT_EQ(readBack(*a), first);
    EXPECT_EQ(readBack(*reused), again);
    EXPECT_EQ(readBack(*c), third);
    // Held bytes count the sizes asked for: 8000 + 8000 + 100 + 7000 = 23100. The released 8000
    // are gone, and the block in their place adds 7000.
    EXPECT_EQ(m_file->heldBytes(), 8000u + 8000u + 100u + 7000u);
}

TEST_F(SpillFileTest, WritingAndReleasingOverAndOverKeepsTheFileBounded)
{
    std::vector<SpillBlock> held;
    std::mt19937 random(3);
    for (unsigned round = 0; round < 5000; ++round) {
        // Once 51 blocks are held, each round releases one at random and writes one of 8192 to
        // 12287 bytes. Without reuse 5000 rounds would need at least 40,960,000 bytes, far above
        // the 851,968 allowed below.
        if (held.size() > 50) {
            const std::size_t victim = random() % held.size();
            m_file->release(held[victim]);
            held.erase(held.begin() + std::ptrdiff_t(victim));
        }
        const auto block = m_file->write(patterned(8192 + random() % 4096, round));
        ASSERT_TRUE(block);
        held.push_back(*block);
    }
    // 51 blocks of at most 16 KiB are held; released places are taken again.
    EXPECT_LE(m_file->fileBytes(), 52u * 16384u);
}

TEST_F(SpillFileTest, NothingIsWrittenEmptyAndAShortBufferIsNotReadInto)
{
    EXPECT_FALSE(m_file->write({}));
    const auto block = m_file->write(patterned(100, 1));
    ASSERT_TRUE(block);
    // One byte less than the block is the nearest miss, and read() must refuse it.
    Bytes tooShort(99);
    EXPECT_FALSE(m_file->read(*block, tooShort));
}

TEST_F(SpillFileTest, ALeftoverGoesAndTheLivingFileStaysAndWorks)
{
    // The name is built from the class's own prefix and suffix, as removeLeftovers() must
    // recognise the file without having made it.
    const auto leftover
        = m_folder / (std::string(SpillFile::kNamePrefix) + "99-1" + SpillFile::kNameSuffix);
    std::ofstream(leftover) << "left by a killed run";
    // Written before the clean-up, so that reading it at the end shows the living file kept its
    // contents.
    const auto block = m_file->write(patterned(3000, 9));
    ASSERT_TRUE(block);

    // The count is 1 although m_file lives in the same folder: the file in use is neither removed
    // nor counted.
    EXPECT_EQ(SpillFile::removeLeftovers(m_folder), 1);
    EXPECT_FALSE(std::filesystem::exists(leftover));
    // What is left in the folder is this file, where the system shows it at all (Windows).
    for (const auto &entry : std::filesystem::directory_iterator(m_folder)) {
        EXPECT_TRUE(entry.path().filename().string().starts_with(SpillFile::kNamePrefix));
        EXPECT_EQ(SpillFile::removeLeftovers(m_folder), 0);
    }
    EXPECT_EQ(readBack(*block), patterned(3000, 9));
    EXPECT_TRUE(m_file->write(patterned(10, 1)));
}

// Two levels of the path are missing, so making just the last one would not help. The result must
// be null with the error set, and the message must have text to show.
TEST(SpillFileCreate, AFolderThatIsNotThereIsAReasonNotAThrow)
{
    std::error_code error;
    const auto file = SpillFile::create(
        std::filesystem::temp_directory_path() / "spillfile-test-no-such-folder" / "below", error);
    EXPECT_FALSE(file);
    EXPECT_TRUE(error);
    EXPECT_FALSE(error.message().empty());
}

} // namespace
} // namespace comframe
