// SPDX-License-Identifier: MIT
#include "serial/portio.h"

#include "serial/customrate_linux.h"
#include "serial/termiosline.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <utility>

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

// Hands settings, made from line, to the driver and checks it took all of it.
std::error_code setLine(int handle, const termios &settings, const LineSettings &line)
{
    if (::tcsetattr(handle, TCSANOW, &settings) != 0)
        return lastError();
    if (!standardSpeed(line.baudRate)) {
        if (const std::error_code error = setCustomRate(handle, line.baudRate))
            return error;
    }

    // tcsetattr succeeds when any part of the request was taken; check that all of it was.
    termios applied {};
    if (::tcgetattr(handle, &applied) != 0)
        return lastError();
    if (!hasLineSettings(applied, line))
        return std::make_error_code(std::errc::operation_not_supported);
    if (!standardSpeed(line.baudRate) && currentRate(handle) != line.baudRate)
        return std::make_error_code(std::errc::operation_not_supported);
    return {};
}

} // namespace

struct PortHandle::FoundSettings
{
    termios line {};
    // termios has no field for a rate outside its table; termios2 does.
    std::optional<std::uint32_t> rate;
};

void PortHandle::FoundSettingsDeleter::operator()(FoundSettings *found) const
{
    delete found;
}

std::optional<std::string> deviceOverride(std::string_view portName)
{
    // An override lets COMn be any device: a USB adapter, a pseudo-terminal, a simulator.
    const std::string variable = "COMFRAME_" + std::string(portName);
    const char *path = std::getenv(variable.c_str());
    if (!path || !*path)
        return std::nullopt;
    return path;
}

std::string devicePath(std::string_view portName)
{
    if (std::optional<std::string> path = deviceOverride(portName))
        return *std::move(path);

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

std::optional<PortHandle> PortHandle::open(const std::string &path, std::error_code &error)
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

    // Also refuse programs that take no lock. Fails on a non-terminal, which configure()
    // reports.
    ::ioctl(fd, TIOCEXCL);
    return PortHandle(fd);
}

bool PortHandle::configure(const LineSettings &line, std::error_code &error)
{
    error.clear();
    const int handle = *m_native;
    termios previous {};
    if (::tcgetattr(handle, &previous) != 0) {
        error = lastError();
        return false;
    }
    termios settings = previous;
    if (const std::error_code refused = applyLineSettings(settings, line)) {
        error = refused;
        return false;
    }
    const std::optional<std::uint32_t> previousRate = currentRate(handle);
    // The first settings found are the ones to put back, however often the line is set.
    if (!m_found)
        m_found.reset(new FoundSettings {previous, previousRate});

    error = setLine(handle, settings, line);
    if (error) {
        // The line keeps what it had: a refused change must not leave it half made.
        ::tcsetattr(handle, TCSANOW, &previous);
        if (previousRate && !standardSpeed(*previousRate))
            setCustomRate(handle, *previousRate);
        return false;
    }
    return true;
}

std::optional<std::size_t> PortHandle::bytesWaiting(std::error_code &error) const
{
    error.clear();
    // Line errors need no clearing here: with parity checks and marking off, a byte received
    // with an error arrives as a byte and the line carries on.
    int count = 0;
    if (::ioctl(*m_native, FIONREAD, &count) != 0) {
        error = lastError();
        return std::nullopt;
    }
    if (count < 0) {
        error = std::make_error_code(std::errc::io_error);
        return std::nullopt;
    }
    return static_cast<std::size_t>(count);
}

bool PortHandle::waitForInput(std::chrono::milliseconds timeout) const
{
    pollfd input {*m_native, POLLIN, 0};
    return ::poll(&input, 1, static_cast<int>(timeout.count())) > 0 && (input.revents & POLLIN);
}

std::size_t PortHandle::read(std::span<std::uint8_t> buffer, std::error_code &error)
{
    error.clear();
    if (buffer.empty())
        return 0;
    for (;;) {
        const ssize_t count = ::read(*m_native, buffer.data(), buffer.size());
        if (count > 0)
            return static_cast<std::size_t>(count);
        // Nothing waiting reads as 0 on a raw line (no minimum count), and so does a line that
        // was hung up; the hung-up one also refuses to say what waits.
        if (count == 0) {
            int waiting = 0;
            if (::ioctl(*m_native, FIONREAD, &waiting) != 0)
                error = lastError();
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            error = lastError();
        return 0;
    }
}

std::optional<std::size_t> PortHandle::writeAvailable(std::span<const std::uint8_t> bytes)
{
    const int handle = *m_native;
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

std::optional<ModemStatus> PortHandle::modemStatus(std::error_code &error) const
{
    error.clear();
    int bits = 0;
    if (::ioctl(*m_native, TIOCMGET, &bits) != 0) {
        error = lastError();
        return std::nullopt;
    }
    return ModemStatus {.cts = (bits & TIOCM_CTS) != 0,
                        .dsr = (bits & TIOCM_DSR) != 0,
                        .dcd = (bits & TIOCM_CD) != 0,
                        .ri = (bits & TIOCM_RI) != 0,
                        .dtr = (bits & TIOCM_DTR) != 0,
                        .rts = (bits & TIOCM_RTS) != 0};
}

bool PortHandle::setModemLine(ModemLine line, bool on, std::error_code &error)
{
    error.clear();
    const int bit = line == ModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    if (::ioctl(*m_native, on ? TIOCMBIS : TIOCMBIC, &bit) != 0) {
        error = lastError();
        return false;
    }
    return true;
}

bool PortHandle::setBreak(bool on, std::error_code &error)
{
    error.clear();
    // Not tcsendbreak(), which holds the caller for the whole break.
    if (::ioctl(*m_native, on ? TIOCSBRK : TIOCCBRK) != 0) {
        error = lastError();
        return false;
    }
    return true;
}

void PortHandle::close()
{
    if (!m_native)
        return;
    const int handle = *std::exchange(m_native, std::nullopt);
    // A serial driver's close waits until what it still holds has gone out, for up to 30 s, and
    // for ever to the user when the device holds flow control off. What waits is dropped instead,
    // as the tool's own queue is; and nothing then goes out under the settings put back below.
    // A pseudo-terminal holds nothing of its own here: its bytes are already the device's.
    int held = 0;
    if (::ioctl(handle, TIOCOUTQ, &held) == 0 && held > 0)
        ::tcflush(handle, TCOFLUSH);

    if (m_found) {
        ::tcsetattr(handle, TCSANOW, &m_found->line);
        if (m_found->rate && !standardSpeed(*m_found->rate))
            setCustomRate(handle, *m_found->rate);
        m_found.reset();
    }
    // The exclusive flag belongs to the terminal, not to this descriptor: clear it so the next
    // opener is not refused. The lock goes with the descriptor.
    ::ioctl(handle, TIOCNXCL);
    ::close(handle);
}

} // namespace comframe::portio
