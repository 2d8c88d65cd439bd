// SPDX-License-Identifier: MIT
#pragma once

#include "serial/modemlines.h"

#include <QString>

#include <functional>

class QMenu;

namespace comframe {

/// What a COM item's menu shows of the port's control lines and its reconnecting.
struct ModemMenuState
{
    /// Whether DTR and RTS show checked: as the port has them, or as they were chosen.
    bool dtr = true;
    bool rts = true;
    /// Why DTR and RTS cannot be set, such as a device without modem lines; empty when they can.
    QString modemLinesMissing;
    /// Why no break can be sent now, such as the port being closed; empty when one can.
    QString breakUnavailable;
    bool reconnect = true;
};

/// What the entries do when chosen.
struct ModemMenuActions
{
    std::function<void(ModemLine line, bool on)> setModemLine;
    std::function<void()> sendBreak;
    std::function<void(bool on)> setReconnect;
};

/// Adds to menu the checkable DTR and RTS entries, 发送中断 and the checkable 自动重连, as
/// state has them; an entry that cannot act now is disabled, its reason beside it and in its
/// tooltip.
void addModemEntries(QMenu &menu, const ModemMenuState &state, const ModemMenuActions &actions);

} // namespace comframe
