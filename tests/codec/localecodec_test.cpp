// SPDX-License-Identifier: MIT
#include "codec/textcodec.h"

#include <gtest/gtest.h>

#include <clocale>
#include <vector>

namespace comframe {
namespace {

// Checks encoding and decoding that follow the C library's current locale, here UTF-8. Fixed cases
// cover whole, broken and half-received characters, and a last test compares the decoder with
// mbrtowc() over many byte sequences. The locale belongs to the whole process and is set once for
// the suite, so a test that changes it has to put it back. Each test gets a decoder of its own,
// which keeps a begun character from one call to the next.
class LocaleCodecTest : public ::testing::Test
{
protected:
    // setlocale() returns null when the system does not have this locale; the assertion then
    // reports that instead of letting the cases run in another encoding.
    static void SetUpTestSuite() { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }

    // Feeds the test's shared decoder, so bytes left over from one call would be read together
    // with those of the next.
    std::u16string decodeAll(const std::vector<std::uint8_t> &bytes)
    {
        std::u16string out;
        for (std::uint8_t b : bytes)
            decoder.decode(b, out);
        return out;
    }

    static std::string encodeInLocale(std::u16string_view text)
    {
        return encodeText(text, TextEncoding::Locale).bytes;
    }

    TextDecoder decoder;
};

TEST_F(LocaleCodecTest, EncodesTextInLocaleEncoding)
{
    EXPECT_EQ(encodeInLocale(u"AT+1"), "AT+1");
    EXPECT_EQ(encodeInLocale(u"\u4E2D"), "\xE4\xB8\xAD");
    EXPECT_EQ(encodeInLocale(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // The literal is split because a hex escape takes in every hex digit after it, and b is one.
    EXPECT_EQ(encodeInLocale(u"a\xD800"
                             u"b"),
              "a?b"); // lone surrogate
}

TEST_F(LocaleCodecTest, EncodingLacksCharacterGivesQuestionMark)
{
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_EQ(encodeInLocale(u"x\u4E2Dy"), "x?y");
    // The suite's locale is not set again before the next test, so it is restored here.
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

// 0xE4 announces a three-byte character. A byte that cannot continue it yields one U+FFFD and is
// then read afresh, so the second 0xE4 starts the character that follows.
TEST_F(LocaleCodecTest, BrokenSequenceGivesReplacementAndKeepsNextCharacter)
{
    EXPECT_EQ(decodeAll({0xE4, 'A'}), u"\uFFFDA");
    EXPECT_EQ(decodeAll({0xE4, 0xE4, 0xB8, 0xAD}), u"\uFFFD\u4E2D");
    EXPECT_EQ(decodeAll({0x80, 'z'}), u"\uFFFDz");
}

TEST_F(LocaleCodecTest, ResetDropsHalfCharacter)
{
    std::u16string out;
    decoder.decode(0xE4, out);
    decoder.reset();
    decoder.decode('q', out);
    EXPECT_EQ(out, u"q");
}

// What the C library makes of a byte stream, fed one byte at a time; a byte that breaks off a
// character is tried again on its own.
std::u16string libraryDecoding(const std::vector<std::uint8_t> &bytes)
{
    std::u16string out;
    std::mbstate_t state {};
    // True while state holds the start of a character.
    bool mid = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = static_cast<char>(bytes[i]);
        wchar_t wide = 0;
        // With one byte at a time, -2 means that the character is not complete yet and -1 that the
        // byte does not fit.
        const std::size_t result = std::mbrtowc(&wide, &c, 1, &state);
        if (result == static_cast<std::size_t>(-2)) {
            mid = true;
        } else if (result == static_cast<std::size_t>(-1)) {
            out += u'\uFFFD';
            // After an error the conversion state is unspecified, so it starts anew.
            state = std::mbstate_t {};
            // Steps back so that the loop reads the same byte again. This cannot go below zero,
            // since an earlier byte began the character, and cannot repeat for ever, since mid is
            // cleared and a byte that is bad by itself is then passed over.
            if (mid)
                --i;
            mid = false;
        } else {
            mid = false;
            const char32_t code = static_cast<char32_t>(wide);
            if (code > 0x10FFFF) {
                out += u'\uFFFD'; // beyond what UTF-16 holds
            } else if (code >= 0x10000) {
                // For U+1F600 the rest is 0xF600: its upper bits give 0xD83D and its lower ten
                // bits 0xDE00.
                out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
                out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                out += static_cast<char16_t>(code);
            }
        }
    }
    return out;
}

TEST_F(LocaleCodecTest, Utf8DecodingAgreesWithCLibrary)
{
    // Every pair of bytes after each lead byte, and a long random stream rich in high bytes.
    for (int lead = 0x80; lead < 0x100; ++lead) {
        for (int second = 0; second < 0x100; ++second) {
            // Two continuation bytes are enough to finish even a four-byte character, and the z
            // shows whether both sides are back in step afterwards.
            const std::vector<std::uint8_t> bytes {static_cast<std::uint8_t>(lead),
                                                   static_cast<std::uint8_t>(second), 0x80, 0x80,
                                                   'z'};
            TextDecoder fresh;
            std::u16string out;
            for (std::uint8_t b : bytes)
                fresh.decode(b, out);
            ASSERT_EQ(out, libraryDecoding(bytes)) << "lead " << lead << " second " << second;
        }
    }
    std::vector<std::uint8_t> stream(200000);
    std::uint32_t seed = 12345;
    for (auto &b : stream) {
        seed = seed * 1103515245 + 12345;
        // Gives either a letter or a byte from 0x80 to 0xF7. The seed is fixed and unsigned
        // arithmetic wraps, so the stream is the same on each run.
        b = static_cast<std::uint8_t>((seed >> 16) % 3 == 0 ? 'a' + (seed >> 8) % 26
                                                            : 0x80 + (seed >> 4) % 0x78);
    }
    EXPECT_EQ(decodeAll(stream), libraryDecoding(stream));
}

} // namespace
} // namespace comframe
