// SPDX-License-Identifier: MIT
#include "serial/termiosline.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

using namespace comframe;

namespace {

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
    cfsetispeed(&record, B115200);
    cfsetospeed(&record, B115200);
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
    ASSERT_FALSE(hasLineSettings(record));
    applyLineSettings(record);

    EXPECT_TRUE(hasLineSettings(record));
    EXPECT_EQ(cfgetispeed(&record), speed_t {B9600});
    EXPECT_EQ(cfgetospeed(&record), speed_t {B9600});
    EXPECT_EQ(record.c_cflag & CSIZE, tcflag_t {CS8});
    EXPECT_EQ(record.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(record.c_cflag & (CREAD | CLOCAL), tcflag_t {CREAD | CLOCAL});
    // Nothing that would rewrite 0x0A, 0x0D, 0x11 or 0x13, echo them, or raise signals.
    EXPECT_EQ(record.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
    EXPECT_EQ(record.c_oflag & OPOST, 0u);
    EXPECT_EQ(record.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(record.c_cc[VMIN], 0);
    EXPECT_EQ(record.c_cc[VTIME], 0);
}

TEST_P(LineSettingsTest, leavesHardwareFlowControlAndOtherFieldsAlone)
{
    const termios start = GetParam().record;
    termios record = start;
    applyLineSettings(record);

    EXPECT_EQ(record.c_cflag & CRTSCTS, start.c_cflag & CRTSCTS);
    EXPECT_EQ(record.c_cflag & HUPCL, start.c_cflag & HUPCL);
    EXPECT_EQ(record.c_oflag & ~tcflag_t {OPOST}, start.c_oflag & ~tcflag_t {OPOST});
    EXPECT_EQ(record.c_cc[VINTR], start.c_cc[VINTR]);
    EXPECT_EQ(record.c_cc[VSTART], start.c_cc[VSTART]);
}

INSTANTIATE_TEST_SUITE_P(Records, LineSettingsTest,
                         testing::Values(StartCase {"EverythingOn", everythingOn()},
                                         StartCase {"Cooked", cooked()},
                                         StartCase {"Zeroed", termios {}}),
                         [](const testing::TestParamInfo<StartCase> &row) {
                             return row.param.name;
                         });

TEST(LineSettingsCheckTest, noticesEachSettingADriverDropped)
{
    termios good {};
    applyLineSettings(good);
    ASSERT_TRUE(hasLineSettings(good));

    termios slow = good;
    cfsetospeed(&slow, B4800);
    EXPECT_FALSE(hasLineSettings(slow));

    termios sevenBits = good;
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
