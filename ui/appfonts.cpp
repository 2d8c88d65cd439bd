// SPDX-License-Identifier: MIT
#include "ui/appfonts.h"

#include <QFont>
#include <QStringList>

namespace comframe {

void installFontSubstitutes()
{
    QFont::insertSubstitutions(
        QStringLiteral("宋体"),
        QStringList {QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC")});
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        QStringList {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
}

} // namespace comframe
