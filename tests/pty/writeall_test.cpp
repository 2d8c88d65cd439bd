// SPDX-License-Identifier: MIT
#include "pty/writeall.h"

#include "pty/pseudoterminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <poll.h>
#include <unistd.h>

using namespace comframe;

namespace {

using Clock = std::chrono::steady_clock;

// More than a pseudo-terminal holds, so that a writer must wait for its reader.
const std::string kMoreThanTheLineHolds = [] {
    // 262144 bytes, so at 4096 bytes a read the reader below needs at least 64 reads.
    std::string bytes(256 * 1024, '\0');
    // Since 7 and 251 share no factor, the pattern repeats only every 251 bytes. A lost or doubled
    // 4096-byte block shifts it by 80 places and shows up in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}();

TEST(WriteAll, WaitsForASlowReaderAndWritesEverything)
{
    PseudoTerminal terminal;
    const int slave = terminal.openSlave();
    std::string received;
    // writeAll blocks the test's own thread, so the line has to be drained from a second one.
    std::thread reader([&] {
        char buffer[4096];
        while (received.size() < kMoreThanTheLineHolds.size()) {
            pollfd ready {slave, POLLIN, 0};
            // Five seconds of silence end the thread, so join() returns even when the writer gave
            // up early.
            if (::poll(&ready, 1, 5000) <= 0)
                return;
            const ssize_t got = ::read(slave, buffer, sizeof buffer);
            if (got > 0)
                received.append(buffer, static_cast<std::size_t>(got));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const bool written
        = writeAll(terminal.masterFd(), kMoreThanTheLineHolds, std::chrono::seconds(20));
    // Until the join, received belongs to the reader thread; only afterwards may this thread look
    // at it.
    reader.join();
    EXPECT_TRUE(written);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 256 KiB strings.
    EXPECT_TRUE(received == kMoreThanTheLineHolds) << received.size() << " bytes arrived";
}

TEST(WriteAll, GivesUpWhenNobodyReadsWithinItsPatience)
{
    PseudoTerminal terminal;
    // The terminal side is open but never read, so the line fills up and stays full.
    terminal.openSlave();
    const auto start = Clock::now();
    errno = 0;
    EXPECT_FALSE(
        writeAll(terminal.masterFd(), kMoreThanTheLineHolds, std::chrono::milliseconds(200)));
    EXPECT_EQ(errno, ETIMEDOUT);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST(WriteAll, ReportsTheSystemsErrorOnAClosedDescriptor)
{
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    ::close(ends[1]);
    errno = 0;
    // Both ends are closed by now, so ends[1] is a number without an open descriptor behind it.
    EXPECT_FALSE(writeAll(ends[1], std::string_view("x")));
    EXPECT_EQ(errno, EBADF);
}

} // namespace
