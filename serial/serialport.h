// SPDX-License-Identifier: MIT
#pragma once

#include "serial/outgoingqueue.h"
#include "serial/portio.h"
#include "serial/porttexts.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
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
    /// A failure's cause is kept for lastFailure().
    void OpenPort(int radioIndex);

    /// Makes radio index mean the device at path from the next open on, or with none its
    /// default (portio::devicePath of its port name). Kept for the life of this object only.
    void chooseDevice(int radioIndex, std::optional<std::string> path);

    /// The device the port of radio index opens.
    std::string devicePath(int radioIndex) const;

    /// Whether radio index means a device chosen with chooseDevice rather than its default.
    bool hasChosenDevice(int radioIndex) const { return m_chosenDevices.contains(radioIndex); }

    /// A failed open: the radio index it was for, and why.
    struct FailedOpen
    {
        int radioIndex = 0;
        OpenFailure failure;
    };

    /// The last open that failed, with the number of failures so far, so that a new one can be
    /// told from the last; none before the first.
    const std::optional<FailedOpen> &lastFailure() const { return m_lastFailure; }
    std::uint64_t failureCount() const { return m_failureCount; }

    /// Why the last open of radio index failed, while no open of it has succeeded since and its
    /// device has not been chosen anew; none otherwise.
    std::optional<OpenFailure> failureOf(int radioIndex) const;

    /// Closes the open port, or tells the user that none is open.
    void ClosePort();

    /// Closes the port, if one is open, without a word; used when the main window closes.
    void CloseOnExit();

    /// What became of a frame handed to WritePort.
    enum class WriteOutcome {
        NoPort, ///< No port is open; nothing was done.
        Queued, ///< The frame is on its way: the driver has it, or it waits its turn whole.
        Refused, ///< Too much waits already (the device takes nothing): the frame was dropped.
    };

    /// Hands a whole command frame to the open port without waiting for the device: the driver
    /// takes what it can now and the rest waits in the port's outgoing queue, which later polls
    /// and sendQueued() drain, in order. A frame never goes out in part unless the port is
    /// closed or the device goes away while it is on its way. Failures are silent.
    WriteOutcome WritePort(std::span<const std::uint8_t> frame);

    /// Hands the driver what it takes now of the queued bytes. Drops the queue when the device
    /// refuses writes for good.
    void sendQueued();

    /// The number of bytes waiting to go out.
    std::size_t queuedBytes() const { return m_outgoing.size(); }

    /// The frames refused since the port was opened.
    std::uint64_t refusedFrames() const { return m_refusedFrames; }

    /// The bytes that waited to go out and were thrown away, at a close or because the device
    /// had gone, over this object's life.
    std::uint64_t discardedBytes() const { return m_discardedBytes; }

    /// The number of opens so far, counting one whose settings were refused: tells one open from
    /// the next, also of the same item.
    std::uint64_t openCount() const { return m_openCount; }

    /// Every byte that was waiting on the open port when the poll started, in order, and what
    /// came in while it read, up to kPollLimit bytes in all; none when no port is open or the
    /// device has gone. Also sends what waits in the outgoing queue, as sendQueued() does.
    std::vector<std::uint8_t> PollPort();

    /// Whether a port is open.
    bool isOpen() const;

    /// The radio index the open port was opened with; none when no port is open.
    std::optional<int> openIndex() const
    {
        return isOpen() ? std::optional(m_openIndex) : std::nullopt;
    }

    /// The device the open port was opened on; empty when no port is open.
    const std::string &openPath() const { return m_openPath; }

    /// The most bytes one read asks for; a poll makes as many reads as it needs.
    static constexpr std::size_t kReadChunk = 2048;
    /// A poll reads on while bytes keep coming until it has this many.
    static constexpr std::size_t kPollLimit = 16384;
    /// A read of this many bytes at once means a flood: at 9600 baud a poll period brings 96.
    static constexpr std::size_t kFloodRead = 2048;
    /// How long a poll in a flood waits for the terminal to refill its queue.
    static constexpr std::chrono::milliseconds kRefillWait {1};
    /// The most bytes that wait to go out before further frames are refused: over a minute of
    /// the line at 9600 baud, thousands of ordinary frames. A longer frame is still taken when
    /// nothing waits before it.
    static constexpr std::size_t kQueueLimit = 65536;

    /// The port name for a radio index: 0 gives "COM1".
    static std::string portName(int radioIndex);

private:
    void releasePort();
    void recordFailure(int radioIndex, const std::string &path, OpenStep step,
                       std::error_code error);

    PortNotifier &m_notifier;
    std::optional<portio::PortHandle> m_handle;
    OutgoingQueue m_outgoing {kQueueLimit};
    std::uint64_t m_refusedFrames = 0;
    std::uint64_t m_discardedBytes = 0;
    int m_openIndex = 0;
    std::string m_openPath;
    std::map<int, std::string> m_chosenDevices;
    std::optional<FailedOpen> m_lastFailure;
    std::map<int, OpenFailure> m_failures;
    std::uint64_t m_failureCount = 0;
    std::uint64_t m_openCount = 0;
};

} // namespace comframe
