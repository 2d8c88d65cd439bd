// SPDX-License-Identifier: MIT
// Receive view: received bytes, cut into polls of random sizes and mixed with Clear() and text
// typed into the raw box, must leave both boxes exactly as a naive model of the display rules
// does after every step.
//
// The model decodes the received bytes other than zero as UTF-8, one character at a time, and
// shows each finished character: a CR LF pair as a line break, other control characters as
// control pictures. L is the shown length with each line break counting two, plus one for a CR
// whose partner has not arrived yet.
//
// Input: two set-up bytes, then the received bytes. Bit 0 of the first byte picks ASCII-only
// bytes (the top bit dropped); the rest seeds the generator that cuts polls and mixes in the other
// steps. Otherwise all byte values go through, except that sequences on which UTF-8 decoders
// legitimately differ (overlong forms, surrogates, code points past U+10FFFF) are nudged into
// valid lead bytes first.

#include "monitor/receiveview.h"
#include "support/memoryreceivetexts.h"

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

// One decoded item of the raw byte string and where its bytes start.
struct CodePoint
{
    char32_t value;
    std::size_t start;
};

// Decodes UTF-8 by the table of well-formed sequences. A byte that cannot continue a started
// sequence ends it as one U+FFFD and is read again; a byte that cannot start one is U+FFFD.
// Returns where an unfinished sequence at the end starts (bytes.size() when there is none).
std::size_t decodeUtf8(std::string_view bytes, std::vector<CodePoint> &out)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        int need = 0;
        char32_t value = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b < 0x80) {
            out.push_back({b, i});
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            value = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            value = b & 0x0Fu;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            value = b & 0x07u;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            out.push_back({0xFFFD, i});
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool broken = false;
        for (int k = 0; k < need; ++k, ++j) {
            if (j == bytes.size())
                return i;
            const auto c = static_cast<unsigned char>(bytes[j]);
            if (c < (k == 0 ? low : 0x80) || c > (k == 0 ? high : 0xBF)) {
                broken = true;
                break;
            }
            value = (value << 6) | (c & 0x3Fu);
        }
        out.push_back({broken ? U'\uFFFD' : value, i});
        i = j;
    }
    return bytes.size();
}

void appendUtf16(char32_t c, std::u16string &out)
{
    if (c > 0xFFFF) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

class ModelView
{
public:
    void receive(std::uint8_t b)
    {
        // A zero byte never reaches the box, so it neither shows nor interrupts a character.
        if (b != 0) {
            m_partial += static_cast<char>(b);
            std::vector<CodePoint> items;
            const std::size_t keepFrom = decodeUtf8(m_partial, items);
            m_partial.erase(0, keepFrom);
            for (const CodePoint &item : items)
                show(item.value);
        }
        const std::string digits = std::to_string(b);
        m_decimal += std::string(2 * (4 - digits.size()), ' ') + digits;
        const std::size_t l = m_shown.size() + m_shownBreaks + (m_crWaiting ? 1 : 0);
        if ((l < 20 && l % 16 == 0) || (l >= 20 && l < 35 && l % 17 == 0)
            || (l >= 35 && l % 18 == 0)) {
            m_decimal += '\n';
            // The new line ends a waiting CR, which is already in the box, but not a character
            // still missing bytes: that one is not in the box yet and follows the line break.
            releaseCr();
            lineBreak();
        }
    }

    void type(std::u32string_view text)
    {
        for (char32_t c : text) {
            if (c == U'\n')
                lineBreak();
            else
                appendUtf16(c, m_shown);
        }
    }

    void clear()
    {
        m_decimal.clear();
        m_shown.clear();
        m_shownBreaks = 0;
        m_partial.clear();
        m_crWaiting = false;
    }

    /// Nothing waits for a later byte: no CR, no part of a character.
    bool idle() const { return m_partial.empty() && !m_crWaiting; }

    const std::u16string &raw() const { return m_shown; }
    const std::string &decimal() const { return m_decimal; }

private:
    void show(char32_t c)
    {
        if (m_crWaiting) {
            m_crWaiting = false;
            if (c == U'\n') {
                lineBreak();
                return;
            }
            appendUtf16(0x240D, m_shown);
        }
        if (c == U'\r')
            m_crWaiting = true;
        else if (c < 0x20)
            appendUtf16(0x2400 + c, m_shown);
        else if (c == 0x7F)
            appendUtf16(0x2421, m_shown);
        else
            appendUtf16(c, m_shown);
    }

    void releaseCr()
    {
        if (m_crWaiting)
            appendUtf16(0x240D, m_shown);
        m_crWaiting = false;
    }

    void lineBreak()
    {
        m_shown += u'\n';
        ++m_shownBreaks;
    }

    std::u16string m_shown;
    std::size_t m_shownBreaks = 0;
    std::string m_partial;
    bool m_crWaiting = false;
    std::string m_decimal;
};

// Leaves out what decoders may treat differently: C0, C1 and F5..FF become lead bytes of valid
// sequences, and a lead byte whose next byte would form an overlong form, a surrogate or a code
// point past U+10FFFF is swapped for one that accepts that byte. Zero bytes do not reach the raw
// box, so they are looked through.
void keepToWellDefinedUtf8(std::vector<std::uint8_t> &bytes)
{
    std::uint8_t *previous = nullptr;
    for (std::uint8_t &b : bytes) {
        if (b == 0)
            continue;
        if (b == 0xC0 || b == 0xC1)
            b = static_cast<std::uint8_t>(b + 2);
        else if (b >= 0xF5)
            b = static_cast<std::uint8_t>(0xF1 + b % 3);
        if (previous) {
            std::uint8_t &p = *previous;
            if (p == 0xE0 && b >= 0x80 && b <= 0x9F)
                p = 0xE1;
            else if (p == 0xED && b >= 0xA0 && b <= 0xBF)
                p = 0xEC;
            else if (p == 0xF0 && b >= 0x80 && b <= 0x8F)
                p = 0xF1;
            else if (p == 0xF4 && b >= 0x90 && b <= 0xBF)
                p = 0xF3;
        }
        previous = &b;
    }
}

class Generator
{
public:
    explicit Generator(std::uint32_t seed)
        : m_state(seed * 2654435761u + 1)
    {
        // xorshift never leaves zero.
        if (m_state == 0)
            m_state = 1;
    }
    std::uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }

private:
    std::uint32_t m_state;
};

