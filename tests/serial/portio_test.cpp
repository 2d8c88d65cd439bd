// SPDX-License-Identifier: MIT
#include "serial/portio.h"

#include "ptypair.h"
#include "testbytes.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <string>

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
}

INSTANTIATE_TEST_SUITE_P(
    Names, DevicePathTest,
    testing::Values(PathCase {"Com1OnBoard", "COM1", nullptr, "/dev/ttyS0"},
                    PathCase {"Com3OnBoard", "COM3", nullptr, "/dev/ttyS2"},
                    PathCase {"Com12OnBoard", "COM12", nullptr, "/dev/ttyS11"},
                    PathCase {"Com2Overridden", "COM2", "/dev/ttyUSB0", "/dev/ttyUSB0"},
                    PathCase {"Com1ToPseudoTerminal", "COM1", "/dev/pts/7", "/dev/pts/7"}),
    [](const testing::TestParamInfo<PathCase> &row) { return row.param.name; });

TEST(PortIoTest, discardThrowsAwayWhatWaits)
{
    PtyPair device;
    const portio::PortHandle handle = portio::openPort(device.slavePath());
    ASSERT_TRUE(handle);
    ASSERT_TRUE(portio::configurePort(*handle));

    const std::vector<std::uint8_t> bytes = patternBytes(300);
    ASSERT_TRUE(device.writeFromDevice(bytes));
    ASSERT_TRUE(device.waitUntilWaiting(bytes.size()));
    EXPECT_EQ(portio::bytesWaiting(*handle), bytes.size());

    portio::discardInput(*handle);
    EXPECT_EQ(portio::bytesWaiting(*handle), 0u);
    std::array<std::uint8_t, 16> buffer {};
    EXPECT_EQ(portio::readPort(*handle, buffer), 0u) << "a read never waits for more";
    portio::closePort(*handle);
}

TEST(PortIoTest, aWriteHandsOverWhatTheDriverTakesAndNeverWaits)
{
    // The device side is open but not read: the terminal fills, and each write must come back
    // with what was taken instead of waiting for room.
    PtyPair device;
    const portio::PortHandle handle = portio::openPort(device.slavePath());
    ASSERT_TRUE(handle);
    ASSERT_TRUE(portio::configurePort(*handle));

    const std::vector<std::uint8_t> flood = patternBytes(1 << 20);
    // The terminal makes room in the background as it moves bytes along, so a write may take a
    // little more just after one that filled it; it takes nothing once it is really full.
    const auto fill = [&](std::size_t from) {
        std::size_t taken = 0;
        for (;;) {
            const std::optional<std::size_t> count
                = portio::writeAvailable(*handle, std::span(flood).subspan(from + taken));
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
    portio::closePort(*handle);
}

TEST(PortIoTest, aWriteToAVanishedDeviceFails)
{
    PtyPair device;
    const portio::PortHandle handle = portio::openPort(device.slavePath());
    ASSERT_TRUE(handle);
    ASSERT_TRUE(portio::configurePort(*handle));
    device.closeMaster();

    const std::vector<std::uint8_t> frame = patternBytes(16);
    EXPECT_FALSE(portio::writeAvailable(*handle, frame));
    portio::closePort(*handle);
}

TEST(PortIoTest, aSecondOpenerInTheSameProcessIsRefused)
{
    PtyPair device;
    const portio::PortHandle first = portio::openPort(device.slavePath());
    ASSERT_TRUE(first);
    EXPECT_FALSE(portio::openPort(device.slavePath()));
    portio::closePort(*first);

    const portio::PortHandle afterwards = portio::openPort(device.slavePath());
    EXPECT_TRUE(afterwards);
    if (afterwards)
        portio::closePort(*afterwards);
}

} // namespace
