// SPDX-License-Identifier: MIT
#include "serial/reasontext.h"

#include "serial/deviceaccess.h"

namespace comframe {

namespace {

// The one table of the window's words, whichever system gave the error.
std::string_view causeText(FailureCause cause)
{
    switch (cause) {
    case FailureCause::Other:
        break;
    case FailureCause::NotFound:
        return "不存在";
    case FailureCause::NoPermission:
        return "权限不足";
    case FailureCause::Busy:
        return "设备忙";
    case FailureCause::DiskFull:
        return "磁盘已满";
    case FailureCause::ReadOnly:
        return "只读";
    case FailureCause::NoDevice:
        return "设备不存在";
    case FailureCause::InputOutput:
        return "输入输出错误";
    case FailureCause::TimedOut:
        return "超时";
    case FailureCause::IsAFolder:
        return "是文件夹";
    case FailureCause::NameTooLong:
        return "名称过长";
    }
    // Other, and a value outside the enumeration, end here; shownReason() takes the empty view to
    // mean there is no wording. With no default label, a compiler can warn when a new cause lacks
    // its case.
    return {};
}

} // namespace

std::string shownReason(std::error_code error, std::string_view systemWords)
{
    const std::string_view words = causeText(failureCause(error));
    if (words.empty())
        return std::string(systemWords);
    std::string text(words);
    // Empty system words leave the brackets out: Busy then gives "设备忙", not "设备忙 ()".
    if (!systemWords.empty())
        text.append(" (").append(systemWords).append(")");
    return text;
}

std::string shownReason(std::error_code error)
{
    // The two-argument form copies the words into its result, so what systemReason() returns need
    // only last until that call ends.
    return shownReason(error, deviceaccess::systemReason(error));
}

} // namespace comframe
