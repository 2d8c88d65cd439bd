// SPDX-License-Identifier: MIT
#include "ui/windowplace.h"

#include <QWidget>

namespace comframe {

// Before it is shown, Qt takes a window's position as its frame's, and the window manager places
// the frame there.
void placeWindowFrame(QWidget *window, QPoint corner)
{
    window->move(corner);
}

} // namespace comframe
