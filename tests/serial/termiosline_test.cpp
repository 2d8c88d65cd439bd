// SPDX-License-Identifier: MIT
#include "serial/termiosline.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <optional>

using namespace comframe;

namespace {

// Checks how line settings are put into a termios record, recognised there and read back, all on
// records in memory with no device opened. The tests start from records that differ as much as
// possible, apply the settings, and then look at the flags both directly and through
// hasLineSettings, so that the two views confirm each other. The first half covers the call
// without a line argument, which gives raw 9600 8N1. The second half passes a LineSettings and
// expects either an exact translation or a refusal that leaves the record alone. The row types
// carry a name used for printing and for the test's own name.
struct StartCase
{
    const char *name;
    termios record;

    friend void PrintTo(const StartCase &row, std::ostream *out) { *out << row.name; }
};

// A record with every flag of every group set, fast speed and blocking reads.
termios everythingOn()
{
    termios record {};
    std::memset(&record, 0xFF, sizeof record);
    // The all-ones fill leaves no real rate in the speed fields. A known one is put in because
    // custom rates are expected to leave the starting speed as it was.
    cfsetispeed(&record, B115200);
    cfsetospeed(&record, B115200);
    // Both differ from the 0 that the settings must put there, so a forgotten field shows.
    record.c_cc[VMIN] = 1;
    record.c_cc[VTIME] = 5;
    return record;
}

// A typical cooked terminal: echo, line editing, CR/LF mapping, XON/XOFF, signals.
termios cooked()
{
    termios record {};
    record.c_iflag = ICRNL | IXON | IXOFF | BRKINT | ISTRIP;
    record.c_oflag = OPOST | ONLCR;
    record.c_lflag = ECHO | ECHOE | ICANON | ISIG | IEXTEN;
    // Each framing choice is the opposite of 8N1, and CREAD and CLOCAL are off, so the settings
    // must both clear and set bits to pass.
    record.c_cflag = CS7 | PARENB | CSTOPB;
    cfsetispeed(&record, B38400);
    cfsetospeed(&record, B38400);
    record.c_cc[VMIN] = 1;
    return record;
}

class LineSettingsTest : public testing::TestWithParam<StartCase>
{ };

TEST_P(LineSettingsTest, makesARawNineSixHundredEightNOneLine)
{
    termios record = GetParam().record;
    // The start must not satisfy the check already, or the same check after the change would prove
    // nothing.
    ASSERT_FALSE(hasLineSettings(record));
    applyLineSettings(record);

    EXPECT_TRUE(hasLineSettings(record));
    EXPECT_EQ(cfgetispeed(&record), speed_t {B9600});
    EXPECT_EQ(cfgetospeed(&record), speed_t {B9600});
    // The whole CSIZE field is compared because the sizes share bits: a 7-bit record also has a
    // bit in common with CS8.
    EXPECT_EQ(record.c_cflag & CSIZE, tcflag_t {CS8});
    EXPECT_EQ(record.c_cflag & (PARENB | CSTOPB), 0u);
    // CREAD turns the receiver on, and CLOCAL makes the line work without a carrier signal from
    // the other end.
    EXPECT_EQ(record.c_cflag & (CREAD | CLOCAL), tcflag_t {CREAD | CLOCAL});
    // Nothing that would rewrite 0x0A, 0x0D, 0x11 or 0x13, echo them, or raise signals.
    EXPECT_EQ(record.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
    EXPECT_EQ(record.c_oflag & OPOST, 0u);
    EXPECT_EQ(record.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    // With both at 0 a read returns at once with whatever has arrived, even if that is nothing.
    EXPECT_EQ(record.c_cc[VMIN], 0);
    EXPECT_EQ(record.c_cc[VTIME], 0);
}

TEST_P(LineSettingsTest, leavesHardwareFlowControlAndOtherFieldsAlone)
{
    const termios start = GetParam().record;
    termios record = start;
    applyLineSettings(record);

    // The starts have this flag both set and clear, so the test catches a change in either
    // direction.
    EXPECT_EQ(record.c_cflag & CRTSCTS, start.c_cflag & CRTSCTS);
    EXPECT_EQ(record.c_cflag & HUPCL, start.c_cflag & HUPCL);
    // OPOST is the one output flag that may change. ONLCR from the cooked record stays, without
    // effect while OPOST is off.
    EXPECT_EQ(record.c_oflag & ~tcflag_t {OPOST}, start.c_oflag & ~tcflag_t {OPOST});
    // The control characters can stay as they are, since ISIG and IXON are off and nothing acts on
    // them.
    EXPECT_EQ(record.c_cc[VINTR], start.c_cc[VINTR]);
    EXPECT_EQ(record.c_cc[VSTART], start.c_cc[VSTART]);
}

INSTANTIATE_TEST_SUITE_P(Records, LineSettingsTest,
                         testing::Values(StartCase {"EverythingOn", everythingOn()},
                                         StartCase {"Cooked", cooked()},
                                         StartCase {"Zeroed", termios {}}),
                         [](const testing::TestParamInfo<StartCase> &row) {
                             // GoogleTest takes this as part of the test's name, so row names must
                             // be unique and hold only letters, digits and underscores.
                             return row.param.name;
                         });

// Each record below is a copy of the good one with a single thing spoilt, so a failure points at
// one check.
TEST(LineSettingsCheckTest, noticesEachSettingADriverDropped)
{
    termios good {};
    applyLineSettings(good);
    ASSERT_TRUE(hasLineSettings(good));

    termios slow = good;
    cfsetospeed(&slow, B4800);
    EXPECT_FALSE(hasLineSettings(slow));

    termios sevenBits = good;
    // CSIZE is cleared first because CS8 fills the whole field: adding CS7 on top would still read
    // as 8 bits.
    sevenBits.c_cflag = (sevenBits.c_cflag & ~tcflag_t {CSIZE}) | CS7;
    EXPECT_FALSE(hasLineSettings(sevenBits));

    termios echoing = good;
    echoing.c_lflag |= ECHO;
    EXPECT_FALSE(hasLineSettings(echoing));

    termios translating = good;
    translating.c_iflag |= ICRNL;
    EXPECT_FALSE(hasLineSettings(translating));
}

} // namespace

namespace {

using Parity = LineSettings::Parity;
using StopBits = LineSettings::StopBits;
using FlowControl = LineSettings::FlowControl;

// One line setting and what it must become in a record. The expected bits are exact, so a watched
// bit not listed must be clear.
struct TranslationCase
{
    const char *name;
    LineSettings line;
    tcflag_t cflagSet; // bits that must be set among kWatchedControl
    tcflag_t iflagFlow; // IXON | IXOFF expected
    std::optional<speed_t> speed; // none: a custom rate, the speed found must stay

    friend void PrintTo(const TranslationCase &row, std::ostream *out) { *out << row.name; }
};

// CMSPAR is a Linux extension that turns PARENB into mark or space parity, with PARODD choosing
// mark.
constexpr tcflag_t kWatchedControl = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;

class LineTranslationTest : public testing::TestWithParam<TranslationCase>
{ };

TEST_P(LineTranslationTest, setsTheFramingFlowAndRateAsked)
{
    const TranslationCase &row = GetParam();
    // The same line from three starts must give the same framing, so bits left over from the
    // record before cannot slip through.
    for (const termios &start : {everythingOn(), cooked(), termios {}}) {
        termios record = start;
        // A result that converts to false means no error.
        ASSERT_FALSE(applyLineSettings(record, row.line));

        tcflag_t expectedControl = row.cflagSet;
        // With Keep the expected bit depends on the start: it is set from everythingOn and clear
        // from cooked.
        if (row.line.flowControl == FlowControl::Keep)
            expectedControl |= start.c_cflag & CRTSCTS;
        EXPECT_EQ(record.c_cflag & kWatchedControl, expectedControl);
        // No row lists IXANY, so it must be cleared even when XON/XOFF is asked for.
        EXPECT_EQ(record.c_iflag & (IXON | IXOFF | IXANY), row.iflagFlow);
        // For a custom rate such as 250000 the cooked start must still show B38400 afterwards.
        EXPECT_EQ(cfgetospeed(&record), row.speed.value_or(cfgetospeed(&start)));
        EXPECT_EQ(cfgetispeed(&record), row.speed.value_or(cfgetispeed(&start)));
        // Raw as the tool's own line is, whatever the framing.
        EXPECT_EQ(record.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(record.c_oflag & OPOST, 0u);
        // INPCK is off even for rows with parity: the parity bit is sent, but input is not checked
        // for it.
        EXPECT_EQ(record.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0u);
        EXPECT_EQ(record.c_cflag & (CREAD | CLOCAL), tcflag_t {CREAD | CLOCAL});
        // This holds for custom rates too, where the record still has its old speed, so true does
        // not prove that the rate asked for is set.
        EXPECT_TRUE(hasLineSettings(record, row.line));

        // Flow control is not compared, because Keep cannot be told apart in a record: with
        // CRTSCTS kept it looks just like RtsCts.
        const LineSettings read = lineSettingsOf(record);
        EXPECT_EQ(read.dataBits, row.line.dataBits);
        EXPECT_EQ(read.parity, row.line.parity);
        EXPECT_EQ(read.stopBits, row.line.stopBits);
        // For a custom rate the record holds the start's speed, so there is nothing of the asked
        // rate to read back.
        if (row.speed) {
            EXPECT_EQ(read.baudRate, row.line.baudRate);
        }
    }
}

// Mark and space differ only in PARODD. The 9601 row makes sure that a rate close to a standard
// one is not rounded to B9600.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineTranslationTest,
    testing::Values(
        TranslationCase {"Defaults", LineSettings {}, CS8, 0, B9600},
        TranslationCase {
            "FiveBitsNoParity", {1200, 5, Parity::None, StopBits::One, {}}, CS5, 0, B1200},
        TranslationCase {"SixBitsOdd",
                         {2400, 6, Parity::Odd, StopBits::One, {}},
                         CS6 | PARENB | PARODD,
                         0,
                         B2400},
        TranslationCase {"SevenBitsEven",
                         {4800, 7, Parity::Even, StopBits::Two, {}},
                         CS7 | PARENB | CSTOPB,
                         0,
                         B4800},
        TranslationCase {"SevenBitsMark",
                         {300, 7, Parity::Mark, StopBits::Two, {}},
                         CS7 | PARENB | CMSPAR | PARODD | CSTOPB,
                         0,
                         B300},
        TranslationCase {"EightBitsSpace",
                         {19200, 8, Parity::Space, StopBits::One, {}},
                         CS8 | PARENB | CMSPAR,
                         0,
                         B19200},
        TranslationCase {"NoFlowControl",
                         {115200, 8, Parity::None, StopBits::One, FlowControl::None},
                         CS8,
                         0,
                         B115200},
        TranslationCase {"RtsCts",
                         {115200, 8, Parity::None, StopBits::One, FlowControl::RtsCts},
                         CS8 | CRTSCTS,
                         0,
                         B115200},
        TranslationCase {"XonXoff",
                         {57600, 8, Parity::None, StopBits::One, FlowControl::XonXoff},
                         CS8,
                         IXON | IXOFF,
                         B57600},
        TranslationCase {
            "FastStandardRate", {4000000, 8, Parity::None, StopBits::One, {}}, CS8, 0, B4000000},
        TranslationCase {"CustomRate",
                         {250000, 8, Parity::Even, StopBits::One, {}},
                         CS8 | PARENB,
                         0,
                         std::nullopt},
        TranslationCase {"CustomRateNearStandard",
                         {9601, 8, Parity::None, StopBits::One, {}},
                         CS8,
                         0,
                         std::nullopt}),
    [](const testing::TestParamInfo<TranslationCase> &row) { return row.param.name; });

struct RefusedCase
{
    const char *name;
    LineSettings line;

    friend void PrintTo(const RefusedCase &row, std::ostream *out) { *out << row.name; }
};

// The refusals come from the form of the line asked for, so a single start record is enough.
class RefusedLineTest : public testing::TestWithParam<RefusedCase>
{ };

TEST_P(RefusedLineTest, isRefusedWithTheRecordUnchanged)
{
    const termios start = cooked();
    termios record = start;
    EXPECT_EQ(applyLineSettings(record, GetParam().line), std::errc::invalid_argument);
    // The whole record is compared, so settings must be judged before the first field is written,
    // and a caller can go on with the record it had.
    EXPECT_EQ(std::memcmp(&record, &start, sizeof record), 0);
}

// Termios has only one or two stop bits and sizes from 5 to 8, which rules out the first three
// rows. A rate of 0 would mean B0, which hangs the line up.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLineTest,
    testing::Values(RefusedCase {"OneAndHalfStopBits",
                                 {9600, 8, Parity::None, StopBits::OneAndHalf, {}}},
                    RefusedCase {"FourDataBits", {9600, 4, Parity::None, StopBits::One, {}}},
                    RefusedCase {"NineDataBits", {9600, 9, Parity::None, StopBits::One, {}}},
                    RefusedCase {"ZeroRate", {0, 8, Parity::None, StopBits::One, {}}}),
    [](const testing::TestParamInfo<RefusedCase> &row) { return row.param.name; });

// An empty result marks a rate with no constant of its own, and 9601 must give that, not its
// neighbour.
TEST(StandardSpeedTest, knowsTheTableAndNothingElse)
{
    EXPECT_EQ(standardSpeed(9600), speed_t {B9600});
    EXPECT_EQ(standardSpeed(115200), speed_t {B115200});
    EXPECT_EQ(standardSpeed(50), speed_t {B50});
    EXPECT_EQ(standardSpeed(250000), std::nullopt);
    EXPECT_EQ(standardSpeed(0), std::nullopt);
    EXPECT_EQ(standardSpeed(9601), std::nullopt);
}

TEST(LineSettingsCheckTest, noticesAFramingADriverDropped)
{
    // This line uses stick parity, two stop bits and a handshake, so each has a flag that can be
    // taken away below.
    const LineSettings mark {300, 7, Parity::Mark, StopBits::Two, FlowControl::RtsCts};
    termios good = cooked();
    ASSERT_FALSE(applyLineSettings(good, mark));
    ASSERT_TRUE(hasLineSettings(good, mark));

    termios noStickParity = good;
    // PARENB and PARODD remain, which is plain odd parity: the check must tell it from mark.
    noStickParity.c_cflag &= ~tcflag_t {CMSPAR};
    EXPECT_FALSE(hasLineSettings(noStickParity, mark));

    termios oneStop = good;
    oneStop.c_cflag &= ~tcflag_t {CSTOPB};
    EXPECT_FALSE(hasLineSettings(oneStop, mark));

    termios noHandshake = good;
    noHandshake.c_cflag &= ~tcflag_t {CRTSCTS};
    EXPECT_FALSE(hasLineSettings(noHandshake, mark));

    termios otherSpeed = good;
    cfsetospeed(&otherSpeed, B600);
    EXPECT_FALSE(hasLineSettings(otherSpeed, mark));
}

} // namespace
