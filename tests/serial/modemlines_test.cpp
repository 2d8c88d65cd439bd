// SPDX-License-Identifier: MIT
#include "serial/modemlines.h"

#include "modemstandin.h"
#include "ptypair.h"
#include "recordingnotifier.h"
#include "serial/portio.h"
#include "serial/serialport.h"
#include "support/namedrows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <sys/ioctl.h>

using namespace comframe;
using namespace comframe::test;

namespace {

// Records a failed open and returns an empty optional, so callers assert on the result before
// using it.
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

// bits is the mask the device answers with, status what the port has to make of it.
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
    // Starts as an error on purpose: the check below then proves that a successful call clears it.
    std::error_code error = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(handle->modemStatus(error), GetParam().status);
    EXPECT_FALSE(error);
}

// The rows with one bit would show two lines swapped, which the "none" and "all" rows cannot.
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

// before and after are whole masks, not just the line under test.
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
    // Preset so that success has to clear it.
    std::error_code error = std::make_error_code(std::errc::io_error);
    EXPECT_TRUE(handle->setModemLine(row.line, row.on, error));
    EXPECT_FALSE(error);
    // The full mask is compared, so a change to any other line fails the row.
    EXPECT_EQ(modemLinesOf(m_device.slavePath()).bits, row.after);
}

// The lines driven by the other end; switching an output must leave them alone.
constexpr int kInputs = TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RI;

// dtrOnAgain raises a line that is already up, which must keep it up and not toggle it.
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
    // One request to start the break and one to end it; opening the handle made none.
    EXPECT_EQ(modemLinesOf(m_device.slavePath()).requests, 2);
}

// --- Through the port's items ----------------------------------------------------------------

constexpr int kBoth = TIOCM_DTR | TIOCM_RTS;

// Items 0 and 1 each get a pseudo-terminal of their own, so a test can tell whether a call reached
// the open item or the other one.
class PortModemTest : public ModemLinesTest
{
protected:
    void SetUp() override
    {
        m_port.chooseDevice(0, m_device.slavePath());
        m_port.chooseDevice(1, m_other.slavePath());
    }
    void TearDown() override
    {
        m_port.CloseOnExit();
        ModemLinesTest::TearDown();
    }

    PtyPair m_other;
    RecordingNotifier m_user;
    // Declared after the notifier it is built with, so it is also destroyed before it.
    SerialPort m_port {m_user};
};

// An empty optional means no choice was made, which is not the same as false: false drops the line
// at open, empty leaves it alone.
struct ChoiceRow
{
    std::string name;
    std::optional<bool> dtr;
    std::optional<bool> rts;
    int atOpen; // as the system leaves the lines when it opens the device
    int after;
};

class ModemChoiceTest : public PortModemTest, public testing::WithParamInterface<ChoiceRow>
{ };

TEST_P(ModemChoiceTest, isSetAtOpenAndNoneLeavesTheSystemsState)
{
    const ChoiceRow &row = GetParam();
    std::error_code error;
    // An empty choice is not passed on at all, so the port has to report it as empty below.
    if (row.dtr) {
        ASSERT_TRUE(m_port.setModemLine(0, ModemLine::Dtr, *row.dtr, error));
    }
    if (row.rts) {
        ASSERT_TRUE(m_port.setModemLine(0, ModemLine::Rts, *row.rts, error));
    }
    EXPECT_EQ(m_port.modemLineChoice(0, ModemLine::Dtr), row.dtr);
    EXPECT_EQ(m_port.modemLineChoice(0, ModemLine::Rts), row.rts);
    // Has to come before OpenPort(), which applies the choices on top of these bits.
    giveModemLines(m_device.slavePath(), {.bits = row.atOpen});

    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isConnected());
    // For dtrDropped, DTR and RTS are up at open and DTR is then taken away, which leaves RTS.
    EXPECT_EQ(modemLinesOf(m_device.slavePath()).bits, row.after);
    EXPECT_THAT(m_user.messages(), testing::IsEmpty());
}

// The two rows without a choice start from opposite states, so a port that forced either state at
// open would fail one of them. bothDropped adds CTS to show that an input survives.
INSTANTIATE_TEST_SUITE_P(Choices, ModemChoiceTest,
                         testing::Values(ChoiceRow {"noneLeavesBothRaised", {}, {}, kBoth, kBoth},
                                         ChoiceRow {"noneLeavesBothDropped", {}, {}, 0, 0},
                                         ChoiceRow {"dtrDropped", false, {}, kBoth, TIOCM_RTS},
                                         ChoiceRow {"rtsDropped", {}, false, kBoth, TIOCM_DTR},
                                         ChoiceRow {"bothDropped", false, false, kBoth | TIOCM_CTS,
                                                    TIOCM_CTS},
                                         ChoiceRow {"bothRaised", true, true, 0, kBoth}),
                         RowName {});

