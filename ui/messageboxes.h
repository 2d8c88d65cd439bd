// SPDX-License-Identifier: MIT
#pragma once

#include "serial/portnotifier.h"

#include <QList>
#include <QPointer>
#include <QString>

class QMessageBox;

namespace comframe {

/// The tool's three kinds of message box. Timers keep ticking under all of them, since each
/// waits in an event loop of its own. Each shows its text as plain text, whatever it holds.
class MessageBoxes : public PortNotifier
{
public:
    explicit MessageBoxes(QString applicationTitle);
    ~MessageBoxes() override;

    /// The simple box: application-modal, captioned with the application title, no icon, one OK
    /// that Enter and Esc both press.
    void showMessage(std::string_view text) override;
    void showMessage(const QString &text);

    /// A box with no owner and an empty caption that disables nothing.
    void showOwnerlessMessage(std::string_view text) override;

    /// The report of an error a handler does not handle itself: application-modal, stop icon,
    /// one OK, the application title as caption.
    void showErrorReport(const QString &message);

    /// A question with 是 and 否 (the default, and what Esc and closing the box give):
    /// application-modal, captioned with the application title; true when the user chose 是.
    bool askYesNo(const QString &question);

    /// Whether an error report is up.
    bool errorReportOpen() const { return m_errorReportOpen; }

    /// Closes every box still up, so that no handler goes on waiting once the tool ends.
    void closeAll();

    /// The error report's text: the message, with a full stop added when it is not empty and
    /// its last character comes after '.' in code order.
    static QString errorReportText(const QString &message);

private:
    void run(QMessageBox &box, int escapeButton);

    QString m_title;
    bool m_errorReportOpen = false;
    QList<QPointer<QMessageBox>> m_open;
};

} // namespace comframe
