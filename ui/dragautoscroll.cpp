// SPDX-License-Identifier: MIT
#include "ui/dragautoscroll.h"

#include <QAbstractSlider>
#include <QMouseEvent>
#include <QWidget>

namespace comframe {

namespace {

// How often a drag past the edge scrolls one step on.
constexpr int kStepMs = 50;

} // namespace

DragAutoScroll::DragAutoScroll(QWidget *area, QAbstractSlider *bar,
                               std::function<void(QPointF)> dragTo)
    : QObject(area)
    , m_area(area)
    , m_bar(bar)
    , m_dragTo(std::move(dragTo))
{
    // The filter sees the area's events before the area does, so no subclass of the area is
    // needed.
    area->installEventFilter(this);
}

bool DragAutoScroll::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_area)
        return false;
    if (event->type() == QEvent::MouseMove) {
        const auto *move = static_cast<QMouseEvent *>(event);
        // A move without the left button is no drag and leaves the remembered point as it was.
        if (!(move->buttons() & Qt::LeftButton))
            return false;
        // Kept for timerEvent(), since a mouse held still past the edge sends no further moves.
        m_point = move->position();
        const bool outside = m_point.y() < 0 || m_point.y() > m_area->height();
        // A running timer is not started again: moves arriving faster than the step interval would
        // otherwise keep putting the step off.
        if (outside && !m_timer.isActive())
            m_timer.start(kStepMs, this);
        else if (!outside)
            m_timer.stop();
    } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Hide) {
        m_timer.stop();
    }
    // The event is not consumed, so the area still handles its own moves and releases.
    return false;
}

void DragAutoScroll::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // The timer starts only for a point outside, so a y that is not negative means below the
    // bottom edge.
    m_bar->triggerAction(m_point.y() < 0 ? QAbstractSlider::SliderSingleStepSub
                                         : QAbstractSlider::SliderSingleStepAdd);
    // Comes after the scroll, because the same point now lies over other content.
    m_dragTo(m_point);
}

} // namespace comframe
