// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>

class QWidget;

namespace comframe {

/// Places a top-level window so that the outer corner of its frame is at corner, as the
/// windows' designed places are given, on every system.
void placeWindowFrame(QWidget *window, QPoint corner);

} // namespace comframe
