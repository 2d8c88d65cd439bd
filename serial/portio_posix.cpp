// SPDX-License-Identifier: MIT
#include "serial/portio.h"

#include "serial/termiosline.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace comframe::portio {

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

// The settings each open port had before the tool changed them. Ports are also consoles and
// modems: the next user of one left in raw 9600 would find it broken.
std::map<NativeHandle, termios> &foundSettings()
{
    static std::map<NativeHandle, termios> settings;
    return settings;
}

} // namespace

std::string devicePath(std::string_view portName)
{
    // An override lets COMn be any device: a USB adapter, a pseudo-terminal, a simulator.
    const std::string variable = "COMFRAME_" + std::string(portName);
    if (const char *path = std::getenv(variable.c_str()))
        return path;

    // Otherwise COMn is the n-th on-board UART, as on a PC.
    constexpr std::string_view prefix = "COM";
    if (portName.starts_with(prefix)) {
        const std::string_view digits = portName.substr(prefix.size());
        int number = 0;
        const auto [end, error]
            = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error == std::errc() && end == digits.data() + digits.size() && number >= 1)
            return "/dev/ttyS" + std::to_string(number - 1);
    }
    return "/dev/" + std::string(portName);
}

PortHandle openPort(const std::string &path, std::error_code &error)
{
    error.clear();
    // Non-blocking, so a line that waits for carrier cannot hang the open. The descriptor stays
    // non-blocking: reads only ask for bytes already waiting, and writes only hand over what
    // the driver takes at once.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = lastError();
        return std::nullopt;
    }

    // The lock refuses a second opener in this or any other process, root included.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // "Resource temporarily unavailable" would hide that another program holds the port.
        error = errno == EWOULDBLOCK ? std::make_error_code(std::errc::device_or_resource_busy)
                                     : lastError();
        ::close(fd);
        return std::nullopt;
    }

    // Also refuse programs that take no lock. Fails on a non-terminal, which configurePort
    // reports.
    ::ioctl(fd, TIOCEXCL);
    return fd;
}

bool configurePort(NativeHandle handle, std::error_code &error)
{
    error.clear();
    termios settings {};
    if (::tcgetattr(handle, &settings) != 0) {
        error = lastError();
        return false;
    }
    foundSettings().insert_or_assign(handle, settings);
    applyLineSettings(settings);
    if (::tcsetattr(handle, TCSANOW, &settings) != 0) {
        error = lastError();
        return false;
    }

    // tcsetattr succeeds when any part of the request was taken; check that all of it was.
    termios applied {};
    if (::tcgetattr(handle, &applied) != 0) {
        error = lastError();
        return false;
    }
    if (!hasLineSettings(applied)) {
        error = std::make_error_code(std::errc::operation_not_supported);
        return false;
    }
    return true;
}

std::optional<std::size_t> bytesWaiting(NativeHandle handle)
{
    // Line errors need no clearing here: with parity checks and marking off, a byte received
    // with an error arrives as a byte and the line carries on.
    int count = 0;
    if (::ioctl(handle, FIONREAD, &count) != 0 || count < 0)
        return std::nullopt;
    return static_cast<std::size_t>(count);
}

bool waitForInput(NativeHandle handle, std::chrono::milliseconds timeout)
{
    pollfd input {handle, POLLIN, 0};
    return ::poll(&input, 1, static_cast<int>(timeout.count())) > 0 && (input.revents & POLLIN);
}

std::size_t readPort(NativeHandle handle, std::span<std::uint8_t> buffer)
{
    for (;;) {
        const ssize_t count = ::read(handle, buffer.data(), buffer.size());
        if (count >= 0)
            return static_cast<std::size_t>(count);
        if (errno != EINTR)
            return 0;
    }
}

void discardInput(NativeHandle handle)
{
    ::tcflush(handle, TCIFLUSH);
}

std::optional<std::size_t> writeAvailable(NativeHandle handle, std::span<const std::uint8_t> bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(handle, bytes.data() + written, bytes.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // The driver's queue is full: the rest waits for the next call.
        if (count == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        // EIO and the like: the device has gone or the handle is bad. What was taken before
        // the failure still counts; the next call reports it.
        if (written == 0)
            return std::nullopt;
        break;
    }
    return written;
}

void closePort(NativeHandle handle)
{
    // A serial driver's close waits until what it still holds has gone out, for up to 30 s, and
    // for ever to the user when the device holds flow control off. What waits is dropped instead,
    // as the tool's own queue is; and nothing then goes out under the settings put back below.
    // A pseudo-terminal holds nothing of its own here: its bytes are already the device's.
    int held = 0;
    if (::ioctl(handle, TIOCOUTQ, &held) == 0 && held > 0)
        ::tcflush(handle, TCOFLUSH);

    if (const auto found = foundSettings().find(handle); found != foundSettings().end()) {
        ::tcsetattr(handle, TCSANOW, &found->second);
        foundSettings().erase(found);
    }
    // The exclusive flag belongs to the terminal, not to this descriptor: clear it so the next
    // opener is not refused. The lock goes with the descriptor.
    ::ioctl(handle, TIOCNXCL);
    ::close(handle);
}

} // namespace comframe::portio
