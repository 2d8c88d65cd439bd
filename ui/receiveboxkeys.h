// SPDX-License-Identifier: MIT
#pragma once

#include "ui/caretmove.h"

#include <optional>

class QKeyEvent;

namespace comframe {

/// What a key asks of a receive box, by the platform's standard key bindings.
struct KeyCommand
{
    enum class Action {
        MoveCaret,
        SelectTo,
        DeleteTo,
        Backspace,
        InsertLineBreak,
        SelectAll,
        Copy,
        Cut,
        Paste,
        Undo,
        Redo,
        /// Types the event's text.
        Type,
    };
    Action action;
    /// For MoveCaret, SelectTo and DeleteTo.
    CaretMove move = CaretMove::NextChar;
};

/// The command a key press stands for, if any.
std::optional<KeyCommand> keyCommand(const QKeyEvent *event);

/// Whether the box acts on the key itself, ahead of the window's shortcuts.
bool isReceiveBoxKey(const QKeyEvent *event);

} // namespace comframe
