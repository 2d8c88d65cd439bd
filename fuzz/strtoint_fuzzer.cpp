// SPDX-License-Identifier: MIT
// Field numbers: every text must give the same value, or the same error message, as the
// reference reading of the grammar; every value must print back as its decimal text.

#include "fuzz/reference.h"
#include "inttext/inttext.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void mismatch(std::string_view what, std::string_view text, const std::string &got,
                           const std::string &want)
{
    std::fprintf(stderr, "%.*s mismatch for text '%.*s' (%zu bytes)\n  got:  %s\n  want: %s\n",
                 static_cast<int>(what.size()), what.data(), static_cast<int>(text.size()),
                 text.data(), text.size(), got.c_str(), want.c_str());
    std::abort();
}

void checkIntToStr(std::int64_t value)
{
    const std::string want = comframe::reference::decimalText(value);
    const std::string got64 = comframe::IntToStr(value);
    if (got64 != want)
        mismatch("IntToStr(int64)", want, got64, want);
    if (value >= INT32_MIN && value <= INT32_MAX) {
        const std::string got32 = comframe::IntToStr(static_cast<std::int32_t>(value));
        if (got32 != want)
            mismatch("IntToStr(int32)", want, got32, want);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto want = comframe::reference::fieldNumber(text);
    // what() is a C string, so a text with a zero byte can only be compared up to that byte.
    std::string wantMessage = comframe::reference::conversionMessage(text);
    wantMessage.resize(std::strlen(wantMessage.c_str()));

    try {
        const std::int32_t got = comframe::StrToInt(text);
        if (!want)
            mismatch("StrToInt", text, "value " + std::to_string(got), "error " + wantMessage);
        if (got != *want)
            mismatch("StrToInt", text, "value " + std::to_string(got),
                     "value " + std::to_string(*want));
        // The decimal text of any value reads back as the same value.
        checkIntToStr(got);
        if (comframe::StrToInt(comframe::IntToStr(got)) != got)
            mismatch("StrToInt(IntToStr)", text, comframe::IntToStr(got), std::to_string(got));
    } catch (const comframe::ConvertError &e) {
        if (want)
            mismatch("StrToInt", text, std::string("error ") + e.what(),
                     "value " + std::to_string(*want));
        if (e.what() != wantMessage)
            mismatch("StrToInt message", text, e.what(), wantMessage);
    }

    // The same bytes as a 64-bit value exercise the wide IntToStr as well.
    if (size >= 8) {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | data[i];
        checkIntToStr(static_cast<std::int64_t>(bits));
    }
    return 0;
}
