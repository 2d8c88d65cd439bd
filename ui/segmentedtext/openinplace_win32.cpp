// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/openinplace.h"

#include <QFile>

namespace comframe {

// Opens the file for writing only if it already exists, passing on Qt's reason on failure.
bool openInPlace(QFile &file, QString *error)
{
    if (file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly))
        return true;
    *error = file.errorString();
    return false;
}

} // namespace comframe
