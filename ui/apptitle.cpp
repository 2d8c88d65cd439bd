// SPDX-License-Identifier: MIT
#include "ui/apptitle.h"

#include <QFileInfo>

namespace comframe {

// Turns tools/COMFRAME.old.exe into Comframe; a name without a dot stays whole, one starting with
// a dot gives nothing.
QString applicationTitle(const QString &programPath)
{
    QString name = QFileInfo(programPath).fileName();
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    return name.left(1) + name.mid(1).toLower();
}

} // namespace comframe
