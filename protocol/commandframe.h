// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace comframe {

/// The texts of the eight frame fields as the window holds them. The lead and tail texts are
/// already bytes in the user's encoding; the others are field numbers (see StrToInt).
struct FieldText
{
    std::string stx = "2";
    std::string lead;
    std::string a;
    std::string b;
    std::string c;
    std::string d;
    std::string tail;
    std::string etx = "3";
};

/// A command frame ready for the line, with its two CRC bytes for display.
struct ComposedFrame
{
    std::vector<std::uint8_t> frame;
    std::uint8_t crcHigh = 0;
    std::uint8_t crcLow = 0;
};

/// Builds STX, body (lead, A, B, C, D, tail), CRC high, CRC low, ETX. The CRC covers the body
/// only. Empty A to D fields are skipped; one-byte fields keep the low 8 bits of their number.
/// Fields are converted in the order A, B, C, D, STX, ETX, so the first bad one in that order is
/// reported: throws ConvertError.
ComposedFrame ComposeFrame(const FieldText &fields);

} // namespace comframe
