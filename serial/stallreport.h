// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace comframe {

class SerialPort;

/// What the stall report looks at of the port, taken after each step that may change it.
struct PortActivity
{
    /// Which open of the port this is (SerialPort::openCount()); none while no port is open.
    std::optional<std::uint64_t> open;
    /// The open port's name ("COM1") and the device it was opened on.
    std::string portName;
    std::string path;
    std::size_t queuedBytes = 0;
    /// Frames refused since this open.
    std::uint64_t refusedFrames = 0;
    /// Bytes that waited to go out and were thrown away, over the port's whole life.
    std::uint64_t discardedBytes = 0;
};

/// The port's activity now.
PortActivity activityOf(const SerialPort &port);

/// Tells, on standard error, of a device that stops taking data: one line when frames start to
/// be refused, and one when the stall is over, saying how it ended and how many frames were
/// dropped during it. A box every two seconds under auto-send would bury the user. Refusals are
/// counted from the last look, so the report should look after every write.
class StallReport
{
public:
    /// The lines, without the program's prefix, for what changed since the last look; usually
    /// none.
    std::vector<std::string> update(const PortActivity &now);

private:
    struct Stall
    {
        std::uint64_t open = 0;
        std::string portName;
        std::string path;
        std::uint64_t droppedFrames = 0;
        std::uint64_t discardedBefore = 0;
    };

    // Ends the stall when it is over; the line that says how, or none while it lasts.
    std::optional<std::string> endStall(const PortActivity &now);

    std::optional<Stall> m_stall;
    // The last look, to count only what is new since.
    std::optional<std::uint64_t> m_lastOpen;
    std::uint64_t m_lastRefused = 0;
    std::uint64_t m_lastDiscarded = 0;
};

} // namespace comframe
