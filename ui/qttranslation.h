// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QCoreApplication;

namespace comframe {

/// Loads Qt's own Simplified Chinese texts (file dialogs, the text fields' context menus,
/// message box buttons) into application whatever the system's locale, since the windows speak
/// Chinese throughout. Looks in translations/ beside the program (as the Windows zip ships it),
/// then in Qt's translations folder. Returns the catalogue loaded, or an empty string when
/// none was found and Qt's texts stay English.
QString installQtTranslation(QCoreApplication &application);

} // namespace comframe
