// SPDX-License-Identifier: MIT
#include "codec/textcodec.h"

#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <vector>

namespace comframe {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the conversion between UTF-16 text and bytes for encodings chosen by name rather than by
// the locale. Rows cover text that converts both ways, characters an encoding lacks, bytes that
// form no character, and characters split over two feeds; the last tests look at names and
// availability. Rows whose encoding the system cannot convert are skipped, not failed. This helper
// starts a new decoder each time, so nothing carries over between rows; bytes that remain
// incomplete at the end add nothing to the result.
std::u16string decodeAll(TextEncoding encoding, const Bytes &bytes)
{
    TextDecoder decoder(encoding);
    std::u16string out;
    for (std::uint8_t b : bytes)
        decoder.decode(b, out);
    return out;
}

// Copies by range, so a zero byte would not cut the string short.
std::string bytesOf(const Bytes &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

struct CodecRow
{
    std::string name;
    TextEncoding encoding;
    std::u16string text;
    Bytes bytes;
    // Left at 0 by the rows that convert both ways, whose test expects no loss and does not read
    // this field.
    std::size_t unencodable = 0;
};

// The chosen encodings owe nothing to the locale: the cases run in the C locale, whose own
// encoding is plain ASCII.
class EncodesAndDecodes : public ::testing::TestWithParam<CodecRow>
{
protected:
    // Runs before each case, so a locale set by another test in the same process does not matter.
    void SetUp() override { ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr); }
};

// Text that goes out as these bytes and comes back as the same text.
TEST_P(EncodesAndDecodes, BothWays)
{
    const CodecRow &row = GetParam();
    if (!encodingAvailable(row.encoding))
        GTEST_SKIP() << "this system does not convert " << encodingName(row.encoding);
    // Both directions start from the row and not from each other's result, so an error made alike
    // in both cannot cancel out.
    const EncodedText encoded = encodeText(row.text, row.encoding);
    EXPECT_EQ(encoded.bytes, bytesOf(row.bytes));
    EXPECT_EQ(encoded.unencodable, 0u);
    EXPECT_EQ(decodeAll(row.encoding, row.bytes), row.text);
}

// In GB18030 the last two bytes of a four-byte code count on in steps of ten: from 0x81 0x30 to
// 0x84 0x36 is 3 * 10 + 6 = 36. U+00A5 is 37 after U+0080, but U+00A4 between them has a two-byte
// code and is left out. Beyond the BMP, 0x94 0x39 0xFC 0x36 lies ((4 * 10 + 9) * 126 + 123) * 10 +
// 6 = 62976, or 0xF600, past U+10000, which gives U+1F600.
INSTANTIATE_TEST_SUITE_P(
    TextCodec, EncodesAndDecodes,
    ::testing::Values(CodecRow {"gb18030_two_byte",
                                TextEncoding::Gb18030,
                                u"A\u4E2D\u6587",
                                {'A', 0xD6, 0xD0, 0xCE, 0xC4}},
                      CodecRow {"gb18030_four_byte_bmp",
                                TextEncoding::Gb18030,
                                u"\u0080\u00A5",
                                {0x81, 0x30, 0x81, 0x30, 0x81, 0x30, 0x84, 0x36}},
                      CodecRow {"gb18030_four_byte_beyond_bmp",
                                TextEncoding::Gb18030,
                                u"\U0001F600z",
                                {0x94, 0x39, 0xFC, 0x36, 'z'}},
                      CodecRow {"gbk",
                                TextEncoding::Gbk,
                                u"\u4E2D\u6587\u4E02\u00E9",
                                {0xD6, 0xD0, 0xCE, 0xC4, 0x81, 0x40, 0xA8, 0xA6}},
                      CodecRow {"latin1",
                                TextEncoding::Latin1,
                                u"caf\u00E9 \u00FF\u0080",
                                {'c', 'a', 'f', 0xE9, ' ', 0xFF, 0x80}},
                      CodecRow {"utf8",
                                TextEncoding::Utf8,
                                u"\u00E9\u4E2D\U0001F600",
                                {0xC3, 0xA9, 0xE4, 0xB8, 0xAD, 0xF0, 0x9F, 0x98, 0x80}}),
    test::RowName());

// Inherits the C locale set before each case, which the row for the locale's own encoding needs:
// ASCII has no Chinese characters. Being a separate suite, it does not run its rows through the
// test that expects no loss.
class CountsUnencodable : public EncodesAndDecodes
{ };

// Characters an encoding lacks go out as '?', and are counted; a '?' of the text is not.
TEST_P(CountsUnencodable, AsQuestionMarks)
{
    const CodecRow &row = GetParam();
    if (!encodingAvailable(row.encoding))
        GTEST_SKIP() << "this system does not convert " << encodingName(row.encoding);
    const EncodedText encoded = encodeText(row.text, row.encoding);
    EXPECT_EQ(encoded.bytes, bytesOf(row.bytes));
    EXPECT_EQ(encoded.unencodable, row.unencodable);
}

// The count is of characters, not of UTF-16 units: the emoji takes two units but gives one '?' and
// counts once. With the yen sign that makes 2, though three question marks go out, the first being
// the text's own. A surrogate without its partner counts as a character that cannot be encoded,
// even in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    TextCodec, CountsUnencodable,
    ::testing::Values(
        CodecRow {"gbk_emoji_and_yen",
                  TextEncoding::Gbk,
                  u"?\U0001F600\u00A5\u4E2D",
                  {'?', '?', '?', 0xD6, 0xD0},
                  2},
        CodecRow {"gb18030_lone_surrogate",
                  TextEncoding::Gb18030,
                  u"a\xD800"
                  u"b",
                  {'a', '?', 'b'},
                  1},
        CodecRow {"latin1_chinese", TextEncoding::Latin1, u"\u4E2D\u6587x", {'?', '?', 'x'}, 2},
        CodecRow {"utf8_lone_low_surrogate", TextEncoding::Utf8, u"\xDC00", {'?'}, 1},
        CodecRow {"locale_c_chinese", TextEncoding::Locale, u"\u4E2D\u6587", {'?', '?'}, 2}),
    test::RowName());

