// SPDX-License-Identifier: MIT
#include "deviceterminal.h"

#include "pty/writeall.h"
#include "serial/customrate_linux.h"
#include "serial/deviceaccess.h"
#include "serial/termiosline.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <system_error>

#include <poll.h>
#include <termios.h>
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

// Reaches through m_terminal without a check, as received(), take() and watchLine() do, so a test
// asks isValid() first.
bool DeviceTerminal::send(const QByteArray &bytes)
{
    return writeAll(master(), std::string_view(bytes.constData(), bytes.size()),
                    std::chrono::seconds(1));
}

// The bytes pile up in m_received over calls, so count is a total: after 5 bytes, received(8)
// waits for 3 more.
QByteArray DeviceTerminal::received(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    char buffer[4096];
    for (;;) {
        ssize_t n = 0;
        // Drains what is there until read() has nothing more, which needs a master side that does
        // not block.
        while ((n = ::read(master(), buffer, sizeof buffer)) > 0)
            m_received.append(buffer, n);
        if (m_received.size() >= count || deadline.hasExpired())
            return m_received;
        // Waits in slices of 10 ms so that the deadline is looked at again. When it passes, the
        // caller gets the bytes so far, fewer than count.
        pollfd wait {master(), POLLIN, 0};
        ::poll(&wait, 1, 10);
    }
}

bool DeviceTerminal::watchLine()
{
    try {
        m_terminal->openSlave();
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

std::optional<LineSettings> DeviceTerminal::toolLine() const
{
    termios record {};
    if (!m_terminal || m_terminal->slaveFd() < 0
        || ::tcgetattr(m_terminal->slaveFd(), &record) != 0)
        return std::nullopt;
    LineSettings line = lineSettingsOf(record);
    // termios2 reads any rate, also one outside the table.
    const std::optional<std::uint32_t> rate = currentRate(m_terminal->slaveFd());
    if (!rate)
        return std::nullopt;
    // The exact rate replaces the one that came from the termios record.
    line.baudRate = *rate;
    return line;
}

QString DeviceTerminal::noModemLinesLine()
{
    // The reason is made from ENOTTY by systemReason(), so the text expected follows the system's
    // wording.
    const std::error_code none(ENOTTY, std::system_category());
    return QStringLiteral("\n无调制解调器线路: ")
        + QString::fromStdString(deviceaccess::systemReason(none));
}

QByteArray DeviceTerminal::take(int maxBytes)
{
    QByteArray bytes(maxBytes, Qt::Uninitialized);
    const ssize_t n = ::read(master(), bytes.data(), static_cast<size_t>(maxBytes));
    // No data and a failed read both give an empty array; the resize also cuts off the
    // uninitialised rest.
    bytes.resize(n > 0 ? n : 0);
    return bytes;
}

} // namespace comframe::test
