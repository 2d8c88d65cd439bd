// SPDX-License-Identifier: MIT
#include "serial/serialport.h"

#include "ptypair.h"
#include "recordingnotifier.h"
#include "serial/customrate_linux.h"
#include "serial/termiosline.h"
#include "support/namedrows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <termios.h>

using namespace comframe;
using namespace comframe::test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using Parity = LineSettings::Parity;
using StopBits = LineSettings::StopBits;
using FlowControl = LineSettings::FlowControl;

// What the device's end sees of the line: a pseudo-terminal's master reports its slave's
// settings. Only rate, stop bits and flow control can differ there: the driver forces 8N.
void expectLineSeen(const PtyPair &device, const LineSettings &line)
{
    termios record {};
    ASSERT_EQ(::tcgetattr(device.master(), &record), 0);
    // The rate is read on its own because termios names rates by fixed constants, and Linux has
    // none for 31250 or 250000.
    EXPECT_EQ(currentRate(device.master()), line.baudRate);
    EXPECT_TRUE(hasLineSettings(record, line))
        << "wanted " << line.describe() << ", the device sees "
        << lineSettingsOf(record).describe();
}

class PortChoicesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Both items get a pseudo-terminal of their own, so no test reaches a real port; nothing
        // is opened yet.
        for (int index = 0; index < 2; ++index)
            m_port.chooseDevice(index, m_devices[static_cast<std::size_t>(index)].slavePath());
    }

    PtyPair &device(int radioIndex) { return m_devices[static_cast<std::size_t>(radioIndex)]; }

    // The line still carries a frame both ways; one without the XON and XOFF codes, which a
    // line with software flow control keeps for itself.
    void expectBytesPass(int radioIndex)
    {
        const std::string text = "\x02line settings 0123456789\x03";
        const std::vector<std::uint8_t> frame(text.begin(), text.end());
        EXPECT_EQ(m_port.WritePort(frame), SerialPort::WriteOutcome::Queued);
        EXPECT_EQ(device(radioIndex).readAtDevice(frame.size()), frame);
        ASSERT_TRUE(device(radioIndex).writeFromDevice(frame));
        // PollPort is called just once below, so the whole frame must have arrived before it.
        ASSERT_TRUE(device(radioIndex).waitUntilWaiting(frame.size()));
        EXPECT_EQ(m_port.PollPort(), frame);
    }

    std::array<PtyPair, 2> m_devices;
    RecordingNotifier m_user;
    // Declared last, so it is built after the notifier it is given and destroyed before the
    // notifier and the devices.
    SerialPort m_port {m_user};
};

struct SettingsRow
{
    std::string name;
    LineSettings line;

    friend void PrintTo(const SettingsRow &row, std::ostream *out) { *out << row.name; }
};

class ItemSettingsTest : public PortChoicesTest, public testing::WithParamInterface<SettingsRow>
{ };

// With the port closed, setLineSettings only keeps the values for that item; OpenPort then applies
// them to the line.
TEST_P(ItemSettingsTest, reachTheLineAtOpen)
{
    const LineSettings &line = GetParam().line;
    std::error_code error;
    ASSERT_TRUE(m_port.setLineSettings(0, line, error)) << error.message();
    EXPECT_EQ(m_port.lineSettings(0), line);
    EXPECT_EQ(m_port.lineSettings(1), LineSettings {}) << "each item has its own";

    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isConnected());
    expectLineSeen(device(0), line);
    expectBytesPass(0);
    EXPECT_THAT(m_user.messages(), IsEmpty());
}

TEST_P(ItemSettingsTest, reachTheOpenLineWithoutReopening)
{
    const LineSettings &line = GetParam().line;
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isConnected());
    expectLineSeen(device(0), LineSettings {});
    // An unchanged count afterwards shows that the new settings went to the open line, not through
    // a close and a second open.
    const std::uint64_t opens = m_port.openCount();

    std::error_code error;
    ASSERT_TRUE(m_port.setLineSettings(0, line, error)) << error.message();
    expectLineSeen(device(0), line);
    EXPECT_EQ(m_port.lineSettings(0), line);
    EXPECT_EQ(m_port.openCount(), opens);
    expectBytesPass(0);
}

TEST_P(ItemSettingsTest, forAnotherItemWaitForItsOpen)
{
    const LineSettings &line = GetParam().line;
    m_port.OpenPort(0);
    std::error_code error;
    ASSERT_TRUE(m_port.setLineSettings(1, line, error)) << error.message();
    // Item 0 is the open one, so settings for item 1 must leave its line at the defaults.
    expectLineSeen(device(0), LineSettings {});

    m_port.ClosePort();
    m_port.OpenPort(1);
    ASSERT_TRUE(m_port.isConnected());
    expectLineSeen(device(1), line);
}

