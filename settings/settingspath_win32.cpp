// SPDX-License-Identifier: MIT
#include "settings/settingsfile.h"

#include <QSettings>

namespace comframe {

QString SettingsFile::defaultPath()
{
    // The roaming application data folder: %APPDATA%\comframe\comframe.ini.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("comframe"),
                     QStringLiteral("comframe"))
        .fileName();
}

} // namespace comframe
