// SPDX-License-Identifier: MIT
#include "ui/windowplace.h"

#include <QWidget>

#include <windows.h>

namespace comframe {

void placeWindowFrame(QWidget *window, QPoint corner)
{
    // Windows places a window by its outer rectangle, borders included. Qt's frame leaves out
    // the borders it takes for the invisible resize margins of Windows 10, so a move to the
    // corner would put the outer rectangle that far to the left. Made now, the window tells
    // both, and the move makes up the difference.
    window->move(corner);
    const auto handle = reinterpret_cast<HWND>(window->winId());
    RECT outer {};
    if (!::GetWindowRect(handle, &outer))
        return;
    const qreal scale = window->devicePixelRatioF();
    const QPoint outerCorner(qRound(outer.left / scale), qRound(outer.top / scale));
    window->move(window->pos() + corner - outerCorner);
}

} // namespace comframe
