// SPDX-License-Identifier: MIT
#include "codec/showntext.h"

#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <string>

namespace comframe {
namespace {

// Checks how text from outside is made fit to show, once for menus and tooltips and once for
// standard error. Each row gives a text and its two expected forms, and one test runs both
// functions on it. It then runs each function on its own result, which must come back unchanged.
struct ShownTextRow
{
    std::string name;
    // Raw bytes meant as UTF-8, which in some rows are not valid.
    std::string text;
    // In a menu or tooltip, and on standard error.
    std::string visible;
    // Differs from visible only for control characters, which are written here byte by byte as \x
    // and two hex digits.
    std::string terminal;
};

class ShownText : public ::testing::TestWithParam<ShownTextRow>
{ };

TEST_P(ShownText, ShowsWhatWouldReorderBreakOrControlTheLineByItsCode)
{
    const ShownTextRow &row = GetParam();
    EXPECT_EQ(visibleText(row.text), row.visible);
    EXPECT_EQ(terminalText(row.text), row.terminal);
    // A line put together from shown pieces is shown once more as a whole: nothing may change.
    EXPECT_EQ(visibleText(row.visible), row.visible);
    // This holds because backslashes and angle brackets are left as they are. If a backslash were
    // escaped, the \x1b made by the first pass would change in the second.
    EXPECT_EQ(terminalText(row.terminal), row.terminal);
}

// ESC becomes <U+001B> in one form and \x1b in the other; U+009B, two bytes in UTF-8, becomes
// \xc2\x9b on a terminal. Bytes that are not valid UTF-8 show as \x codes in both forms. That
// includes 0xC0 0xAF, an overlong spelling of a slash, the encoded surrogate U+D800, and 0xF4 0x90
// 0x80 0x80, which would be U+110000, one past the last code point. The nul row gives its length,
// since the string would otherwise end at the nul.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShownText,
    ::testing::Values(
        ShownTextRow {"plain_path", "/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        ShownTextRow {"empty", "", "", ""},
        // Would show as "usb-exe.txt-live".
        ShownTextRow {"right_to_left_override", "usb-\u202Eevil-txt.exe",
                      "usb-<U+202E>evil-txt.exe", "usb-<U+202E>evil-txt.exe"},
        ShownTextRow {"embeddings_and_pop", "\u202A\u202B\u202C\u202D",
                      "<U+202A><U+202B><U+202C><U+202D>", "<U+202A><U+202B><U+202C><U+202D>"},
        ShownTextRow {"isolates", "a\u2066b\u2067c\u2068d\u2069",
                      "a<U+2066>b<U+2067>c<U+2068>d<U+2069>",
                      "a<U+2066>b<U+2067>c<U+2068>d<U+2069>"},
        ShownTextRow {"direction_marks", "\u200E\u200F\u061C", "<U+200E><U+200F><U+061C>",
                      "<U+200E><U+200F><U+061C>"},
        ShownTextRow {"line_and_paragraph_separators", "one\u2028two\u2029three",
                      "one<U+2028>two<U+2029>three", "one<U+2028>two<U+2029>three"},
        // A terminal title, a bell and a cleared screen.
        ShownTextRow {"c0_controls", "\x1b]0;x\x07\x1b[2J\r\n\t",
                      "<U+001B>]0;x<U+0007><U+001B>[2J<U+000D><U+000A><U+0009>",
                      "\\x1b]0;x\\x07\\x1b[2J\\x0d\\x0a\\x09"},
        ShownTextRow {"nul", std::string("a\0b", 3), "a<U+0000>b", "a\\x00b"},
        ShownTextRow {"del", "a\x7F", "a<U+007F>", "a\\x7f"},
        // U+009B is a terminal's one-byte CSI; U+0085 a next line.
        ShownTextRow {"c1_controls", "\u0080\u0085\u009B\u009F", "<U+0080><U+0085><U+009B><U+009F>",
                      "\\xc2\\x80\\xc2\\x85\\xc2\\x9b\\xc2\\x9f"},
        ShownTextRow {"first_printable_after_c1", "\u00A0\u00E9", "\u00A0\u00E9", "\u00A0\u00E9"},
        ShownTextRow {"chinese_and_emoji_kept", "中文串口 \U0001F600\u200D\U0001F4BB",
                      "中文串口 \U0001F600\u200D\U0001F4BB", "中文串口 \U0001F600\u200D\U0001F4BB"},
        ShownTextRow {"backslash_and_angle_brackets_kept", "C:\\x<b>", "C:\\x<b>", "C:\\x<b>"},
        ShownTextRow {"invalid_bytes", "tty\xFF\xFE", "tty\\xff\\xfe", "tty\\xff\\xfe"},
        ShownTextRow {"cut_short_sequence", "a\xE4\xB8", "a\\xe4\\xb8", "a\\xe4\\xb8"},
        ShownTextRow {"lone_continuation_then_character", "\x80\xE4\xB8\xAD", "\\x80中", "\\x80中"},
        ShownTextRow {"overlong_slash", "\xC0\xAF", "\\xc0\\xaf", "\\xc0\\xaf"},
        ShownTextRow {"overlong_three_bytes", "\xE0\x80\xAF", "\\xe0\\x80\\xaf", "\\xe0\\x80\\xaf"},
        ShownTextRow {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
        ShownTextRow {"beyond_unicode", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80",
                      "\\xf4\\x90\\x80\\x80"},
        ShownTextRow {"last_character", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF",
                      "\xF4\x8F\xBF\xBF"}),
    test::RowName {});

} // namespace
} // namespace comframe
