// SPDX-License-Identifier: MIT
#include "ui/modemmenu.h"

#include <QAction>
#include <QMenu>

namespace comframe {

namespace {

// Disables entry when reason says why it cannot act, telling it beside the entry's text.
void explainDisabled(QAction *entry, const QString &reason)
{
    // An empty reason leaves the entry enabled and its text unchanged.
    if (reason.isEmpty())
        return;
    entry->setEnabled(false);
    // Built from the entry's present text, so the name must be set before, and a second call would
    // append a second reason.
    entry->setText(QStringLiteral("%1 (%2)").arg(entry->text(), reason));
    entry->setToolTip(reason);
}

void addOutputLine(QMenu &menu, const QString &name, ModemLine line, bool on,
                   const ModemMenuState &state, const ModemMenuActions &actions)
{
    QAction *entry = menu.addAction(name);
    entry->setCheckable(true);
    // Set before toggled is connected below; the other way round, building the menu would itself
    // call setModemLine for a line that is on.
    entry->setChecked(on);
    explainDisabled(entry, state.modemLinesMissing);
    // Only the one callback and the line are copied, so state and actions need not outlive the
    // call.
    QObject::connect(
        entry, &QAction::toggled, &menu,
        [setModemLine = actions.setModemLine, line](bool checked) { setModemLine(line, checked); });
}

} // namespace

void addModemEntries(QMenu &menu, const ModemMenuState &state, const ModemMenuActions &actions)
{
    menu.setToolTipsVisible(true);
    addOutputLine(menu, QStringLiteral("DTR"), ModemLine::Dtr, state.dtr, state, actions);
    addOutputLine(menu, QStringLiteral("RTS"), ModemLine::Rts, state.rts, state, actions);

    QAction *sendBreak = menu.addAction(QStringLiteral("发送中断"));
    explainDisabled(sendBreak, state.breakUnavailable);
    // The signal's checked argument is dropped, as sendBreak takes none.
    QObject::connect(sendBreak, &QAction::triggered, &menu, actions.sendBreak);

    menu.addSeparator();
    QAction *reconnect = menu.addAction(QStringLiteral("自动重连"));
    reconnect->setCheckable(true);
    // Before the connection too, so that showing the present state does not call setReconnect.
    reconnect->setChecked(state.reconnect);
    QObject::connect(reconnect, &QAction::toggled, &menu, actions.setReconnect);
}

} // namespace comframe
