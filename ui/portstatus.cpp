// SPDX-License-Identifier: MIT
#include "ui/portstatus.h"

#include "ui/diagnostics.h"

#include "serial/devicelist.h"
#include "serial/porttexts.h"
#include "serial/serialport.h"

#include <QAbstractButton>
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

PortStatus::PortStatus(QList<QAbstractButton *> items)
    : m_items(std::move(items))
{ }

void PortStatus::update(const SerialPort &port)
{
    // Called at every poll and every look at the outgoing queue. The texts are made anew each
    // time, since a device may come or go between any two; most find nothing changed.
    for (int index = 0; index < m_items.size(); ++index) {
        const QString toolTip = plainToolTip(toolTipFor(port, index));
        if (m_items[index]->toolTip() != toolTip)
            m_items[index]->setToolTip(toolTip);
    }
    reportFailure(port);
    reportStall(port);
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

void PortStatus::reportStall(const SerialPort &port)
{
    if (!m_stalled) {
        if (port.isOpen() && port.refusedFrames() > 0 && port.queuedBytes() > 0) {
            m_stalled = true;
            m_stalledIndex = *port.openIndex();
            m_stalledPath = QString::fromStdString(port.openPath());
            m_refusedBeforeStall = port.refusedFrames() - 1;
            printDiagnostic(QStringLiteral("%1 (%2) takes no data: %3 bytes wait to go out; frames "
                                           "sent meanwhile are dropped")
                                .arg(QString::fromStdString(SerialPort::portName(m_stalledIndex)),
                                     m_stalledPath)
                                .arg(port.queuedBytes()));
        }
        return;
    }
    // Over when what waited has gone out, or when the port was closed and dropped it.
    if (port.openIndex() == m_stalledIndex && port.queuedBytes() > 0)
        return;
    m_stalled = false;
    const bool drained = port.openIndex() == m_stalledIndex;
    printDiagnostic(QStringLiteral("%1 (%2) %3; frames dropped meanwhile: %4")
                        .arg(QString::fromStdString(SerialPort::portName(m_stalledIndex)),
                             m_stalledPath,
                             drained ? QStringLiteral("takes data again")
                                     : QStringLiteral("was closed with data waiting"))
                        .arg(port.refusedFrames() - m_refusedBeforeStall));
}

} // namespace comframe
