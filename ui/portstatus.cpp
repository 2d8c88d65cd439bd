// SPDX-License-Identifier: MIT
#include "ui/portstatus.h"

#include "serial/serialport.h"

#include <QAbstractButton>
#include <QTextDocument>

#include <cstdio>

namespace comframe {

namespace {

QString devicePathOf(int radioIndex)
{
    return QString::fromStdString(portio::devicePath(SerialPort::portName(radioIndex)));
}

// Tooltips take markup when the text looks like it; a device path or any other text from
// outside must show as it is.
QString plainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}

QString toolTipFor(const SerialPort &port, int radioIndex)
{
    QString text = devicePathOf(radioIndex);
    if (port.openIndex() != radioIndex)
        return text;
    if (port.queuedBytes() > 0)
        text += QStringLiteral("\n等待发送 %1 字节").arg(port.queuedBytes());
    if (port.refusedFrames() > 0)
        text += QStringLiteral("\n队列满时未发送 %1 帧").arg(port.refusedFrames());
    return text;
}

void printLine(const QString &line)
{
    std::fprintf(stderr, "comframe: %s\n", line.toLocal8Bit().constData());
}

} // namespace

PortStatus::PortStatus(QList<QAbstractButton *> items)
    : m_items(std::move(items))
{ }

void PortStatus::update(const SerialPort &port)
{
    // Called at every poll and every look at the outgoing queue: most find nothing changed.
    const auto state = std::make_tuple(port.openIndex(), port.queuedBytes(), port.refusedFrames());
    if (m_shown == state)
        return;
    m_shown = state;

    for (int index = 0; index < m_items.size(); ++index)
        m_items[index]->setToolTip(plainToolTip(toolTipFor(port, index)));
    reportStall(port);
}

void PortStatus::reportStall(const SerialPort &port)
{
    if (!m_stalled) {
        if (port.isOpen() && port.refusedFrames() > 0 && port.queuedBytes() > 0) {
            m_stalled = true;
            m_stalledIndex = *port.openIndex();
            m_refusedBeforeStall = port.refusedFrames() - 1;
            printLine(QStringLiteral("%1 (%2) takes no data: %3 bytes wait to go out; frames "
                                     "sent meanwhile are dropped")
                          .arg(QString::fromStdString(SerialPort::portName(m_stalledIndex)),
                               devicePathOf(m_stalledIndex))
                          .arg(port.queuedBytes()));
        }
        return;
    }
    // Over when what waited has gone out, or when the port was closed and dropped it.
    if (port.openIndex() == m_stalledIndex && port.queuedBytes() > 0)
        return;
    m_stalled = false;
    const bool drained = port.openIndex() == m_stalledIndex;
    printLine(QStringLiteral("%1 (%2) %3; frames dropped meanwhile: %4")
                  .arg(QString::fromStdString(SerialPort::portName(m_stalledIndex)),
                       devicePathOf(m_stalledIndex),
                       drained ? QStringLiteral("takes data again")
                               : QStringLiteral("was closed with data waiting"))
                  .arg(port.refusedFrames() - m_refusedBeforeStall));
}

} // namespace comframe