TEST_F(PortModemTest, aChoiceWhileOpenReachesTheOpenItemOnly)
{
    giveModemLines(m_device.slavePath(), {.bits = kBoth | TIOCM_DSR});
    giveModemLines(m_other.slavePath(), {.bits = kBoth});
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isConnected());

    std::error_code error;
    ASSERT_TRUE(m_port.setModemLine(0, ModemLine::Rts, false, error)) << error.message();
    // Item 1 is closed, so the call succeeds by remembering the choice and sends nothing to a
    // device.
    ASSERT_TRUE(m_port.setModemLine(1, ModemLine::Dtr, false, error)) << error.message();
    // DTR, RTS and DSR were up; dropping RTS leaves DTR and DSR.
    EXPECT_EQ(modemLinesOf(m_device.slavePath()).bits, TIOCM_DTR | TIOCM_DSR);
    EXPECT_EQ(modemLinesOf(m_other.slavePath()).requests, 0) << "item 1 is not open";

    // Takes no item number: it answers for the device that is open.
    const std::optional<ModemStatus> status = m_port.modemStatus(error);
    ASSERT_TRUE(status) << error.message();
    EXPECT_EQ(*status, (ModemStatus {.dsr = true, .dtr = true, .rts = false}));

    ASSERT_TRUE(m_port.setBreak(true, error)) << error.message();
    EXPECT_TRUE(modemLinesOf(m_device.slavePath()).breakOn);
    ASSERT_TRUE(m_port.setBreak(false, error)) << error.message();
    EXPECT_FALSE(modemLinesOf(m_device.slavePath()).breakOn);

    m_port.ClosePort();
    m_port.OpenPort(1);
    // Both lines were up, and the DTR choice made while item 1 was closed is applied at this open,
    // which leaves RTS.
    EXPECT_EQ(modemLinesOf(m_other.slavePath()).bits, TIOCM_RTS) << "kept for its open";
}

// A device that comes back gets the item's choices again, as the system raises both lines on
// every open.
TEST_F(PortModemTest, aDeviceThatComesBackGetsTheChoicesAgain)
{
    namespace fs = std::filesystem;
    std::string pattern = fs::temp_directory_path() / "comframe-XXXXXX";
    // mkdtemp() writes the final name over the X's in place, so pattern names the new directory
    // from here on.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // A link gives the port a name that stays the same while the device behind it changes, as with
    // an adapter plugged in again.
    const fs::path link = fs::path(pattern) / "adapter";
    fs::create_symlink(m_device.slavePath(), link);
    m_port.chooseDevice(0, link.string());

    std::error_code error;
    m_port.setModemLine(0, ModemLine::Dtr, false, error);
    // Set by the device's own path though the port opens the link; both lead to the same device
    // number, under which the lines are kept.
    giveModemLines(m_device.slavePath(), {.bits = kBoth});
    m_port.OpenPort(0);
    ASSERT_EQ(modemLinesOf(m_device.slavePath()).bits, TIOCM_RTS);

    // Unplugged, and at once another device under the name.
    m_device.closeMaster();
    PtyPair replacement;
    // Both lines are raised on the new device too, so the DTR check at the end passes only if the
    // choice is applied a second time.
    giveModemLines(replacement.slavePath(), {.bits = kBoth});
    // The old link has to go first, as create_symlink() fails on a name that exists.
    fs::remove(link);
    fs::create_symlink(replacement.slavePath(), link);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // PollPort() has to be called for the port to notice the loss and open the device again. The
    // deadline keeps a port that never reconnects from hanging the test; the checks below then
    // fail.
    while (m_port.reconnectCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        m_port.PollPort();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(m_port.isConnected());
    EXPECT_EQ(m_port.lossCount(), 1u);
    EXPECT_EQ(modemLinesOf(replacement.slavePath()).bits, TIOCM_RTS);
    // TearDown() closes the port too, but it runs after the replacement device, a local of this
    // test, is gone.
    m_port.CloseOnExit();
    fs::remove_all(pattern);
}

} // namespace
