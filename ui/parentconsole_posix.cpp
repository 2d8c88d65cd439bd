// SPDX-License-Identifier: MIT
#include "ui/parentconsole.h"

namespace comframe {

// A POSIX program inherits its standard streams, window or not.
ParentConsole::ParentConsole() = default;

ParentConsole::~ParentConsole() = default;

} // namespace comframe
