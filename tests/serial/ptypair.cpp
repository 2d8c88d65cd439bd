// SPDX-License-Identifier: MIT
#include "ptypair.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace comframe::test {

namespace {

// Generous: only ever reached when something is broken.
constexpr auto kPatience = std::chrono::seconds(20);

} // namespace

PtyPair::PtyPair()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return;
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = ::ptsname(m_master);
    m_watcher = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_watcher < 0)
        ADD_FAILURE() << "cannot open " << m_slavePath << ": " << std::strerror(errno);
}

PtyPair::~PtyPair()
{
    if (m_watcher >= 0)
        ::close(m_watcher);
    closeMaster();
}

bool PtyPair::writeFromDevice(std::span<const std::uint8_t> bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(m_master, bytes.data() + written, bytes.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd ready {m_master, POLLOUT, 0};
        ::poll(&ready, 1, 10);
    }
    return true;
}

std::vector<std::uint8_t> PtyPair::readAtDevice(std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::vector<std::uint8_t> bytes(count);
    std::size_t received = 0;
    while (received < count && std::chrono::steady_clock::now() < deadline) {
        pollfd ready {m_master, POLLIN, 0};
        if (::poll(&ready, 1, 10) <= 0)
            continue;
        const ssize_t got = ::read(m_master, bytes.data() + received, count - received);
        if (got > 0)
            received += static_cast<std::size_t>(got);
        else if (got == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    bytes.resize(received);
    return bytes;
}

bool PtyPair::waitUntilWaiting(std::size_t count) const
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        int waiting = 0;
        if (::ioctl(m_watcher, FIONREAD, &waiting) != 0)
            return false;
        if (static_cast<std::size_t>(waiting) >= count)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PtyPair::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

} // namespace comframe::test
