// SPDX-License-Identifier: MIT
#include "ui/receiveboxmenu.h"

#include "ui/receivebox.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>

namespace comframe {

QMenu *createReceiveBoxMenu(ReceiveBox *box, const QList<QPointer<QMenu>> &submenus,
                            const QList<QPointer<QAction>> &actions)
{
    const bool selecting = box->hasSelectedText();
    auto *menu = new QMenu(box);
    menu->addAction(QStringLiteral("撤销"), box, &ReceiveBox::undo)->setEnabled(box->canUndo());
    menu->addAction(QStringLiteral("重做"), box, &ReceiveBox::redo)->setEnabled(box->canRedo());
    menu->addSeparator();
    menu->addAction(QStringLiteral("剪切"), box, &ReceiveBox::cut)->setEnabled(selecting);
    menu->addAction(QStringLiteral("复制"), box, &ReceiveBox::copy)->setEnabled(selecting);
    menu->addAction(QStringLiteral("粘贴"), box, &ReceiveBox::paste)
        ->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    menu->addSeparator();
    menu->addAction(QStringLiteral("全选"), box, &ReceiveBox::selectAll)
        ->setEnabled(box->length() > 0);
    menu->addSeparator();
    menu->addAction(QStringLiteral("另存为…"), box, &ReceiveBox::saveAs);
    if (!actions.isEmpty())
        menu->addSeparator();
    for (const QPointer<QAction> &action : actions) {
        if (action)
            menu->addAction(action);
    }
    for (const QPointer<QMenu> &submenu : submenus) {
        if (submenu)
            menu->addMenu(submenu);
    }
    return menu;
}

QString askReceiveBoxSavePath(QWidget *parent)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("另存为"), QString(),
                                        QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
}

} // namespace comframe
