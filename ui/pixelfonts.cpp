// SPDX-License-Identifier: MIT
#include "ui/pixelfonts.h"

#include <QWidget>

namespace comframe {

namespace {

// The resolution the windows were laid out at: 8 points there are 11 pixels, 12 points 16.
constexpr qreal kDesignPixelsPerPoint = 96.0 / 72.0;

} // namespace

void usePixelFontSizes(QWidget *window)
{
    // The window before its controls, so that those that inherit its font follow it. A control
    // with a style sheet does not follow its parent's font from outside the sheet; it is set
    // here itself.
    QList<QWidget *> widgets {window};
    widgets.append(window->findChildren<QWidget *>());
    for (QWidget *widget : std::as_const(widgets)) {
        if (widget->font().pointSizeF() <= 0)
            continue;
        QFont font = widget->font();
        font.setPixelSize(qRound(font.pointSizeF() * kDesignPixelsPerPoint));
        widget->setFont(font);
    }
}

} // namespace comframe
