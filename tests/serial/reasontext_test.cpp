// SPDX-License-Identifier: MIT
#include "serial/reasontext.h"

#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <string>

using namespace comframe;

namespace {

// Pins the text that shownReason builds from an error code. The rows go through one parameterised
// test that compares the whole string: a Chinese cause with the system's words in brackets where
// the cause has one, and the system's words alone where it has none. The last test hands those
// words in as a second argument, so it does not depend on what the system calls an error.
struct ReasonRow
{
    std::string name;
    std::error_code error;
    std::string shown;
};

class ShownReason : public ::testing::TestWithParam<ReasonRow>
{ };

TEST_P(ShownReason, NamesTheCommonCausesInChineseWithTheSystemsWords)
{
    EXPECT_EQ(shownReason(GetParam().error), GetParam().shown);
}

// The category decides how a number is read: in the system category on Linux the code is an errno
// value.
std::error_code systemError(int code)
{
    return {code, std::system_category()};
}

// The expected words are glibc's untranslated messages, so the rows hold while the process runs in
// a locale that leaves them in English.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShownReason,
    ::testing::Values(
        ReasonRow {"not_found", systemError(ENOENT), "不存在 (No such file or directory)"},
        ReasonRow {"access_refused", systemError(EACCES), "权限不足 (Permission denied)"},
        ReasonRow {"not_permitted", systemError(EPERM), "权限不足 (Operation not permitted)"},
        ReasonRow {"busy", systemError(EBUSY), "设备忙 (Device or resource busy)"},
        ReasonRow {"disk_full", systemError(ENOSPC), "磁盘已满 (No space left on device)"},
        ReasonRow {"quota_reached", systemError(EDQUOT), "磁盘已满 (Disk quota exceeded)"},
        ReasonRow {"read_only", systemError(EROFS), "只读 (Read-only file system)"},
        ReasonRow {"no_device", systemError(ENODEV), "设备不存在 (No such device)"},
        ReasonRow {"no_device_or_address", systemError(ENXIO),
                   "设备不存在 (No such device or address)"},
        ReasonRow {"input_output", systemError(EIO), "输入输出错误 (Input/output error)"},
        ReasonRow {"timed_out", systemError(ETIMEDOUT), "超时 (Connection timed out)"},
        ReasonRow {"a_folder", systemError(EISDIR), "是文件夹 (Is a directory)"},
        ReasonRow {"name_too_long", systemError(ENAMETOOLONG), "名称过长 (File name too long)"},
        // The standard's category carries the same numbers.
        ReasonRow {"standard_category", std::make_error_code(std::errc::permission_denied),
                   "权限不足 (Permission denied)"},
        // Causes without words of their own keep the system's alone.
        ReasonRow {"no_serial_line", systemError(ENOTTY), "Inappropriate ioctl for device"},
        ReasonRow {"interrupted", systemError(EINTR), "Interrupted system call"},
        // Another category's numbers are not errno values, whatever they coincide with: this
        // one is 1, as EPERM is.
        ReasonRow {"another_category",
                   std::make_error_code(std::future_errc::future_already_retrieved),
                   "Future already retrieved"}),
    comframe::test::RowName {});

TEST(ShownReasonWords, TheSystemsWordsAreGivenOrLeftOut)
{
    // The words passed in take the place of the system's own inside the brackets.
    EXPECT_EQ(shownReason(systemError(EBUSY), "Gerät belegt"), "设备忙 (Gerät belegt)");
    EXPECT_EQ(shownReason(systemError(EBUSY), ""), "设备忙");
    EXPECT_EQ(shownReason(systemError(ENOTTY), "kein Terminal"), "kein Terminal");
    // A default error_code is value 0 in the system category, which has no Chinese cause, so the
    // given words come back alone.
    EXPECT_EQ(shownReason(std::error_code(), "Success"), "Success");
}

} // namespace
