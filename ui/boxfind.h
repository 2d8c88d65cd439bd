// SPDX-License-Identifier: MIT
#pragma once

#include "ui/findwindow.h"

#include <QObject>
#include <QPointer>

namespace comframe {

class ReceiveBox;

/// Finding in one receive box: 查找… in its context menu and Ctrl+F in the box open its find
/// window (made when first asked for); F3 and Shift+F3 in the box find the next and the previous
/// match, or open the window while there is nothing to find yet.
class BoxFind : public QObject
{
public:
    BoxFind(ReceiveBox *box, FindWindow::Kind kind);

    /// The box's find window; made now if it is not yet.
    FindWindow *window();
    /// The base of the numbers the box shows, for byte values: 10, or 16.
    void setNumberBase(int base);

private:
    void findFromBox(bool forward);

    ReceiveBox *m_box;
    FindWindow::Kind m_kind;
    int m_base = 10;
    QPointer<FindWindow> m_window;
};

} // namespace comframe
