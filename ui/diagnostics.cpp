// SPDX-License-Identifier: MIT
#include "ui/diagnostics.h"

#include "codec/showntext.h"

#include <QString>

#include <cstdio>

namespace comframe {

void printDiagnostic(const QString &line)
{
    // Paths and names in the line come from outside: none of their characters may act on the
    // terminal.
    const QString shown = QString::fromStdString(terminalText(line.toStdString()));
    std::fprintf(stderr, "comframe: %s\n", shown.toLocal8Bit().constData());
}

} // namespace comframe
