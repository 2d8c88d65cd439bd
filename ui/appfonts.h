// SPDX-License-Identifier: MIT
#pragma once

#include <thread>

namespace comframe {

/// Reads the system's font configuration on a thread of its own where that takes long, so that
/// it overlaps the start of QApplication. wait() before the first font is used.
class FontPreload
{
public:
    FontPreload();
    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::jthread m_thread;
};

/// On Linux the windows name the faces that stand in here for the fonts of their design:
/// AR PL UMing CN for "宋体" (a Song/Ming CJK face) and Liberation Sans for "MS Sans Serif"
/// (a plain sans face). This gives each a second choice for where it is not installed. On
/// Windows the windows name the design's faces themselves, MS Sans Serif by its TrueType twin,
/// Microsoft Sans Serif; Tahoma stands behind that where the system lacks it.
void installFontSubstitutes();

} // namespace comframe
