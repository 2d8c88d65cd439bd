// SPDX-License-Identifier: MIT
#pragma once

class QWidget;

namespace comframe {

/// Gives the fonts of a window and its controls the pixel heights the window was designed with. The
/// window definitions state font sizes in points at 96 pixels per inch, beside a layout in pixels;
/// in points the text would grow on a screen of another logical resolution while the controls keep
/// their sizes.
void usePixelFontSizes(QWidget *window);

} // namespace comframe
