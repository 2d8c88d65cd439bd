// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <cstddef>

class QAction;
class QWidget;

namespace comframe {

class BoxToolTip;
class ReceiveBox;
class ReceiveBoxes;

/// 暂停显示: both receive boxes stop moving while everything received is still read, kept and
/// counted, and the user scrolls, selects and copies at leisure; resuming shows all of it at
/// once. A checkable entry in both boxes' context menus, and two keys anywhere in the window:
/// Pause, and Ctrl+Shift+Space for keyboards without it. While paused, the entry and the raw
/// box's tooltip say how many bytes are held back.
class DisplayPause : public QObject
{
public:
    /// Adds the entry to both boxes' menus and the keys to the window.
    DisplayPause(ReceiveBoxes &boxes, ReceiveBox *raw, ReceiveBox *decimal, BoxToolTip *toolTip,
                 QWidget *window);

    /// After a poll: counts its bytes, held back while paused.
    void noteReceived(std::size_t bytes);
    /// After the boxes were cleared, and what was held with them.
    void refresh();
    /// The tooltip's line: empty unless paused.
    QString note() const;
    QAction *action() const { return m_action; }

private:
    void setPaused(bool paused);

    ReceiveBoxes &m_boxes;
    BoxToolTip *m_toolTip;
    QAction *m_action;
};

} // namespace comframe
