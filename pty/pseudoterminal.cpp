// SPDX-License-Identifier: MIT
#include "pty/pseudoterminal.h"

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
    // Saved first, since close() may overwrite errno.
    const int error = errno;
    if (master >= 0)
        ::close(master);
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

// Until the end the descriptor is held only in a local. A constructor that throws runs no
// destructor, so each failing step goes through fail(), which closes it.
PseudoTerminal::PseudoTerminal(Line line)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        fail(master, "posix_openpt");
    if (::grantpt(master) != 0)
        fail(master, "grantpt");
    if (::unlockpt(master) != 0)
        fail(master, "unlockpt");
    const char *name = ::ptsname(master);
    if (name == nullptr)
        fail(master, "ptsname");

    if (line == Line::Raw) {
        // The line settings are shared by both sides: raw, so nothing is echoed or rewritten.
        termios settings {};
        if (::tcgetattr(master, &settings) != 0)
            fail(master, "tcgetattr");
        ::cfmakeraw(&settings);
        if (::tcsetattr(master, TCSANOW, &settings) != 0)
            fail(master, "tcsetattr");
    }

    // F_SETFL replaces the whole set of status flags, so the present ones are read first and kept.
    const int flags = ::fcntl(master, F_GETFL);
    if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0)
        fail(master, "fcntl");

    m_master = master;
    // ptsname() returns a static buffer that a later call may overwrite, so the path is copied.
    m_slavePath = name;
}

PseudoTerminal::~PseudoTerminal()
{
    if (m_slave >= 0)
        ::close(m_slave);
    closeMaster();
}

int PseudoTerminal::openSlave()
{
    // A second call gives back the descriptor already open.
    if (m_slave < 0) {
        m_slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_slave < 0)
            throw std::system_error(errno, std::generic_category(), m_slavePath);
    }
    return m_slave;
}

void PseudoTerminal::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    // Makes a later call, such as the destructor's, close nothing: the number may by then belong
    // to another file.
    m_master = -1;
}

} // namespace comframe
