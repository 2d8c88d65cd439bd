// SPDX-License-Identifier: MIT
#include "serial/stallreport.h"

#include "serial/serialport.h"

namespace comframe {

PortActivity activityOf(const SerialPort &port)
{
    PortActivity activity;
    if (const std::optional<int> index = port.openIndex()) {
        activity.open = port.openCount();
        activity.portName = SerialPort::portName(*index);
        activity.path = port.openPath();
    }
    activity.queuedBytes = port.queuedBytes();
    activity.refusedFrames = port.refusedFrames();
    activity.discardedBytes = port.discardedBytes();
    return activity;
}

std::vector<std::string> StallReport::update(const PortActivity &now)
{
    // Refusals of this open not seen before; a new open counts its own from nought.
    const bool sameOpen = now.open && now.open == m_lastOpen;
    const std::uint64_t refusedBefore = sameOpen ? m_lastRefused : 0;
    const std::uint64_t newRefusals
        = now.open && now.refusedFrames > refusedBefore ? now.refusedFrames - refusedBefore : 0;

    std::vector<std::string> lines;
    if (m_stall && now.open == m_stall->open)
        m_stall->droppedFrames += newRefusals;
    if (m_stall) {
        if (std::optional<std::string> line = endStall(now))
            lines.push_back(std::move(*line));
    } else if (newRefusals > 0) {
        // Bytes discarded before this open are no part of its stall.
        const std::uint64_t discardedBefore = sameOpen ? m_lastDiscarded : now.discardedBytes;
        m_stall = Stall {*now.open, now.portName, now.path, newRefusals, discardedBefore};
        // What waited may already be out or gone by this look: then only how it ended is told.
        if (now.queuedBytes > 0)
            lines.push_back(now.portName + " (" + now.path
                            + ") takes no data: " + std::to_string(now.queuedBytes)
                            + " bytes wait to go out; frames sent meanwhile are dropped");
        if (std::optional<std::string> line = endStall(now))
            lines.push_back(std::move(*line));
    }

    m_lastOpen = now.open;
    m_lastRefused = now.refusedFrames;
    m_lastDiscarded = now.discardedBytes;
    return lines;
}

std::optional<std::string> StallReport::endStall(const PortActivity &now)
{
    const std::uint64_t discarded = now.discardedBytes - m_stall->discardedBefore;
    const bool closed = now.open != m_stall->open;
    std::string how;
    if (discarded > 0)
        how = (closed ? "was closed with " : "has gone with ") + std::to_string(discarded)
            + " bytes waiting, which were discarded";
    else if (closed || now.queuedBytes == 0)
        how = "takes data again"; // Closed after all had gone out.
    else
        return std::nullopt;

    std::string line = m_stall->portName + " (" + m_stall->path + ") " + how
        + "; frames dropped meanwhile: " + std::to_string(m_stall->droppedFrames);
    m_stall.reset();
    return line;
}

} // namespace comframe
