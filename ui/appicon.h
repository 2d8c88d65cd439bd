// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>

namespace comframe {

/// The project's icon, drawn at every size the desktop entry installs (16 to 256 pixels), from
/// the program's resources: what every window shows in its title bar.
QIcon applicationIcon();

} // namespace comframe
