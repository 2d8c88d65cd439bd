// SPDX-License-Identifier: MIT
#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QPointF>

#include <functional>

class QAbstractSlider;
class QWidget;

namespace comframe {

/// While a drag with the left button is past the top or bottom edge of an area, scrolls the
/// area's scroll bar a step at a time and hands the pointer's place to dragTo after each step,
/// as if the mouse had moved there again. Watches the area as an event filter.
class DragAutoScroll : public QObject
{
    Q_OBJECT

public:
    /// area and bar must outlive this; dragTo gets a point in area's coordinates.
    DragAutoScroll(QWidget *area, QAbstractSlider *bar, std::function<void(QPointF)> dragTo);

    /// Stops scrolling until the next drag past the edge.
    void stop() { m_timer.stop(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QWidget *m_area;
    QAbstractSlider *m_bar;
    std::function<void(QPointF)> m_dragTo;
    QBasicTimer m_timer;
    QPointF m_point;
};

} // namespace comframe
