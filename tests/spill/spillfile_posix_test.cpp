// SPDX-License-Identifier: MIT
#include "spill/spillfile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace comframe {
namespace {

namespace fs = std::filesystem;

// Exercises SpillFile against real POSIX behaviour: unlinked open files, flock, and file size
// limits. Each test gets its own temporary folder, made before it and removed after, so directory
// listings hold just what the test put there. Where a test needs a second process or a limit that
// must not stick to the test runner, it forks. The child then reports through a pipe or its exit
// code, because a gtest failure recorded in the child would not reach the parent.
class SpillFilePosix : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/spillfile-posix-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::vector<std::string> namesInFolder() const
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order; sorting lets tests compare the whole list.
        std::sort(names.begin(), names.end());
        return names;
    }

    /// Creates a spill-named file as a killed tool would leave it; returns its name.
    std::string leaveFile(const std::string &middle) const
    {
        const std::string name = SpillFile::kNamePrefix + middle + SpillFile::kNameSuffix;
        std::ofstream(m_folder / name) << "left behind";
        return name;
    }

    fs::path m_folder;
};

/// Where this process's open descriptors lead, as /proc tells.
std::vector<std::pair<int, std::string>> openTargets()
{
    std::vector<std::pair<int, std::string>> targets;
    // The iteration holds a descriptor of its own, which can show up in the result. Callers
    // therefore filter by target path and don't count entries.
    for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error)
            targets.emplace_back(std::stoi(entry.path().filename().string()), target.string());
    }
    return targets;
}

TEST_F(SpillFilePosix, TheOpenFileIsGoneFromTheFolderAndOnlyItsOwnerMayReadIt)
{
    std::error_code error;
    const auto file = SpillFile::create(m_folder, error);
    ASSERT_TRUE(file) << error.message();
    ASSERT_TRUE(file->write(std::vector<std::byte>(5000, std::byte {0x5A})));

    EXPECT_TRUE(namesInFolder().empty());
    int found = 0;
    for (const auto &[fd, target] : openTargets()) {
        // Matches by prefix because Linux appends " (deleted)" to the link text of an unlinked
        // file, so an exact path would not match.
        if (!target.starts_with((m_folder / SpillFile::kNamePrefix).string()))
            continue;
        ++found;
        EXPECT_TRUE(target.ends_with(" (deleted)")) << target;
        struct stat status
        { };
        ASSERT_EQ(::fstat(fd, &status), 0);
        // The mask drops the file type bits but keeps setuid, setgid and sticky, so none of those
        // may be set either.
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_GE(status.st_size, 5000);
        // Not handed to programs the tool starts.
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    EXPECT_EQ(found, 1);
}

TEST_F(SpillFilePosix, LeftoversNobodyHoldsGoAndALivingToolsFileAndOtherFilesStay)
{
    const std::string crashed = leaveFile("4242-1234");
    const std::string other = "comframe-spill-notes.txt";
    std::ofstream(m_folder / other) << "not a spill file";
    // A directory with a spill-like name: it must survive the cleanup as well.
    fs::create_directory(m_folder / "comframe-spill-1-1.tmp");

    // A tool that is still between creating and unlinking its file: it holds the lock.
    const std::string living
        = SpillFile::kNamePrefix + std::string("77-77") + SpillFile::kNameSuffix;
    // The child reports on ready once it has tried for the lock, then blocks reading release,
    // which keeps its descriptor and so the lock alive.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open((m_folder / living).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const char state = locked ? 'y' : 'n';
        (void)!::write(ready[1], &state, 1);
        char wait = 0;
        (void)!::read(release[0], &wait, 1);
        ::_exit(0);
    }
    char state = 0;
    // Blocks until the child has answered; without this the cleanup could run before the lock is
    // held and remove the file.
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ASSERT_EQ(state, 'y');

    // The one removed is the crashed tool's file; the directory, the locked file and the notes
    // remain.
    EXPECT_EQ(SpillFile::removeLeftovers(m_folder), 1);
    std::vector<std::string> expected {"comframe-spill-1-1.tmp", living, other};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesInFolder(), expected);

    // Once that tool has been killed, its file is a leftover too.
    ::kill(child, SIGKILL);
    // The wait matters: the kernel drops the flock when the dying child's descriptor is closed,
    // and kill alone does not wait for that.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(SpillFile::removeLeftovers(m_folder), 1);
    EXPECT_FALSE(fs::exists(m_folder / living));
    EXPECT_TRUE(fs::exists(m_folder / other));
    for (const int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
    (void)crashed;
}

TEST_F(SpillFilePosix, AFolderBelowAFileOrMissingIsAReason)
{
    std::ofstream(m_folder / "plain") << "a file, not a folder";
    for (const fs::path &folder : {m_folder / "plain", m_folder / "missing"}) {
        std::error_code error;
        EXPECT_FALSE(SpillFile::create(folder, error)) << folder;
        EXPECT_TRUE(error) << folder;
        // A folder that can't be listed counts as zero removed.
        EXPECT_EQ(SpillFile::removeLeftovers(folder), 0);
    }
    std::error_code error;
    EXPECT_FALSE(SpillFile::create(m_folder / "plain", error));
    EXPECT_EQ(error, std::errc::not_a_directory);
}

// The file system fills up: a process limited to 64 KiB of file (what a full disk looks like to
// pwrite, short of ENOSPC) writes until refused. Run in a child, as the limit is per process.
TEST_F(SpillFilePosix, AFullFileSystemFailsTheWriteTellsWhyAndKeepsWhatWasWritten)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ would kill the child at the limit; ignored, the write fails with
        // EFBIG instead, which is the file_too_large checked below.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit {64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(10);
        std::error_code error;
        const auto file = SpillFile::create(m_folder, error);
        if (!file)
            ::_exit(11);
        std::vector<std::pair<SpillBlock, std::vector<std::byte>>> written;
        // 100 blocks of 5000 bytes are 500000, far above the limit of 65536, so the loop is meant
        // to end at the break. Each block is filled with its own index, so a read from the wrong
        // place shows up as a mismatch.
        for (int i = 0; i < 100; ++i) {
            std::vector<std::byte> bytes(5000, std::byte(i));
            const auto block = file->write(bytes);
            if (!block)
                break;
            written.emplace_back(*block, std::move(bytes));
        }
        // 64 KiB hold twelve 5000-byte blocks (8 KiB places) at most, and at least a few.
        if (written.size() < 4 || written.size() > 12)
            ::_exit(12);
        if (file->failure() != std::errc::file_too_large)
            ::_exit(13);
        // Failed once, it takes no more, even what would fit.
        if (file->write(std::vector<std::byte>(10, std::byte {1})))
            ::_exit(14);
        // Reads come after the failed writes, to show that a failure leaves earlier blocks
        // readable.
        for (const auto &[block, bytes] : written) {
            std::vector<std::byte> out(block.size);
            if (!file->read(block, out) || out != bytes)
                ::_exit(15);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Must precede WEXITSTATUS, which has meaning only after a normal exit. Codes 10 to 15 name
    // the check in the child that failed.
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "check " << WEXITSTATUS(status) << " failed";
}

} // namespace
} // namespace comframe
