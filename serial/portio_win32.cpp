// SPDX-License-Identifier: MIT
#include "serial/portio.h"

#include "serial/dcbline.h"

#include <algorithm>
#include <limits>

#include <windows.h>

namespace comframe::portio {

namespace {

// The most one ReadFile or WriteFile call may be asked for.
constexpr std::size_t kMaxTransfer = std::numeric_limits<DWORD>::max();

} // namespace

std::string devicePath(std::string_view portName)
{
    // The device namespace reaches COM10 and above too, which the bare name does not.
    return "\\\\.\\" + std::string(portName);
}

PortHandle openPort(const std::string &path)
{
    // Share mode 0: nobody else may open the port while it is held. Not overlapped.
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    return handle;
}

bool configurePort(NativeHandle handle)
{
    // Read-modify-write, so the driver's flow control, special characters and flags stay.
    // A device that has no state to read is no serial line: writing back a made-up record
    // would change what must be left alone.
    DCB settings {};
    settings.DCBlength = sizeof(settings);
    if (!::GetCommState(handle, &settings))
        return false;
    applyLineSettings(settings);
    return ::SetCommState(handle, &settings) != FALSE;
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

bool writePort(NativeHandle handle, std::span<const std::uint8_t> bytes)
{
    // The driver's own write time-outs bound each call; they are left as the driver has them.
    std::size_t written = 0;
    while (written < bytes.size()) {
        DWORD count = 0;
        const auto wanted = static_cast<DWORD>(std::min(bytes.size() - written, kMaxTransfer));
        if (!::WriteFile(handle, bytes.data() + written, wanted, &count, nullptr) || count == 0)
            return false;
        written += count;
    }
    return true;
}

void closePort(NativeHandle handle)
{
    ::CloseHandle(handle);
}

} // namespace comframe::portio
