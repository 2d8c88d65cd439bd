// SPDX-License-Identifier: MIT
#include "ui/portstatus.h"

#include "ui/diagnostics.h"

#include "serial/devicelist.h"
#include "serial/porttexts.h"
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

QString toolTipFor(const SerialPort &port, int radioIndex)
{
    PortView view;
    view.path = port.devicePath(radioIndex);
    view.present = devicelist::devicePresent(view.path);
    if (port.openIndex() == radioIndex) {
        view.openPath = port.openPath();
        view.queuedBytes = port.queuedBytes();
        view.refusedFrames = port.refusedFrames();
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
    reportFailure(m_port);
    for (const std::string &line : m_stallReport.update(activityOf(m_port)))
        printDiagnostic(QString::fromStdString(line));
}

bool PortStatus::eventFilter(QObject *watched, QEvent *event)
{
    // The tooltip is made when it is about to show, since a device may come or go at any
    // time; polls need not look for devices nobody asked about.
    if (event->type() == QEvent::ToolTip) {
        const auto index = static_cast<int>(m_items.indexOf(watched));
        if (index >= 0)
            m_items[index]->setToolTip(plainToolTip(toolTipFor(m_port, index)));
    }
    return false;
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
