// SPDX-License-Identifier: MIT
#include "modemstandin.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <map>
#include <mutex>
#include <optional>

#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

// Pseudo-terminals have no modem lines, and their break does nothing: this program's own ioctl
// stands in for the kernel's modem-line and break requests on the devices a test names, and
// hands every other call to the system's ioctl.

namespace comframe::test {

namespace {

struct StandIns
{
    // Guards the map and the lines in it, as ioctl can be called from any thread.
    std::mutex lock;
    // By device number, so that every descriptor of a device, and a reopen, finds it.
    std::map<dev_t, StandInLines> byDevice;
};

// Built on first use, so an ioctl made while other globals are still being set up finds a ready
// map.
StandIns &standIns()
{
    static StandIns instance;
    return instance;
}

// Uses st_rdev, the device a node stands for, not st_dev, the file system it lies on. stat()
// follows links, so a link to a device gives that device; a path that cannot be read gives
// nothing.
std::optional<dev_t> deviceOf(const std::string &path)
{
    struct stat status
    { };
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return status.st_rdev;
}

bool isModemRequest(unsigned long request)
{
    return request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC || request == TIOCSBRK
        || request == TIOCCBRK;
}

} // namespace

void giveModemLines(const std::string &path, const StandInLines &lines)
{
    const std::optional<dev_t> device = deviceOf(path);
    ASSERT_TRUE(device) << path;
    const std::lock_guard guard(standIns().lock);
    // Replaces earlier lines as a whole, so the request count and the break state start afresh as
    // well.
    standIns().byDevice.insert_or_assign(*device, lines);
}

StandInLines modemLinesOf(const std::string &path)
{
    const std::optional<dev_t> device = deviceOf(path);
    const std::lock_guard guard(standIns().lock);
    const auto found = device ? standIns().byDevice.find(*device) : standIns().byDevice.end();
    if (found == standIns().byDevice.end()) {
        ADD_FAILURE() << "no modem lines stand in for " << path;
        return {};
    }
    return found->second;
}

void forgetModemLines()
{
    const std::lock_guard guard(standIns().lock);
    standIns().byDevice.clear();
}

} // namespace comframe::test

// A definition in the program itself is found before the C library's when symbols are resolved, so
// calls made by the code under test arrive here without any change to it.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    using comframe::test::standIns;
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);

    if (comframe::test::isModemRequest(request)) {
        struct stat status
        { };
        // st_rdev has a meaning for device files, so other descriptors, such as sockets and plain
        // files, skip the lookup.
        if (::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode)) {
            const std::lock_guard guard(standIns().lock);
            const auto found = standIns().byDevice.find(status.st_rdev);
            if (found != standIns().byDevice.end()) {
                comframe::test::StandInLines &lines = found->second;
                // Counts every request answered here, reads included.
                ++lines.requests;
                switch (request) {
                case TIOCMGET:
                    *static_cast<int *>(argument) = lines.bits;
                    break;
                case TIOCMBIS:
                    lines.bits |= *static_cast<const int *>(argument);
                    break;
                // Clears the bits given and keeps the rest: DTR and RTS up with RTS as the
                // argument leaves DTR.
                case TIOCMBIC:
                    lines.bits &= ~*static_cast<const int *>(argument);
                    break;
                // Just the two break requests are left, as isModemRequest() let five through and
                // three are handled above.
                default:
                    lines.breakOn = request == TIOCSBRK;
                    break;
                }
                return 0;
            }
        }
    }

    using SystemIoctl = int (*)(int, unsigned long, ...);
    // RTLD_NEXT looks past this definition to the system's; calling ioctl by name would come back
    // here without end. The lookup is done once, at the first call passed on.
    static const auto system = reinterpret_cast<SystemIoctl>(::dlsym(RTLD_NEXT, "ioctl"));
    return system(fd, request, argument);
}
