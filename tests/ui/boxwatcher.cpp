// SPDX-License-Identifier: MIT
#include "boxwatcher.h"

#include <QAbstractButton>
#include <QApplication>

namespace comframe::testing {

BoxWatcher::BoxWatcher(QWidget *mainWindow, std::function<bool()> closeWhen)
    : m_mainWindow(mainWindow)
    , m_closeWhen(std::move(closeWhen))
{
    connect(&m_timer, &QTimer::timeout, this, &BoxWatcher::look);
    m_timer.start(5);
}

void BoxWatcher::look()
{
    QList<QMessageBox *> up;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible())
            up.append(box);
    }
    m_mostAtOnce = std::max(m_mostAtOnce, static_cast<int>(up.size()));
    for (QMessageBox *box : up) {
        if (!m_noted.contains(box)) {
            m_noted.append(box);
            // An application-modal box blocks the main window whatever its enabled flag says.
            const bool mainUsable
                = m_mainWindow->isEnabled() && QApplication::activeModalWidget() == nullptr;
            m_seen.append(
                {box->windowTitle(), box->text(), box->icon(), box->windowModality(), mainUsable});
        }
    }
    if (!up.isEmpty() && m_closeWhen()) {
        QMessageBox *box = up.first();
        m_noted.removeAll(box);
        box->button(QMessageBox::Ok)->click();
    }
}

} // namespace comframe::testing
