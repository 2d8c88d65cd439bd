// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <optional>

namespace comframe {

/// Answers the command line before anything of the window system starts: --help and --version
/// print to out and give status 0; a wrong command line prints one line to err and gives
/// status 2. Returns nothing when the window is to open; Qt's own options (-platform NAME,
/// -style NAME, ...) are then left in argv for QApplication.
std::optional<int> answerCommandLine(int argc, const char *const *argv, std::FILE *out,
                                     std::FILE *err);

} // namespace comframe
