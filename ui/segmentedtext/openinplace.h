// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QFile;

namespace comframe {

/// Opens the file's existing node (a device, a FIFO) for writing into as it is, without waiting
/// for a reader; on failure returns false with why in `error`. One file per OS.
bool openInPlace(QFile &file, QString *error);

} // namespace comframe
