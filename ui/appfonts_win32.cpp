// SPDX-License-Identifier: MIT
#include "ui/appfonts.h"

namespace comframe {

// The system's fonts are loaded with the session; there is nothing to read ahead.
FontPreload::FontPreload() = default;

// The windows name the design's faces, which the system has or substitutes itself.
void installFontSubstitutes() { }

} // namespace comframe
