// SPDX-License-Identifier: MIT
// The device list read from a device tree laid out in a temporary folder as Linux lays out /dev
// and /sys, symbolic links included.
#include "serial/devicelist.h"

#include "support/namedrows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

using namespace comframe;
using devicelist::SerialDevice;
namespace fs = std::filesystem;

namespace comframe::devicelist {

void PrintTo(const SerialDevice &device, std::ostream *out)
{
    *out << "{" << device.path << ", " << device.description << "}";
}

} // namespace comframe::devicelist

namespace {

// A folder laid out like the root of a Linux system, as far as the list looks.
class FakeTree
{
public:
    FakeTree()
    {
        std::string pattern = fs::temp_directory_path() / "comframe-tree-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        m_root = pattern;
        fs::create_directories(m_root / "dev/serial/by-id");
        fs::create_directories(m_root / "sys/class/tty");
    }
    ~FakeTree() { fs::remove_all(m_root); }

    const fs::path &root() const { return m_root; }
    std::string dev(const std::string &name) const { return (m_root / "dev" / name).string(); }

    void file(const fs::path &relative, const std::string &text = {}) const
    {
        fs::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative) << text;
    }

    void link(const fs::path &relative, const fs::path &target) const
    {
        fs::create_directories((m_root / relative).parent_path());
        fs::create_symlink(target, m_root / relative);
    }

    // A terminal of a USB adapter: the class entry leads to the device folder, whose "device"
    // link leads to the adapter's port, three folders below the USB device with its strings.
    void usbTerminal(const std::string &name, const std::string &maker, const std::string &product)
    {
        const fs::path usb = "sys/devices/pci0000:00/usb1/1-" + std::to_string(++m_usbPorts);
        if (!maker.empty())
            file(usb / "manufacturer", maker + "\n");
        if (!product.empty())
            file(usb / "product", product + "\n");
        const fs::path port = usb / "1-1:1.0" / name;
        fs::create_directories(m_root / port / "tty" / name);
        link(port / "tty" / name / "device", "../../../" + name);
        link("sys/class/tty/" + name, "../../../" / port / "tty" / name);
        file("dev/" + name);
    }

    // An on-board UART name: with or without a device behind it and a port type.
    void uartTerminal(const std::string &name, bool hasDevice, const std::string &type)
    {
        const fs::path tty = "sys/devices/platform/serial8250/tty/" + name;
        fs::create_directories(m_root / tty);
        if (hasDevice) {
            fs::create_directories(m_root / "sys/devices/platform/serial8250");
            link(tty / "device", "../../../serial8250");
        }
        if (!type.empty())
            file(tty / "type", type + "\n");
        link("sys/class/tty/" + name, "../../../" / tty);
        file("dev/" + name);
    }

private:
    fs::path m_root;
    int m_usbPorts = 0;
};

TEST(DeviceList, AdaptersByIdThenTerminalsWithWhatTheSystemKnowsOfThem)
{
    FakeTree tree;
    tree.usbTerminal("ttyUSB0", "FTDI", "FT232R USB UART");
    tree.usbTerminal("ttyUSB10", "", "");
    tree.usbTerminal("ttyUSB2", "", "CP2102 Bridge");
    tree.usbTerminal("ttyACM0", "Maker & <b>Co</b>", "Board\t\"1\"");
    tree.link("dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", "../../ttyUSB0");
    tree.link("dev/serial/by-id/usb-Odd & <i>name<i> é-if00", "../../ttyACM0");
    // An adapter pulled before udev removed its link.
    tree.link("dev/serial/by-id/usb-Gone_Adapter-if00-port0", "../../ttyUSB7");
    tree.uartTerminal("ttyS0", true, "4");
    // Other terminals and devices are no serial ports.
    tree.file("dev/tty0");
    tree.file("dev/ttyprintk");
    tree.file("dev/null");

    const std::vector<SerialDevice> expected {
        {tree.dev("serial/by-id/usb-FTDI_FT232R_A1-if00-port0"), "FTDI FT232R USB UART"},
        {tree.dev("serial/by-id/usb-Odd & <i>name<i> é-if00"), "Maker & <b>Co</b> Board\t\"1\""},
        {tree.dev("ttyACM0"), "Maker & <b>Co</b> Board\t\"1\""},
        {tree.dev("ttyUSB0"), "FTDI FT232R USB UART"},
        {tree.dev("ttyUSB2"), "CP2102 Bridge"},
        {tree.dev("ttyUSB10"), ""},
        {tree.dev("ttyS0"), ""},
    };
    EXPECT_EQ(devicelist::listSerialDevices(tree.root()), expected);
}

TEST(DeviceList, NothingWhereTheSystemHasNoSerialFolders)
{
    FakeTree tree;
    fs::remove_all(tree.root() / "dev");
    fs::remove_all(tree.root() / "sys");
    EXPECT_THAT(devicelist::listSerialDevices(tree.root()), ::testing::IsEmpty());
}

struct UartRow
{
    std::string name;
    bool hasDevice = false;
    std::string type; // empty: the driver has no port type
    bool listed = false;
};

class UartNames : public ::testing::TestWithParam<UartRow>
{ };

// The kernel makes ttyS0 to ttyS31 whether or not a UART is there.
TEST_P(UartNames, AreListedWhenAUartIsBehindThem)
{
    const UartRow &row = GetParam();
    FakeTree tree;
    tree.uartTerminal("ttyS5", row.hasDevice, row.type);
    const std::vector<SerialDevice> devices = devicelist::listSerialDevices(tree.root());
    if (row.listed)
        EXPECT_EQ(devices, (std::vector<SerialDevice> {{tree.dev("ttyS5"), ""}}));
    else
        EXPECT_THAT(devices, ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UartNames,
    ::testing::Values(
        UartRow {.name = "uart_16550A", .hasDevice = true, .type = "4", .listed = true},
        UartRow {.name = "no_uart_found", .hasDevice = true, .type = "0"},
        UartRow {.name = "no_device", .hasDevice = false, .type = "4"},
        UartRow {.name = "other_driver", .hasDevice = true, .listed = true}),
    comframe::test::RowName {});

TEST(DeviceList, ADeviceIsPresentWhileItsPathLeadsToSomething)
{
    FakeTree tree;
    tree.file("dev/ttyUSB0");
    tree.link("dev/serial/by-id/usb-Here", "../../ttyUSB0");
    tree.link("dev/serial/by-id/usb-Gone", "../../ttyUSB1");
    EXPECT_TRUE(devicelist::devicePresent(tree.dev("ttyUSB0")));
    EXPECT_TRUE(devicelist::devicePresent(tree.dev("serial/by-id/usb-Here")));
    EXPECT_FALSE(devicelist::devicePresent(tree.dev("serial/by-id/usb-Gone")));
    EXPECT_FALSE(devicelist::devicePresent(tree.dev("ttyUSB1")));
}

} // namespace
