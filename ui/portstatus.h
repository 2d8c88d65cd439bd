// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

class QAbstractButton;

namespace comframe {

class SerialPort;

/// What the port items tell of their ports. Each COM item's tooltip names the device it opens,
/// whether it is present, and whether it is the open port; for the open port, how many bytes
/// wait to go out and how many frames were refused; for a port whose open failed, why. A failed
/// open is also reported on standard error, with its reason. A device that stops taking frames
/// is reported on standard error once when frames start to be refused and once when it takes
/// data again: a box every two seconds under auto-send would bury the user.
class PortStatus
{
public:
    /// items[i] is the item of radio index i.
    explicit PortStatus(QList<QAbstractButton *> items);

    /// Brings the tooltips and the report up to date with the port.
    void update(const SerialPort &port);

private:
    void reportFailure(const SerialPort &port);
    void reportStall(const SerialPort &port);

    QList<QAbstractButton *> m_items;
    // The failed opens reported so far, counted as the port counts them.
    std::uint64_t m_reportedFailures = 0;
    bool m_stalled = false;
    int m_stalledIndex = 0;
    // The device the stalled port was opened on: its item may have been pointed elsewhere since.
    QString m_stalledPath;
    std::uint64_t m_refusedBeforeStall = 0;
};

} // namespace comframe
