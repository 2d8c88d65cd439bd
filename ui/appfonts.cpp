// SPDX-License-Identifier: MIT
#include "ui/appfonts.h"

#include <QFont>
#include <QStringList>

#include <fontconfig/fontconfig.h>

namespace comframe {

std::jthread startFontconfig()
{
    // Qt's font database calls FcInit() when the first font is needed, and parsing the
    // configuration files takes about as long as connecting to the display and loading Qt's
    // plugins. Done here first, Qt's call finds it done. fontconfig is thread-safe.
    return std::jthread([] { FcInit(); });
}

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
