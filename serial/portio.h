// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace comframe::portio {

#ifdef _WIN32
/// A Win32 HANDLE from CreateFileA.
using NativeHandle = void *;
#else
/// A file descriptor.
using NativeHandle = int;
#endif

/// The open port's handle, or none when no port is open.
using PortHandle = std::optional<NativeHandle>;

/// The operating system's path for a port name such as "COM1".
std::string devicePath(std::string_view portName);

/// Opens the device at path for reading and writing, refusing it to any other opener while it
/// is held; none when it is missing, busy or cannot be opened, and then error is the system's
/// reason (cleared on success).
PortHandle openPort(const std::string &path, std::error_code &error);

/// openPort for a caller that needs no reason.
inline PortHandle openPort(const std::string &path)
{
    std::error_code ignored;
    return openPort(path, ignored);
}

/// Sets 9600 baud, 8 data bits, no parity and one stop bit, keeping the rest of the driver's
/// settings as far as the platform allows; false when the device refuses or is no serial line,
/// and then error is the system's reason (cleared on success). The settings found are kept, and
/// closePort puts them back.
bool configurePort(NativeHandle handle, std::error_code &error);

/// configurePort for a caller that needs no reason.
inline bool configurePort(NativeHandle handle)
{
    std::error_code ignored;
    return configurePort(handle, ignored);
}

/// The number of received bytes waiting, clearing any error condition of the line; none when
/// the status cannot be read (for example, the device has gone).
std::optional<std::size_t> bytesWaiting(NativeHandle handle);

/// Waits at most timeout for received bytes; whether some are waiting.
bool waitForInput(NativeHandle handle, std::chrono::milliseconds timeout);

/// Reads up to buffer.size() bytes that are already waiting, never waiting for more; the count
/// read, 0 on failure.
std::size_t readPort(NativeHandle handle, std::span<std::uint8_t> buffer);

/// Throws away every received byte that is waiting.
void discardInput(NativeHandle handle);

/// Hands the driver as many of bytes, from the first, as it takes without waiting for room
/// (on Windows, within a write time-out of a millisecond set by configurePort); the count
/// taken, possibly 0, or none when the device refuses writes for good (it has gone).
std::optional<std::size_t> writeAvailable(NativeHandle handle, std::span<const std::uint8_t> bytes);

/// Puts back the line settings configurePort found and releases the device; errors are ignored
/// since nothing more can be done with the handle.
void closePort(NativeHandle handle);

} // namespace comframe::portio
