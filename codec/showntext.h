// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace comframe {

// Text from outside the program (device names, paths, what a device reports of itself,
// environment values) may hold characters that reorder or break the line it is shown in, or
// that a terminal obeys. These give such text as it is safe to show, in UTF-8: ordinary
// characters of any script as they are, the others by their code.
//
// Both are idempotent: what they return holds nothing they would change, so a line built of
// pieces shown this way may be shown this way again as a whole.

/// text as a menu entry or tooltip shows it: controls (C0, DEL, C1), the bidi marks, embeddings,
/// overrides and isolates (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and the line
/// and paragraph separators (U+2028, U+2029) as "<U+202E>"; each byte that is not part of valid
/// UTF-8 as "\xff".
std::string visibleText(std::string_view text);

/// text as a line on standard error shows it: as visibleText(), but each byte of a control
/// character as "\x1b", as the command line's own messages write them.
std::string terminalText(std::string_view text);

} // namespace comframe
