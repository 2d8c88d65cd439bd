// SPDX-License-Identifier: MIT
#include "ui/steadyscrollbar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace comframe {

SteadyScrollBar::SteadyScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{ }

SteadyScrollBar::Look SteadyScrollBar::currentLook() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum()};
}

void SteadyScrollBar::sliderChange(SliderChange change)
{
    // Styles draw the arrows at either end differently there, so those count as well.
    if (change != SliderOrientationChange && (m_changing || currentLook() == m_painted))
        return;
    QScrollBar::sliderChange(change);
}

void SteadyScrollBar::paintEvent(QPaintEvent *event)
{
    m_painted = currentLook();
    QScrollBar::paintEvent(event);
}

} // namespace comframe
