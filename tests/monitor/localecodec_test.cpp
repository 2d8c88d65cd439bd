// SPDX-License-Identifier: MIT
#include "codec/localecodec.h"

#include <gtest/gtest.h>

#include <clocale>
#include <vector>

namespace comframe {
namespace {

// Checks conversion between UTF-16 text and the bytes of the current locale, where the decoder
// takes one byte at a time and keeps an unfinished character between calls. The suite needs the
// C.UTF-8 locale, set once for the whole process before the first test. Each test gets a new
// fixture, and so a decoder with nothing pending.
class LocaleCodecTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }

    std::u16string decodeAll(const std::vector<std::uint8_t> &bytes)
    {
        std::u16string out;
        for (std::uint8_t b : bytes)
            decoder.decode(b, out);
        return out;
    }

    LocaleDecoder decoder;
};

TEST_F(LocaleCodecTest, EncodesTextInLocaleEncoding)
{
    EXPECT_EQ(EncodeLocal(u"AT+1"), "AT+1");
    EXPECT_EQ(EncodeLocal(u"\u4E2D"), "\xE4\xB8\xAD");
    EXPECT_EQ(EncodeLocal(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // The literal is split because "b" is a hex digit and would be read as part of the escape.
    EXPECT_EQ(EncodeLocal(u"a\xD800"
                          u"b"),
              "a?b"); // lone surrogate
}

TEST_F(LocaleCodecTest, EncodingLacksCharacterGivesQuestionMark)
{
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_EQ(EncodeLocal(u"x\u4E2Dy"), "x?y");
    // The locale is process-wide, so later tests depend on this being put back.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
}

TEST_F(LocaleCodecTest, DecodesCharacterOnlyWhenComplete)
{
    std::u16string out;
    decoder.decode(0xF0, out);
    decoder.decode(0x9F, out);
    decoder.decode(0x98, out);
    EXPECT_TRUE(out.empty());
    decoder.decode(0x80, out);
    EXPECT_EQ(out, u"\U0001F600");
}

TEST_F(LocaleCodecTest, BrokenSequenceGivesReplacementAndKeepsNextCharacter)
{
    // 0xE4 opens a three-byte character; the byte that breaks it off is decoded afresh, not
    // swallowed.
    EXPECT_EQ(decodeAll({0xE4, 'A'}), u"\uFFFDA");
    EXPECT_EQ(decodeAll({0xE4, 0xE4, 0xB8, 0xAD}), u"\uFFFD\u4E2D");
    EXPECT_EQ(decodeAll({0x80, 'z'}), u"\uFFFDz");
}

TEST_F(LocaleCodecTest, ResetDropsHalfCharacter)
{
    std::u16string out;
    decoder.decode(0xE4, out);
    // Without the reset, 'q' would come out behind a U+FFFD.
    decoder.reset();
    decoder.decode('q', out);
    EXPECT_EQ(out, u"q");
}

} // namespace
} // namespace comframe
