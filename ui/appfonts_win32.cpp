// SPDX-License-Identifier: MIT
#include "ui/appfonts.h"

#include <QFont>
#include <QStringList>

namespace comframe {

// The system's fonts are loaded with the session; there is nothing to read ahead.
FontPreload::FontPreload() = default;

void installFontSubstitutes()
{
    // Where the system lacks the TrueType face (Wine has only the bitmap MS Sans Serif), a
    // scalable plain face of about its widths, before the bitmap face itself.
    QFont::insertSubstitutions(QStringLiteral("Microsoft Sans Serif"),
                               {QStringLiteral("Tahoma"), QStringLiteral("MS Sans Serif")});
}

} // namespace comframe
