// SPDX-License-Identifier: MIT
#include "serial/modemlines.h"

#include "modemstandin.h"
#include "ptypair.h"
#include "serial/portio.h"
#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <system_error>

#include <sys/ioctl.h>

using namespace comframe;
using namespace comframe::test;

namespace {

std::optional<portio::PortHandle> openLine(const PtyPair &device)
{
    std::error_code error;
    std::optional<portio::PortHandle> handle = portio::PortHandle::open(device.slavePath(), error);
    EXPECT_TRUE(handle) << error.message();
    return handle;
}

class ModemLinesTest : public testing::Test
{
protected:
    void TearDown() override { forgetModemLines(); }
    PtyPair m_device;
};

struct StatusRow
{
    std::string name;
    int bits;
    ModemStatus status;
};

class ModemStatusTest : public ModemLinesTest, public testing::WithParamInterface<StatusRow>
{ };

TEST_P(ModemStatusTest, readsEachLineFromItsOwnBit)
{
    giveModemLines(m_device.slavePath(), {.bits = GetParam().bits});
    std::optional<portio::PortHandle> handle = openLine(m_device);
    ASSERT_TRUE(handle);
    std::error_code error = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(handle->modemStatus(error), GetParam().status);
    EXPECT_FALSE(error);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, ModemStatusTest,
    testing::Values(
        StatusRow {"none", 0, {.dtr = false, .rts = false}},
        StatusRow {"cts", TIOCM_CTS, {.cts = true, .dtr = false, .rts = false}},
        StatusRow {"dsr", TIOCM_DSR, {.dsr = true, .dtr = false, .rts = false}},
        StatusRow {"dcd", TIOCM_CD, {.dcd = true, .dtr = false, .rts = false}},
        StatusRow {"ri", TIOCM_RI, {.ri = true, .dtr = false, .rts = false}},
        StatusRow {"dtr", TIOCM_DTR, {.dtr = true, .rts = false}},
        StatusRow {"rts", TIOCM_RTS, {.dtr = false, .rts = true}},
        StatusRow {"all",
                   TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RI | TIOCM_DTR | TIOCM_RTS,
                   {.cts = true, .dsr = true, .dcd = true, .ri = true, .dtr = true, .rts = true}}),
    RowName {});

struct LineRow
{
    std::string name;
    int before;
    ModemLine line;
    bool on;
    int after;
};

class SetModemLineTest : public ModemLinesTest, public testing::WithParamInterface<LineRow>
{ };

TEST_P(SetModemLineTest, changesThatLineOnly)
{
    const LineRow &row = GetParam();
    giveModemLines(m_device.slavePath(), {.bits = row.before});
    std::optional<portio::PortHandle> handle = openLine(m_device);
    ASSERT_TRUE(handle);
    std::error_code error = std::make_error_code(std::errc::io_error);
    EXPECT_TRUE(handle->setModemLine(row.line, row.on, error));
    EXPECT_FALSE(error);
    EXPECT_EQ(modemLinesOf(m_device.slavePath()).bits, row.after);
}

constexpr int kInputs = TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RI;

INSTANTIATE_TEST_SUITE_P(
    Lines, SetModemLineTest,
    testing::Values(LineRow {"dtrOn", TIOCM_RTS, ModemLine::Dtr, true, TIOCM_RTS | TIOCM_DTR},
                    LineRow {"dtrOff", TIOCM_RTS | TIOCM_DTR, ModemLine::Dtr, false, TIOCM_RTS},
                    LineRow {"rtsOn", TIOCM_DTR, ModemLine::Rts, true, TIOCM_DTR | TIOCM_RTS},
                    LineRow {"rtsOff", TIOCM_DTR | TIOCM_RTS, ModemLine::Rts, false, TIOCM_DTR},
                    LineRow {"dtrOnAgain", TIOCM_DTR, ModemLine::Dtr, true, TIOCM_DTR},
                    LineRow {"inputsUntouched", kInputs, ModemLine::Rts, true,
                             kInputs | TIOCM_RTS}),
    RowName {});

TEST_F(ModemLinesTest, aBreakStartsAndEndsWhenAsked)
{
    giveModemLines(m_device.slavePath());
    std::optional<portio::PortHandle> handle = openLine(m_device);
    ASSERT_TRUE(handle);
    std::error_code error;
    ASSERT_TRUE(handle->setBreak(true, error)) << error.message();
    EXPECT_TRUE(modemLinesOf(m_device.slavePath()).breakOn);
    ASSERT_TRUE(handle->setBreak(false, error)) << error.message();
    EXPECT_FALSE(modemLinesOf(m_device.slavePath()).breakOn);
    EXPECT_EQ(modemLinesOf(m_device.slavePath()).requests, 2);
}

} // namespace
