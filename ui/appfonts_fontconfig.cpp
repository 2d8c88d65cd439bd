// SPDX-License-Identifier: MIT
#include "ui/appfonts.h"

#include <QFont>

#include <fontconfig/fontconfig.h>

namespace comframe {

FontPreload::FontPreload()
    // Qt's font database calls FcInit() when the first font is needed, and parsing the
    // configuration files takes about as long as connecting to the display and loading Qt's
    // plugins. Done here first, Qt's call finds it done. fontconfig is thread-safe.
    : m_thread([] { FcInit(); })
{ }

void installFontSubstitutes()
{
    // The windows name installed faces rather than the design's names with these as their
    // substitutes: a name no face has costs a failed match for every size, stretch and script
    // it is asked in, and a fallback sort through fontconfig for each script.
    QFont::insertSubstitution(QStringLiteral("AR PL UMing CN"),
                              QStringLiteral("Noto Serif CJK SC"));
    QFont::insertSubstitution(QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"));
}

} // namespace comframe
