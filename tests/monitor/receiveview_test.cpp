// SPDX-License-Identifier: MIT
#include "monitor/receiveview.h"

#include "support/memoryreceivetexts.h"
#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace comframe {
namespace {

using test::MemoryReceiveTexts;
using Bytes = std::vector<std::uint8_t>;

// Bytes per line of a text, counting the decimal cells (one per byte) or raw characters.
std::vector<std::size_t> decimalCellsPerLine(const std::string &decimal)
{
    // Starting from one zero makes an empty text count as one line of no cells, and gives a text
    // that ends in a newline a last count of 0. That 0 is how the tests see that a break is
    // written as soon as it is due.
    std::vector<std::size_t> counts {0};
    for (std::size_t i = 0; i < decimal.size(); ++i) {
        // A cell is counted at its last character, the one followed by a space, a newline or the
        // end of the text. The padding therefore does not matter, and the same count serves both
        // forms: "  100  255" and "64 FF" are two cells each.
        if (decimal[i] == '\n')
            counts.push_back(0);
        else if (decimal[i] != ' '
                 && (i + 1 == decimal.size() || decimal[i + 1] == ' ' || decimal[i + 1] == '\n'))
            ++counts.back();
    }
    return counts;
}

// Counts UTF-16 units between newlines, so a control picture or U+FFFD counts one. The newlines
// themselves are left out here, while rawLength() counts two for each.
std::vector<std::size_t> rawCharsPerLine(const std::u16string &raw)
{
    std::vector<std::size_t> counts {0};
    for (char16_t c : raw) {
        if (c == u'\n')
            counts.push_back(0);
        else
            ++counts.back();
    }
    return counts;
}

// GoogleTest builds a new fixture for each test, so every test starts with empty boxes and nothing
// held back.
class ReceiveViewTest : public ::testing::Test
{
protected:
    // setlocale returns null where the system has no C.UTF-8 locale, and the assertion reports
    // that as the cause. The locale is set for the whole process, not just for this suite.
    static void SetUpTestSuite() { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }

    // One call stands for one poll. Where a test splits its bytes into several calls, the split
    // matters: a CR or part of a character left at the end of one poll is held for the next.
    void receive(const Bytes &bytes) { view.AppendReceivedBytes(bytes); }
    void receiveOrdinary(std::size_t count) { receive(Bytes(count, 'x')); }

