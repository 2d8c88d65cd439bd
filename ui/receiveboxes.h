// SPDX-License-Identifier: MIT
#pragma once

#include "monitor/receivetexts.h"

namespace comframe {

class ReceiveBox;

/// The raw and decimal receive boxes of the main window, as the receive view writes them.
class ReceiveBoxes : public ReceiveTexts
{
public:
    /// Both boxes are set to cut over-long lines into segments for display.
    ReceiveBoxes(ReceiveBox *raw, ReceiveBox *decimal);

    std::size_t rawLength() const override;
    void appendRaw(std::u16string_view text) override;
    void appendDecimal(std::string_view text) override;
    void clearRaw() override;
    void clearDecimal() override;

    /// Shows at once what the boxes hold back; for when the device has paused.
    void showHeldText();

private:
    ReceiveBox *m_raw;
    ReceiveBox *m_decimal;
};

} // namespace comframe
