// SPDX-License-Identifier: MIT
// How a Windows COM port is named in the device menu, from its port name and the friendly name
// the system keeps for its device. Built for Linux and, under Wine, for Windows.
#include "serial/portdisplayname.h"

#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using comframe::devicelist::portDisplayName;

namespace {

struct NameRow
{
    std::string name;
    std::string portName;
    std::string friendlyName;
    std::string shown;
};

void PrintTo(const NameRow &row, std::ostream *out)
{
    *out << row.name;
}

class PortDisplayNames : public ::testing::TestWithParam<NameRow>
{ };

TEST_P(PortDisplayNames, FollowTheSystemsFriendlyName)
{
    const NameRow &row = GetParam();
    EXPECT_EQ(portDisplayName(row.portName, row.friendlyName), row.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PortDisplayNames,
    ::testing::Values(
        NameRow {"FriendlyNameAsTheSystemWritesIt", "COM4", "USB Serial Port (COM4)",
                 "USB Serial Port (COM4)"},
        NameRow {"BuiltInPort", "COM1", "Communications Port (COM1)", "Communications Port (COM1)"},
        NameRow {"PortNamedInOtherCase", "COM7", "Prolific USB-to-Serial Comm Port (com7)",
                 "Prolific USB-to-Serial Comm Port (com7)"},
        NameRow {"FriendlyNameWithoutThePort", "COM12", "CP2102 USB to UART Bridge",
                 "CP2102 USB to UART Bridge (COM12)"},
        // COM1 inside "(COM10)" is not the port's own name: the name is appended.
        NameRow {"OtherPortsNameIsNotTaken", "COM1", "Adapter (COM10)", "Adapter (COM10) (COM1)"},
        NameRow {"FriendlyNameInChinese", "COM3", "USB 串行设备 (COM3)", "USB 串行设备 (COM3)"},
        NameRow {"NoFriendlyName", "COM1", "", "COM1"},
        NameRow {"BlankFriendlyName", "COM2", " \t", "COM2"},
        NameRow {"SpacesAroundTheNames", " COM5 ", "  Modem (COM5)\r\n", "Modem (COM5)"},
        NameRow {"NoPortName", "", "Virtual Port", "Virtual Port"}),
    comframe::test::RowName {});

} // namespace
