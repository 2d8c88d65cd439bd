// SPDX-License-Identifier: MIT
#pragma once

#include <thread>

namespace comframe {

/// Has fontconfig read its configuration and font caches on a thread of its own, so that this
/// overlaps the start of QApplication. Join the thread before the first font is used.
[[nodiscard]] std::jthread startFontconfig();

/// The windows name the faces that stand in here for the fonts of their design: AR PL UMing CN
/// for "宋体" (a Song/Ming CJK face) and Liberation Sans for "MS Sans Serif" (a plain sans face).
/// This gives each a second choice for where it is not installed.
void installFontSubstitutes();

} // namespace comframe
