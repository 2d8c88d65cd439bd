// SPDX-License-Identifier: MIT
#include "ui/diagnostics.h"

#include <QString>

#include <cstdio>

namespace comframe {

void printDiagnostic(const QString &line)
{
    std::fprintf(stderr, "comframe: %s\n", line.toLocal8Bit().constData());
}

} // namespace comframe
