// SPDX-License-Identifier: MIT
#include "capture/capturefile.h"

#include "capture/capturewriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace comframe {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the opening and writing of capture targets against real files, a FIFO, a folder and device
// nodes. Each test asks what a path is, or states a target that no longer fits it, then opens it
// and checks either the bytes that arrived or the kind of error. A fresh temporary folder per test
// holds the files and is removed afterwards.
class CaptureFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp puts the name it chose in place of the X characters.
        char pattern[] = "/tmp/capturefile-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    static std::string contents(const std::filesystem::path &path)
    {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }
    static void writeText(const std::filesystem::path &path, const std::string &text)
    {
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the code under test opens it.
        std::ofstream(path, std::ios::binary) << text;
    }

    std::filesystem::path m_folder;
};

TEST_F(CaptureFile, ANewFileGetsTheBytes)
{
    const auto path = m_folder / "new.bin";
    CaptureOpenError error;
    auto sink = openCaptureFile(path, captureTargetOf(path), error);
    ASSERT_TRUE(sink) << error.systemError.message();
    const Bytes bytes {0x00, 0xFF, 0x0A};
    std::error_code reason;
    ASSERT_TRUE(sink->write(bytes, reason)) << reason.message();
    ASSERT_TRUE(sink->flush(reason)) << reason.message();
    // Destroys the sink before the file is read back.
    sink.reset();
    // The length is given because the first byte is zero: without it the string would end there
    // and be empty.
    EXPECT_EQ(contents(path), std::string("\0\xFF\n", 3));
}

TEST_F(CaptureFile, AFileTheDialogMayReplaceIsEmptiedFirst)
{
    const auto path = m_folder / "old.log";
    // Longer than the new text on purpose: without emptying, the file would begin "newlier
    // capture".
    writeText(path, "earlier capture, longer than the new one");
    CaptureOpenError error;
    auto sink = openCaptureFile(path, captureTargetOf(path), error);
    ASSERT_TRUE(sink) << error.systemError.message();
    std::error_code reason;
    ASSERT_TRUE(sink->write(Bytes {'n', 'e', 'w'}, reason)) << reason.message();
    sink.reset();
    EXPECT_EQ(contents(path), "new");
}

TEST_F(CaptureFile, ADeviceWhereAFileWasChosenIsLeftAlone)
{
    CaptureOpenError error;
    EXPECT_EQ(captureTargetOf("/dev/null"), CaptureTarget::ExistingNode);
    // The target disagrees with the path, as when a device takes the place of the file between
    // choosing and opening.
    EXPECT_FALSE(openCaptureFile("/dev/null", CaptureTarget::RegularFile, error));
    EXPECT_EQ(error.kind, CaptureOpenError::Kind::NotRegularFile);
}

TEST_F(CaptureFile, AFileWhereANodeWasChosenIsLeftAlone)
{
    const auto path = m_folder / "was a fifo";
    writeText(path, "keep me");
    CaptureOpenError error;
    EXPECT_FALSE(openCaptureFile(path, CaptureTarget::ExistingNode, error));
    EXPECT_EQ(error.kind, CaptureOpenError::Kind::NotTheNodeChosen);
    // The refusal must come before anything is truncated or written.
    EXPECT_EQ(contents(path), "keep me");
}

// Opening a FIFO for writing normally waits for a reader, so an open that blocked would hang this
// test.
TEST_F(CaptureFile, AFifoNobodyReadsFailsAtOnce)
{
    const auto path = m_folder / "fifo";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    CaptureOpenError error;
    EXPECT_FALSE(openCaptureFile(path, captureTargetOf(path), error));
    EXPECT_EQ(error.kind, CaptureOpenError::Kind::NoReader);
}

// The system's own code, in the system's category, so that the window can name its cause.
TEST_F(CaptureFile, AMissingFolderGivesTheSystemsCode)
{
    CaptureOpenError error;
    const auto path = m_folder / "gone" / "raw.bin";
    EXPECT_FALSE(openCaptureFile(path, captureTargetOf(path), error));
    EXPECT_EQ(error.kind, CaptureOpenError::Kind::System);
    // Comparing error codes compares the category too: ENOENT in the generic category would not be
    // equal.
    EXPECT_EQ(error.systemError, std::error_code(ENOENT, std::system_category()));
}

TEST_F(CaptureFile, AFolderChosenAsTheTargetGivesTheSystemsCode)
{
    CaptureOpenError error;
    EXPECT_EQ(captureTargetOf(m_folder), CaptureTarget::ExistingNode);
    EXPECT_FALSE(openCaptureFile(m_folder, captureTargetOf(m_folder), error));
    EXPECT_EQ(error.kind, CaptureOpenError::Kind::System);
    EXPECT_EQ(error.systemError, std::error_code(EISDIR, std::system_category()));
}

TEST_F(CaptureFile, AFullDiskStopsTheWriterWithTheSystemsCode)
{
    CaptureOpenError error;
    // On Linux /dev/full opens normally but fails each write with ENOSPC, so the error can only
    // show up after the open.
    auto sink = openCaptureFile("/dev/full", captureTargetOf("/dev/full"), error);
    ASSERT_TRUE(sink) << error.systemError.message();
    CaptureWriter writer(std::move(sink));
    // The bytes are accepted even though none can be stored; the failure is looked at only after
    // stop().
    ASSERT_TRUE(writer.append(Bytes(1000, 0x41)));
    writer.stop();
    EXPECT_EQ(writer.failure().kind, CaptureFailure::Kind::Write);
    EXPECT_EQ(writer.failure().systemError, std::error_code(ENOSPC, std::system_category()));
    EXPECT_EQ(writer.bytesWritten(), 0u);
}

} // namespace
} // namespace comframe
