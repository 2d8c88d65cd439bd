// SPDX-License-Identifier: MIT
#include "ptypair.h"

#include "pty/writeall.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace comframe::test {

namespace {

// Generous: only ever reached when something is broken.
constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(20);

} // namespace

// Plays the device end of a pseudo-terminal for the serial tests. The constructor makes the pair
// and opens the slave at once, so the test has a descriptor of its own on the line before the port
// opens the same path. Writing and reading go through the master, while waitUntilWaiting looks at
// the slave through that descriptor. The waits are bounded by kPatience.
PtyPair::PtyPair()
{
    try {
        // Left as the kernel makes it: the port under test is what must make the line raw.
        m_terminal.emplace(PseudoTerminal::Line::KernelDefault);
        m_terminal->openSlave();
    } catch (const std::system_error &error) {
        ADD_FAILURE() << "no pseudo-terminal: " << error.what();
    }
}

const std::string &PtyPair::slavePath() const
{
    static const std::string none;
    return m_terminal ? m_terminal->slavePath() : none;
}

bool PtyPair::writeFromDevice(std::span<const std::uint8_t> bytes)
{
    return writeAll(master(), bytes, kPatience);
}

std::vector<std::uint8_t> PtyPair::readAtDevice(std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::vector<std::uint8_t> bytes(count);
    std::size_t received = 0;
    while (received < count && std::chrono::steady_clock::now() < deadline) {
        pollfd ready {master(), POLLIN, 0};
        // The master is non-blocking, so poll does the waiting, in slices of 10 ms that let the
        // deadline be checked again. A time-out and an interrupted poll both go round once more.
        if (::poll(&ready, 1, 10) <= 0)
            continue;
        const ssize_t got = ::read(master(), bytes.data() + received, count - received);
        if (got > 0)
            received += static_cast<std::size_t>(got);
        else if (got == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    // Cuts the buffer to what came, so a time-out gives a short vector and not one padded with
    // zeros.
    bytes.resize(received);
    return bytes;
}

bool PtyPair::waitUntilWaiting(std::size_t count) const
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        int waiting = 0;
        // Meant for a line the port has already made raw: on a cooked line Linux counts complete
        // lines only.
        if (::ioctl(watcher(), FIONREAD, &waiting) != 0)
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
    if (m_terminal)
        m_terminal->closeMaster();
}

} // namespace comframe::test
