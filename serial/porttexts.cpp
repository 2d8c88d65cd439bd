// SPDX-License-Identifier: MIT
#include "serial/porttexts.h"

#include "codec/showntext.h"
#include "serial/reasontext.h"

namespace comframe {

namespace {

// Access is by group: the group's members open the device. What the user must do about it, or
// nothing when the process has the group and the device still refuses it.
std::string accessHint(const deviceaccess::GroupAccess &access)
{
    if (!access.listedMember)
        return "the device belongs to group " + access.group + ", and user " + access.user
            + " is not a member of it: add the user to " + access.group + " (usermod -aG "
            + access.group + " " + access.user + ") and log in again";
    if (!access.processMember)
        return "user " + access.user + " is a member of group " + access.group
            + ", which this session does not have yet: log in again";
    return "the device belongs to group " + access.group;
}

std::string accessToolTip(const deviceaccess::GroupAccess &access)
{
    const std::string group = visibleText(access.group);
    const std::string user = visibleText(access.user);
    if (!access.listedMember)
        return "设备属于 " + group + " 组, 用户 " + user + " 须加入该组";
    if (!access.processMember)
        return "用户 " + user + " 已在 " + group + " 组中, 须重新登录";
    return "设备属于 " + group + " 组";
}

// How the ends hold each other off, when the line does not keep the driver's way.
std::string flowText(LineSettings::FlowControl flow, std::string_view none)
{
    switch (flow) {
    case LineSettings::FlowControl::Keep:
        break;
    case LineSettings::FlowControl::None:
        return std::string(" ").append(none);
    case LineSettings::FlowControl::RtsCts:
        return " RTS/CTS";
    case LineSettings::FlowControl::XonXoff:
        return " XON/XOFF";
    }
    return {};
}

std::string bitText(std::string_view name, bool on)
{
    return std::string(name).append(on ? " 1" : " 0");
}

// "CTS 1  DSR 0  DCD 1  RI 0", then the outputs that could be read back.
std::string modemText(const ModemStatus &modem)
{
    std::string text = bitText("CTS", modem.cts) + "  " + bitText("DSR", modem.dsr) + "  "
        + bitText("DCD", modem.dcd) + "  " + bitText("RI", modem.ri);
    if (modem.dtr)
        text.append("  ").append(bitText("DTR", *modem.dtr));
    if (modem.rts)
        text.append("  ").append(bitText("RTS", *modem.rts));
    return text;
}

} // namespace

std::string lossReport(std::string_view portName, std::string_view path, std::string_view reason)
{
    std::string line = std::string(portName) + " (" + std::string(path) + ") has gone: ";
    line.append(reason).append("; waiting for it to come back");
    return terminalText(line);
}

std::string reconnectReport(std::string_view portName, std::string_view path,
                            const LineSettings &line)
{
    std::string text
        = std::string(portName) + " (" + std::string(path) + ") is back and open again at ";
    text.append(line.describe()).append(flowText(line.flowControl, "without flow control"));
    return terminalText(text);
}

std::string failureReport(std::string_view portName, const OpenFailure &failure)
{
    std::string line = std::string(portName) + " (" + failure.path + ") "
        + (failure.step == OpenStep::Settings ? "could not be set up as a serial line: "
                                              : "could not be opened: ")
        + failure.reason;
    if (failure.access)
        line += "; " + accessHint(*failure.access);
    // One line, whatever the path's bytes hold.
    return terminalText(line);
}

std::string portToolTip(const PortView &view)
{
    std::string text = visibleText(view.path);
    if (view.line)
        text.append("\n")
            .append(view.line->describe())
            .append(flowText(view.line->flowControl, "无流控制"));
    text += view.present ? "\n设备存在" : "\n设备不存在";
    if (view.openPath) {
        // The item may have been pointed elsewhere since the port was opened.
        text += "\n已打开";
        if (*view.openPath != view.path)
            text.append(" ").append(visibleText(*view.openPath));
    }
    if (view.waiting)
        text += "\n等待设备重新连接";
    if (view.modem)
        text.append("\n").append(modemText(*view.modem));
    else if (view.modemFailure)
        text.append("\n无调制解调器线路: ").append(visibleText(*view.modemFailure));
    // Appended piece by piece: GCC 12 warns falsely about literal + string temporaries.
    if (view.queuedBytes > 0)
        text.append("\n等待发送 ").append(std::to_string(view.queuedBytes)).append(" 字节");
    if (view.refusedFrames > 0)
        text.append("\n队列满时未发送 ").append(std::to_string(view.refusedFrames)).append(" 帧");
    if (view.failure) {
        text.append(view.failure->step == OpenStep::Settings ? "\n设置失败: " : "\n打开失败: ")
            .append(shownReason(view.failure->error, view.failure->reason));
        if (view.failure->access)
            text.append("\n").append(accessToolTip(*view.failure->access));
    }
    return text;
}

} // namespace comframe
