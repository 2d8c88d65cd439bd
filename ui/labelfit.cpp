// SPDX-License-Identifier: MIT
#include "ui/labelfit.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

namespace comframe {

namespace {

// Below these the text would be hard to read; such a label keeps its clipped end instead.
constexpr int kNarrowestStretch = 75;
// In pixels added after each letter; negative values draw the letters together.
constexpr int kTightestSpacing = -2;

int textWidth(const QFont &font, const QString &text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

QFont stretchedToFit(QFont font, const QString &text, int width)
{
    // The first guess takes width as proportional to stretch: 100 pixels of text for 90 starts at
    // 90. For 200 pixels the guess of 45 is raised to 75, so the loop still runs once and sets the
    // narrowest stretch.
    int stretch = std::max(kNarrowestStretch, 100 * width / textWidth(font, text));
    // Stretching is done in steps of glyph advances; settle on the first that fits.
    for (; stretch >= kNarrowestStretch; --stretch) {
        font.setStretch(stretch);
        if (textWidth(font, text) <= width)
            break;
    }
    return font;
}

QFont spacedToFit(QFont font, const QString &text, int width)
{
    // Tries -1, then -2; when neither fits, the font is returned with -2.
    for (int spacing = -1; spacing >= kTightestSpacing; --spacing) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        if (textWidth(font, text) <= width)
            break;
    }
    return font;
}

} // namespace

QFont fittedFont(const QFont &font, const QString &text, int width, Narrowing narrowing)
{
    // Trailing spaces show nothing, so they are left out of the measuring and cause no narrowing.
    QString visible = text;
    while (visible.endsWith(u' '))
        visible.chop(1);
    if (textWidth(font, visible) <= width)
        return font;
    return narrowing == Narrowing::Stretch ? stretchedToFit(font, visible, width)
                                           : spacedToFit(font, visible, width);
}

void fitLabelTexts(QWidget *window)
{
    for (QLabel *label : window->findChildren<QLabel *>()) {
        // Describes the font actually in use, which may differ from the one requested; whether it
        // scales depends on the former.
        const QFontInfo face(label->font());
        const Narrowing narrowing
            = QFontDatabase::isSmoothlyScalable(face.family(), face.styleName())
            ? Narrowing::Stretch
            : Narrowing::Spacing;
        // The margin is taken off both sides: 100 pixels with a margin of 2 leave 96. The label's
        // current width counts, so its size must be set before this runs.
        label->setFont(fittedFont(label->font(), label->text(),
                                  label->width() - 2 * label->margin(), narrowing));
    }
}

} // namespace comframe
