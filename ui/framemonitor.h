// SPDX-License-Identifier: MIT
#pragma once

#include "monitor/framelog.h"
#include "monitor/trafficframer.h"
#include "serial/serialport.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class QMenu;
class QWidget;

namespace comframe {

class FrameMonitorWindow;
class FrameTableModel;
class KeptChoices;

/// The frame monitor: 帧监视 in the receive boxes' menus and F2 open its window; while the
/// window is open, every frame sent and every byte received becomes rows, timed as the bytes
/// reached the tool. Closed, it records nothing and the port notes no arrival times; the rows
/// stay for the next opening.
class FrameMonitor : public QObject
{
    Q_OBJECT

public:
    /// The window opens beside mainWindow until the user has placed it.
    FrameMonitor(SerialPort &port, KeptChoices &keptChoices, QWidget *mainWindow);
    ~FrameMonitor() override;

    /// Adds 帧监视 (F2) to a receive box's context menu.
    void addMenuEntry(QMenu *menu);
    /// Opens the window, in front, and starts recording.
    void open();
    /// Closes the window: the main window closes.
    void close();
    /// Whether the window is open and rows are being recorded.
    bool recording() const { return m_recording; }

    /// The STX and ETX values frames are found by: the fields' at this moment.
    void setMarkers(std::uint8_t stx, std::uint8_t etx);
    /// A frame the port took to send.
    void sent(std::span<const std::uint8_t> frame);
    /// Bytes one poll brought, with when they reached the tool; then a look at the silence. The
    /// rows they make show at the next showNewRows().
    void polled(std::span<const std::uint8_t> bytes,
                std::span<const SerialPort::ArrivalMark> arrivals);
    /// Shows the rows made since they were last shown. The window calls it when the receive
    /// boxes catch up: the table repaints all its rows on screen for any new one, and so is
    /// drawn at the boxes' pace, in the same poll, rather than at every poll.
    void showNewRows();

    /// Keeps the older rows beyond a budget of memory in `file` (see FrameLog::setSpillFile());
    /// the file must outlive the monitor.
    void spillRowsTo(SpillFile *file) { m_log.setSpillFile(file); }

    /// The rows so far, and the window while it is open (else null); for tests.
    const FrameLog &log() const { return m_log; }
    FrameMonitorWindow *window() const;

private:
    QRect firstPlace() const;
    void stopRecording();
    void clearRows();

    QWidget *m_mainWindow;
    SerialPort &m_port;
    KeptChoices &m_keptChoices;
    FrameLog m_log;
    // Made anew by a clear, with the markers it had.
    std::unique_ptr<TrafficFramer> m_framer;
    std::uint8_t m_stx = 2;
    std::uint8_t m_etx = 3;
    FrameTableModel *m_model;
    QPointer<FrameMonitorWindow> m_window;
    bool m_recording = false;
};

} // namespace comframe
