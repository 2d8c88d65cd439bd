// SPDX-License-Identifier: MIT
#include "ui/devicemenu.h"

#include "codec/showntext.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include <algorithm>

namespace comframe {

namespace {

// A path or name from the system, or from the device itself (a USB adapter names its maker and
// product), as its entry shows it: a tab or line break as the space it reads as, and the
// characters that would reorder the entry or break it over two rows by their code.
QString shownName(std::string name)
{
    std::ranges::replace_if(
        name, [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return QString::fromStdString(visibleText(name));
}

// The system's own name for the device where it has one, else its path and what is known of it.
QString entryText(const devicelist::SerialDevice &device)
{
    if (!device.name.empty())
        return shownName(device.name);
    const QString path = shownName(device.path);
    const QString description = shownName(device.description);
    return description.isEmpty() ? path : QStringLiteral("%1  %2").arg(path, description);
}

QAction *addChoice(QMenu &menu, QActionGroup &group, const QString &text, const QVariant &path,
                   bool checked)
{
    QAction *action = menu.addAction(plainMenuText(text));
    action->setCheckable(true);
    action->setChecked(checked);
    action->setData(path);
    group.addAction(action);
    return action;
}

} // namespace

QString plainMenuText(QString text)
{
    // A tab would start the shortcut column, a line break a second line.
    for (QChar &character : text) {
        if (character == u'\t' || character == u'\n' || character == u'\r')
            character = u' ';
    }
    return text.replace(u'&', QStringLiteral("&&"));
}

QActionGroup *fillDeviceMenu(QMenu &menu, const std::vector<devicelist::SerialDevice> &devices,
                             const std::string &defaultPath,
                             const std::optional<std::string> &chosenPath)
{
    auto *group = new QActionGroup(&menu);
    addChoice(menu, *group, QStringLiteral("默认 (%1)").arg(shownName(defaultPath)), QVariant(),
              !chosenPath);
    menu.addSeparator();

    bool chosenListed = false;
    for (const devicelist::SerialDevice &device : devices) {
        const bool chosen = chosenPath == device.path;
        chosenListed = chosenListed || chosen;
        addChoice(menu, *group, entryText(device), QByteArray::fromStdString(device.path), chosen);
    }
    // A chosen device that has gone stays in view, so the user sees what the item means.
    if (chosenPath && !chosenListed)
        addChoice(menu, *group, QStringLiteral("%1  (不存在)").arg(shownName(*chosenPath)),
                  QByteArray::fromStdString(*chosenPath), true);
    if (devices.empty())
        menu.addAction(QStringLiteral("未找到串行设备"))->setEnabled(false);
    return group;
}

} // namespace comframe
