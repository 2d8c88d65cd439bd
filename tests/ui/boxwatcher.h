// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

#include <functional>

namespace comframe::test {

/// What a message box looked like while it was up.
struct SeenBox
{
    QString title;
    QString text;
    Qt::TextFormat textFormat = Qt::AutoText; // as the box was told
    QString shownText; // what its label displays, read back from it
    Qt::TextFormat shownFormat = Qt::AutoText; // how its label reads its text
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::WindowModality modality = Qt::NonModal;
    bool mainWindowEnabled = false; // could the main window take input meanwhile
};

/// Plays the user in front of message boxes: notes each box that comes up and presses its OK
/// once closeWhen() holds. Runs inside the boxes' own event loops.
class BoxWatcher : public QObject
{
public:
    explicit BoxWatcher(
        QWidget *mainWindow, std::function<bool()> closeWhen = [] { return true; });

    const QList<SeenBox> &seen() const { return m_seen; }
    /// The most boxes that were up at one time.
    int mostAtOnce() const { return m_mostAtOnce; }

private:
    void look();

    QWidget *m_mainWindow;
    std::function<bool()> m_closeWhen;
    QTimer m_timer;
    QList<const QMessageBox *> m_noted;
    QList<SeenBox> m_seen;
    int m_mostAtOnce = 0;
};

} // namespace comframe::test