    // Must stay declared before view, which takes it in its constructor: members are built in the
    // order of their declaration and destroyed in reverse.
    MemoryReceiveTexts texts;
    ReceiveView view {texts};
};

TEST_F(ReceiveViewTest, PadsDecimalCellsAndShowsControlBytesAsPictures)
{
    receive({7, 0, 10, 99, 100, 255});
    // One digit gets six spaces before it, two digits four and three digits two, so the cells are
    // 7, 6 and 5 characters wide.
    EXPECT_EQ(texts.decimal(), "      7      0    10    99  100  255");
    // BEL and a lone LF as pictures, the zero byte as nothing, a lone 0xFF as not UTF-8.
    EXPECT_EQ(texts.raw(), u"\u2407\u240Acd\uFFFD");
    // Six bytes came in, but the zero byte adds nothing to the raw box.
    EXPECT_EQ(texts.rawLength(), 5u);
}

TEST_F(ReceiveViewTest, OrdinaryBytesBreakAfter16Then16Then18ThenEvery16)
{
    // The breaks follow the length of the raw box, in which each break counts two, and not the
    // number of bytes. They fall at length 16, at 34 (18 + 16) and at 54 (36 + 18), then every 18:
    // the 2 of the last break and 16 more characters, giving 72, 90 and so on.
    receiveOrdinary(60);
    const std::vector<std::size_t> sixty {16, 16, 18, 10};
    EXPECT_EQ(decimalCellsPerLine(texts.decimal()), sixty);
    EXPECT_EQ(rawCharsPerLine(texts.raw()), sixty);

    // The second poll goes on in the unfinished fourth line and fills its 10 up to 16. In all that
    // makes 50 bytes in three lines, nine lines of 16 and 6 left over: 200.
    receiveOrdinary(200 - 60);
    const std::vector<std::size_t> lines {16, 16, 18, 16, 16, 16, 16, 16, 16, 16, 16, 16, 6};
    EXPECT_EQ(decimalCellsPerLine(texts.decimal()), lines);
    EXPECT_EQ(rawCharsPerLine(texts.raw()), lines);
}

TEST_F(ReceiveViewTest, ZeroByteOnEmptyBoxesStartsALineAtOnce)
{
    // The rule is applied after the byte is added. A zero adds nothing to the raw box, so the rule
    // sees length 0, which also calls for a break, and the decimal box breaks along with it.
    receive({0});
    EXPECT_EQ(texts.decimal(), "      0\n");
    EXPECT_EQ(texts.raw(), u"\n");
}

TEST_F(ReceiveViewTest, ZeroByteAfterSecondNewLineStartsAnEmptyLine)
{
    receiveOrdinary(32); // raw length 16 + 2 + 16 + 2 = 36
    ASSERT_EQ(texts.rawLength(), 36u);
    // Length 36 is one that calls for a break, but an ordinary byte steps past it to 37. A zero
    // leaves the length at 36, so a second newline follows directly on the one the 32nd byte
    // brought.
    receive({0});
    EXPECT_EQ(texts.raw().substr(texts.raw().size() - 2), u"\n\n");
    // Nine characters: the newline that ended the second line, the 7 characters of the zero's
    // cell, and its own newline.
    EXPECT_EQ(texts.decimal().substr(texts.decimal().size() - 9), "\n      0\n");
}

TEST_F(ReceiveViewTest, ReceivedCrLfIsALineBreakCountingTwo)
{
    receive({'o', 'k', 13, 10, 'x'});
    EXPECT_EQ(texts.raw(), u"ok\nx");
    // Two letters, two for the line break and one for the x.
    EXPECT_EQ(texts.rawLength(), 5u);
    // The pair stays two cells in the decimal box and starts no new line there.
    EXPECT_EQ(texts.decimal(), "  111  107    13    10  120");
}

TEST_F(ReceiveViewTest, CrWaitsForNextByteToShow)
{
    receive({'a', 13});
    EXPECT_EQ(texts.raw(), u"a");
    // The LF completes a pair begun in the poll before, so the two become one newline and neither
    // shows as a picture.
    receive({10});
    EXPECT_EQ(texts.raw(), u"a\n");

    // This time the next byte is no LF, so the CR is settled as a lone one and its picture goes in
    // ahead of the b.
    receive({13});
    receive({'b'});
    EXPECT_EQ(texts.raw(), u"a\n\u240Db");
}

TEST_F(ReceiveViewTest, HeldCrCountsTowardTheNewLineRule)
{
    // Fifteen characters in the box and one held CR make 16, so the break is due with the CR
    // although the box does not show it yet. The break also settles the CR: its picture is written
    // before the newline, and an LF coming later could not join it.
    receiveOrdinary(15);
    receive({13}); // L = 16: the rule breaks the line, so this CR stands alone
    EXPECT_EQ(texts.raw(), std::u16string(15, u'x') + u"\u240D\n");
    EXPECT_EQ(decimalCellsPerLine(texts.decimal()), (std::vector<std::size_t> {16, 0}));
}

TEST_F(ReceiveViewTest, MultibyteCharacterSplitAcrossPollsShowsWhole)
{
    // E4 opens a three-byte UTF-8 character, so the raw box shows nothing for it until B8 AD
    // arrive. The four bytes then make four decimal cells but a raw length of 2.
    receive({'a', 0xE4});
    EXPECT_EQ(texts.raw(), u"a");
    receive({0xB8, 0xAD});
    EXPECT_EQ(texts.raw(), u"a\u4E2D");
    EXPECT_EQ(texts.decimal(), "    97  228  184  173");
    EXPECT_EQ(texts.rawLength(), 2u);
}

TEST_F(ReceiveViewTest, TextTypedIntoRawBoxShiftsNewLines)
{
    // The typing does not pass through the view, yet it counts toward the raw length: 4 typed and
    // 12 received characters make 16. The decimal line ends at the same moment, after 12 cells.
    texts.typeRaw(u"abcd");
    receiveOrdinary(12);
    EXPECT_EQ(rawCharsPerLine(texts.raw()), (std::vector<std::size_t> {16, 0}));
    EXPECT_EQ(decimalCellsPerLine(texts.decimal()), (std::vector<std::size_t> {12, 0}));
}

TEST_F(ReceiveViewTest, ClearEmptiesBothAndCountsAgainFromZero)
{
    // Leaves both kinds of unfinished input behind, a CR and the first byte of a character. If
    // either outlived the clear, a picture or U+FFFD would stand before the x's; if the length
    // did, the break would not come after exactly 16.
    receive({'a', 13, 0xE4});
    view.Clear();
    EXPECT_TRUE(texts.raw().empty());
    EXPECT_TRUE(texts.decimal().empty());
    // Neither the held CR nor the half character survive the clear.
    receiveOrdinary(16);
    EXPECT_EQ(texts.raw(), std::u16string(16, u'x') + u"\n");
}

TEST_F(ReceiveViewTest, OnePollIsOneAppendPerBox)
{
    receiveOrdinary(2048);
    // These 2048 bytes bring more than a hundred line breaks, which must go in with the characters
    // in the same append.
    EXPECT_EQ(texts.rawAppends(), 1);
    EXPECT_EQ(texts.decimalAppends(), 1);
}

TEST_F(ReceiveViewTest, BatchesGiveTheSameTextsAsSingleBytes)
{
    // The seed is fixed, so a failure comes back on the next run with the same standard library.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pick(0, 9);
    Bytes stream(5000);
    for (auto &b : stream) {
        // Plenty of zero, CR and LF bytes and UTF-8 pieces among the rest.
        const int kind = pick(random);
        // Kinds 0, 1 and 2 each take about a tenth of the stream. CR and LF then meet as a pair
        // some fifty times in 5000 bytes, where evenly spread bytes would hardly ever form one.
        b = static_cast<std::uint8_t>(kind == 0       ? 0
                                          : kind == 1 ? 13
                                          : kind == 2 ? 10
                                                      : byte(random));
    }

    // The reference takes one byte per call, so its state is settled after every byte, while the
    // batches have to reach the same result in larger steps.
    MemoryReceiveTexts single;
    ReceiveView singleView(single);
    for (std::uint8_t b : stream)
        singleView.AppendReceivedByte(b);

    std::uniform_int_distribution<std::size_t> batch(1, 300);
    for (std::size_t at = 0; at < stream.size();) {
        // Batches of 1 to 300 bytes can end between a CR and its LF or inside a character. The
        // minimum cuts the last batch to what is left of the stream.
        const std::size_t n = std::min(batch(random), stream.size() - at);
        view.AppendReceivedBytes(std::span(stream).subspan(at, n));
        at += n;
    }
    // A CR held at the very end is the one difference allowed: neither shows it yet.
    EXPECT_EQ(texts.raw(), single.raw());
    EXPECT_EQ(texts.decimal(), single.decimal());
}

// Bytes in one encoding, a switch, then bytes in another.
struct EncodingSwitchRow
{
    std::string name;
    TextEncoding before;
    // Together with bytesAfter this must stay under 16 bytes, because the test expects the decimal
    // box to hold a single line.
    Bytes bytesBefore;
    TextEncoding after;
    Bytes bytesAfter;
    // The raw box right after the second setEncoding(), before any of bytesAfter, so it shows what
    // the switch itself wrote.
    std::u16string rawAtSwitch;
    // The whole raw box, starting with rawAtSwitch, and not just what bytesAfter added.
    std::u16string rawAtEnd;
};

class EncodingSwitchTest : public ::testing::TestWithParam<EncodingSwitchRow>
{ };

TEST_P(EncodingSwitchTest, HalfReceivedCharacterShowsAsReplacementAtTheSwitch)
{
    const EncodingSwitchRow &row = GetParam();
    // Both encodings are asked for before anything is received. GTEST_SKIP returns from the test,
    // so a system without one of them reports a skipped row and not a failed one.
    for (TextEncoding encoding : {row.before, row.after}) {
        if (!encodingAvailable(encoding))
            GTEST_SKIP() << "this system does not convert " << encodingName(encoding);
    }
    MemoryReceiveTexts texts;
    ReceiveView view(texts);
    view.setEncoding(row.before);
    view.AppendReceivedBytes(row.bytesBefore);
    // Bytes held from the old encoding cannot be finished by bytes of the new one, so the switch
    // has to settle them at once and not wait for the next poll.
    view.setEncoding(row.after);
    EXPECT_EQ(texts.raw(), row.rawAtSwitch);
    view.AppendReceivedBytes(row.bytesAfter);
    EXPECT_EQ(texts.raw(), row.rawAtEnd);
    // The decimal box shows every byte as it came, and nothing for the switch itself.
    EXPECT_EQ(decimalCellsPerLine(texts.decimal()),
              (std::vector<std::size_t> {row.bytesBefore.size() + row.bytesAfter.size()}));
}

// In the first row the two held bytes 95 32 become one U+FFFD at the switch, not one each. Read as
// UTF-8 afterwards, 82 gives a second U+FFFD and 37 is the digit 7. In the last row the CR stays
// held across the switch, and the LF that follows in the new encoding still makes one newline of
// the pair.
INSTANTIATE_TEST_SUITE_P(
    ReceiveView, EncodingSwitchTest,
    ::testing::Values(
        // 95 32 begins a four-byte GB18030 character; 82 cannot begin a UTF-8 one. (A first
        // byte that adds nothing to an empty box would start a line at once: 'a' comes first.)
        EncodingSwitchRow {"Gb18030HalfThenUtf8",
                           TextEncoding::Gb18030,
                           {'a', 0x95, 0x32},
                           TextEncoding::Utf8,
                           {0x82, 0x37},
                           u"a\uFFFD",
                           u"a\uFFFD\uFFFD7"},
        // The first two bytes of U+4E2D, then D6 D0, the same character in GB18030.
        EncodingSwitchRow {"Utf8HalfThenGb18030",
                           TextEncoding::Utf8,
                           {'a', 0xE4, 0xB8},
                           TextEncoding::Gb18030,
                           {0xD6, 0xD0},
                           u"a\uFFFD",
                           u"a\uFFFD\u4E2D"},
        // A CR held back for the next byte shows before the broken character.
        EncodingSwitchRow {"HeldCrThenHalfUtf8",
                           TextEncoding::Utf8,
                           {'a', 13, 0xE4},
                           TextEncoding::Latin1,
                           {0xE4},
                           u"a\u240D\uFFFD",
                           u"a\u240D\uFFFD\u00E4"},
        EncodingSwitchRow {"NothingPendingAddsNothing",
                           TextEncoding::Gbk,
                           {'a', 0xD6, 0xD0},
                           TextEncoding::Utf8,
                           {0xE4, 0xB8, 0xAD},
                           u"a\u4E2D",
                           u"a\u4E2D\u4E2D"},
        // Nor does the switch show a CR it cannot yet tell from the start of a CR LF pair.
        EncodingSwitchRow {"NothingPendingKeepsCrHeld",
                           TextEncoding::Utf8,
                           {'a', 13},
                           TextEncoding::Gb18030,
                           {10, 'b'},
                           u"a",
                           u"a\nb"}),
    test::RowName());

// The same bytes as each form shows them, in one poll on empty boxes.
struct DecimalFormRow
{
    std::string name;
    Bytes bytes;
    std::string decimal;
    // Hexadecimal cells are two digits joined by single spaces, with no space at the start of a
    // line, whereas a decimal cell carries its padding there too.
    std::string hexadecimal;
};

class DecimalFormTest : public ::testing::TestWithParam<DecimalFormRow>
{
protected:
    static void SetUpTestSuite() { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }

