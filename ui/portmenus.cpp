// SPDX-License-Identifier: MIT
#include "ui/portmenus.h"

#include "ui/devicemenu.h"
#include "ui/keptchoices.h"
#include "ui/linesettingsmenu.h"
#include "ui/modemmenu.h"
#include "ui/portstatus.h"

#include "serial/portio.h"
#include "serial/serialport.h"

#include <QActionGroup>
#include <QInputDialog>
#include <QMenu>
#include <QTimer>

#include <limits>

namespace comframe {

// Builds the context menu of one port item from the devices found and the port's present state,
// and passes what is picked in it to the port. make() puts the menu together with callbacks that
// capture the radio index, so a choice reaches the item the menu was made for even if another port
// opens meanwhile. Each choose handler ends in kept(), which stores the choice and refreshes the
// status; those for line settings and modem lines first record or clear a refusal. A break works
// differently: sendBreak() starts it on the open port, and the single-shot timer set up here ends
// it.
PortMenus::PortMenus(SerialPort &port, PortStatus &status, KeptChoices &kept, QWidget *window)
    : m_port(port)
    , m_status(status)
    , m_kept(kept)
    , m_window(window)
    , m_listDevices([] { return devicelist::listSerialDevices(); })
    , m_breakEnd(new QTimer(this))
{
    m_breakEnd->setSingleShot(true);
    m_breakEnd->setInterval(kBreakMilliseconds);
    connect(m_breakEnd, &QTimer::timeout, this, [this] {
        // The port may have closed meanwhile; a closed port has no break to end.
        std::error_code unused;
        m_port.setBreak(false, unused);
    });
}

std::unique_ptr<QMenu> PortMenus::make(int radioIndex)
{
    auto menu = std::make_unique<QMenu>(m_window);
    // The path alone cannot tell a chosen device from the default one, so nullopt stands for no
    // choice.
    const std::optional<std::string> chosen = m_port.hasChosenDevice(radioIndex)
        ? std::optional(m_port.devicePath(radioIndex))
        : std::nullopt;
    QActionGroup *devices = fillDeviceMenu(
        *menu, m_listDevices(), portio::devicePath(SerialPort::portName(radioIndex)), chosen);
    // An action whose data is null means no chosen device and passes nullopt on, which takes an
    // earlier choice back.
    connect(devices, &QActionGroup::triggered, this, [this, radioIndex](QAction *action) {
        const QVariant path = action->data();
        chooseDevice(radioIndex,
                     path.isNull() ? std::nullopt
                                   : std::optional(path.toByteArray().toStdString()));
    });

    menu->addSeparator();
    addLineSettingsMenus(
        *menu, m_port.lineSettings(radioIndex),
        [this, radioIndex](const LineSettings &line) { chooseLine(radioIndex, line); },
        [this, rate = m_port.lineSettings(radioIndex).baudRate] { return askRate(rate); });
    menu->addSeparator();
    addControlEntries(*menu, radioIndex);
    return menu;
}

void PortMenus::addControlEntries(QMenu &menu, int radioIndex)
{
    ModemMenuState state;
    state.reconnect = m_port.reconnects(radioIndex);
    const std::optional<bool> dtr = m_port.modemLineChoice(radioIndex, ModemLine::Dtr);
    const std::optional<bool> rts = m_port.modemLineChoice(radioIndex, ModemLine::Rts);
    // A port sets DTR and RTS when it opens, unless told otherwise.
    state.dtr = dtr.value_or(true);
    state.rts = rts.value_or(true);
    // For the connected port the lines' real state replaces the choice; a line the status leaves
    // out keeps it. With RTS chosen off and no RTS in the status, state.rts stays false.
    if (m_port.openIndex() == radioIndex && m_port.isConnected()) {
        std::error_code error;
        if (const std::optional<ModemStatus> status = m_port.modemStatus(error)) {
            state.dtr = status->dtr.value_or(state.dtr);
            state.rts = status->rts.value_or(state.rts);
        } else {
            // Only the modem lines are marked missing: breakUnavailable stays empty, so a break
            // does not depend on them.
            state.modemLinesMissing = QStringLiteral("设备没有调制解调器线路");
        }
    } else {
        // This branch also covers a port that is open but not connected at the moment.
        state.breakUnavailable = QStringLiteral("端口未打开");
    }
    comframe::addModemEntries(
        menu, state,
        ModemMenuActions {
            .setModemLine = [this, radioIndex](ModemLine line,
                                               bool on) { chooseModemLine(radioIndex, line, on); },
            .sendBreak = [this] { sendBreak(); },
            .setReconnect = [this, radioIndex](bool on) { chooseReconnect(radioIndex, on); },
        });
}

void PortMenus::chooseDevice(int radioIndex, std::optional<std::string> path)
{
    m_port.chooseDevice(radioIndex, std::move(path));
    kept(radioIndex);
}

void PortMenus::chooseLine(int radioIndex, const LineSettings &line)
{
    // Both outcomes go on to kept(), but the refusal is recorded or cleared first, so that the
    // status update there already sees it.
    std::error_code error;
    if (m_port.setLineSettings(radioIndex, line, error))
        m_status.clearRefusal(radioIndex);
    else
        m_status.reportRefusal(radioIndex, line.describe(), error);
    kept(radioIndex);
}

void PortMenus::chooseModemLine(int radioIndex, ModemLine line, bool on)
{
    std::error_code error;
    if (m_port.setModemLine(radioIndex, line, on, error))
        m_status.clearRefusal(radioIndex);
    else
        m_status.reportRefusal(
            radioIndex, std::string(line == ModemLine::Dtr ? "DTR=" : "RTS=") + (on ? "1" : "0"),
            error);
    kept(radioIndex);
}

void PortMenus::chooseReconnect(int radioIndex, bool on)
{
    m_port.setReconnect(radioIndex, on);
    kept(radioIndex);
}

void PortMenus::sendBreak()
{
    std::error_code error;
    if (!m_port.setBreak(true, error)) {
        // The port may have closed while the menu was up; then there is no item to tell the
        // refusal for.
        if (const std::optional<int> open = m_port.openIndex())
            m_status.reportRefusal(*open, "break", error);
        return;
    }
    // Starting a running timer begins its interval anew: a second break 100 ms after the first
    // ends both at 350 ms.
    m_breakEnd->start();
}

std::optional<std::uint32_t> PortMenus::askRate(std::uint32_t current)
{
    bool accepted = false;
    // The dialog works in int, so the upper limit is int's and the lower limit of 1 keeps the cast
    // back to unsigned from wrapping. Cancelling returns the starting value, so only accepted
    // tells the two apart.
    const int rate = QInputDialog::getInt(
        m_window, QStringLiteral("自定义波特率"), QStringLiteral("波特率 (位/秒):"),
        static_cast<int>(current), 1, std::numeric_limits<int>::max(), 1, &accepted);
    if (!accepted)
        return std::nullopt;
    return static_cast<std::uint32_t>(rate);
}

void PortMenus::kept(int radioIndex)
{
    // keep() is given the port and not the new value, so the port must have been told of the
    // choice before this runs.
    m_kept.keep(radioIndex, m_port);
    m_status.update();
}

} // namespace comframe
