// SPDX-License-Identifier: MIT
#include "pty/writeall.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace comframe {

namespace {

// How long one wait for room lasts: a pseudo-terminal's master does not always report room as
// soon as its reader takes bytes, so the write is simply tried again.
constexpr std::chrono::milliseconds kRetry(10);

} // namespace

bool writeAll(int fd, std::span<const std::byte> bytes, std::chrono::milliseconds patience)
{
    using Clock = std::chrono::steady_clock;
    const bool forever = patience == kWaitForever;
    const Clock::time_point deadline = forever ? Clock::time_point::max() : Clock::now() + patience;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = EIO;
        if (written == 0 || errno != EAGAIN)
            return false;
        if (!forever && Clock::now() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd room {fd, POLLOUT, 0};
        ::poll(&room, 1, static_cast<int>(kRetry.count()));
    }
    return true;
}

} // namespace comframe
