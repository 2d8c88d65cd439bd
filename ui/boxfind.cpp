// SPDX-License-Identifier: MIT
#include "ui/boxfind.h"

#include "ui/receivebox.h"

#include <QAction>

namespace comframe {

// Ties three actions on a receive box to one find window. The menu entry opens that window
// directly, while the next and previous keys go through findFromBox(), which searches at once if
// there is a query. Both reach it through window(), so nothing is built until it is needed.
BoxFind::BoxFind(ReceiveBox *box, FindWindow::Kind kind)
    : QObject(box)
    , m_box(box)
    , m_kind(kind)
{
    auto *open = new QAction(QStringLiteral("查找…"), this);
    open->setShortcut(QKeySequence::Find);
    auto *next = new QAction(this);
    next->setShortcut(QKeySequence::FindNext);
    auto *previous = new QAction(this);
    previous->setShortcut(QKeySequence::FindPrevious);
    // The keys work while the box has the focus, and only then: each box finds in itself.
    for (QAction *action : {open, next, previous}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        box->addAction(action);
    }
    box->addContextAction(open);

    connect(open, &QAction::triggered, this, [this] { window()->open(); });
    connect(next, &QAction::triggered, this, [this] { findFromBox(true); });
    connect(previous, &QAction::triggered, this, [this] { findFromBox(false); });
}

FindWindow *BoxFind::window()
{
    // The pointer clears itself when the window is destroyed, so a later call makes a new one and
    // gives it the base kept in m_base.
    if (!m_window) {
        m_window = new FindWindow(m_box, m_kind, m_box->window());
        m_window->setNumberBase(m_base);
    }
    return m_window;
}

void BoxFind::setNumberBase(int base)
{
    m_base = base;
    if (m_window)
        m_window->setNumberBase(base);
}

void BoxFind::findFromBox(bool forward)
{
    FindWindow *find = window();
    if (!find->hasQuery()) {
        find->open();
        return;
    }
    if (forward)
        find->findNext();
    else
        find->findPrevious();
}

} // namespace comframe
