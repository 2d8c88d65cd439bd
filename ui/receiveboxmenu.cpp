// SPDX-License-Identifier: MIT
#include "ui/receiveboxmenu.h"

#include "ui/receivebox.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QStandardPaths>

namespace comframe {

// Builds a receive box's context menu and asks for the file its text is saved to. The menu is a
// snapshot: the edit entries are enabled by what the box and the clipboard hold at this moment, so
// a menu kept for later would show stale states. Its entries call the box directly, and being the
// box's child it goes with the box at the latest. The save dialog shares nothing with the menu;
// its own state is the last folder, kept in a static for the run.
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
        // A QPointer turns null when its object is destroyed, so entries whose action has gone are
        // passed over.
        if (action)
            menu->addAction(action);
    }
    // addMenu() takes no ownership, so deleting this menu leaves the submenus to their owners.
    for (const QPointer<QMenu> &submenu : submenus) {
        if (submenu)
            menu->addMenu(submenu);
    }
    return menu;
}

QString askReceiveBoxSavePath(QWidget *parent)
{
    // Where the last save of this run went; the user's documents at first.
    static QString lastFolder;
    if (lastFolder.isEmpty())
        lastFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

    const QString textFiles = QStringLiteral("文本文件 (*.txt)");
    QFileDialog dialog(parent, QStringLiteral("另存为"), lastFolder,
                       textFiles + QStringLiteral(";;所有文件 (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without a suffix gets the one the chosen filter names; 所有文件 adds none.
    const QString textSuffix = QStringLiteral("txt");
    dialog.setDefaultSuffix(textSuffix);
    // The dialog is also the connection's context, so the lambda does not outlive the dialog it
    // refers to.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, textFiles, textSuffix](const QString &filter) {
                         dialog.setDefaultSuffix(filter == textFiles ? textSuffix : QString());
                     });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString path = dialog.selectedFiles().constFirst();
    // Reached only for an accepted choice: cancelling leaves the remembered folder as it was.
    lastFolder = QFileInfo(path).absolutePath();
    return path;
}

} // namespace comframe