struct DecodeRow
{
    std::string name;
    TextEncoding encoding;
    Bytes bytes;
    std::u16string text;
};

class DecodesBadBytes : public ::testing::TestWithParam<DecodeRow>
{ };

// Bytes that cannot form a character show as U+FFFD; bytes after the first of a broken
// sequence are read again and may start a character of their own.
TEST_P(DecodesBadBytes, AsReplacements)
{
    const DecodeRow &row = GetParam();
    if (!encodingAvailable(row.encoding))
        GTEST_SKIP() << "this system does not convert " << encodingName(row.encoding);
    EXPECT_EQ(decodeAll(row.encoding, row.bytes), row.text);
}

// An array, because #ifndef among the arguments of a macro is undefined behaviour. When 0x81 0x30
// 0x81 breaks at 0x40, the first byte gives U+FFFD, 0x30 is read again as the digit 0, and 0x81
// 0x40 forms U+4E02. GBK has no four-byte form, so there each 0x81 fails at once and each 0 stays.
// The row beyond Unicode differs: its four bytes are well formed but stand for no character, so
// together they give a single U+FFFD.
const DecodeRow kBadByteRows[] = {
    {"gbk_no_lead", TextEncoding::Gbk, {0x80, 0xFF, 'a'}, u"\uFFFD\uFFFDa"},
    {"gbk_lead_then_line_feed", TextEncoding::Gbk, {0xD6, '\n', 0xD6, 0xD0}, u"\uFFFD\n\u4E2D"},
    {"gbk_has_no_four_byte_form", TextEncoding::Gbk, {0x81, 0x30, 0x81, 0x30}, u"\uFFFD0\uFFFD0"},
#ifndef _WIN32
    // Windows' code page 936 maps every pair of the grid, its user-defined areas to private
    // use; glibc's GBK leaves them unmapped.
    {"gbk_unmapped_pair_keeps_ascii", TextEncoding::Gbk, {0xA1, 0x40}, u"\uFFFD@"},
#endif
    {"gb18030_four_byte_broken_at_third", TextEncoding::Gb18030, {0x81, 0x30, 'A'}, u"\uFFFD0A"},
    {"gb18030_four_byte_broken_at_fourth",
     TextEncoding::Gb18030,
     {0x81, 0x30, 0x81, 0x40},
     u"\uFFFD0\u4E02"},
    {"gb18030_beyond_unicode", TextEncoding::Gb18030, {0x84, 0x31, 0xA5, 0x30, 'z'}, u"\uFFFDz"},
    {"gb18030_lead_then_del", TextEncoding::Gb18030, {0xD6, 0x7F, 0xD6, 0xD0}, u"\uFFFD\x7F\u4E2D"},
    {"utf8_in_c_locale", TextEncoding::Utf8, {0xE4, 0xB8, 'x'}, u"\uFFFDx"},
};

