// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;
class QWidget;

namespace comframe {

class ReceiveBox;

/// The receive box's context menu: the edits, 另存为…, the actions and the submenus others added;
/// the caller owns it.
QMenu *createReceiveBoxMenu(ReceiveBox *box, const QList<QPointer<QMenu>> &submenus,
                            const QList<QPointer<QAction>> &actions = {});

/// Asks the user for a file to save a receive box's text to, starting in the folder of the last
/// save (the documents folder at first) and adding .txt to a name typed without a suffix while
/// 文本文件 is the filter; empty when they cancel.
QString askReceiveBoxSavePath(QWidget *parent);

} // namespace comframe