std::string printable(std::u16string_view text)
{
    std::string s;
    char cell[8];
    for (char16_t c : text) {
        if (c == u'\n') {
            s += "\\n";
        } else if (c >= 0x20 && c < 0x7F && c != u'\\') {
            s += static_cast<char>(c);
        } else {
            std::snprintf(cell, sizeof cell, "\\u%04X", static_cast<unsigned>(c));
            s += cell;
        }
    }
    return s;
}

// Prints the neighbourhood of the first difference; whole texts can run to thousands of units.
template<typename Text>
[[noreturn]] void mismatch(const char *what, std::size_t step, const Text &got, const Text &want)
{
    std::size_t first = 0;
    while (first < got.size() && first < want.size() && got[first] == want[first])
        ++first;
    const std::size_t from = first > 40 ? first - 40 : 0;
    const auto excerpt = [from](const Text &text) {
        std::u16string units;
        for (std::size_t i = from; i < text.size() && i < from + 80; ++i)
            units += static_cast<char16_t>(
                static_cast<std::make_unsigned_t<typename Text::value_type>>(text[i]));
        return printable(units);
    };
    std::fprintf(stderr,
                 "ReceiveView %s mismatch after step %zu, first difference at unit %zu of %zu/%zu\n"
                 "  got  (from unit %zu): %s\n  want (from unit %zu): %s\n",
                 what, step, first, got.size(), want.size(), from, excerpt(got).c_str(), from,
                 excerpt(want).c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) {
        std::fprintf(stderr, "the C.UTF-8 locale is missing\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool asciiOnly = (data[0] & 1) != 0;
    Generator random(static_cast<std::uint32_t>(data[0] >> 1) << 8 | data[1]);
    std::vector<std::uint8_t> bytes(data + 2, data + size);
    if (asciiOnly) {
        for (std::uint8_t &b : bytes)
            b &= 0x7F;
    } else {
        keepToWellDefinedUtf8(bytes);
    }

    comframe::test::MemoryReceiveTexts texts;
    comframe::ReceiveView view(texts);
    ModelView model;
    static constexpr char32_t kTyped[] = {U'a', U' ', U'\n', U'\u00E9', U'\u4E2D', U'\U0001F600'};

    std::size_t pos = 0;
    for (std::size_t step = 0; pos < bytes.size(); ++step) {
        const std::uint32_t r = random.next();
        // Clearing is rare so that long texts, far into the every-18 part of the rule, are common.
        if (r % 256 == 0) {
            view.Clear();
            model.clear();
        } else if (r % 64 < 3 && model.idle()) {
            // A waiting CR or part of a character shows only once later bytes come, after whatever
            // was typed meanwhile; that order is left open, so typing happens between them.
            std::u32string typed;
            for (std::uint32_t n = random.next() % 6; n > 0; --n)
                typed += kTyped[random.next() % std::size(kTyped)];
            std::u16string typed16;
            for (char32_t c : typed)
                appendUtf16(c, typed16);
            texts.typeRaw(typed16);
            model.type(typed);
        } else {
            const std::size_t limit = (r >> 8) % 8 == 0 ? 200 : 20;
            const std::size_t count
                = std::min<std::size_t>(random.next() % limit, bytes.size() - pos);
            const int rawBefore = texts.rawAppends();
            const int decimalBefore = texts.decimalAppends();
            if (count == 1 && (r >> 16) % 2 == 0)
                view.AppendReceivedByte(bytes[pos]);
            else
                view.AppendReceivedBytes(std::span(bytes).subspan(pos, count));
            for (std::size_t k = 0; k < count; ++k)
                model.receive(bytes[pos + k]);
            pos += count;
            if (texts.rawAppends() - rawBefore > 1 || texts.decimalAppends() - decimalBefore > 1) {
                std::fprintf(stderr, "ReceiveView: several appends to one box in step %zu\n", step);
                std::abort();
            }
        }
        if (texts.raw() != model.raw())
            mismatch("raw text", step, texts.raw(), model.raw());
        if (texts.decimal() != model.decimal())
            mismatch("decimal text", step, texts.decimal(), model.decimal());
    }
    return 0;
}