// Each row stays at eight data bits without parity, the only framing a pseudo-terminal keeps, and
// varies rate, stop bits and flow control. The rates 250000 and 31250 take the path for custom
// rates.
INSTANTIATE_TEST_SUITE_P(
    Lines, ItemSettingsTest,
    testing::Values(
        SettingsRow {"fast", {115200, 8, Parity::None, StopBits::One, FlowControl::Keep}},
        SettingsRow {"twoStopRtsCts", {57600, 8, Parity::None, StopBits::Two, FlowControl::RtsCts}},
        SettingsRow {"xonXoff", {1200, 8, Parity::None, StopBits::One, FlowControl::XonXoff}},
        SettingsRow {"customRate", {250000, 8, Parity::None, StopBits::One, FlowControl::Keep}},
        SettingsRow {"otherCustomRate",
                     {31250, 8, Parity::None, StopBits::Two, FlowControl::None}}),
    RowName {});

// A pseudo-terminal forces eight data bits and no parity, as a driver refuses what its
// hardware cannot do.
const LineSettings kRefusedByPty {9600, 7, Parity::Even, StopBits::One, FlowControl::Keep};
const LineSettings kFast {115200, 8, Parity::None, StopBits::One, FlowControl::Keep};

TEST_F(PortChoicesTest, aRefusedChangeKeepsTheLineAndTheKeptSettings)
{
    std::error_code error;
    ASSERT_TRUE(m_port.setLineSettings(0, kFast, error));
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isConnected());

    // The refused settings also ask for 9600, a rate the pseudo-terminal could take by itself.
    // Finding 115200 afterwards shows that no part of the refused change stayed on the line.
    EXPECT_FALSE(m_port.setLineSettings(0, kRefusedByPty, error));
    EXPECT_TRUE(error);
    EXPECT_EQ(m_port.lineSettings(0), kFast);
    expectLineSeen(device(0), kFast);
    expectBytesPass(0);
    EXPECT_THAT(m_user.messages(), IsEmpty()) << "the caller tells of a refused change";

    // The next open uses what was kept.
    m_port.ClosePort();
    m_port.OpenPort(0);
    expectLineSeen(device(0), kFast);
}

// Only an open device can refuse settings, so the same values that fail on an open line are
// accepted here and fail later, inside OpenPort. The port must then end up closed, with the
// failure kept under the settings step.
TEST_F(PortChoicesTest, settingsRefusedAtOpenAreASetupFailure)
{
    std::error_code error;
    ASSERT_TRUE(m_port.setLineSettings(0, kRefusedByPty, error)) << "no port checks them yet";
    m_port.OpenPort(0);
    EXPECT_FALSE(m_port.isOpen());
    EXPECT_THAT(m_user.messages(), ElementsAre(ownerless("通信端口设置错误!!!")));
    ASSERT_TRUE(m_port.failureOf(0));
    EXPECT_EQ(m_port.failureOf(0)->step, OpenStep::Settings);
}

// A pseudo-terminal has no modem lines: the port opens all the same, keeps the choices and
// says why they cannot be applied.
TEST_F(PortChoicesTest, modemLineChoicesOnALineWithoutThemAreKeptAndTheOpenWorks)
{
    std::error_code error;
    // An empty choice means the user has not decided, which differs from false, the decision to
    // hold the line off.
    EXPECT_EQ(m_port.modemLineChoice(0, ModemLine::Dtr), std::nullopt);
    ASSERT_TRUE(m_port.setModemLine(0, ModemLine::Dtr, false, error)) << "nothing open yet";
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isConnected());
    EXPECT_THAT(m_user.messages(), IsEmpty());

    // Unlike refused line settings, a refused modem line choice is kept: the call returns false,
    // yet modemLineChoice gives true for RTS below. The earlier DTR choice and the other item are
    // not touched.
    EXPECT_FALSE(m_port.setModemLine(0, ModemLine::Rts, true, error));
    EXPECT_EQ(error, std::errc::inappropriate_io_control_operation) << error.message();
    EXPECT_EQ(m_port.modemLineChoice(0, ModemLine::Dtr), false);
    EXPECT_EQ(m_port.modemLineChoice(0, ModemLine::Rts), true);
    EXPECT_EQ(m_port.modemLineChoice(1, ModemLine::Rts), std::nullopt);
    EXPECT_FALSE(m_port.modemStatus(error));
    EXPECT_EQ(error, std::errc::inappropriate_io_control_operation) << error.message();
    expectBytesPass(0);
}

TEST_F(PortChoicesTest, withNothingConnectedModemLinesAndBreakAreRefused)
{
    std::error_code error;
    EXPECT_FALSE(m_port.modemStatus(error));
    EXPECT_EQ(error, std::errc::not_connected);
    // Cleared so that the next check cannot pass on the error left by modemStatus.
    error.clear();
    EXPECT_FALSE(m_port.setBreak(true, error));
    EXPECT_EQ(error, std::errc::not_connected);
    EXPECT_THAT(m_user.messages(), IsEmpty());
}

} // namespace
