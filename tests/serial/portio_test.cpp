// SPDX-License-Identifier: MIT
#include "serial/portio.h"

#include "openprobe.h"
#include "ptypair.h"
#include "testbytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <termios.h>

using namespace comframe;
using namespace comframe::test;

namespace {

struct PathCase
{
    const char *name;
    const char *portName;
    const char *override; // value of COMFRAME_<portName>, or null when unset
    const char *path;

    friend void PrintTo(const PathCase &row, std::ostream *out) { *out << row.name; }
};

class DevicePathTest : public testing::TestWithParam<PathCase>
{
protected:
    void TearDown() override { ::unsetenv(variable().c_str()); }
    std::string variable() const { return std::string("COMFRAME_") + GetParam().portName; }
};

TEST_P(DevicePathTest, mapsPortNamesToDevices)
{
    const PathCase &row = GetParam();
    if (row.override)
        ::setenv(variable().c_str(), row.override, 1);
    else
        ::unsetenv(variable().c_str());
    EXPECT_EQ(portio::devicePath(row.portName), row.path);
    // The override is what the path came from, and only when it names something.
    const bool overridden = row.override && *row.override;
    EXPECT_EQ(portio::deviceOverride(row.portName),
              overridden ? std::optional<std::string>(row.override) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DevicePathTest,
    testing::Values(PathCase {"Com1OnBoard", "COM1", nullptr, "/dev/ttyS0"},
                    PathCase {"Com3OnBoard", "COM3", nullptr, "/dev/ttyS2"},
                    PathCase {"Com12OnBoard", "COM12", nullptr, "/dev/ttyS11"},
                    PathCase {"Com2Overridden", "COM2", "/dev/ttyUSB0", "/dev/ttyUSB0"},
                    PathCase {"Com1ToPseudoTerminal", "COM1", "/dev/pts/7", "/dev/pts/7"},
                    PathCase {"Com1EmptyOverrideIsNone", "COM1", "", "/dev/ttyS0"}),
    [](const testing::TestParamInfo<PathCase> &row) { return row.param.name; });

// Opens the device's line and sets it, as the port does; fails the test when either fails.
std::optional<portio::PortHandle> openLine(const PtyPair &device)
{
    std::error_code error;
    std::optional<portio::PortHandle> handle = portio::PortHandle::open(device.slavePath(), error);
    EXPECT_TRUE(handle) << error.message();
    if (handle && !handle->configure(error)) {
        ADD_FAILURE() << error.message();
        return std::nullopt;
    }
    return handle;
}

TEST(PortIoTest, aReadTakesWhatWaitsAndNeverWaitsForMore)
{
    PtyPair device;
    std::optional<portio::PortHandle> handle = openLine(device);
    ASSERT_TRUE(handle);

    const std::vector<std::uint8_t> bytes = patternBytes(300);
    ASSERT_TRUE(device.writeFromDevice(bytes));
    ASSERT_TRUE(device.waitUntilWaiting(bytes.size()));
    EXPECT_EQ(handle->bytesWaiting(), bytes.size());

    std::vector<std::uint8_t> buffer(1024);
    std::error_code error;
    ASSERT_EQ(handle->read(buffer, error), bytes.size());
    EXPECT_FALSE(error) << error.message();
    buffer.resize(bytes.size());
    EXPECT_EQ(buffer, bytes);

    error = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(handle->read(buffer, error), 0u) << "a read never waits for more";
    EXPECT_FALSE(error) << "nothing waiting is no failure: " << error.message();
}

TEST(PortIoTest, aReadFromAHungUpLineFails)
{
    PtyPair device;
    std::optional<portio::PortHandle> handle = openLine(device);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(device.writeFromDevice(patternBytes(16)));
    ASSERT_TRUE(device.waitUntilWaiting(16));
    device.closeMaster();

    std::array<std::uint8_t, 16> buffer {};
    std::error_code error;
    EXPECT_EQ(handle->read(buffer, error), 0u);
    EXPECT_TRUE(error) << "a line whose device has gone reads as a failure, not as no bytes";
}

TEST(PortIoTest, aWriteHandsOverWhatTheDriverTakesAndNeverWaits)
{
    // The device side is open but not read: the terminal fills, and each write must come back
    // with what was taken instead of waiting for room.
    PtyPair device;
    std::optional<portio::PortHandle> handle = openLine(device);
    ASSERT_TRUE(handle);

    const std::vector<std::uint8_t> flood = patternBytes(1 << 20);
    // The terminal makes room in the background as it moves bytes along, so a write may take a
    // little more just after one that filled it; it takes nothing once it is really full.
    const auto fill = [&](std::size_t from) {
        std::size_t taken = 0;
        for (;;) {
            const std::optional<std::size_t> count
                = handle->writeAvailable(std::span(flood).subspan(from + taken));
            if (!count || *count == 0 || from + taken + *count >= flood.size())
                return taken + count.value_or(0);
            taken += *count;
        }
    };
    const std::size_t first = fill(0);
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, flood.size()) << "a terminal nobody reads cannot take a megabyte";

    // Once the device reads, the rest is taken where the first writes stopped.
    std::vector<std::uint8_t> arrived = device.readAtDevice(first);
    const std::size_t second = fill(first);
    EXPECT_GT(second, 0u);
    const std::vector<std::uint8_t> more = device.readAtDevice(second);
    arrived.insert(arrived.end(), more.begin(), more.end());
    EXPECT_EQ(arrived.size(), first + second);
    EXPECT_TRUE(std::equal(arrived.begin(), arrived.end(), flood.begin()));
}

TEST(PortIoTest, aWriteToAVanishedDeviceFails)
{
    PtyPair device;
    std::optional<portio::PortHandle> handle = openLine(device);
    ASSERT_TRUE(handle);
    device.closeMaster();

    const std::vector<std::uint8_t> frame = patternBytes(16);
    EXPECT_FALSE(handle->writeAvailable(frame));
}

TEST(PortIoTest, aSecondOpenerInTheSameProcessIsRefused)
{
    PtyPair device;
    std::error_code error;
    std::optional<portio::PortHandle> first = portio::PortHandle::open(device.slavePath(), error);
    ASSERT_TRUE(first);
    EXPECT_FALSE(portio::PortHandle::open(device.slavePath(), error));
    EXPECT_EQ(error, std::errc::device_or_resource_busy);
    first.reset();
    EXPECT_TRUE(opensNow(device.slavePath())) << "destroying the handle released the device";
}

// The handle is the port: moving it moves the open port and what it found, and only the last
// owner puts the line back and releases it.
TEST(PortIoTest, aMovedHandleKeepsThePortAndPutsItsLineBackOnce)
{
    PtyPair device;
    termios before {};
    ASSERT_EQ(::tcgetattr(device.watcher(), &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON) << "the line starts cooked";

    std::optional<portio::PortHandle> first = openLine(device);
    ASSERT_TRUE(first);
    portio::PortHandle moved = std::move(*first);
    EXPECT_FALSE(first->isOpen());
    first.reset(); // A moved-from handle lets go of nothing.
    ASSERT_TRUE(moved.isOpen());
    EXPECT_FALSE(opensNow(device.slavePath())) << "the moved handle still holds the port";
    termios set {};
    ASSERT_EQ(::tcgetattr(device.watcher(), &set), 0);
    EXPECT_FALSE(set.c_lflag & ICANON) << "the line is still the port's, raw";

    // Assigning over an open handle closes that one first.
    PtyPair other;
    std::optional<portio::PortHandle> second = openLine(other);
    ASSERT_TRUE(second);
    *second = std::move(moved);
    EXPECT_TRUE(opensNow(other.slavePath())) << "the handle assigned over was released";
    termios otherAfter {};
    ASSERT_EQ(::tcgetattr(other.watcher(), &otherAfter), 0);
    EXPECT_TRUE(otherAfter.c_lflag & ICANON) << "and its line put back";

    second.reset();
    termios after {};
    ASSERT_EQ(::tcgetattr(device.watcher(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
    EXPECT_TRUE(opensNow(device.slavePath()));
}

} // namespace

// --- Modem lines ----------------------------------------------------------------------------

TEST(PortIoTest, aLineWithoutModemLinesSaysSoAndStillWorks)
{
    PtyPair device;
    std::optional<portio::PortHandle> handle = openLine(device);
    ASSERT_TRUE(handle);

    std::error_code error;
    EXPECT_FALSE(handle->modemStatus(error));
    EXPECT_EQ(error, std::errc::inappropriate_io_control_operation) << error.message();
    for (const ModemLine line : {ModemLine::Dtr, ModemLine::Rts}) {
        error.clear();
        EXPECT_FALSE(handle->setModemLine(line, true, error));
        EXPECT_EQ(error, std::errc::inappropriate_io_control_operation) << error.message();
    }

    const std::vector<std::uint8_t> bytes = patternBytes(32);
    EXPECT_EQ(handle->writeAvailable(bytes), bytes.size());
    EXPECT_EQ(device.readAtDevice(bytes.size()), bytes);
}
