// SPDX-License-Identifier: MIT
#pragma once

#include "serial/stallreport.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

class QAbstractButton;

namespace comframe {

class SerialPort;

/// What the port items tell of their ports. Each COM item's tooltip, made when it is about to
/// show, names the device it opens, whether it is present, and whether it is the open port; for
/// the open port, how many bytes wait to go out and how many frames were refused; for a port
/// whose open failed, why. A failed open is also reported on standard error, with its reason,
/// and so is a device that stops taking frames (StallReport).
class PortStatus : public QObject
{
public:
    /// items[i] is the item of radio index i.
    PortStatus(QList<QAbstractButton *> items, const SerialPort &port);

    /// Reports on standard error what happened to the port since the last call.
    void update();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reportFailure(const SerialPort &port);

    QList<QAbstractButton *> m_items;
    const SerialPort &m_port;
    // The failed opens reported so far, counted as the port counts them.
    std::uint64_t m_reportedFailures = 0;
    StallReport m_stallReport;
};

} // namespace comframe
