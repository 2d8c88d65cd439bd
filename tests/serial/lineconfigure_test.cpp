// SPDX-License-Identifier: MIT
#include "serial/portio.h"

#include "serial/customrate_linux.h"
#include "serial/termiosline.h"

#include "ptypair.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <system_error>

#include <termios.h>

using namespace comframe;
using namespace comframe::test;

namespace {

using Parity = LineSettings::Parity;
using StopBits = LineSettings::StopBits;
using FlowControl = LineSettings::FlowControl;

// GoogleTest's ASSERT macros need a void function, so a failed open is recorded here and comes
// back as an empty optional. Callers have to assert on it before they use the handle.
std::optional<portio::PortHandle> openPort(const PtyPair &device)
{
    std::error_code error;
    std::optional<portio::PortHandle> handle = portio::PortHandle::open(device.slavePath(), error);
    EXPECT_TRUE(handle) << error.message();
    return handle;
}

// What the line carries, seen from the device's end: a pseudo-terminal's master reports the
// settings of its slave.
struct SeenLine
{
    termios record {};
    // Held apart from the record because the standard termios speed constants have no value for a
    // rate such as 250000.
    std::optional<std::uint32_t> rate;
};

SeenLine seenFromDevice(const PtyPair &device)
{
    SeenLine seen;
    // The record starts zeroed, and a failed read marks the test as failed without ending it.
    EXPECT_EQ(::tcgetattr(device.master(), &seen.record), 0);
    seen.rate = currentRate(device.master());
    return seen;
}

struct LineCase
{
    const char *name;
    LineSettings line;

    friend void PrintTo(const LineCase &row, std::ostream *out) { *out << row.name; }
};

class LineConfigureTest : public testing::TestWithParam<LineCase>
{ };

TEST_P(LineConfigureTest, theDeviceSeesTheLineSet)
{
    const LineSettings &line = GetParam().line;
    PtyPair device;
    // Taken before the port is opened, as this is the state that closing has to bring back.
    const SeenLine before = seenFromDevice(device);
    {
        // The handle lives in this inner block, so its destructor has run by the time the line is
        // read again below.
        std::optional<portio::PortHandle> port = openPort(device);
        ASSERT_TRUE(port);
        std::error_code error;
        ASSERT_TRUE(port->configure(line, error)) << error.message();
        EXPECT_FALSE(error);

        const SeenLine seen = seenFromDevice(device);
        // An empty optional never equals a number, so a rate that could not be read fails here
        // too.
        EXPECT_EQ(seen.rate, line.baudRate);
        EXPECT_TRUE(hasLineSettings(seen.record, line)) << line.describe();
        // The framing is also decoded from the raw record and compared field by field, so a
        // failure names the setting that differs.
        const LineSettings found = lineSettingsOf(seen.record);
        EXPECT_EQ(found.dataBits, line.dataBits);
        EXPECT_EQ(found.parity, line.parity);
        EXPECT_EQ(found.stopBits, line.stopBits);
    }
    // Closing puts back the line as found, a custom rate included.
    const SeenLine after = seenFromDevice(device);
    EXPECT_EQ(after.rate, before.rate);
    EXPECT_EQ(after.record.c_cflag, before.record.c_cflag);
    // The local modes, such as echo and line-wise input, are no part of LineSettings, but a port
    // that changed them has to put them back as well.
    EXPECT_EQ(after.record.c_lflag, before.record.c_lflag);
}

// A pseudo-terminal has no wire: its driver takes rate, stop bits and flow control but forces
// eight data bits and no parity, so other framings are seen refused below.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineConfigureTest,
    testing::Values(
        LineCase {"Defaults", LineSettings {}},
        LineCase {"FastTwoStopRtsCts",
                  {115200, 8, Parity::None, StopBits::Two, FlowControl::RtsCts}},
        LineCase {"SlowXonXoff", {1200, 8, Parity::None, StopBits::One, FlowControl::XonXoff}},
        LineCase {"NoFlowControl", {4800, 8, Parity::None, StopBits::One, FlowControl::None}},
        LineCase {"CustomRate", {250000, 8, Parity::None, StopBits::One, {}}},
        LineCase {"CustomRateTwoStop", {31250, 8, Parity::None, StopBits::Two, {}}}),
    [](const testing::TestParamInfo<LineCase> &row) { return row.param.name; });

// One refused change: start has to be a line the driver accepts, request one that it or the
// platform does not.
struct RefusedCase
{
    const char *name;
    LineSettings start;
    LineSettings request;
    // Tells the two kinds of refusal apart: invalid_argument where the settings cannot be
    // expressed at all, operation_not_supported where the driver would take just a part of them.
    std::errc reason;

    friend void PrintTo(const RefusedCase &row, std::ostream *out) { *out << row.name; }
};

class RefusedChangeTest : public testing::TestWithParam<RefusedCase>
{ };

