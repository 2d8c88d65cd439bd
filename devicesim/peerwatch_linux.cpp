// SPDX-License-Identifier: MIT
#include "devicesim/peerwatch.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace comframe {

namespace {

[[noreturn]] void fail(int fd, const char *what)
{
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    throw std::system_error(error, std::generic_category(), what);
}

bool isNumber(const char *name)
{
    char *end = nullptr;
    std::strtoul(name, &end, 10);
    return *name != '\0' && *end == '\0';
}

// Whether one of the descriptors listed in the directory fds is the file (device, inode).
bool holds(int fds, unsigned long long device, unsigned long long inode)
{
    DIR *entries = ::fdopendir(fds);
    if (entries == nullptr) {
        ::close(fds);
        return false;
    }
    bool found = false;
    while (const dirent *entry = ::readdir(entries)) {
        struct stat status
        { };
        if (isNumber(entry->d_name) && ::fstatat(fds, entry->d_name, &status, 0) == 0
            && status.st_dev == device && status.st_ino == inode) {
            found = true;
            break;
        }
    }
    ::closedir(entries);
    return found;
}

// Whether a process other than this one has the file open, among those /proc lets us see.
bool othersHold(unsigned long long device, unsigned long long inode)
{
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *processes = proc >= 0 ? ::fdopendir(proc) : nullptr;
    if (processes == nullptr) {
        if (proc >= 0)
            ::close(proc);
        return false;
    }
    const std::string self = std::to_string(::getpid());
    bool found = false;
    while (const dirent *entry = ::readdir(processes)) {
        if (!isNumber(entry->d_name) || self == entry->d_name)
            continue;
        const std::string fdDirectory = std::string(entry->d_name) + "/fd";
        const int fds = ::openat(proc, fdDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds >= 0 && holds(fds, device, inode)) {
            found = true;
            break;
        }
    }
    ::closedir(processes);
    return found;
}

} // namespace

PeerWatch::PeerWatch(const std::string &path, int holder)
    : m_holder(holder)
{
    struct stat status
    { };
    if (::stat(path.c_str(), &status) != 0)
        fail(-1, "stat");
    m_device = status.st_dev;
    m_inode = status.st_ino;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        fail(-1, "inotify_init1");
    if (::inotify_add_watch(m_fd, path.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
        fail(m_fd, "inotify_add_watch");
}

PeerWatch::~PeerWatch()
{
    ::close(m_fd);
}

void PeerWatch::handleEvents()
{
    // Closes are not counted against opens: inotify merges like events that wait together, so
    // counts drift. A close only says when to look at who holds the terminal now.
    bool closed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        for (std::size_t at = 0; at < static_cast<std::size_t>(count);) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            at += sizeof event + event.len;
            // After an overflow, closes may have been lost: look all the same.
            if ((event.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_Q_OVERFLOW)) != 0)
                closed = true;
        }
    }
    // A tool that opens and claims the line between the look and the ioctl loses its claim;
    // nothing closes that gap, but its flock still keeps a second copy of the tool out.
    if (closed && !othersHold(m_device, m_inode))
        ::ioctl(m_holder, TIOCNXCL);
}

} // namespace comframe