    // Builds new boxes and a new view on each call, so the two forms of a row are compared from
    // the same empty start.
    static std::string shown(DecimalForm form, const Bytes &bytes)
    {
        MemoryReceiveTexts texts;
        ReceiveView view(texts);
        // Has to come before the bytes: a form applies to the bytes received after it and leaves
        // the text already shown as it is.
        view.setDecimalForm(form);
        view.AppendReceivedBytes(bytes);
        return texts.decimal();
    }
};

TEST_P(DecimalFormTest, EachFormShowsTheBytesWithTheSameBreaks)
{
    const DecimalFormRow &row = GetParam();
    EXPECT_EQ(shown(DecimalForm::Decimal, row.bytes), row.decimal);
    EXPECT_EQ(shown(DecimalForm::Hexadecimal, row.bytes), row.hexadecimal);
}

TEST_P(DecimalFormTest, ShownAgainInEitherFormAsAFreshRunShowsIt)
{
    const DecimalFormRow &row = GetParam();
    MemoryReceiveTexts texts;
    ReceiveView view(texts);
    // Received without choosing a form, so these bytes first appear in decimal, the form a new
    // view starts with.
    view.AppendReceivedBytes(row.bytes);
    for (DecimalForm form :
         {DecimalForm::Hexadecimal, DecimalForm::Decimal, DecimalForm::Hexadecimal}) {
        // Choosing the form does not touch the box; showReceivedAgain() then replaces its text.
        // The order of the forms tries the change both ways, and the third round shows that going
        // back and forth leaves nothing behind.
        view.setDecimalForm(form);
        view.showReceivedAgain();
        EXPECT_EQ(texts.decimal(), form == DecimalForm::Decimal ? row.decimal : row.hexadecimal);
    }
}

// The decimal text of a full line: sixteen cells of four spaces and two digits, with no newline.
const std::string kSixteenAs = [] {
    std::string line;
    for (int i = 0; i < 16; ++i)
        line += "    65";
    return line;
}();

// In the last row the first zero meets raw length 0 and breaks the line. The break makes the
// length 2, so the second zero brings none and the text ends without a newline.
INSTANTIATE_TEST_SUITE_P(
    ReceiveView, DecimalFormTest,
    ::testing::Values(
        DecimalFormRow {
            "Frame", {2, 0x41, 0x58, 0xE5, 3}, "      2    65    88  229      3", "02 41 58 E5 03"},
        DecimalFormRow {"OneTwoAndThreeDigits",
                        {7, 0, 10, 99, 100, 255},
                        "      7      0    10    99  100  255",
                        "07 00 0A 63 64 FF"},
        DecimalFormRow {"CrLfCountsTwo",
                        {'o', 'k', 13, 10, 'x'},
                        "  111  107    13    10  120",
                        "6F 6B 0D 0A 78"},
        // The raw box's L reaches 16 at the sixteenth: the seventeenth starts a line.
        DecimalFormRow {"SixteenToALine", Bytes(17, 'A'), kSixteenAs + "\n    65",
                        "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41\n41"},
        DecimalFormRow {"ZeroOnEmptyBoxesBreaksAtOnce", {0, 0}, "      0\n      0", "00\n00"}),
    test::RowName());

TEST_F(ReceiveViewTest, HexadecimalInSingleBytesAsInOnePoll)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes stream(3000);
    for (auto &b : stream)
        b = static_cast<std::uint8_t>(byte(random));

