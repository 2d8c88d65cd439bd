// SPDX-License-Identifier: MIT
#include "ui/appicon.h"

// Outside any namespace, as Qt's macro requires. The resources are in a static library, whose
// unreferenced objects the linker leaves out: this reference keeps them in.
static void initIconResources()
{
    Q_INIT_RESOURCE(appicon);
}

namespace comframe {

QIcon applicationIcon()
{
    initIconResources();
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/comframe.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace comframe
