// SPDX-License-Identifier: MIT
#include "protocol/commandframe.h"

#include "inttext/inttext.h"
#include "protocol/crc16.h"

namespace comframe {

namespace {

// A one-byte field keeps the low 8 bits of its number: 256 gives 0, -1 gives 255.
std::uint8_t fieldByte(const std::string &text)
{
    // Composes a command frame from field texts: the body is gathered first, its CRC computed, and
    // the markers and CRC bytes then placed around it. Numeric fields pass through fieldByte,
    // where a failed conversion ends the whole composition.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(StrToInt(text)) & 0xFFu);
}

void appendText(std::vector<std::uint8_t> &bytes, const std::string &text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
}

} // namespace

ComposedFrame ComposeFrame(const FieldText &fields)
{
    std::vector<std::uint8_t> body;
    body.reserve(fields.lead.size() + 4 + fields.tail.size());
    appendText(body, fields.lead);
    for (const std::string *code : {&fields.a, &fields.b, &fields.c, &fields.d}) {
        // An empty field adds no byte at all, whereas "0" adds a zero byte.
        if (!code->empty())
            body.push_back(fieldByte(*code));
    }
    appendText(body, fields.tail);

    const std::uint16_t crc = CalcCrc(body);
    // STX is converted only after A to D, and ETX after STX; moving either changes which bad field
    // is reported.
    const std::uint8_t stx = fieldByte(fields.stx);
    ComposedFrame result;
    result.crcHigh = static_cast<std::uint8_t>(crc >> 8);
    result.crcLow = static_cast<std::uint8_t>(crc & 0xFFu);
    const std::uint8_t etx = fieldByte(fields.etx);

    result.frame.reserve(body.size() + 4);
    result.frame.push_back(stx);
    result.frame.insert(result.frame.end(), body.begin(), body.end());
    // The high byte goes first, as the receiving side reads it: 0x31C3 is sent as 31 C3.
    result.frame.push_back(result.crcHigh);
    result.frame.push_back(result.crcLow);
    result.frame.push_back(etx);
    return result;
}

} // namespace comframe
