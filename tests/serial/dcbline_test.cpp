// SPDX-License-Identifier: MIT
#include "serial/dcbline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

using namespace comframe;

namespace {

using Parity = LineSettings::Parity;
using StopBits = LineSettings::StopBits;
using FlowControl = LineSettings::FlowControl;

// A block as a driver might hand it over: fast, odd, XON/XOFF and the RTS/CTS handshake on,
// NUL stripping and error replacement on.
DCB everythingOn()
{
    DCB block {};
    // The Windows calls that take a DCB expect its own size here.
    block.DCBlength = sizeof block;
    block.BaudRate = CBR_115200;
    block.ByteSize = 7;
    block.Parity = ODDPARITY;
    block.StopBits = TWOSTOPBITS;
    block.fOutxCtsFlow = TRUE;
    block.fRtsControl = RTS_CONTROL_HANDSHAKE;
    block.fOutX = TRUE;
    block.fInX = TRUE;
    // Stripping and replacement start on so that the test can see them cleared; in plain() they
    // are already off and would prove nothing.
    block.fNull = TRUE;
    block.fErrorChar = TRUE;
    block.fParity = TRUE;
    // Set to a value other than zero, so that the check that XonChar survives the translation
    // compares something more than a cleared field.
    block.XonChar = 0x11;
    block.XoffChar = 0x13;
    return block;
}

// A block with every handshake off.
DCB plain()
{
    DCB block {};
    block.DCBlength = sizeof block;
    block.BaudRate = CBR_9600;
    block.ByteSize = 8;
    // Differs from the handshake value in everythingOn(), so a row that keeps the flow control is
    // checked against two different RTS settings.
    block.fRtsControl = RTS_CONTROL_ENABLE;
    return block;
}

// One row: the settings asked for and the Win32 parity and stop bit codes they must become. Rate,
// data bits and flow control have no expected column, as the test derives those from the line
// itself.
struct TranslationCase
{
    const char *name;
    LineSettings line;
    BYTE parity;
    BYTE stopBits;

    // GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
    // instead of its raw bytes.
    friend void PrintTo(const TranslationCase &row, std::ostream *out) { *out << row.name; }
};

class DcbTranslationTest : public testing::TestWithParam<TranslationCase>
{ };

// Runs the row from a block with everything on and from a plain one. A flag that the translation
// forgets to set shows up from the plain start, one that it forgets to clear from the other.
TEST_P(DcbTranslationTest, setsTheRateFramingAndFlowAsked)
{
    const TranslationCase &row = GetParam();
    for (const DCB &start : {everythingOn(), plain()}) {
        DCB block = start;
        // The result converts to false on success; a refusal compares equal to an std::errc value,
        // as in the out-of-range test below.
        ASSERT_FALSE(applyLineSettings(block, row.line));

        EXPECT_EQ(block.BaudRate, row.line.baudRate);
        EXPECT_EQ(block.ByteSize, row.line.dataBits);
        EXPECT_EQ(block.Parity, row.parity);
        EXPECT_EQ(block.StopBits, row.stopBits);
        // Nothing that drops or rewrites data bytes, whatever the framing.
        EXPECT_TRUE(block.fBinary);
        EXPECT_FALSE(block.fNull);
        EXPECT_FALSE(block.fErrorChar);
        EXPECT_EQ(block.XonChar, start.XonChar);

        const FlowControl flow = row.line.flowControl;
        // False for Keep as well: keeping spares the RTS/CTS fields alone, so the XON/XOFF that
        // everythingOn() starts with must be gone even then.
        const bool software = flow == FlowControl::XonXoff;
        EXPECT_EQ(bool(block.fOutX), software);
        EXPECT_EQ(bool(block.fInX), software);
        if (flow == FlowControl::Keep) {
            EXPECT_EQ(block.fOutxCtsFlow, start.fOutxCtsFlow);
            EXPECT_EQ(block.fRtsControl, start.fRtsControl);
        } else {
            const bool hardware = flow == FlowControl::RtsCts;
            EXPECT_EQ(bool(block.fOutxCtsFlow), hardware);
            // The RTS control is a small number with several settings, not an on/off flag, so it
            // is compared as a value. Without the handshake the line must be held on, not merely
            // left out of flow control.
            EXPECT_EQ(block.fRtsControl,
                      DWORD(hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE));
            // Asked only in this branch, because under Keep the block still holds the handshake it
            // started with and the answer would depend on the start.
            EXPECT_EQ(lineSettingsOf(block).flowControl, flow);
        }

        // The way back: reading the block must give the settings that were put in, so the two
        // translations cannot drift apart.
        const LineSettings read = lineSettingsOf(block);
        EXPECT_EQ(read.baudRate, row.line.baudRate);
        EXPECT_EQ(read.dataBits, row.line.dataBits);
        EXPECT_EQ(read.parity, row.line.parity);
        EXPECT_EQ(read.stopBits, row.line.stopBits);
    }
}

// Between them the rows take in data bits 5 to 8, five parities and three stop bit lengths. 250000
// has no CBR_ constant, which shows that the rate passes through as a plain number. The lambda
// makes each name part of the test's name, so names must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Lines, DcbTranslationTest,
    testing::Values(
        TranslationCase {"Defaults", LineSettings {}, NOPARITY, ONESTOPBIT},
        TranslationCase {"FiveBitsOneAndHalf",
                         {1200, 5, Parity::None, StopBits::OneAndHalf, {}},
                         NOPARITY,
                         ONE5STOPBITS},
        TranslationCase {
            "SixBitsOdd", {2400, 6, Parity::Odd, StopBits::One, {}}, ODDPARITY, ONESTOPBIT},
        TranslationCase {"SevenBitsEvenTwo",
                         {4800, 7, Parity::Even, StopBits::Two, {}},
                         EVENPARITY,
                         TWOSTOPBITS},
        TranslationCase {
            "SevenBitsMarkTwo", {300, 7, Parity::Mark, StopBits::Two, {}}, MARKPARITY, TWOSTOPBITS},
        TranslationCase {"EightBitsSpace",
                         {19200, 8, Parity::Space, StopBits::One, {}},
                         SPACEPARITY,
                         ONESTOPBIT},
        TranslationCase {"NoFlowControl",
                         {115200, 8, Parity::None, StopBits::One, FlowControl::None},
                         NOPARITY,
                         ONESTOPBIT},
        TranslationCase {"RtsCts",
                         {115200, 8, Parity::None, StopBits::One, FlowControl::RtsCts},
                         NOPARITY,
                         ONESTOPBIT},
        TranslationCase {"XonXoff",
                         {57600, 8, Parity::None, StopBits::One, FlowControl::XonXoff},
                         NOPARITY,
                         ONESTOPBIT},
        TranslationCase {
            "CustomRate", {250000, 8, Parity::Even, StopBits::One, {}}, EVENPARITY, ONESTOPBIT}),
    [](const testing::TestParamInfo<TranslationCase> &row) { return row.param.name; });

// 4 and 9 are the nearest values on either side of the accepted 5 to 8.
TEST(DcbRefusedTest, dataBitsOutOfRangeLeaveTheBlockUnchanged)
{
    for (const int dataBits : {4, 9}) {
        const DCB start = everythingOn();
        DCB block = start;
        const LineSettings line {9600, dataBits, Parity::None, StopBits::One, {}};
        EXPECT_EQ(applyLineSettings(block, line), std::errc::invalid_argument);
        // Compares the whole block, so a refusal that had already written any field, even one no
        // check names, would be caught.
        EXPECT_EQ(std::memcmp(&block, &start, sizeof block), 0);
    }
}

struct QueueCase
{
    const char *name;
    std::uint32_t rate;
    DWORD size;

    friend void PrintTo(const QueueCase &row, std::ostream *out) { *out << row.name; }
};

class QueueSizeTest : public testing::TestWithParam<QueueCase>
{ };

// Four polls of 100 ms at ten bits a byte come to rate / 25 bytes. 115200 gives 4608, while 9600
// would give 384 and is raised to 4096. 102400 gives exactly 4096, the point where the minimum
// stops mattering.
TEST_P(QueueSizeTest, holdsFourPollsOfBytesAndNeverLessThanTheMinimum)
{
    EXPECT_EQ(queueSizeFor(GetParam().rate), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, QueueSizeTest,
    testing::Values(QueueCase {"Slow", 9600, 4096}, QueueCase {"AtTheMinimum", 102400, 4096},
                    QueueCase {"Fast", 115200, 4608}, QueueCase {"Megabaud", 1000000, 40000},
                    QueueCase {"FourMegabaud", 4000000, 160000}),
    [](const testing::TestParamInfo<QueueCase> &row) { return row.param.name; });

} // namespace
