// SPDX-License-Identifier: MIT
#pragma once

namespace comframe {

/// Maps the windows' font names to faces installed here: "宋体" to a Song/Ming CJK face and
/// "MS Sans Serif" to a plain sans face.
void installFontSubstitutes();

} // namespace comframe