    // Whether a hexadecimal cell needs a space before it depends on what the line already holds.
    // One byte per call makes the view carry that over from append to append, which a single poll
    // does not.
    view.setDecimalForm(DecimalForm::Hexadecimal);
    receive(stream);
    MemoryReceiveTexts single;
    ReceiveView singleView(single);
    singleView.setDecimalForm(DecimalForm::Hexadecimal);
    for (std::uint8_t b : stream)
        singleView.AppendReceivedByte(b);
    EXPECT_EQ(single.decimal(), texts.decimal());
    EXPECT_EQ(decimalCellsPerLine(texts.decimal()), decimalCellsPerLine(single.decimal()));
}

TEST_F(ReceiveViewTest, ShownAgainKeepsBreaksTheRawBoxMoved)
{
    // Typing into the raw box moves the breaks; they cannot be worked out from the bytes alone.
    // Over a chunk's worth of bytes, so that showing again crosses the store's chunks.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> batch(1, 3000);
    // Two full chunks and 123 bytes of a third.
    Bytes stream(ReceivedBytes::kChunkBytes * 2 + 123);
    for (auto &b : stream)
        b = static_cast<std::uint8_t>(byte(random));

    // The reference shows hexadecimal from the first byte and gets the same typing and the same
    // batches, so its breaks fall at the same bytes as those in the view under test.
    MemoryReceiveTexts hexTexts;
    ReceiveView hexView(hexTexts);
    hexView.setDecimalForm(DecimalForm::Hexadecimal);
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n = std::min(batch(random), stream.size() - at);
        // True at the start, where at is 0, and then at whichever batch starts happen to be
        // multiples of 7. Each time five characters move the breaks that follow, in both raw boxes
        // alike.
        if (at % 7 == 0) {
            texts.typeRaw(u"typed");
            hexTexts.typeRaw(u"typed");
        }
        view.AppendReceivedBytes(std::span(stream).subspan(at, n));
        hexView.AppendReceivedBytes(std::span(stream).subspan(at, n));
        at += n;
    }
    // A copy, taken before showing again replaces the text. The last check needs it to prove that
    // the way back to decimal restores every break.
    const std::string decimal = texts.decimal();
    ASSERT_EQ(view.received().size(), stream.size());

    view.setDecimalForm(DecimalForm::Hexadecimal);
    view.showReceivedAgain();
    EXPECT_EQ(texts.decimal(), hexTexts.decimal());
    view.setDecimalForm(DecimalForm::Decimal);
    view.showReceivedAgain();
    EXPECT_EQ(texts.decimal(), decimal);
}

