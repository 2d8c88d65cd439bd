// SPDX-License-Identifier: MIT
#pragma once

#include "serial/linesettings.h"
#include "serial/stallreport.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

class QAbstractButton;

namespace comframe {

class SerialPort;

/// What the port items tell of their ports. Each COM item's tooltip, made when it is about to
/// show, names the device it opens, its line settings, whether the device is present, and
/// whether it is the open port; for the open port, whether it waits for its device to come
/// back, its modem lines (or why they cannot be read), how many bytes wait to go out and how
/// many frames were refused; for a port whose open failed or that refused a setting, why. Its
/// accessible description tells the same but what changes all the time (the queue, the modem
/// lines), and is kept current as the choices, the open port and the failures change. A failed
/// open, a device that goes away or comes back, a refused setting, and a device that stops
/// taking frames (StallReport) are each told in a line on standard error.
class PortStatus : public QObject
{
public:
    /// items[i] is the item of radio index i.
    PortStatus(QList<QAbstractButton *> items, const SerialPort &port);

    /// Reports on standard error what happened to the port since the last call, and describes
    /// the items anew when their devices, the open port or the failures have changed.
    void update();

    /// Tells, in the item's tooltip and in one line on standard error, that the port of
    /// radioIndex refused what (a line such as "115200 8M2", or "DTR off") for error's reason.
    void reportRefusal(int radioIndex, const std::string &what, std::error_code error);

    /// Forgets the refusal told for radioIndex, once a later choice went through.
    void clearRefusal(int radioIndex);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What the items' descriptions were made from.
    struct Described
    {
        std::vector<std::string> paths;
        std::vector<bool> failures;
        std::optional<int> openIndex;
        std::uint64_t openCount = 0;
        std::uint64_t failureCount = 0;
        bool waiting = false;
        std::vector<LineSettings> lines;

        friend bool operator==(const Described &, const Described &) = default;
    };

    void describeItems();
    void reportFailure(const SerialPort &port);
    void reportLink(const SerialPort &port);

    QList<QAbstractButton *> m_items;
    const SerialPort &m_port;
    // The failed opens reported so far, counted as the port counts them.
    std::uint64_t m_reportedFailures = 0;
    // The losses and reconnects reported so far, counted as the port counts them.
    std::uint64_t m_reportedLosses = 0;
    std::uint64_t m_reportedReconnects = 0;
    StallReport m_stallReport;
    std::optional<Described> m_described;
    // The last refusal of each item's port, as its tooltip tells it.
    std::map<int, std::string> m_refusals;
};

} // namespace comframe
