// SPDX-License-Identifier: MIT
#pragma once

#include "codec/textcodec.h"
#include "monitor/receivedbytes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace comframe {

class ReceiveTexts;

/// How the decimal box shows each byte.
enum class DecimalForm {
    /// Right-aligned decimal values, 2 * (4 - digits) spaces then the value: `    65`.
    Decimal,
    /// Two upper-case hexadecimal digits, a space between bytes on a line: `02 41 E5`.
    Hexadecimal,
};

/// Shows received bytes twice: as characters in the raw box and as values in the decimal box
/// (decimal or hexadecimal, see DecimalForm), starting a new line in both by a rule on the raw
/// box's length L: L < 20 and a multiple of 16, 20 <= L < 35 and a multiple of 17, or L >= 35
/// and a multiple of 18.
///
/// In the raw box bytes are decoded in the chosen text encoding, the locale's by default; a CR LF
/// pair is a line break, other control bytes show as control pictures (U+2400 + b, U+2421 for DEL),
/// and a zero byte adds nothing. A CR is shown once the next byte tells whether it starts a CR LF
/// pair; it counts in L from its arrival.
class ReceiveView
{
public:
    explicit ReceiveView(ReceiveTexts &texts);

    /// One received byte. Same as AppendReceivedBytes() with that byte alone.
    void AppendReceivedByte(std::uint8_t b);

    /// The bytes of one poll, in order: each box gets a single append, whatever the count.
    void AppendReceivedBytes(std::span<const std::uint8_t> bytes);

    /// Empties the decimal box, then the raw box, and forgets the bytes received; line counting
    /// starts again from L = 0.
    void Clear();

    /// Shows the bytes received from now on in the decimal box in this form; what is shown stays.
    void setDecimalForm(DecimalForm form);
    DecimalForm decimalForm() const { return m_form; }
    /// Shows every byte received since the last Clear() again in the decimal box, in the form
    /// chosen now, its lines broken where they were: what the box held before is replaced.
    void showReceivedAgain();
    /// The bytes received since the last Clear() and where their lines broke.
    const ReceivedBytes &received() const { return m_received; }
    /// Keeps the older received bytes beyond `budget` in `file` rather than in memory (see
    /// ReceivedBytes::setSpillFile()).
    void spillReceivedTo(SpillFile *file, std::size_t budget = ReceivedBytes::kResidentBudget)
    {
        m_received.setSpillFile(file, budget);
    }

    /// Decodes the bytes received from now on in this encoding; what is shown stays. A character
    /// begun in the encoding before shows at once as U+FFFD, as a broken one does; the next
    /// byte's line rule counts it.
    void setEncoding(TextEncoding encoding);

private:
    void putRaw(char16_t unit);
    char *putDecimal(char *out, std::uint8_t b);
    void releaseHeldCr();

    ReceiveTexts &m_texts;
    TextDecoder m_decoder;
    bool m_crHeld = false;
    ReceivedBytes m_received;
    DecimalForm m_form = DecimalForm::Decimal;
    // Whether the decimal box's text ends at a line start, as far as received text goes: a
    // hexadecimal value there takes no space before it.
    bool m_decimalLineStart = true;
    // Scratch space for one batch, kept to save allocations.
    std::u16string m_decoded;
    std::vector<char16_t> m_raw;
    char16_t *m_rawEnd = nullptr;
    std::vector<char> m_decimal;
};

} // namespace comframe