TEST_F(ReceiveViewTest, ShownAgainFromASpillFileAsFromMemory)
{
    // The random number keeps test runs that share the temporary directory from using the same
    // folder.
    const auto folder = std::filesystem::temp_directory_path()
        / ("receiveview-test-" + std::to_string(std::random_device()()));
    std::filesystem::create_directory(folder);
    std::error_code error;
    std::unique_ptr<SpillFile> file = SpillFile::create(folder, error);
    // Ends the test here when no file could be made, before the view is given a pointer to it.
    ASSERT_TRUE(file) << error.message();
    // Two chunks in memory, the file holding the other eight.
    view.spillReceivedTo(file.get(), 2 * (ReceivedBytes::kChunkBytes * 9 / 8));
    // The reference is given no spill file and receives the same polls.
    MemoryReceiveTexts memoryTexts;
    ReceiveView inMemory(memoryTexts);

    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes poll(2048);
    for (std::size_t at = 0; at < 10 * ReceivedBytes::kChunkBytes; at += poll.size()) {
        for (auto &b : poll)
            b = static_cast<std::uint8_t>(byte(random));
        receive(poll);
        inMemory.AppendReceivedBytes(poll);
    }
    // Makes sure the file is really in use: with nothing spilled, the comparisons below would only
    // set memory against memory.
    ASSERT_EQ(view.received().spilledChunks(), 8u);
    for (const DecimalForm form : {DecimalForm::Hexadecimal, DecimalForm::Decimal}) {
        view.setDecimalForm(form);
        view.showReceivedAgain();
        inMemory.setDecimalForm(form);
        inMemory.showReceivedAgain();
        EXPECT_EQ(texts.decimal(), memoryTexts.decimal());
    }
    // Clearing must also give up what the file holds for the view, not just the chunks in memory.
    view.Clear();
    EXPECT_EQ(file->heldBytes(), 0u);
    // The view is a fixture member and outlives the local file, so it has to let go of the pointer
    // before reset() destroys the file. The folder is removed last, once the file object is gone.
    view.spillReceivedTo(nullptr);
    file.reset();
    std::filesystem::remove_all(folder);
}

