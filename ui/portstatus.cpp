// SPDX-License-Identifier: MIT
#include "ui/portstatus.h"

#include "ui/diagnostics.h"

#include "codec/showntext.h"
#include "serial/deviceaccess.h"
#include "serial/devicelist.h"
#include "serial/porttexts.h"
#include "serial/reasontext.h"
#include "serial/serialport.h"

#include <QAbstractButton>
#include <QEvent>
#include <QTextDocument>

namespace comframe {

namespace {

// Tooltips take markup when the text looks like it; a device path or any other text from
// outside must show as it is.
QString plainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}

// What the item of radio index tells of its port; with what changes all the time (the outgoing
// queue's counts, the modem lines), for the tooltip only.
QString portText(const SerialPort &port, int radioIndex, bool withChanging)
{
    PortView view;
    view.path = port.devicePath(radioIndex);
    view.line = port.lineSettings(radioIndex);
    view.present = devicelist::devicePresent(view.path);
    if (port.openIndex() == radioIndex) {
        view.openPath = port.openPath();
        view.waiting = port.isWaiting();
        if (withChanging) {
            view.queuedBytes = port.queuedBytes();
            view.refusedFrames = port.refusedFrames();
            std::error_code error;
            if (port.isConnected()) {
                view.modem = port.modemStatus(error);
                if (!view.modem)
                    view.modemFailure = shownReason(error);
            }
        }
    }
    view.failure = port.failureOf(radioIndex);
    return QString::fromStdString(portToolTip(view));
}

} // namespace

PortStatus::PortStatus(QList<QAbstractButton *> items, const SerialPort &port)
    : m_items(std::move(items))
    , m_port(port)
{
    for (QAbstractButton *item : std::as_const(m_items))
        item->installEventFilter(this);
}

void PortStatus::update()
{
    describeItems();
    reportFailure(m_port);
    reportLink(m_port);
    // The lines carry the device's path: its bytes are shown before they become a QString,
    // which would turn one that is not UTF-8 into U+FFFD.
    for (const std::string &line : m_stallReport.update(activityOf(m_port)))
        printDiagnostic(QString::fromStdString(terminalText(line)));
}

bool PortStatus::eventFilter(QObject *watched, QEvent *event)
{
    // The tooltip is made when it is about to show, since a device may come or go at any
    // time; polls need not look for devices nobody asked about.
    if (event->type() == QEvent::ToolTip) {
        const auto index = static_cast<int>(m_items.indexOf(watched));
        if (index >= 0) {
            QAbstractButton *item = m_items.at(index);
            QString text = portText(m_port, index, true);
            if (const auto refusal = m_refusals.find(index); refusal != m_refusals.end())
                text += QStringLiteral("\n") + QString::fromStdString(refusal->second);
            item->setToolTip(plainToolTip(text));
            // The device may have come or gone since the description was made.
            item->setAccessibleDescription(portText(m_port, index, false));
        }
    }
    return false;
}

void PortStatus::reportLink(const SerialPort &port)
{
    // Lost and found again between two looks, the port is told of in that order.
    if (port.lossCount() != m_reportedLosses && port.lastLoss()) {
        m_reportedLosses = port.lossCount();
        const SerialPort::Loss &loss = *port.lastLoss();
        printDiagnostic(QString::fromStdString(
            lossReport(SerialPort::portName(loss.radioIndex), loss.path, loss.reason)));
    }
    if (port.reconnectCount() != m_reportedReconnects) {
        m_reportedReconnects = port.reconnectCount();
        if (const std::optional<int> open = port.openIndex())
            printDiagnostic(QString::fromStdString(reconnectReport(
                SerialPort::portName(*open), port.openPath(), port.lineSettings(*open))));
    }
}

void PortStatus::reportRefusal(int radioIndex, const std::string &what, std::error_code error)
{
    // The tooltip names the cause in the window's language; standard error keeps the system's.
    const std::string reason = deviceaccess::systemReason(error);
    m_refusals.insert_or_assign(radioIndex, "未能设置 " + what + ": " + shownReason(error, reason));
    printDiagnostic(QString::fromStdString(
        terminalText(SerialPort::portName(radioIndex) + " refused " + what + ": " + reason)));
}

void PortStatus::clearRefusal(int radioIndex)
{
    m_refusals.erase(radioIndex);
}

void PortStatus::describeItems()
{
    // Keyboard and screen-reader users never rest the pointer on an item: its description is
    // kept current instead, made again only when what it tells of may have changed, so that
    // polls do not look for devices.
    Described now;
    now.openIndex = m_port.openIndex();
    now.openCount = m_port.openCount();
    for (int index = 0; index < m_items.size(); ++index) {
        now.paths.push_back(m_port.devicePath(index));
        now.failures.push_back(m_port.failureOf(index).has_value());
    }
    now.failureCount = m_port.failureCount();
    now.waiting = m_port.isWaiting();
    for (int index = 0; index < m_items.size(); ++index)
        now.lines.push_back(m_port.lineSettings(index));
    if (now == m_described)
        return;
    m_described = std::move(now);
    for (int index = 0; index < m_items.size(); ++index)
        m_items.at(index)->setAccessibleDescription(portText(m_port, index, false));
}

void PortStatus::reportFailure(const SerialPort &port)
{
    if (port.failureCount() == m_reportedFailures || !port.lastFailure())
        return;
    m_reportedFailures = port.failureCount();
    const SerialPort::FailedOpen &failed = *port.lastFailure();
    printDiagnostic(QString::fromStdString(
        failureReport(SerialPort::portName(failed.radioIndex), failed.failure)));
}

} // namespace comframe
