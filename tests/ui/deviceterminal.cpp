// SPDX-License-Identifier: MIT
#include "deviceterminal.h"

#include <QDeadlineTimer>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace comframe::testing {

DeviceTerminal::DeviceTerminal()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0)
        return;
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        ::close(m_master);
        m_master = -1;
        return;
    }
    m_slavePath = QString::fromLocal8Bit(ptsname(m_master));
}

DeviceTerminal::~DeviceTerminal()
{
    if (m_master >= 0)
        ::close(m_master);
}

bool DeviceTerminal::send(const QByteArray &bytes)
{
    const QDeadlineTimer deadline(1000);
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n
            = ::write(m_master, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent));
        if (n > 0) {
            sent += n;
            continue;
        }
        if (deadline.hasExpired())
            return false;
        pollfd wait {m_master, POLLOUT, 0};
        ::poll(&wait, 1, 10);
    }
    return true;
}

QByteArray DeviceTerminal::received(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    char buffer[4096];
    for (;;) {
        ssize_t n = 0;
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
            m_received.append(buffer, n);
        if (m_received.size() >= count || deadline.hasExpired())
            return m_received;
        pollfd wait {m_master, POLLIN, 0};
        ::poll(&wait, 1, 10);
    }
}

QByteArray DeviceTerminal::take(int maxBytes)
{
    QByteArray bytes(maxBytes, Qt::Uninitialized);
    const ssize_t n = ::read(m_master, bytes.data(), static_cast<size_t>(maxBytes));
    bytes.resize(n > 0 ? n : 0);
    return bytes;
}

} // namespace comframe::testing
