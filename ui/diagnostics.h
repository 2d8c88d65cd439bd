// SPDX-License-Identifier: MIT
#pragma once

class QString;

namespace comframe {

/// Writes one line on standard error, after the program's name, in the locale's encoding: what
/// a user running the tool from a terminal, or a log of its output, should know but the window
/// does not say. Controls and bidi characters in it are shown as terminalText() shows them; a
/// path whose bytes may not be UTF-8 is best put in already shown so.
void printDiagnostic(const QString &line);

} // namespace comframe
