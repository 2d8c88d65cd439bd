// SPDX-License-Identifier: MIT
// Command frames: for any eight field texts the composer must give the frame and CRC bytes that
// the wire format prescribes, or fail with the message for the first bad field in the order
// A, B, C, D, STX, ETX.
//
// Input: the fields STX, lead, A, B, C, D, tail, ETX separated by '\n'; a backslash takes the
// next byte literally, so any byte can appear in a field. Missing fields keep their start texts.

#include "fuzz/reference.h"
#include "inttext/inttext.h"
#include "protocol/commandframe.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using comframe::FieldText;

FieldText splitFields(std::string_view input)
{
    FieldText fields;
    const std::array<std::string *, 8> slots
        = {&fields.stx, &fields.lead, &fields.a,    &fields.b,
           &fields.c,   &fields.d,    &fields.tail, &fields.etx};
    if (input.empty())
        return fields;
    std::size_t slot = 0;
    slots[0]->clear();
    for (std::size_t i = 0; i < input.size(); ++i) {
        char c = input[i];
        if (c == '\n') {
            if (++slot == slots.size())
                break;
            slots[slot]->clear();
            continue;
        }
        if (c == '\\' && i + 1 < input.size())
            c = input[++i];
        *slots[slot] += c;
    }
    return fields;
}

struct Expected
{
    std::optional<std::string> error;
    std::string frame;
};

// Straight from the wire format: STX, lead, A..D when not empty, tail, CRC high, CRC low, ETX.
Expected referenceFrame(const FieldText &f)
{
    using namespace comframe::reference;
    Expected out;
    std::string body = f.lead;
    for (const std::string *field : {&f.a, &f.b, &f.c, &f.d}) {
        if (field->empty())
            continue;
        const auto value = fieldNumber(*field);
        if (!value) {
            out.error = conversionMessage(*field);
            return out;
        }
        body += static_cast<char>(static_cast<std::uint32_t>(*value) % 256);
    }
    body += f.tail;
    const auto stx = fieldNumber(f.stx);
    if (!stx) {
        out.error = conversionMessage(f.stx);
        return out;
    }
    const auto etx = fieldNumber(f.etx);
    if (!etx) {
        out.error = conversionMessage(f.etx);
        return out;
    }
    const std::uint16_t crc = crc16(body);
    out.frame += static_cast<char>(static_cast<std::uint32_t>(*stx) % 256);
    out.frame += body;
    out.frame += static_cast<char>(crc / 256);
    out.frame += static_cast<char>(crc % 256);
    out.frame += static_cast<char>(static_cast<std::uint32_t>(*etx) % 256);
    return out;
}

std::string hex(std::string_view bytes)
{
    std::string s;
    char cell[4];
    for (char c : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", static_cast<unsigned char>(c));
        s += cell;
    }
    return s;
}

[[noreturn]] void mismatch(const std::string &got, const std::string &want)
{
    std::fprintf(stderr, "ComposeFrame mismatch\n  got:  %s\n  want: %s\n", got.c_str(),
                 want.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FieldText fields
        = splitFields(std::string_view(reinterpret_cast<const char *>(data), size));
    const Expected want = referenceFrame(fields);

    try {
        const comframe::ComposedFrame got = comframe::ComposeFrame(fields);
        const std::string gotFrame(got.frame.begin(), got.frame.end());
        if (want.error)
            mismatch("frame " + hex(gotFrame), "error " + *want.error);
        if (gotFrame != want.frame)
            mismatch("frame " + hex(gotFrame), "frame " + hex(want.frame));
        // The CRC bytes shown in the window are the two bytes before ETX.
        const std::size_t n = want.frame.size();
        const std::string wantCrc = want.frame.substr(n - 3, 2);
        const std::string gotCrc {static_cast<char>(got.crcHigh), static_cast<char>(got.crcLow)};
        if (gotCrc != wantCrc)
            mismatch("CRC bytes " + hex(gotCrc), "CRC bytes " + hex(wantCrc));
    } catch (const comframe::ConvertError &e) {
        if (!want.error)
            mismatch(std::string("error ") + e.what(), "frame " + hex(want.frame));
        // what() is a C string: compare up to a zero byte in the field text.
        const std::string wantMessage = want.error->c_str();
        if (e.what() != wantMessage)
            mismatch(std::string("error ") + e.what(), "error " + wantMessage);
    }
    return 0;
}