// A change the platform cannot express, or the driver does not take in full, leaves the line
// as it was, a custom rate included.
TEST_P(RefusedChangeTest, leavesTheLineAsItWas)
{
    const RefusedCase &row = GetParam();
    PtyPair device;
    std::optional<portio::PortHandle> port = openPort(device);
    ASSERT_TRUE(port);
    std::error_code error;
    ASSERT_TRUE(port->configure(row.start, error)) << error.message();
    // Read after the first configure(), so the comparison is with the row's start settings and not
    // with the state of a fresh pseudo-terminal.
    const SeenLine before = seenFromDevice(device);

    EXPECT_FALSE(port->configure(row.request, error));
    // An error_code compared with an errc matches by meaning, so a system error number with the
    // same meaning is accepted too.
    EXPECT_EQ(error, row.reason) << error.message();

    const SeenLine after = seenFromDevice(device);
    EXPECT_EQ(after.rate, before.rate);
    EXPECT_EQ(after.record.c_cflag, before.record.c_cflag);
    // XON/XOFF flow control lives in the input flags, so a half-made change of it would not show
    // in c_cflag.
    EXPECT_EQ(after.record.c_iflag, before.record.c_iflag);
    // Checks against the row itself as well, since equal snapshots alone do not prove that the
    // start settings were ever on the line.
    EXPECT_TRUE(hasLineSettings(after.record, row.start));
}

// Differs from the default line in rate and stop bits, so falling back to the defaults after a
// refusal would be noticed.
constexpr LineSettings kStandardStart {19200, 8, Parity::None, StopBits::Two, FlowControl::RtsCts};
// Has no standard speed constant, so undoing a change from here needs the custom rate itself to be
// set again.
constexpr LineSettings kCustomStart {250000, 8, Parity::None, StopBits::One, {}};

// The last two rows both ask for seven bits from 250000 baud, which the driver turns into eight.
// One goes to another custom rate, the other to the standard 9600; in both, the rate has to return
// to 250000 along with the framing.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedChangeTest,
    testing::Values(RefusedCase {"OneAndHalfStopBits",
                                 kStandardStart,
                                 {9600, 8, Parity::None, StopBits::OneAndHalf, {}},
                                 std::errc::invalid_argument},
                    RefusedCase {"OneAndHalfStopBitsFromCustomRate",
                                 kCustomStart,
                                 {9600, 8, Parity::None, StopBits::OneAndHalf, {}},
                                 std::errc::invalid_argument},
                    RefusedCase {"MarkParityDroppedByTheDriver",
                                 kStandardStart,
                                 {300, 8, Parity::Mark, StopBits::One, {}},
                                 std::errc::operation_not_supported},
                    RefusedCase {"SevenBitsAtCustomRateDropped",
                                 kCustomStart,
                                 {31250, 7, Parity::Even, StopBits::Two, {}},
                                 std::errc::operation_not_supported},
                    RefusedCase {"SevenBitsDroppedAfterCustomRate",
                                 kCustomStart,
                                 {9600, 7, Parity::None, StopBits::One, {}},
                                 std::errc::operation_not_supported}),
    [](const testing::TestParamInfo<RefusedCase> &row) { return row.param.name; });

// One handle is configured four times without closing, so every step has to clear what the one
// before it left on the line.
TEST(LineChangeTest, aLineInUseTakesANewRateAndFraming)
{
    PtyPair device;
    std::optional<portio::PortHandle> port = openPort(device);
    ASSERT_TRUE(port);
    std::error_code error;
    // Called without settings, configure() uses the default line, whose rate is checked next.
    ASSERT_TRUE(port->configure(error)) << error.message();
    EXPECT_EQ(seenFromDevice(device).rate, 9600u);

    // From the default to a custom rate, to another, and back to a standard one.
    const LineSettings custom {250000, 8, Parity::None, StopBits::One, FlowControl::RtsCts};
    ASSERT_TRUE(port->configure(custom, error)) << error.message();
    EXPECT_EQ(seenFromDevice(device).rate, 250000u);
    EXPECT_TRUE(hasLineSettings(seenFromDevice(device).record, custom));

    // Goes from one stop bit to two and from RTS/CTS to no flow control, so bits have to be
    // cleared as well as set while the rate stays a custom one.
    const LineSettings otherCustom {31250, 8, Parity::None, StopBits::Two, FlowControl::None};
    ASSERT_TRUE(port->configure(otherCustom, error)) << error.message();
    EXPECT_EQ(seenFromDevice(device).rate, 31250u);
    EXPECT_TRUE(hasLineSettings(seenFromDevice(device).record, otherCustom));

    const LineSettings standard {57600, 8, Parity::None, StopBits::Two, FlowControl::None};
    ASSERT_TRUE(port->configure(standard, error)) << error.message();
    // A custom rate left in force would still read 31250 here.
    EXPECT_EQ(seenFromDevice(device).rate, 57600u);
    EXPECT_TRUE(hasLineSettings(seenFromDevice(device).record, standard));
}

} // namespace

namespace {

TEST(LineRestoreTest, aCustomRateFoundIsPutBackAtClose)
{
    PtyPair device;
    // Set before the port opens the device, so that the port finds a rate it did not choose. A
    // false result means no error.
    ASSERT_FALSE(setCustomRate(device.watcher(), 250000));
    // Without this check, a rate that never took effect would make the last comparison fail for
    // the wrong reason.
    ASSERT_EQ(currentRate(device.master()), 250000u);
    {
        std::optional<portio::PortHandle> port = openPort(device);
        ASSERT_TRUE(port);
        std::error_code error;
        ASSERT_TRUE(port->configure(error)) << error.message();
        // Shows that the rate really changed in between; otherwise the check after closing would
        // pass with nothing restored.
        EXPECT_EQ(currentRate(device.master()), 9600u);
    }
    EXPECT_EQ(currentRate(device.master()), 250000u);
}

} // namespace
