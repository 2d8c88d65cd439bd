// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>

class QString;
class QWidget;

namespace comframe {

/// How a font is made narrower: its glyphs stretched, or, for a face of fixed bitmaps (which
/// stretching distorts), the space between its glyphs taken in a pixel at a time.
enum class Narrowing { Stretch, Spacing };

/// font narrowed just enough that text, trailing spaces aside, is at most width pixels wide;
/// font itself where the text fits already. It is never stretched below three quarters nor
/// tightened by more than two pixels a glyph: the text is clipped rather than made unreadable.
QFont fittedFont(const QFont &font, const QString &text, int width, Narrowing narrowing);

/// Narrows the font of each label of a window whose text is wider than the label in the face in
/// use. The labels' sizes were chosen for the design's faces; where the face in use is wider
/// (a stand-in face, or a system's own version of the design's), the text keeps to the label's
/// place and size, readable and undistorted. Text that fits is left as it is.
void fitLabelTexts(QWidget *window);

} // namespace comframe
