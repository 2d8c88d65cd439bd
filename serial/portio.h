// SPDX-License-Identifier: MIT
#pragma once

#include "serial/linesettings.h"
#include "serial/modemlines.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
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

/// The device the environment gives a port name for this run (COMFRAME_COM1 for "COM1"), when
/// the system honours such a variable and it is set and not empty.
std::optional<std::string> deviceOverride(std::string_view portName);

/// The operating system's path for a port name such as "COM1": the override, when there is one.
std::string devicePath(std::string_view portName);

/// One open port: its handle and the line settings it had before configure() changed them.
/// Destroying it puts those settings back and releases the device, so a port is closed exactly
/// once, by its owner. Moved, never copied.
class PortHandle
{
public:
    /// Opens the device at path for reading and writing, refusing it to any other opener while
    /// it is held; none when it is missing, busy or cannot be opened, and then error is the
    /// system's reason (cleared on success).
    static std::optional<PortHandle> open(const std::string &path, std::error_code &error);

    PortHandle(PortHandle &&other) noexcept;
    PortHandle &operator=(PortHandle &&other) noexcept;
    PortHandle(const PortHandle &) = delete;
    PortHandle &operator=(const PortHandle &) = delete;
    /// As close().
    ~PortHandle();

    /// Sets 9600 baud, 8 data bits, no parity and one stop bit, keeping the rest of the driver's
    /// settings as far as the platform allows; false when the device refuses or is no serial
    /// line, and then error is the system's reason (cleared on success). The settings found are
    /// kept, and close() puts them back.
    bool configure(std::error_code &error);

    /// Sets line, as configure(error) sets its 9600 8N1; also while the line is in use, to
    /// change it. When the platform cannot express line or the driver refuses any part of it,
    /// false, error is the reason and the line keeps the settings it had.
    bool configure(const LineSettings &line, std::error_code &error);

    /// The number of received bytes waiting, clearing any error condition of the line; none
    /// when the status cannot be read (for example, the device has gone).
    std::optional<std::size_t> bytesWaiting() const;
    /// As bytesWaiting(), and on failure error is the system's reason (cleared otherwise).
    std::optional<std::size_t> bytesWaiting(std::error_code &error) const;

    /// Waits at most timeout for received bytes; whether some are waiting.
    bool waitForInput(std::chrono::milliseconds timeout) const;

    /// Reads up to buffer.size() bytes that are already waiting, never waiting for more; the
    /// count read, 0 when none wait. On failure, 0 and error is the reason (cleared otherwise);
    /// a line whose other end has hung up fails too.
    std::size_t read(std::span<std::uint8_t> buffer, std::error_code &error);

    /// Hands the driver as many of bytes, from the first, as it takes without waiting for room
    /// (on Windows, within a write time-out of a millisecond set by configure()); the count
    /// taken, possibly 0, or none when the device refuses writes for good (it has gone).
    std::optional<std::size_t> writeAvailable(std::span<const std::uint8_t> bytes);

    /// The modem lines now; none when they cannot be read, and then error is the system's
    /// reason (cleared otherwise). A device without modem lines, such as a pseudo-terminal,
    /// fails with the system's "inappropriate ioctl" (ENOTTY) or its Windows counterpart.
    std::optional<ModemStatus> modemStatus(std::error_code &error) const;

    /// Raises (on) or drops the modem output line; false with the system's reason when the
    /// device refuses or has no modem lines.
    bool setModemLine(ModemLine line, bool on, std::error_code &error);

    /// Starts (on) or ends a break on the transmit line and returns at once: the caller times
    /// the break. False with the system's reason when the device refuses.
    bool setBreak(bool on, std::error_code &error);

    /// Puts back the line settings configure() found and releases the device; errors are
    /// ignored since nothing more can be done with the handle. Does nothing when closed.
    void close();

    /// Whether the handle is still open: not closed and not moved from.
    bool isOpen() const { return m_native.has_value(); }

    /// The system's handle, for calls this interface does not make; only while open.
    NativeHandle native() const { return *m_native; }

private:
    /// The settings found by configure(); each OS file defines it.
    struct FoundSettings;
    /// Deletes what configure() found; defined beside FoundSettings in each OS file, so that
    /// the moves, shared by every OS, need not know it.
    struct FoundSettingsDeleter
    {
        void operator()(FoundSettings *found) const;
    };

    explicit PortHandle(NativeHandle native);

    std::optional<NativeHandle> m_native;
    // Set by configure(): ports are also consoles and modems, and the next user of one left
    // in raw 9600 would find it broken.
    std::unique_ptr<FoundSettings, FoundSettingsDeleter> m_found;
};

} // namespace comframe::portio
