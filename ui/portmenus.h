// SPDX-License-Identifier: MIT
#pragma once

#include "serial/devicelist.h"
#include "serial/linesettings.h"
#include "serial/modemlines.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QTimer;
class QWidget;

namespace comframe {

class KeptChoices;
class PortStatus;
class SerialPort;

/// The context menus of the COM items: the device an item means, its line, its control lines,
/// a break, and whether it reconnects. What is chosen goes to the port at once, is kept for the
/// next run, and is told in the item's tooltip; what the port refuses is told there and on
/// standard error, never in a box.
class PortMenus : public QObject
{
public:
    /// Dialogs the menus open (the custom rate) are over window.
    PortMenus(SerialPort &port, PortStatus &status, KeptChoices &kept, QWidget *window);

    /// Where the menus find the devices present; the system's list by default.
    using DeviceLister = std::function<std::vector<devicelist::SerialDevice>()>;
    void setDeviceLister(DeviceLister lister) { m_listDevices = std::move(lister); }

    /// The menu of the COM item of radioIndex, made from the devices present and the port as
    /// it is now.
    std::unique_ptr<QMenu> make(int radioIndex);

    /// How long 发送中断 holds the line in break.
    static constexpr int kBreakMilliseconds = 250;

private:
    void addControlEntries(QMenu &menu, int radioIndex);
    void chooseDevice(int radioIndex, std::optional<std::string> path);
    void chooseLine(int radioIndex, const LineSettings &line);
    void chooseModemLine(int radioIndex, ModemLine line, bool on);
    void chooseReconnect(int radioIndex, bool on);
    void sendBreak();
    std::optional<std::uint32_t> askRate(std::uint32_t current);
    void kept(int radioIndex);

    SerialPort &m_port;
    PortStatus &m_status;
    KeptChoices &m_kept;
    QWidget *m_window;
    DeviceLister m_listDevices;
    // Ends a break the menu started.
    QTimer *m_breakEnd;
};

} // namespace comframe
