// SPDX-License-Identifier: MIT
#pragma once

namespace comframe {

/// Where a key moves a receive box's caret to.
enum class CaretMove {
    NextChar,
    PreviousChar,
    NextWord,
    PreviousWord,
    NextLine,
    PreviousLine,
    StartOfLine,
    EndOfLine,
    StartOfText,
    EndOfText,
    NextPage,
    PreviousPage,
};

} // namespace comframe
