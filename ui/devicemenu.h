// SPDX-License-Identifier: MIT
#pragma once

#include "serial/devicelist.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

class QActionGroup;
class QMenu;

namespace comframe {

/// Fills menu with the devices a COM item may mean: first its default ("默认 (path)"), then
/// the devices present, each by the system's name for it or by its path with what the system
/// knows of it; the one the item means now is
/// checked. Each action's data is the device's path as the system's bytes (a QByteArray), and
/// null for the default; the returned group holds the device entries, and tells which is
/// chosen. Names show as they are, none becoming a shortcut, but for controls and
/// bidi characters, which show by their code ("<U+202E>"), and stray bytes ("\xff").
QActionGroup *fillDeviceMenu(QMenu &menu, const std::vector<devicelist::SerialDevice> &devices,
                             const std::string &defaultPath,
                             const std::optional<std::string> &chosenPath);

/// text as a menu entry shows it, on one line, with no '&' taken for a shortcut mark and no tab
/// for the start of a shortcut.
QString plainMenuText(QString text);

} // namespace comframe
