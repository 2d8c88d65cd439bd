// SPDX-License-Identifier: MIT
#include "serial/porttexts.h"

#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <string>

using namespace comframe;

namespace {

// Pins the exact wording of the texts about a port: the Chinese tool tip made from a PortView, and
// the English reports of a failed open, a lost device and its return. Each table row holds the
// input and the full expected text, so a change in wording, order or separators fails the row. The
// tool tip and failure tables share deniedFailure, whose flags pick the advice: listedMember says
// that the group lists the user, processMember that the running process holds the group.
OpenFailure deniedFailure(bool listedMember, bool processMember)
{
    // The reason is written out instead of taken from strerror, so the expected texts do not
    // change with the system's language. The step is left at its default, which the texts word as
    // a failed open.
    return OpenFailure {
        .path = "/dev/ttyUSB0",
        .error = std::make_error_code(std::errc::permission_denied),
        .reason = "Permission denied",
        .access = deviceaccess::GroupAccess {.group = "dialout",
                                             .user = "ann",
                                             .listedMember = listedMember,
                                             .processMember = processMember},
    };
}

// One state of a port and the tool tip it must give. Members a row leaves out of the view keep
// their defaults and mostly add no line: no openPath means no 已打开, and zero queued bytes or
// refused frames go unmentioned. Presence is the exception, since false is itself shown as 设备不存在.
struct ToolTipRow
{
    // Becomes part of the test's name, so it has to be unique in its table and made of letters,
    // digits and underscores, as GoogleTest requires.
    std::string name;
    // Whatever the order of the members, the lines come in a fixed order: path, line settings,
    // presence, then the open state or the failure. For an open port the modem lines follow, then
    // the waiting bytes and the refused frames. Settings of 115200, 8, Even and One become "115200
    // 8E1" right below the path.
    PortView view;
    // Lines are joined by a newline, with none after the last. Characters that could disturb the
    // display are written as codes: U+202E becomes <U+202E>, an escape becomes <U+001B>, and a
    // byte that is not valid UTF-8, such as 0xff, becomes a backslash followed by xff.
    std::string toolTip;
};

// Serves two tables, one for the device and its failures and one for line settings, waiting and
// modem lines, so both run through the same comparison.
class PortToolTip : public ::testing::TestWithParam<ToolTipRow>
{ };

// Some values are left out and others shown although they look alike. Flow control left at Keep
// adds nothing, while None is spelled out as 无流控制. Modem outputs appear only when the view has
// them: cts and dcd alone end the line at "RI 0", but dtr true and rts false add "DTR 1  RTS 0",
// so an output that is off differs from one that is not known.
TEST_P(PortToolTip, TellsTheDeviceWhetherItIsThereAndWhatBecameOfThePort)
{
    EXPECT_EQ(portToolTip(GetParam().view), GetParam().toolTip);
}

// The open path is repeated only when it differs from the chosen one: with ttyUSB1 chosen while
// ttyUSB0 is open, the line reads 已打开 /dev/ttyUSB0. A denied or missing device gets a Chinese word
// before the system's reason in brackets, while a failure at the settings step shows the reason
// alone. A denied user who is not in the group is told to join it, and one already listed is told
// to log in again.
INSTANTIATE_TEST_SUITE_P(
    Rows, PortToolTip,
    ::testing::Values(
        ToolTipRow {.name = "present",
                    .view = {.path = "/dev/ttyUSB0", .present = true},
                    .toolTip = "/dev/ttyUSB0\n设备存在"},
        ToolTipRow {
            .name = "missing", .view = {.path = "/dev/ttyS2"}, .toolTip = "/dev/ttyS2\n设备不存在"},
        ToolTipRow {.name = "open",
                    .view = {.path = "/dev/ttyACM0", .present = true, .openPath = "/dev/ttyACM0"},
                    .toolTip = "/dev/ttyACM0\n设备存在\n已打开"},
        ToolTipRow {.name = "open_on_the_device_chosen_before",
                    .view = {.path = "/dev/ttyUSB1", .present = true, .openPath = "/dev/ttyUSB0"},
                    .toolTip = "/dev/ttyUSB1\n设备存在\n已打开 /dev/ttyUSB0"},
        ToolTipRow {.name = "open_with_bytes_waiting_and_frames_refused",
                    .view = {.path = "\\\\.\\COM1",
                             .present = true,
                             .openPath = "\\\\.\\COM1",
                             .queuedBytes = 65536,
                             .refusedFrames = 3},
                    .toolTip = "\\\\.\\COM1\n设备存在\n已打开\n等待发送 65536 字节\n"
                               "队列满时未发送 3 帧"},
        ToolTipRow {
            .name = "refused_user_not_in_group",
            .view
            = {.path = "/dev/ttyUSB0", .present = true, .failure = deniedFailure(false, false)},
            .toolTip = "/dev/ttyUSB0\n设备存在\n打开失败: 权限不足 (Permission denied)\n"
                       "设备属于 dialout 组, 用户 ann 须加入该组"},
        ToolTipRow {
            .name = "refused_user_added_since_login",
            .view
            = {.path = "/dev/ttyUSB0", .present = true, .failure = deniedFailure(true, false)},
            .toolTip = "/dev/ttyUSB0\n设备存在\n打开失败: 权限不足 (Permission denied)\n"
                       "用户 ann 已在 dialout 组中, 须重新登录"},
        ToolTipRow {
            .name = "missing_with_reason",
            .view
            = {.path = "/dev/ttyUSB3",
               .failure
               = OpenFailure {.path = "/dev/ttyUSB3",
                              .error = std::make_error_code(std::errc::no_such_file_or_directory),
                              .reason = "No such file or directory"}},
            .toolTip = "/dev/ttyUSB3\n设备不存在\n打开失败: 不存在 (No such file or directory)"},
        ToolTipRow {.name = "no_serial_line",
                    .view
                    = {.path = "/dev/null",
                       .present = true,
                       .failure = OpenFailure {.path = "/dev/null",
                                               .step = OpenStep::Settings,
                                               .error = std::make_error_code(
                                                   std::errc::inappropriate_io_control_operation),
                                               .reason = "Inappropriate ioctl for device"}},
                    .toolTip = "/dev/null\n设备存在\n设置失败: Inappropriate ioctl for device"},
        // Text from outside goes in as it is; the window shows it as plain text.
        ToolTipRow {.name = "markup_in_the_path",
                    .view = {.path = "/tmp/<b>&amp;</b>"},
                    .toolTip = "/tmp/<b>&amp;</b>\n设备不存在"},
        // A name that would show reversed ("usb-exe.txt-live"), one that would take a second
        // line, and stray bytes, shown by their codes.
        ToolTipRow {.name = "bidi_override_line_separator_and_stray_bytes_in_the_paths",
                    .view = {.path = "/dev/serial/by-id/usb-\u202Eevil-txt.exe",
                             .present = true,
                             .openPath = "/dev/tty\u2028\x1b[2J\xff"},
                    .toolTip = "/dev/serial/by-id/usb-<U+202E>evil-txt.exe\n设备存在\n已打开 "
                               "/dev/tty<U+2028><U+001B>[2J\\xff"}),
    comframe::test::RowName {});

using Parity = LineSettings::Parity;
using StopBits = LineSettings::StopBits;
using FlowControl = LineSettings::FlowControl;

// The line settings, the wait for a device and the modem lines, each in its place.
INSTANTIATE_TEST_SUITE_P(
    LineRows, PortToolTip,
    ::testing::Values(
        ToolTipRow {.name = "settings_first_after_the_path",
                    .view = {.path = "/dev/ttyUSB0",
                             .line = LineSettings {115200, 8, Parity::Even, StopBits::One},
                             .present = true},
                    .toolTip = "/dev/ttyUSB0\n115200 8E1\n设备存在"},
        ToolTipRow {
            .name = "flow_control_when_not_kept",
            .view = {.path = "/dev/ttyUSB0",
                     .line = LineSettings {.baudRate = 115200, .flowControl = FlowControl::RtsCts}},
            .toolTip = "/dev/ttyUSB0\n115200 8N1 RTS/CTS\n设备不存在"},
        ToolTipRow {.name = "software_flow_control",
                    .view = {.path = "/dev/ttyS0",
                             .line = LineSettings {.flowControl = FlowControl::XonXoff}},
                    .toolTip = "/dev/ttyS0\n9600 8N1 XON/XOFF\n设备不存在"},
        ToolTipRow {.name = "no_flow_control",
                    .view = {.path = "/dev/ttyS0",
                             .line = LineSettings {250000, 7, Parity::Mark, StopBits::Two,
                                                   FlowControl::None}},
                    .toolTip = "/dev/ttyS0\n250000 7M2 无流控制\n设备不存在"},
        ToolTipRow {.name = "waiting_for_the_device",
                    .view = {.path = "/dev/ttyUSB0",
                             .line = LineSettings {},
                             .openPath = "/dev/ttyUSB0",
                             .waiting = true},
                    .toolTip = "/dev/ttyUSB0\n9600 8N1\n设备不存在\n已打开\n等待设备重新连接"},
        ToolTipRow {.name = "modem_inputs_only",
                    .view = {.path = "\\\\.\\COM1",
                             .present = true,
                             .openPath = "\\\\.\\COM1",
                             .modem = ModemStatus {.cts = true, .dcd = true}},
                    .toolTip = "\\\\.\\COM1\n设备存在\n已打开\nCTS 1  DSR 0  DCD 1  RI 0"},
        ToolTipRow {.name = "modem_inputs_and_outputs_before_the_queue",
                    .view
                    = {.path = "/dev/ttyUSB0",
                       .present = true,
                       .openPath = "/dev/ttyUSB0",
                       .modem = ModemStatus {.dsr = true, .ri = true, .dtr = true, .rts = false},
                       .queuedBytes = 5},
                    .toolTip = "/dev/ttyUSB0\n设备存在\n已打开\nCTS 0  DSR 1  DCD 0  RI 1  DTR 1  "
                               "RTS 0\n等待发送 5 字节"},
        ToolTipRow {.name = "no_modem_lines",
                    .view = {.path = "/dev/pts/3",
                             .present = true,
                             .openPath = "/dev/pts/3",
                             .modemFailure = "Inappropriate ioctl for device"},
                    .toolTip
                    = "/dev/pts/3\n设备存在\n已打开\n无调制解调器线路: Inappropriate ioctl "
                      "for device"}),
    comframe::test::RowName {});

struct ReportRow
{
    std::string name;
    // Rows without an error code still give a full report, so the wording rests on the step, the
    // reason and the group access.
    OpenFailure failure;
    std::string report;
};

class FailureReport : public ::testing::TestWithParam<ReportRow>
{ };

// The port name is passed in apart from the failure, which does not carry it, and it leads the
// report with the path in brackets.
TEST_P(FailureReport, NamesThePortItsDeviceAndTheReason)
{
    EXPECT_EQ(failureReport("COM2", GetParam().failure), GetParam().report);
}

// Each pair of flags gives its own advice. A user not listed must be added and log in again, since
// a session takes its groups at login; one listed but without the group in this process only needs
// the new login. With both true, membership is not what is lacking, so the group is named without
// advice. Control bytes are written here as hex escapes, where the tool tip uses the <U+001B>
// form.
INSTANTIATE_TEST_SUITE_P(
    Rows, FailureReport,
    ::testing::Values(
        ReportRow {.name = "missing",
                   .failure = {.path = "/dev/ttyS1", .reason = "No such file or directory"},
                   .report = "COM2 (/dev/ttyS1) could not be opened: No such file or directory"},
        ReportRow {.name = "no_serial_line",
                   .failure = {.path = "/dev/null",
                               .step = OpenStep::Settings,
                               .reason = "Inappropriate ioctl for device"},
                   .report = "COM2 (/dev/null) could not be set up as a serial line: "
                             "Inappropriate ioctl for device"},
        ReportRow {.name = "user_not_in_group",
                   .failure = deniedFailure(false, false),
                   .report = "COM2 (/dev/ttyUSB0) could not be opened: Permission denied; the "
                             "device belongs to group dialout, and user ann is not a member of "
                             "it: add the user to dialout (usermod -aG dialout ann) and log in "
                             "again"},
        ReportRow {.name = "user_added_since_login",
                   .failure = deniedFailure(true, false),
                   .report = "COM2 (/dev/ttyUSB0) could not be opened: Permission denied; user "
                             "ann is a member of group dialout, which this session does not "
                             "have yet: log in again"},
        ReportRow {.name = "group_has_no_access",
                   .failure = deniedFailure(true, true),
                   .report = "COM2 (/dev/ttyUSB0) could not be opened: Permission denied; the "
                             "device belongs to group dialout"},
        // A terminal title, a bell, a cleared screen and a stray byte do nothing to the terminal.
        ReportRow {.name = "controls_and_stray_bytes_in_the_path",
                   .failure = {.path = "/dev/\x1b]0;x\x07\x1b[2J\xfe\u202Etty",
                               .reason = "No such file or directory"},
                   .report = "COM2 (/dev/\\x1b]0;x\\x07\\x1b[2J\\xfe<U+202E>tty) could not be "
                             "opened: No such file or directory"}),
    comframe::test::RowName {});

// One device that goes away and comes back, with the text for each event, so a row checks that
// both reports show the path in the same way.
struct LinkRow
{
    std::string name;
    std::string path;
    // Used by the loss report alone. It goes in as the system words it, so a reason that ends in a
    // full stop gives "command.; waiting".
    std::string reason;
    // Used by the reconnect report alone, to tell the settings the port is open with again.
    LineSettings line;
    std::string lossReport;
    std::string reconnectReport;
};

class LinkReport : public ::testing::TestWithParam<LinkRow>
{ };

// Neither report needs an open port or a PortView: the name, the path and the one detail that
// differs are all they are given.
TEST_P(LinkReport, NamesThePortItsDeviceAndWhatBecameOfIt)
{
    const LinkRow &row = GetParam();
    EXPECT_EQ(lossReport("COM1", row.path, row.reason), row.lossReport);
    EXPECT_EQ(reconnectReport("COM1", row.path, row.line), row.reconnectReport);
}

// Default settings read as "9600 8N1" with no word on flow control, RtsCts adds "RTS/CTS", and
// None adds "without flow control". A newline in the path comes out as a backslash and x0a, so a
// device's name cannot split the report into two lines.
INSTANTIATE_TEST_SUITE_P(
    Rows, LinkReport,
    ::testing::Values(
        LinkRow {.name = "unplugged",
                 .path = "/dev/ttyUSB0",
                 .reason = "Input/output error",
                 .line = {115200, 8, Parity::Even, StopBits::One},
                 .lossReport = "COM1 (/dev/ttyUSB0) has gone: Input/output error; waiting for it "
                               "to come back",
                 .reconnectReport = "COM1 (/dev/ttyUSB0) is back and open again at 115200 8E1"},
        LinkRow {.name = "name_gone_with_flow_control",
                 .path = "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0",
                 .reason = "No such file or directory",
                 .line = {.flowControl = FlowControl::RtsCts},
                 .lossReport = "COM1 (/dev/serial/by-id/usb-FTDI_FT232R-if00-port0) has gone: No "
                               "such file or directory; waiting for it to come back",
                 .reconnectReport = "COM1 (/dev/serial/by-id/usb-FTDI_FT232R-if00-port0) is back "
                                    "and open again at 9600 8N1 RTS/CTS"},
        LinkRow {.name = "without_flow_control",
                 .path = "\\\\.\\COM7",
                 .reason = "The device does not recognize the command.",
                 .line = {.baudRate = 250000, .flowControl = FlowControl::None},
                 .lossReport = "COM1 (\\\\.\\COM7) has gone: The device does not recognize the "
                               "command.; waiting for it to come back",
                 .reconnectReport = "COM1 (\\\\.\\COM7) is back and open again at 250000 8N1 "
                                    "without flow control"},
        // A device's name from outside does nothing to the terminal.
        LinkRow {.name = "controls_in_the_path",
                 .path = "/dev/\x1b[2J\ntty",
                 .reason = "Input/output error",
                 .line = {},
                 .lossReport = "COM1 (/dev/\\x1b[2J\\x0atty) has gone: Input/output error; "
                               "waiting for it to come back",
                 .reconnectReport = "COM1 (/dev/\\x1b[2J\\x0atty) is back and open again at "
                                    "9600 8N1"}),
    comframe::test::RowName {});

} // namespace