INSTANTIATE_TEST_SUITE_P(TextCodec, DecodesBadBytes, ::testing::ValuesIn(kBadByteRows),
                         test::RowName());

// One character's bytes cut in two: first must be an incomplete start, and second must finish it.
struct SplitRow
{
    std::string name;
    TextEncoding encoding;
    Bytes first;
    Bytes second;
    std::u16string text;
};

class DecodesAcrossFeeds : public ::testing::TestWithParam<SplitRow>
{ };

// A character whose bytes come in two polls shows whole once its last byte is in.
TEST_P(DecodesAcrossFeeds, WholeCharacter)
{
    const SplitRow &row = GetParam();
    if (!encodingAvailable(row.encoding))
        GTEST_SKIP() << "this system does not convert " << encodingName(row.encoding);
    TextDecoder decoder(row.encoding);
    std::u16string out;
    for (std::uint8_t b : row.first)
        decoder.decode(b, out);
    // Nothing may come out early, not even a replacement, and midCharacter() has to say that bytes
    // are being held.
    EXPECT_EQ(out, u"");
    EXPECT_TRUE(decoder.midCharacter());
    for (std::uint8_t b : row.second)
        decoder.decode(b, out);
    EXPECT_EQ(out, row.text);
    // The last byte clears the held state, so what follows starts a character of its own.
    EXPECT_FALSE(decoder.midCharacter());
}

// The four-byte code is cut in the middle, after two bytes that could still go on; the UTF-8
// character is cut after its lead byte, so its second feed brings two bytes.
INSTANTIATE_TEST_SUITE_P(
    TextCodec, DecodesAcrossFeeds,
    ::testing::Values(
        SplitRow {"gbk", TextEncoding::Gbk, {0xD6}, {0xD0}, u"\u4E2D"},
        SplitRow {
            "gb18030_four_byte", TextEncoding::Gb18030, {0x94, 0x39}, {0xFC, 0x36}, u"\U0001F600"},
        SplitRow {"utf8", TextEncoding::Utf8, {0xE4}, {0xB8, 0xAD}, u"\u4E2D"}),
    test::RowName());

#ifndef _WIN32
// Where the cases above must all run: glibc converts both Chinese encodings.
TEST(TextCodec, LinuxConvertsBothChineseEncodings)
{
    // The cases above skip when a converter is missing, which would leave them untested without
    // any failure. Here the lack of one fails.
    EXPECT_TRUE(encodingAvailable(TextEncoding::Gbk));
    EXPECT_TRUE(encodingAvailable(TextEncoding::Gb18030));
}
#endif

struct NameRow
{
    std::string name;
    std::string given;
    // Empty when the name is expected to match no encoding.
    std::optional<TextEncoding> encoding;
};

class NamesEncodings : public ::testing::TestWithParam<NameRow>
{ };

TEST_P(NamesEncodings, InAnyCase)
{
    const NameRow &row = GetParam();
    EXPECT_EQ(encodingNamed(row.given), row.encoding);
    // The name given back must lead to the same encoding. ISO-8859-1 is a second name for Latin1,
    // so this goes through the encoding's own name and not the one given.
    if (row.encoding) {
        EXPECT_EQ(encodingNamed(encodingName(*row.encoding)), row.encoding);
    }
}

// Mixed and lower case must match as well. An unknown name and an empty one both give no encoding,
// rather than falling back to a default.
INSTANTIATE_TEST_SUITE_P(TextCodec, NamesEncodings,
                         ::testing::Values(NameRow {"gb18030", "gb18030", TextEncoding::Gb18030},
                                           NameRow {"gbk", "GbK", TextEncoding::Gbk},
                                           NameRow {"utf8", "utf-8", TextEncoding::Utf8},
                                           NameRow {"latin1", "Latin1", TextEncoding::Latin1},
                                           NameRow {"iso_8859_1", "ISO-8859-1",
                                                    TextEncoding::Latin1},
                                           NameRow {"unknown", "KOI8-R", std::nullopt},
                                           NameRow {"empty", "", std::nullopt}),
                         test::RowName());

} // namespace
} // namespace comframe
