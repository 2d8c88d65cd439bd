// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QHelpEvent>
#include <QString>
#include <QToolTip>
#include <QWidget>

namespace comframe::test {

/// The tooltip a control shows when the pointer rests on it: controls may make the text only
/// then.
inline QString shownToolTip(QWidget *control)
{
    const QPoint inside(1, 1);
    QHelpEvent rest(QEvent::ToolTip, inside, control->mapToGlobal(inside));
    QCoreApplication::sendEvent(control, &rest);
    QToolTip::hideText();
    return control->toolTip();
}

} // namespace comframe::test
