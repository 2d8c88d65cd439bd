// SPDX-License-Identifier: MIT
#pragma once

#include "monitor/receivetexts.h"
#include "ui/segmentedtext/packedtext.h"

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

    /// Both boxes, and what they hold back while paused, move their older text into the file
    /// (null: keep it all in memory). The file must outlive the boxes.
    void setSpillFile(SpillFile *file);

    /// Shows at once what the boxes hold back; for when the device has paused.
    void showHeldText();

    /// Paused, the boxes show nothing more of what is received: it is kept aside, counted in the
    /// new-line rule as if shown, and shown all at once, in order, on resuming. A clear clears it.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    /// Counts the bytes of a poll; while paused, they are held back.
    void noteReceived(std::size_t bytes);
    /// The received bytes held back since the boxes were paused.
    std::uint64_t heldBytes() const { return m_heldBytes; }

private:
    ReceiveBox *m_raw;
    ReceiveBox *m_decimal;

    bool m_paused = false;
    // What each box holds back while paused, packed as the boxes keep their text.
    PackedText m_heldRaw;
    qsizetype m_heldRawLineBreaks = 0;
    PackedText m_heldDecimal;
    std::uint64_t m_heldBytes = 0;
};

} // namespace comframe
