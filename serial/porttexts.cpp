// SPDX-License-Identifier: MIT
#include "serial/porttexts.h"

#include "codec/showntext.h"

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

} // namespace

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
    text += view.present ? "\n设备存在" : "\n设备不存在";
    if (view.openPath) {
        // The item may have been pointed elsewhere since the port was opened.
        text += "\n已打开";
        if (*view.openPath != view.path)
            text.append(" ").append(visibleText(*view.openPath));
    }
    // Appended piece by piece: GCC 12 warns falsely about literal + string temporaries.
    if (view.queuedBytes > 0)
        text.append("\n等待发送 ").append(std::to_string(view.queuedBytes)).append(" 字节");
    if (view.refusedFrames > 0)
        text.append("\n队列满时未发送 ").append(std::to_string(view.refusedFrames)).append(" 帧");
    if (view.failure) {
        text.append(view.failure->step == OpenStep::Settings ? "\n设置失败: " : "\n打开失败: ")
            .append(view.failure->reason);
        if (view.failure->access)
            text.append("\n").append(accessToolTip(*view.failure->access));
    }
    return text;
}

} // namespace comframe
