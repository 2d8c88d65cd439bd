// SPDX-License-Identifier: MIT
#include "ui/displaypause.h"

#include "ui/boxtooltip.h"
#include "ui/receivebox.h"
#include "ui/receiveboxes.h"

#include <QAction>
#include <QWidget>

namespace comframe {

namespace {

// Ties one checkable action to the pause state of the receive boxes. Toggling it by menu or key
// reaches setPaused(), which changes the boxes and then refreshes the texts; each poll comes in
// through noteReceived(). The paused state and the held count live in ReceiveBoxes alone, and
// note() reads them afresh for both the entry and the tooltip.
const QString kEntry = QStringLiteral("暂停显示");

} // namespace

DisplayPause::DisplayPause(ReceiveBoxes &boxes, ReceiveBox *raw, ReceiveBox *decimal,
                           BoxToolTip *toolTip, QWidget *window)
    : QObject(window)
    , m_boxes(boxes)
    , m_toolTip(toolTip)
    , m_action(new QAction(kEntry, this))
{
    m_action->setCheckable(true);
    // Keys no text box of the window types or edits with.
    m_action->setShortcuts(
        {QKeySequence(Qt::Key_Pause), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Space)});
    m_action->setShortcutContext(Qt::WindowShortcut);
    window->addAction(m_action);
    raw->addContextAction(m_action);
    decimal->addContextAction(m_action);
    toolTip->addSource([this] { return note(); });
    connect(m_action, &QAction::toggled, this, &DisplayPause::setPaused);
}

void DisplayPause::setPaused(bool paused)
{
    // Must come before refresh(), whose note() reads the new state back from the boxes.
    m_boxes.setPaused(paused);
    refresh();
}

void DisplayPause::noteReceived(std::size_t bytes)
{
    m_boxes.noteReceived(bytes);
    // The shown count can change only when bytes arrive during a pause, so idle polls leave the
    // texts alone.
    if (m_boxes.isPaused() && bytes > 0)
        refresh();
}

QString DisplayPause::note() const
{
    if (!m_boxes.isPaused())
        return QString();
    return QStringLiteral("已暂停, %1 字节未显示").arg(m_boxes.heldBytes());
}

void DisplayPause::refresh()
{
    const QString line = note();
    // An empty note means not paused, which gives the entry its plain text back.
    m_action->setText(line.isEmpty() ? kEntry : QStringLiteral("%1 (%2)").arg(kEntry, line));
    m_toolTip->refresh();
}

} // namespace comframe
