// SPDX-License-Identifier: MIT
#pragma once

#include "devicesim/frameparser.h"
#include "devicesim/replyplan.h"
#include "devicesim/replyschedule.h"
#include "devicesim/streampattern.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace comframe {

/// Serves the device side of a pseudo-terminal: answers each frame (see replyFor, or as a
/// ReplyPlan decides) and streams the requested number of pattern bytes, never dropping a stream
/// byte when the reader is slow. It keeps reading while replies wait for their time. Replies to
/// a tool that does not read, or not yet due, are kept up to kMaxWaitingReplies bytes; beyond
/// that the oldest whole replies that have not begun to go out are dropped.
class DeviceLoop
{
public:
    /// How long the line must be quiet before a frame with a wrong CRC is taken as ended.
    static constexpr int kQuietMs = 50;
    /// Stream bytes are queued this many at a time, so replies wait at most one chunk.
    static constexpr std::size_t kStreamChunk = 256;
    /// How many bytes of replies may wait for the tool to read.
    static constexpr std::size_t kMaxWaitingReplies = 64 * 1024;

    /// A loop on the non-blocking master fd that streams streamCount bytes of the pattern.
    DeviceLoop(int master, std::uint64_t streamCount, std::optional<std::uint32_t> seed);

    /// Answers frames as plan decides instead of at once with replyFor's line.
    void setReplyPlan(const ReplyPlan &plan) { m_plan = plan; }

    /// Also appends every byte received from the tool, as it comes, to the file open on fd.
    void setReceiveLog(int fd) { m_receiveLog = fd; }

    /// Also tells onNotice, in a line of text, when replies begin to be dropped and, once the
    /// tool has read all that waits or the loop ends, how many were.
    void setNotice(std::function<void(const std::string &)> onNotice)
    {
        m_onNotice = std::move(onNotice);
    }

    /// Also asks lineMatches, once the tool has opened the line and before each time it takes
    /// what the tool sent, whether the tool's line agrees with the device's. While it does not,
    /// what comes is logged but not answered, and a frame begun before is forgotten.
    void setLineCheck(std::function<bool()> lineMatches) { m_lineMatches = std::move(lineMatches); }

    /// Also waits on fd, calling onReadable whenever it can be read.
    void watch(int fd, std::function<void()> onReadable)
    {
        m_watched = fd;
        m_onWatchedReadable = std::move(onReadable);
    }

    /// Runs until stopFd becomes readable or the tool hangs up after having opened the line.
    /// Returns 0 on those clean ends, 1 on an unexpected system error.
    int run(int stopFd);

private:
    enum class Step { Continue, Done, Failed };

    Step waitForPeer(int stopFd);
    Step serve(int stopFd);
    Step readLine();
    Step writeLine();
    bool handleWatched(short events);
    bool checkLine();
    void queueReplies(const std::vector<ReceivedFrame> &frames);
    void fillSending();
    void endDropBurst();
    int pollTimeout(bool hasOutput) const;

    int m_master;
    std::uint64_t m_streamLeft;
    StreamPattern m_pattern;
    FrameParser m_parser;
    // When bytes last came: a frame with a wrong CRC ends kQuietMs after.
    std::chrono::steady_clock::time_point m_lastReceived;
    ReplyPlan m_plan;
    // What goes out now, and may be partly written: whole replies or one stream chunk.
    std::vector<std::uint8_t> m_sending;
    std::size_t m_sent = 0;
    // Replies not yet gone out whole, oldest first.
    ReplySchedule m_schedule;
    std::uint64_t m_droppedInBurst = 0;
    bool m_peerSeen = false;
    int m_receiveLog = -1;
    std::function<void(const std::string &)> m_onNotice;
    std::function<bool()> m_lineMatches;
    int m_watched = -1;
    std::function<void()> m_onWatchedReadable;
};

} // namespace comframe
