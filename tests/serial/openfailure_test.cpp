// SPDX-License-Identifier: MIT
// Why an open failed, as the port keeps it: the system's error, its words, and for a device
// the user may not open, the group that may.
#include "serial/serialport.h"

#include "ptypair.h"
#include "recordingnotifier.h"
#include "serial/deviceaccess.h"
#include "serial/portio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace comframe;
using namespace comframe::test;
using testing::HasSubstr;

namespace {

// Drives SerialPort through opens that fail and checks both what the user is told at once and what
// the port keeps for later. Each case points a radio item at a device with chooseDevice, calls
// OpenPort and reads the result back with failureOf, whose step tells a failed open from failed
// settings. The user's message stays general, while the kept failure holds the system's own error
// and words. The permission case needs a second process, since root itself is never refused by a
// file's mode.
const std::string kOpenFailed = "打开通信端口错误!!";
const std::string kSetupFailed = "通信端口设置错误!!!";

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

TEST(OpenFailure, IsKeptWithItsReasonUntilAnOpenOfThatPortSucceeds)
{
    RecordingNotifier user;
    SerialPort port(user);
    PtyPair device;
    // A suffix on the slave's path names something beside a real device that does not exist, so
    // the open ends in ENOENT.
    const std::string missing = device.slavePath() + "-gone";
    port.chooseDevice(1, missing);
    EXPECT_EQ(port.devicePath(1), missing);

    port.OpenPort(1);
    EXPECT_FALSE(port.isOpen());
    EXPECT_THAT(user.messages(), testing::ElementsAre(ownerless(kOpenFailed)));
    ASSERT_TRUE(port.lastFailure());
    EXPECT_EQ(port.lastFailure()->radioIndex, 1);
    EXPECT_EQ(port.failureCount(), 1u);
    const auto failure = port.failureOf(1);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->path, missing);
    EXPECT_EQ(failure->step, OpenStep::Open);
    EXPECT_EQ(failure->error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(failure->reason, std::strerror(ENOENT));
    // Group advice goes only with a denied open; a missing file leaves access empty.
    EXPECT_FALSE(failure->access);
    EXPECT_FALSE(port.failureOf(0));

    // Pointed at a device that is there, the same item opens it, and the failure is over.
    port.chooseDevice(1, device.slavePath());
    port.OpenPort(1);
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(port.openPath(), device.slavePath());
    EXPECT_FALSE(port.failureOf(1));
    // Success clears the item's failure but not the count, which stays at 1 for the open that
    // failed earlier.
    EXPECT_EQ(port.failureCount(), 1u);

    // Back to its default, which opens the port's own path.
    port.ClosePort();
    // Items count from 0 and port names from 1, so item 1 without a choice falls back to the path
    // of COM2.
    port.chooseDevice(1, std::nullopt);
    EXPECT_FALSE(port.hasChosenDevice(1));
    EXPECT_EQ(port.devicePath(1), portio::devicePath("COM2"));
}

TEST(OpenFailure, ADeviceWithNoLineFailsAtTheSettingsWithTheSystemsReason)
{
    RecordingNotifier user;
    SerialPort port(user);
    // The null device opens like any file but has no terminal behind it, so the first request for
    // its settings gives ENOTTY.
    port.chooseDevice(0, "/dev/null");
    port.OpenPort(0);
    EXPECT_FALSE(port.isOpen());
    EXPECT_THAT(user.messages(), testing::ElementsAre(ownerless(kSetupFailed)));
    const auto failure = port.failureOf(0);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, OpenStep::Settings);
    EXPECT_EQ(failure->error, std::errc::inappropriate_io_control_operation);
    EXPECT_EQ(failure->reason, std::strerror(ENOTTY));
}

TEST(OpenFailure, APortHeldElsewhereIsReportedBusy)
{
    RecordingNotifier user;
    SerialPort holder(user);
    SerialPort port(user);
    PtyPair device;
    holder.chooseDevice(0, device.slavePath());
    port.chooseDevice(0, device.slavePath());
    // Both ports live in this one process, so the refusal must also work between two descriptors
    // of the same process.
    holder.OpenPort(0);
    ASSERT_TRUE(holder.isOpen());
    port.OpenPort(0);
    EXPECT_FALSE(port.isOpen());
    const auto failure = port.failureOf(0);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, std::errc::device_or_resource_busy);
}

// A user outside the device's group: a process that has dropped to nobody, with no
// supplementary groups, opens a terminal owned by root and a group nobody is not in.
TEST(OpenFailure, PermissionDeniedNamesTheGroupThatMayOpenTheDevice)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the terminal to another group and drop to nobody";
    const ::group *dialout = ::getgrnam("dialout");
    const gid_t group = dialout ? dialout->gr_gid : 20;
    const std::string groupName = dialout ? dialout->gr_name : std::to_string(group);

    PtyPair device;
    ASSERT_EQ(::chown(device.slavePath().c_str(), 0, group), 0) << std::strerror(errno);
    // Mode 0660 leaves nothing for users who are neither the owner nor in the group, which is what
    // nobody must be here.
    ASSERT_EQ(::chmod(device.slavePath().c_str(), 0660), 0) << std::strerror(errno);

    // Expectations that fail in a forked child are lost with its memory, so the child sends text
    // and the parent judges it.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        RecordingNotifier user;
        SerialPort port(user);
        port.chooseDevice(0, device.slavePath());
        port.OpenPort(0);
        const auto failure = port.failureOf(0);
        std::string text;
        // For any other outcome the text stays empty, and the parent's expectations fail.
        if (failure && failure->error == std::errc::permission_denied && failure->access) {
            const deviceaccess::GroupAccess &access = *failure->access;
            text = access.group + "\n" + (access.listedMember ? "listed" : "unlisted") + "\n"
                + (access.processMember ? "held" : "not held") + "\n"
                + failureReport("COM1", *failure);
        }
        [[maybe_unused]] const ssize_t written = ::write(report[1], text.data(), text.size());
        ::_exit(port.isOpen() ? 1 : 0);
    }
    ::close(report[1]);
    std::string text;
    char buffer[512];
    // The read returns 0 only when no write end is left open, so the parent has to close its own
    // before this loop.
    for (ssize_t count; (count = ::read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    ::close(report[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, so a child blocked on a full pipe cannot hang the
    // test.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child could not drop to nobody, or it opened the port";

    EXPECT_THAT(text, testing::StartsWith(groupName + "\nunlisted\nnot held\n"));
    EXPECT_THAT(text,
                HasSubstr("COM1 (" + device.slavePath()
                          + ") could not be opened: " + std::strerror(EACCES)));
    EXPECT_THAT(text, HasSubstr("the device belongs to group " + groupName));
    EXPECT_THAT(text, HasSubstr("user nobody is not a member of it"));
}

} // namespace
