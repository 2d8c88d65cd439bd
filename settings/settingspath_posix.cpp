// SPDX-License-Identifier: MIT
#include "settings/settingsfile.h"

#include <QDir>

namespace comframe {

QString SettingsFile::defaultPath()
{
    // The path QSettings gives an INI file of the user's scope, read afresh at each call:
    // QSettings keeps its first answer for the whole run. A relative XDG_CONFIG_HOME is ignored,
    // as the XDG base directory rules ask, rather than taken from the working folder.
    QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(folder))
        folder = QDir::homePath() + QStringLiteral("/.config");
    return folder + QStringLiteral("/comframe/comframe.ini");
}

} // namespace comframe
