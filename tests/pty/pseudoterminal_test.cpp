// SPDX-License-Identifier: MIT
#include "pty/pseudoterminal.h"

#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace comframe;

namespace {

// Reads what waits on fd, giving the line up to a second to bring count bytes.
std::string readUpTo(int fd, std::size_t count)
{
    std::string text;
    for (int tries = 0; tries < 100 && text.size() < count; ++tries) {
        pollfd ready {fd, POLLIN, 0};
        if (::poll(&ready, 1, 10) <= 0)
            continue;
        char buffer[64];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

struct LineCase
{
    const char *name;
    PseudoTerminal::Line line;
    std::string sent;
    std::string arrived;

    friend void PrintTo(const LineCase &row, std::ostream *out) { *out << row.name; }
};

// A carriage return, a zero byte and DEL: each rewritten or taken by a cooked line.
const std::string kRawBytes("a\rb\0\x7f", 5);

class PseudoTerminalLine : public ::testing::TestWithParam<LineCase>
{ };

// The device's bytes as the terminal side reads them: unchanged on a raw line, a carriage
// return made a new line (and a whole line awaited) as the kernel sets it up.
TEST_P(PseudoTerminalLine, PassesTheDevicesBytesAsTheLineIsSet)
{
    const LineCase &row = GetParam();
    PseudoTerminal terminal(row.line);
    const int slave = terminal.openSlave();
    ASSERT_EQ(::write(terminal.masterFd(), row.sent.data(), row.sent.size()),
              static_cast<ssize_t>(row.sent.size()));
    EXPECT_EQ(readUpTo(slave, row.arrived.size() + 1), row.arrived);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PseudoTerminalLine,
    ::testing::Values(LineCase {"Raw", PseudoTerminal::Line::Raw, kRawBytes, kRawBytes},
                      LineCase {"KernelDefault", PseudoTerminal::Line::KernelDefault, "ab\r",
                                "ab\n"}),
    comframe::test::RowName());

TEST(PseudoTerminal, ClosesBothSides)
{
    int master = -1;
    int slave = -1;
    {
        PseudoTerminal terminal;
        master = terminal.masterFd();
        slave = terminal.openSlave();
        EXPECT_EQ(terminal.slaveFd(), slave);
        ASSERT_NE(::fcntl(master, F_GETFD), -1);
        ASSERT_NE(::fcntl(slave, F_GETFD), -1);
    }
    errno = 0;
    EXPECT_EQ(::fcntl(master, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(::fcntl(slave, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(PseudoTerminal, ClosingTheMasterHangsUpTheTerminalSide)
{
    PseudoTerminal terminal;
    const int slave = terminal.openSlave();
    terminal.closeMaster();
    EXPECT_EQ(terminal.masterFd(), -1);
    pollfd ready {slave, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 1000), 1);
    EXPECT_NE(ready.revents & POLLHUP, 0);
}

} // namespace
