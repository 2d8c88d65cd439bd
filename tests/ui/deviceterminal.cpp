// SPDX-License-Identifier: MIT
#include "deviceterminal.h"

#include "pty/writeall.h"

#include <QDeadlineTimer>

#include <chrono>
#include <string_view>
#include <system_error>

#include <poll.h>
#include <unistd.h>

namespace comframe::test {

DeviceTerminal::DeviceTerminal()
{
    try {
        m_terminal.emplace();
    } catch (const std::system_error &) {
        // isValid() tells the test.
    }
}

QString DeviceTerminal::slavePath() const
{
    return m_terminal ? QString::fromLocal8Bit(m_terminal->slavePath()) : QString();
}

bool DeviceTerminal::send(const QByteArray &bytes)
{
    return writeAll(master(), std::string_view(bytes.constData(), bytes.size()),
                    std::chrono::seconds(1));
}

QByteArray DeviceTerminal::received(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    char buffer[4096];
    for (;;) {
        ssize_t n = 0;
        while ((n = ::read(master(), buffer, sizeof buffer)) > 0)
            m_received.append(buffer, n);
        if (m_received.size() >= count || deadline.hasExpired())
            return m_received;
        pollfd wait {master(), POLLIN, 0};
        ::poll(&wait, 1, 10);
    }
}

QByteArray DeviceTerminal::take(int maxBytes)
{
    QByteArray bytes(maxBytes, Qt::Uninitialized);
    const ssize_t n = ::read(master(), bytes.data(), static_cast<size_t>(maxBytes));
    bytes.resize(n > 0 ? n : 0);
    return bytes;
}

} // namespace comframe::test
