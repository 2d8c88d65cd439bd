// SPDX-License-Identifier: MIT
#include "serial/portio.h"

#include "serial/dcbline.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <windows.h>

namespace comframe::portio {

namespace {

// The most one ReadFile call may be asked for.
constexpr std::size_t kMaxTransfer = std::numeric_limits<DWORD>::max();
// The most one WriteFile call is handed: what the port sends in about four seconds at 9600
// baud, so that a long frame does not tie up a buffer the driver cannot take anyway.
constexpr std::size_t kMaxWrite = 4096;
// How long a write may wait for the driver before it returns with what was taken. A handle
// that is not overlapped would otherwise wait until the whole frame is on the line.
constexpr DWORD kWriteWaitMs = 1;

std::error_code lastError()
{
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

} // namespace

// What a port had before the tool changed it, put back at close.
struct PortHandle::FoundSettings
{
    DCB line {};
    COMMTIMEOUTS timeouts {};
};

void PortHandle::FoundSettingsDeleter::operator()(FoundSettings *found) const
{
    delete found;
}

std::optional<std::string> deviceOverride(std::string_view)
{
    // Windows names its ports itself; another device is chosen from the COM item's menu.
    return std::nullopt;
}

std::string devicePath(std::string_view portName)
{
    // The device namespace reaches COM10 and above too, which the bare name does not.
    return "\\\\.\\" + std::string(portName);
}

std::optional<PortHandle> PortHandle::open(const std::string &path, std::error_code &error)
{
    error.clear();
    // Share mode 0: nobody else may open the port while it is held. Not overlapped.
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = lastError();
        return std::nullopt;
    }
    return PortHandle(handle);
}

bool PortHandle::configure(const LineSettings &line, std::error_code &error)
{
    error.clear();
    const HANDLE handle = *m_native;
    // Read-modify-write, so the driver's flow control, special characters and flags stay.
    // A device that has no state to read is no serial line: writing back a made-up record
    // would change what must be left alone.
    DCB previous {};
    previous.DCBlength = sizeof(previous);
    COMMTIMEOUTS timeouts {};
    if (!::GetCommState(handle, &previous) || !::GetCommTimeouts(handle, &timeouts)) {
        error = lastError();
        return false;
    }
    DCB settings = previous;
    if (const std::error_code refused = applyLineSettings(settings, line)) {
        error = refused;
        return false;
    }
    // The first settings found are the ones to put back, however often the line is set.
    if (!m_found)
        m_found.reset(new FoundSettings {previous, timeouts});
    // Queues that outlast a late poll at this rate. Only a recommendation, which some drivers
    // turn down; the line works without it.
    const DWORD queue = queueSizeFor(line.baudRate);
    ::SetupComm(handle, queue, queue);
    if (!::SetCommState(handle, &settings)) {
        error = lastError();
        // A refused change must not leave the line half made.
        ::SetCommState(handle, &previous);
        return false;
    }

    // Writes must never hold the window: bound each one, leaving the read time-outs alone.
    COMMTIMEOUTS bounded = timeouts;
    bounded.WriteTotalTimeoutMultiplier = 0;
    bounded.WriteTotalTimeoutConstant = kWriteWaitMs;
    if (!::SetCommTimeouts(handle, &bounded)) {
        error = lastError();
        return false;
    }
    return true;
}

std::optional<std::size_t> PortHandle::bytesWaiting(std::error_code &error) const
{
    error.clear();
    DWORD errors = 0;
    COMSTAT status {};
    if (!::ClearCommError(*m_native, &errors, &status)) {
        error = lastError();
        return std::nullopt;
    }
    return static_cast<std::size_t>(status.cbInQue);
}

bool PortHandle::waitForInput(std::chrono::milliseconds) const
{
    // The driver's receive queue holds far more than a poll takes, so bytes never wait behind a
    // full queue here, and a look suffices.
    return bytesWaiting().value_or(0) > 0;
}

std::size_t PortHandle::read(std::span<std::uint8_t> buffer, std::error_code &error)
{
    error.clear();
    DWORD count = 0;
    const auto wanted = static_cast<DWORD>(std::min(buffer.size(), kMaxTransfer));
    if (!::ReadFile(*m_native, buffer.data(), wanted, &count, nullptr)) {
        error = lastError();
        return 0;
    }
    return count;
}

std::optional<std::size_t> PortHandle::writeAvailable(std::span<const std::uint8_t> bytes)
{
    const HANDLE handle = *m_native;
    // A time-out is not a failure: the call returns with the count the driver took.
    DWORD count = 0;
    const auto wanted = static_cast<DWORD>(std::min(bytes.size(), kMaxWrite));
    if (!::WriteFile(handle, bytes.data(), wanted, &count, nullptr)) {
        if (::GetLastError() == ERROR_COUNTER_TIMEOUT || count > 0)
            return count;
        return std::nullopt;
    }
    return count;
}

std::optional<ModemStatus> PortHandle::modemStatus(std::error_code &error) const
{
    error.clear();
    DWORD bits = 0;
    if (!::GetCommModemStatus(*m_native, &bits)) {
        error = lastError();
        return std::nullopt;
    }
    // Windows reports the inputs only; DTR and RTS cannot be read back.
    return ModemStatus {.cts = (bits & MS_CTS_ON) != 0,
                        .dsr = (bits & MS_DSR_ON) != 0,
                        .dcd = (bits & MS_RLSD_ON) != 0,
                        .ri = (bits & MS_RING_ON) != 0,
                        .dtr = std::nullopt,
                        .rts = std::nullopt};
}

bool PortHandle::setModemLine(ModemLine line, bool on, std::error_code &error)
{
    error.clear();
    DWORD function = 0;
    if (line == ModemLine::Dtr)
        function = on ? SETDTR : CLRDTR;
    else
        function = on ? SETRTS : CLRRTS;
    if (!::EscapeCommFunction(*m_native, function)) {
        error = lastError();
        return false;
    }
    return true;
}

bool PortHandle::setBreak(bool on, std::error_code &error)
{
    error.clear();
    if (!(on ? ::SetCommBreak(*m_native) : ::ClearCommBreak(*m_native))) {
        error = lastError();
        return false;
    }
    return true;
}

void PortHandle::close()
{
    if (!m_native)
        return;
    const HANDLE handle = *std::exchange(m_native, std::nullopt);
    if (m_found) {
        ::SetCommState(handle, &m_found->line);
        ::SetCommTimeouts(handle, &m_found->timeouts);
        m_found.reset();
    }
    ::CloseHandle(handle);
}

} // namespace comframe::portio
