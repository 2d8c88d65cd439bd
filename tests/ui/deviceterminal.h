// SPDX-License-Identifier: MIT
#pragma once

#include "pty/pseudoterminal.h"
#include "serial/linesettings.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace comframe::test {

/// A pseudo-terminal whose master side plays the device; the tool opens slavePath().
class DeviceTerminal
{
public:
    DeviceTerminal();

    bool isValid() const { return m_terminal.has_value(); }
    QString slavePath() const;

    /// Sends bytes to the tool; false if the line did not take them within a second.
    bool send(const QByteArray &bytes);

    /// Everything the tool has written so far, waiting up to timeoutMs until there are at least
    /// count bytes.
    QByteArray received(int count, int timeoutMs = 2000);

    /// Opens the tool's side too, before the tool does, to read the line's settings later.
    bool watchLine();

    /// The settings of the line as the tool set them, the rate included; none before
    /// watchLine() or when they cannot be read.
    std::optional<LineSettings> toolLine() const;

    /// The line an open port's tooltip ends with for a pseudo-terminal, which has no modem lines.
    static QString noModemLinesLine();

    /// Reads at most maxBytes of what the tool has written, without waiting, as a device that
    /// reads slowly would; they are not kept for received().
    QByteArray take(int maxBytes);

private:
    int master() const { return m_terminal->masterFd(); }

    std::optional<PseudoTerminal> m_terminal;
    QByteArray m_received;
};

} // namespace comframe::test
