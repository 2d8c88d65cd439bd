// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace comframe {

/// The application title, which captions the message boxes: the program file's name without its
/// folder, cut at the first '.', every character after the first in lower case.
QString applicationTitle(const QString &programPath);

} // namespace comframe
