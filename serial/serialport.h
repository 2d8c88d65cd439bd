// SPDX-License-Identifier: MIT
#pragma once

#include "serial/arrivallog.h"
#include "serial/linesettings.h"
#include "serial/modemlines.h"
#include "serial/outgoingqueue.h"
#include "serial/portio.h"
#include "serial/porttexts.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace comframe {

class ArrivalWatch;
class PortNotifier;

/// The one serial port of the tool: COM1 to COM3, each with line settings of its own (9600 baud,
/// 8 data bits, no parity, one stop bit unless chosen otherwise). Every outcome the user must
/// hear of goes through the notifier; a device that goes away and comes back is told of only
/// through the counts below.
class SerialPort
{
public:
    explicit SerialPort(PortNotifier &notifier);
    ~SerialPort();

    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    /// Opens "COM<radioIndex + 1>" exclusively, sets its line settings and then its modem line
    /// choices (a device without modem lines still opens); reports every outcome itself. A
    /// failure's cause is kept for lastFailure().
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

    /// The line settings radio index opens with (default: LineSettings{} = 9600 8N1, flow
    /// control kept).
    const LineSettings &lineSettings(int radioIndex) const;

    /// Makes radio index open with line from now on; when it is the open port's, applies it at
    /// once without reopening. False when the open port's driver refuses it: error says why,
    /// and nothing changes (neither the line nor the kept settings).
    bool setLineSettings(int radioIndex, const LineSettings &line, std::error_code &error);

    /// The DTR/RTS state chosen for radio index; none (the default) leaves it as the system
    /// sets it on open.
    std::optional<bool> modemLineChoice(int radioIndex, ModemLine line) const;

    /// Chooses it: kept for later opens and applied at once when radio index is the connected
    /// port's. False (error) when the connected device has no modem lines or refuses; the choice
    /// is still kept.
    bool setModemLine(int radioIndex, ModemLine line, bool on, std::error_code &error);

    /// The connected port's modem lines now; none with error when not connected
    /// (std::errc::not_connected) or the device has none (the system's reason).
    std::optional<ModemStatus> modemStatus(std::error_code &error) const;

    /// Starts or ends a break on the connected port, without waiting: the caller times it.
    /// False with error otherwise (std::errc::not_connected when no device is connected).
    bool setBreak(bool on, std::error_code &error);

    /// Whether radio index waits for its device to come back when it goes away while open
    /// (default true).
    bool reconnects(int radioIndex) const;
    /// Chooses whether radio index waits for its device; for an open port, from its next loss.
    void setReconnect(int radioIndex, bool on);

    /// Open and waiting for the device to come back. The port still counts as open for the
    /// user: isOpen() stays true, OpenPort says it is already open, ClosePort ends the wait
    /// silently as a normal close.
    bool isWaiting() const { return m_waiting.has_value(); }

    /// Whether a device is actually connected (open and not waiting).
    bool isConnected() const { return m_handle.has_value(); }

    /// How the connected device was lost.
    struct Loss
    {
        int radioIndex = 0;
        /// The device that went away: the open path.
        std::string path;
        std::error_code error;
        /// The system's words for error.
        std::string reason;
    };

    /// The number of times a connected device went away and the port began to wait, over this
    /// object's life; a new loss is told from the last by it. Only ports that reconnect notice
    /// a loss: without reconnecting the port stays on the dead handle, as it always did.
    std::uint64_t lossCount() const { return m_lossCount; }

    /// The last loss; none before the first.
    const std::optional<Loss> &lastLoss() const { return m_lastLoss; }

    /// The number of times a waiting port found its device again and opened it, over this
    /// object's life. A reconnect is part of the same open: openCount() does not change, nor do
    /// the counts kept per open.
    std::uint64_t reconnectCount() const { return m_reconnectCount; }

    /// Closes the open port, or tells the user that none is open.
    void ClosePort();

    /// Closes the port, if one is open, without a word; used when the main window closes.
    void CloseOnExit();

    /// What became of a frame handed to WritePort.
    enum class WriteOutcome {
        NoPort, ///< No device is connected (none open, or waiting for it): the frame was dropped.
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
    /// Notices a device that has gone and, while waiting, tries to open it again.
    std::vector<std::uint8_t> PollPort();

    /// From each mark's offset on, the bytes had reached the tool at its time.
    using ArrivalMark = comframe::ArrivalMark;

    /// When the bytes the last PollPort() returned reached the tool: offsets increasing, the
    /// first 0, none when it returned none. Without arrival timing, or for bytes that came too
    /// late to be seen, the time the poll read them.
    const std::vector<ArrivalMark> &lastArrivals() const { return m_lastArrivals; }

    /// Turns arrival timing on or off (off by default). On, a thread of its own notes when
    /// received bytes reach the connected port, within about ArrivalWatch::kLookGap, while the
    /// polls still do all the reading; it is kept across closes, opens and reconnects. Off, no
    /// thread runs.
    void setArrivalTiming(bool on);

    /// Whether arrival timing is on.
    bool arrivalTiming() const { return m_arrivalTiming; }

    /// Whether a port is open, connected or waiting for its device.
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
    /// How often a waiting port looks for its device, so that it is back within a second.
    static constexpr std::chrono::milliseconds kReopenInterval {300};
    /// How often a connected port looks whether its device's path still leads somewhere.
    static constexpr std::chrono::milliseconds kPresenceInterval {1000};

    /// The port name for a radio index: 0 gives "COM1".
    static std::string portName(int radioIndex);

private:
    /// What is chosen for one item.
    struct ItemChoices
    {
        LineSettings line;
        std::optional<bool> dtr;
        std::optional<bool> rts;
        bool reconnect = true;
    };

    const ItemChoices &choicesOf(int radioIndex) const;
    // Takes up the newly connected handle: sets the item's modem line choices (failures
    // ignored) and starts watching the path.
    void connected();
    // Whether the connected device has gone: its path checked at most every kPresenceInterval.
    void checkPresence();
    // Closes the handle of a device that has gone and waits for it, when the port reconnects.
    void loseDevice(std::error_code error);
    // While waiting, opens the device again when it is there; silent when it fails.
    void tryReopen();
    void releasePort();
    // Starts noting arrivals on the connected handle when timing is on; without it when the
    // system refuses the thread.
    void watchArrivals();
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
    std::map<int, ItemChoices> m_choices;
    // Set while waiting: when the last attempt to reopen was made.
    std::optional<std::chrono::steady_clock::time_point> m_waiting;
    // While connected: whether the open path's presence tells of the device (it was present at
    // connecting), and when it was last looked at.
    bool m_watchPresence = false;
    std::chrono::steady_clock::time_point m_lastPresenceCheck;
    std::uint64_t m_lossCount = 0;
    std::optional<Loss> m_lastLoss;
    std::uint64_t m_reconnectCount = 0;
    bool m_arrivalTiming = false;
    // While timing is on and a device is connected; stopped before its handle is closed.
    std::unique_ptr<ArrivalWatch> m_arrivals;
    std::vector<ArrivalMark> m_lastArrivals;
};

} // namespace comframe
