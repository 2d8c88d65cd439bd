// SPDX-License-Identifier: MIT
#include "serial/portio.h"

#include "serial/dcbline.h"

#include <algorithm>
#include <limits>
#include <map>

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

// What a port had before the tool changed it, put back at close.
struct FoundSettings
{
    DCB line {};
    COMMTIMEOUTS timeouts {};
};

std::map<NativeHandle, FoundSettings> &foundSettings()
{
    static std::map<NativeHandle, FoundSettings> settings;
    return settings;
}

std::error_code lastError()
{
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

} // namespace

std::string devicePath(std::string_view portName)
{
    // The device namespace reaches COM10 and above too, which the bare name does not.
    return "\\\\.\\" + std::string(portName);
}

PortHandle openPort(const std::string &path, std::error_code &error)
{
    error.clear();
    // Share mode 0: nobody else may open the port while it is held. Not overlapped.
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = lastError();
        return std::nullopt;
    }
    return handle;
}

bool configurePort(NativeHandle handle, std::error_code &error)
{
    error.clear();
    // Read-modify-write, so the driver's flow control, special characters and flags stay.
    // A device that has no state to read is no serial line: writing back a made-up record
    // would change what must be left alone.
    DCB settings {};
    settings.DCBlength = sizeof(settings);
    COMMTIMEOUTS timeouts {};
    if (!::GetCommState(handle, &settings) || !::GetCommTimeouts(handle, &timeouts)) {
        error = lastError();
        return false;
    }
    foundSettings().insert_or_assign(handle, FoundSettings {settings, timeouts});
    applyLineSettings(settings);
    if (!::SetCommState(handle, &settings)) {
        error = lastError();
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

std::optional<std::size_t> bytesWaiting(NativeHandle handle)
{
    DWORD errors = 0;
    COMSTAT status {};
    if (!::ClearCommError(handle, &errors, &status))
        return std::nullopt;
    return static_cast<std::size_t>(status.cbInQue);
}

bool waitForInput(NativeHandle handle, std::chrono::milliseconds)
{
    // The driver's receive queue holds far more than a poll takes, so bytes never wait behind a
    // full queue here, and a look suffices.
    return bytesWaiting(handle).value_or(0) > 0;
}

std::size_t readPort(NativeHandle handle, std::span<std::uint8_t> buffer)
{
    DWORD count = 0;
    const auto wanted = static_cast<DWORD>(std::min(buffer.size(), kMaxTransfer));
    if (!::ReadFile(handle, buffer.data(), wanted, &count, nullptr))
        return 0;
    return count;
}

void discardInput(NativeHandle handle)
{
    ::PurgeComm(handle, PURGE_RXCLEAR);
}

std::optional<std::size_t> writeAvailable(NativeHandle handle, std::span<const std::uint8_t> bytes)
{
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

void closePort(NativeHandle handle)
{
    if (const auto found = foundSettings().find(handle); found != foundSettings().end()) {
        ::SetCommState(handle, &found->second.line);
        ::SetCommTimeouts(handle, &found->second.timeouts);
        foundSettings().erase(found);
    }
    ::CloseHandle(handle);
}

} // namespace comframe::portio
