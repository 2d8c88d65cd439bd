// SPDX-License-Identifier: MIT
#include "devicesim/peerwatch.h"

#include "devicesim/processtable.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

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

// The processes as /proc shows them: all of them to root, a user's own to others.
class ProcDirectory : public ProcessTable
{
public:
    ProcDirectory()
        : m_proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    { }
    ~ProcDirectory() override
    {
        if (m_proc >= 0)
            ::close(m_proc);
    }
    ProcDirectory(const ProcDirectory &) = delete;
    ProcDirectory &operator=(const ProcDirectory &) = delete;

    std::optional<std::vector<std::string>> others() override
    {
        const int listing
            = m_proc >= 0 ? ::openat(m_proc, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        DIR *processes = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (processes == nullptr) {
            if (listing >= 0)
                ::close(listing);
            return std::nullopt;
        }
        const std::string self = std::to_string(::getpid());
        std::vector<std::string> found;
        bool sawFirst = self == "1";
        while (const dirent *entry = ::readdir(processes)) {
            sawFirst = sawFirst || std::strcmp(entry->d_name, "1") == 0;
            if (isNumber(entry->d_name) && self != entry->d_name)
                found.emplace_back(entry->d_name);
        }
        ::closedir(processes);
        // /proc mounted to hide other users' processes (hidepid) hides the first one too: what
        // is left is not every process, and a hidden one may hold the terminal.
        if (!sawFirst)
            return std::nullopt;
        return found;
    }

    ProcessFiles filesOf(const std::string &process) override
    {
        const std::string fdDirectory = process + "/fd";
        const int fds = ::openat(m_proc, fdDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *entries = fds >= 0 ? ::fdopendir(fds) : nullptr;
        if (entries == nullptr) {
            const int error = errno;
            if (fds >= 0)
                ::close(fds);
            return {error, {}};
        }
        ProcessFiles found;
        while (const dirent *entry = ::readdir(entries)) {
            if (!isNumber(entry->d_name))
                continue;
            struct stat status
            { };
            if (::fstatat(fds, entry->d_name, &status, 0) == 0)
                found.files.push_back({status.st_dev, status.st_ino});
            // A descriptor closed meanwhile holds nothing. Files refused from a list that was
            // not refused belong to a process that outranks this one even as root (a
            // container's supervisor), which is no user's program: passed over.
            else if (errno != ENOENT && errno != EACCES && errno != EPERM)
                found.error = errno;
        }
        ::closedir(entries);
        return found;
    }

private:
    int m_proc;
};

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
    if (!closed)
        return;
    ProcDirectory processes;
    if (!othersMayHold(processes, {m_device, m_inode}))
        ::ioctl(m_holder, TIOCNXCL);
}

} // namespace comframe
