// SPDX-License-Identifier: MIT
#pragma once

#include "serial/portio.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace comframe {

class PortNotifier;

/// The one serial port of the tool: COM1 to COM3 at 9600 baud, 8 data bits, no parity, one stop
/// bit. Every outcome the user must hear of goes through the notifier.
class SerialPort
{
public:
    explicit SerialPort(PortNotifier &notifier);
    ~SerialPort();

    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    /// Opens "COM<radioIndex + 1>" exclusively and sets the line; reports every outcome itself.
    void OpenPort(int radioIndex);

    /// Closes the open port, or tells the user that none is open.
    void ClosePort();

    /// Closes the port, if one is open, without a word; used when the main window closes.
    void CloseOnExit();

    /// Writes a whole command frame when a port is open; does nothing otherwise. Failures are
    /// silent.
    void WritePort(std::span<const std::uint8_t> frame);

    /// Every byte that was waiting on the open port when the poll started, in order, and what
    /// came in while it read, up to kPollLimit bytes in all; none when no port is open or the
    /// device has gone.
    std::vector<std::uint8_t> PollPort();

    /// Whether a port is open.
    bool isOpen() const;

    /// The most bytes one read asks for; a poll makes as many reads as it needs.
    static constexpr std::size_t kReadChunk = 2048;
    /// A poll reads on while bytes keep coming until it has this many.
    static constexpr std::size_t kPollLimit = 16384;
    /// A read of this many bytes at once means a flood: at 9600 baud a poll period brings 96.
    static constexpr std::size_t kFloodRead = 2048;
    /// How long a poll in a flood waits for the terminal to refill its queue.
    static constexpr std::chrono::milliseconds kRefillWait {1};

    /// The port name for a radio index: 0 gives "COM1".
    static std::string portName(int radioIndex);

private:
    void releasePort();

    PortNotifier &m_notifier;
    portio::PortHandle m_portHandle;
    // Counts successful opens, so that a handle can be told apart from a later one that the
    // system happened to give the same number.
    std::uint64_t m_openCount = 0;
};

} // namespace comframe
