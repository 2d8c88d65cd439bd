// SPDX-License-Identifier: MIT
#include "ui/labelfit.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

namespace comframe {

namespace {

// Below this the text would be hard to read; such a label keeps its clipped end instead.
constexpr int kNarrowestStretch = 75;

int visibleWidth(const QLabel *label, const QFont &font)
{
    QString text = label->text();
    while (text.endsWith(u' '))
        text.chop(1);
    return QFontMetrics(font).horizontalAdvance(text) + 2 * label->margin();
}

} // namespace

void fitLabelTexts(QWidget *window)
{
    for (QLabel *label : window->findChildren<QLabel *>()) {
        QFont font = label->font();
        const int needed = visibleWidth(label, font);
        if (needed <= label->width())
            continue;
        int stretch = std::max(kNarrowestStretch, 100 * label->width() / needed);
        // Stretching is done in steps of glyph advances; settle on the first that fits.
        for (; stretch >= kNarrowestStretch; --stretch) {
            font.setStretch(stretch);
            if (visibleWidth(label, font) <= label->width())
                break;
        }
        label->setFont(font);
    }
}

} // namespace comframe
