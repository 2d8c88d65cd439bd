// SPDX-License-Identifier: MIT
#include "boxwatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

namespace comframe::test {

namespace {

// The box's label of text: the one label that has any (the icon is a label with a picture).
QLabel *textLabel(const QMessageBox *box)
{
    QLabel *found = nullptr;
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->text().isEmpty())
            continue;
        if (found)
            return nullptr;
        found = label;
    }
    return found;
}

// What a label displays, as a select-all reads it from the document it draws: markup it took as
// markup is gone from it, an image is one object character.
QString shownText(QLabel *label)
{
    label->setTextInteractionFlags(label->textInteractionFlags() | Qt::TextSelectableByKeyboard);
    QTest::keySequence(label, QKeySequence::SelectAll);
    return label->selectedText();
}

} // namespace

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
            SeenBox seen {box->windowTitle(), box->text(), box->textFormat()};
            if (QLabel *label = textLabel(box)) {
                seen.shownText = shownText(label);
                seen.shownFormat = label->textFormat();
            }
            seen.icon = box->icon();
            seen.modality = box->windowModality();
            seen.mainWindowEnabled = mainUsable;
            m_seen.append(seen);
        }
    }
    if (!up.isEmpty() && m_closeWhen()) {
        QMessageBox *box = up.first();
        m_noted.removeAll(box);
        box->button(QMessageBox::Ok)->click();
    }
}

} // namespace comframe::test
