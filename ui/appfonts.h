// SPDX-License-Identifier: MIT
#pragma once

#include <thread>

namespace comframe {

/// Has fontconfig read its configuration and font caches on a thread of its own, so that this
/// overlaps the start of QApplication. Join the thread before the first font is used.
[[nodiscard]] std::jthread startFontconfig();

/// Maps the windows' font names to faces installed here: "宋体" to a Song/Ming CJK face and
/// "MS Sans Serif" to a plain sans face.
void installFontSubstitutes();

} // namespace comframe
