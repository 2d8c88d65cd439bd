// SPDX-License-Identifier: MIT
#pragma once

#include "monitor/receivetexts.h"

class QPlainTextEdit;

namespace comframe {

/// The raw and decimal receive boxes of the main window, as the receive view writes them.
/// Appends go to the end of each box wherever the user's caret is; a box scrolled to its end
/// keeps following new text, one the user scrolled back stays where it is.
class ReceiveBoxes : public ReceiveTexts
{
public:
    ReceiveBoxes(QPlainTextEdit *raw, QPlainTextEdit *decimal);

    std::size_t rawLength() const override;
    void appendRaw(std::u16string_view text) override;
    void appendDecimal(std::string_view text) override;
    void clearRaw() override;
    void clearDecimal() override;

private:
    QPlainTextEdit *m_raw;
    QPlainTextEdit *m_decimal;
};

} // namespace comframe
