// SPDX-License-Identifier: MIT
#include "devicesim/pseudoterminal.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace comframe {

namespace {

[[noreturn]] void fail(int master, const char *what)
{
    // Closing may overwrite errno, so it is saved first.
    const int error = errno;
    if (master >= 0)
        ::close(master);
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

PseudoTerminal::PseudoTerminal()
{
    // O_NOCTTY keeps the new terminal from becoming this process's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        fail(master, "posix_openpt");
    // The other side cannot be opened until grantpt and unlockpt have both succeeded, in this
    // order.
    if (::grantpt(master) != 0)
        fail(master, "grantpt");
    if (::unlockpt(master) != 0)
        fail(master, "unlockpt");
    const char *name = ::ptsname(master);
    if (name == nullptr)
        fail(master, "ptsname");

    // The line settings are shared by both sides: raw, so nothing is echoed or rewritten.
    termios settings {};
    if (::tcgetattr(master, &settings) != 0)
        fail(master, "tcgetattr");
    ::cfmakeraw(&settings);
    if (::tcsetattr(master, TCSANOW, &settings) != 0)
        fail(master, "tcsetattr");

    // The flags are read first so that O_NONBLOCK is added to them, not put in their place.
    const int flags = ::fcntl(master, F_GETFL);
    if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0)
        fail(master, "fcntl");
    ::fcntl(master, F_SETFD, FD_CLOEXEC);

    // The destructor does not run when a constructor throws, so until here fail closes the
    // descriptor.
    m_master = master;
    m_slavePath = name;
}

PseudoTerminal::~PseudoTerminal()
{
    ::close(m_master);
}

} // namespace comframe
