// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

namespace comframe {

/// The two receive boxes as the receive view sees them: the raw box and the decimal box.
/// In both, u'\n' / '\n' stands for a line break, which the raw text counts as two characters
/// (CR LF).
class ReceiveTexts
{
public:
    virtual ~ReceiveTexts() = default;

    /// L of the new-line rule: the raw box's length in UTF-16 code units, each line break
    /// counting two. Must be cheap: it is read once per batch of received bytes.
    virtual std::size_t rawLength() const = 0;

    /// Appends to the end of the raw box, wherever the user's caret is.
    virtual void appendRaw(std::u16string_view text) = 0;

    /// Appends to the end of the decimal box; the text is ASCII.
    virtual void appendDecimal(std::string_view text) = 0;

    virtual void clearRaw() = 0;
    virtual void clearDecimal() = 0;
};

} // namespace comframe
