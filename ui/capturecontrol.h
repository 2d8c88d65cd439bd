// SPDX-License-Identifier: MIT
#pragma once

#include "capture/linecapture.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QMenu;
class QWidget;

namespace comframe {

class BoxToolTip;

/// Capturing the traffic to a file while the tool runs: the receive boxes' menu entries that
/// start and stop it, the raw box's tooltip line about it, and the line on standard error when
/// the file fails. The bytes themselves go through a LineCapture.
class CaptureControl : public QObject
{
    Q_OBJECT

public:
    /// Asks the user for the file of a new capture in form, starting at suggested; empty when
    /// they cancel.
    using PathChooser = std::function<QString(CaptureForm form, const QString &suggested)>;

    /// The file dialog opens over window; the capture's line is a source of toolTip's.
    CaptureControl(QWidget *window, BoxToolTip *toolTip);
    /// Waits for every capture to be written and flushed, telling nothing more: the window's
    /// close (FormClose) has called stopAll() already, and the tooltip may be gone.
    ~CaptureControl() override;

    /// Replaces the file dialog, for tests.
    void setPathChooser(PathChooser chooser) { m_chooser = std::move(chooser); }

    /// Adds to a receive box's context menu: the entries that start a capture in either form,
    /// or, while one runs, the one that stops it, with where to and how many bytes.
    void addMenuEntries(QMenu *menu);

    /// Asks for a file and starts a capture in form.
    void ask(CaptureForm form);
    /// Starts a capture in form into path, stopping any earlier one; on failure emits
    /// startFailed() and returns false.
    bool start(CaptureForm form, const QString &path);
    /// Stops the capture, leaving the writing of what is queued to finish in the background.
    void stop();
    /// Stops every capture and waits until all is written and flushed: the window closes.
    void stopAll();

    /// Whether a capture runs and takes bytes.
    bool running() const { return m_capture && m_capture->running(); }
    /// Where the running or last capture writes; empty before the first.
    QString path() const { return m_path; }
    /// Bytes the file has taken from the running or last capture.
    std::uint64_t bytesWritten() const { return m_capture ? m_capture->bytesWritten() : 0; }

    /// Bytes one poll brought.
    void received(std::span<const std::uint8_t> bytes);
    /// A frame the port took to send.
    void sent(std::span<const std::uint8_t> frame);

    /// Looks after the writing: a capture that stopped by itself is told on standard error
    /// and in the tooltip, once; finished ones are let go. Called on every poll.
    void check();

    /// The tooltip's line: the capture on, its file and bytes; or why it stopped; or nothing.
    QString toolTipLine() const;

    /// The file a new capture in form suggests at time now: comframe-YYYYMMDD-HHMMSS with .bin
    /// or .log, in the user's documents folder.
    static QString suggestedPath(CaptureForm form, const QDateTime &now);

signals:
    /// A capture could not start; message says where and why, in the window's language.
    void startFailed(const QString &message);

private:
    void reportFailure();
    QString shownPath() const;

    QWidget *m_window;
    BoxToolTip *m_toolTip;
    PathChooser m_chooser;
    std::unique_ptr<LineCapture> m_capture;
    // A stopped capture still writing what was queued, let go of once it is done.
    struct Finishing
    {
        std::unique_ptr<LineCapture> capture;
        QString path;
        // Whether its failure was told already.
        bool told = false;
    };
    std::vector<Finishing> m_finishing;
    QString m_path;
    // Why the last capture stopped by itself; empty when it did not.
    QString m_failure;
    std::uint64_t m_shownBytes = 0;
};

} // namespace comframe
