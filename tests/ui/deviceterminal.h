// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

namespace comframe::testing {

/// A pseudo-terminal whose master side plays the device; the tool opens slavePath().
class DeviceTerminal
{
public:
    DeviceTerminal();
    ~DeviceTerminal();

    DeviceTerminal(const DeviceTerminal &) = delete;
    DeviceTerminal &operator=(const DeviceTerminal &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }

    /// Sends bytes to the tool; false if the line did not take them within a second.
    bool send(const QByteArray &bytes);

    /// Everything the tool has written so far, waiting up to timeoutMs until there are at least
    /// count bytes.
    QByteArray received(int count, int timeoutMs = 2000);

    /// Reads at most maxBytes of what the tool has written, without waiting, as a device that
    /// reads slowly would; they are not kept for received().
    QByteArray take(int maxBytes);

private:
    int m_master = -1;
    QString m_slavePath;
    QByteArray m_received;
};

} // namespace comframe::testing
