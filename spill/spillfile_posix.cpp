// SPDX-License-Identifier: MIT
#include "spill/spillfile.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace comframe {

namespace {

// Keeps a spill file on POSIX systems as a descriptor without a name, and clears named leftovers
// from a folder. Opening creates the file, takes an flock on it and then unlinks it; blocks then
// go in and out by offset until the descriptor is closed. The lock joins the two halves: the
// cleanup deletes just the files whose lock it can take itself.
std::error_code lastError()
{
    return {errno, std::generic_category()};
}

// At least one character must stand between the prefix (15 characters) and the suffix (4), so a
// name of 19 is refused and one of 20 can pass.
bool isSpillName(const std::string &name)
{
    const std::string prefix = SpillFile::kNamePrefix;
    const std::string suffix = SpillFile::kNameSuffix;
    return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix)
        && name.ends_with(suffix);
}

} // namespace

SpillFile::NativeHandle SpillFile::openPrivate(const std::filesystem::path &folder,
                                               std::error_code &error)
{
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = kNamePrefix + std::to_string(::getpid()) + '-'
            + std::to_string(entropy()) + kNameSuffix;
        const std::filesystem::path path = folder / name;
        // O_EXCL makes a name already taken fail with EEXIST, which leads to another random name.
        // O_CLOEXEC keeps the descriptor, and the lock that goes with it, from programs this
        // process starts.
        const int fd
            = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error = lastError();
            return -1;
        }
        // Locked before it is unlinked: a file of this name that can be locked is nobody's.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::unlink(path.c_str()) != 0) {
            // Taken before the two calls below, which can change errno.
            error = lastError();
            ::unlink(path.c_str());
            ::close(fd);
            return -1;
        }
        return fd;
    }
    error = std::make_error_code(std::errc::file_exists);
    return -1;
}

void SpillFile::closeHandle(NativeHandle handle)
{
    ::close(handle);
}

std::error_code SpillFile::writeAt(NativeHandle handle, std::uint64_t offset,
                                   std::span<const std::byte> bytes)
{
    while (!bytes.empty()) {
        // One call may store less than asked. Linux moves at most 2,147,479,552 bytes at a time,
        // so a block of 4 GiB - 1 needs at least three rounds.
        const ssize_t written = ::pwrite(handle, bytes.data(), bytes.size(), off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (written == 0)
            return std::make_error_code(std::errc::no_space_on_device);
        bytes = bytes.subspan(std::size_t(written));
        offset += std::uint64_t(written);
    }
    return {};
}

std::error_code SpillFile::readAt(NativeHandle handle, std::uint64_t offset,
                                  std::span<std::byte> out)
{
    while (!out.empty()) {
        const ssize_t got = ::pread(handle, out.data(), out.size(), off_t(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        // A block ends inside the file; an early end means the file was cut short.
        if (got == 0)
            return std::make_error_code(std::errc::io_error);
        out = out.subspan(std::size_t(got));
        offset += std::uint64_t(got);
    }
    return {};
}

int SpillFile::removeLeftovers(const std::filesystem::path &folder)
{
    int removed = 0;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!isSpillName(name))
            continue;
        // O_NONBLOCK lets the open return at once if the name belongs to a FIFO without a writer,
        // and O_NOFOLLOW refuses a symbolic link.
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        // A living tool holds the lock on its own file until it has unlinked it.
        struct stat status
        { };
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(entry.path().c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

} // namespace comframe