TEST_F(ReceiveViewTest, NewFormWithoutShowingAgainAppliesToNewBytesOnly)
{
    receive({2, 0x41});
    view.setDecimalForm(DecimalForm::Hexadecimal);
    // Joins the line the decimal cells began, so one line holds both forms and the first
    // hexadecimal cell gets a space before it.
    receive({0xE5, 3});
    EXPECT_EQ(texts.decimal(), "      2    65 E5 03");
    // Two decimal and two hexadecimal cells came before these twelve, which show as 78. The next
    // byte then opens a line, without a leading space.
    receiveOrdinary(12); // the sixteenth byte ends the line
    receive({0xAB});
    EXPECT_EQ(texts.decimal().substr(texts.decimal().size() - 9), " 78 78\nAB");
}

TEST_F(ReceiveViewTest, ClearForgetsTheReceivedBytes)
{
    receiveOrdinary(100);
    view.Clear();
    EXPECT_TRUE(view.received().empty());
    // The memory of the 100 bytes is given back, not kept for the bytes to come.
    EXPECT_EQ(view.received().heapBytes(), 0u);
    view.setDecimalForm(DecimalForm::Hexadecimal);
    // With no bytes stored there is nothing to show, and the box stays empty.
    view.showReceivedAgain();
    EXPECT_TRUE(texts.decimal().empty());
    receive({1, 2});
    // Showing again replaces the text and does not add to it, so the two bytes appear once.
    view.showReceivedAgain();
    EXPECT_EQ(texts.decimal(), "01 02");
}

} // namespace
} // namespace comframe
