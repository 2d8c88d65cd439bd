// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QWidget>

namespace comframe::test {

/// The control of a window by its name, as the window definition gives it; a test that names
/// a control the window lacks cannot go on.
template<typename Control>
Control *findControl(const QWidget *window, const char *name)
{
    auto *found = window->findChild<Control *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

} // namespace comframe::test
