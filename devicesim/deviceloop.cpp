// SPDX-License-Identifier: MIT
#include "devicesim/deviceloop.h"

#include "pty/writeall.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <span>

#include <poll.h>
#include <unistd.h>

namespace comframe {

namespace {

using Clock = std::chrono::steady_clock;

// How often to look again while nobody has the other side open.
constexpr int kPeerCheckMs = 50;
// Whole replies are written this many bytes at a time, at most, so few sit beyond dropping.
constexpr std::size_t kReplyBatch = 4096;

bool isReadable(int fd)
{
    pollfd ready {fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;
}

} // namespace

DeviceLoop::DeviceLoop(int master, std::uint64_t streamCount, std::optional<std::uint32_t> seed)
    : m_master(master)
    , m_streamLeft(streamCount)
    , m_pattern(seed)
{ }

int DeviceLoop::run(int stopFd)
{
    for (;;) {
        const Step step = m_peerSeen ? serve(stopFd) : waitForPeer(stopFd);
        if (step != Step::Continue) {
            endDropBurst();
            return step == Step::Done ? 0 : 1;
        }
    }
}

bool DeviceLoop::handleWatched(short events)
{
    if ((events & POLLNVAL) != 0)
        return false;
    if (events != 0)
        m_onWatchedReadable();
    return true;
}

DeviceLoop::Step DeviceLoop::waitForPeer(int stopFd)
{
    // Some kernels report hang-up on the master until the other side is first opened. That
    // hang-up is not the end: wait, without spinning, for it to clear. Kernels that do not
    // report it let the loop start at once, and the bytes wait in the terminal for the tool.
    pollfd master {m_master, 0, 0};
    if (::poll(&master, 1, 0) < 0 && errno != EINTR)
        return Step::Failed;
    if ((master.revents & POLLHUP) == 0) {
        m_peerSeen = true;
        checkLine();
        return Step::Continue;
    }
    std::array<pollfd, 2> fds {{{stopFd, POLLIN, 0}, {m_watched, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), kPeerCheckMs) < 0)
        return errno == EINTR ? Step::Continue : Step::Failed;
    if (fds[0].revents != 0)
        return Step::Done;
    return handleWatched(fds[1].revents) ? Step::Continue : Step::Failed;
}

DeviceLoop::Step DeviceLoop::serve(int stopFd)
{
    fillSending();
    const bool hasOutput = m_sent < m_sending.size();

    std::array<pollfd, 3> fds {
        {{stopFd, POLLIN, 0},
         {m_master, static_cast<short>(POLLIN | (hasOutput ? POLLOUT : 0)), 0},
         {m_watched, POLLIN, 0}}};
    const int result = ::poll(fds.data(), fds.size(), pollTimeout(hasOutput));
    if (result < 0)
        return errno == EINTR ? Step::Continue : Step::Failed;
    if (fds[0].revents != 0)
        return Step::Done;
    // Quiet means nothing came for kQuietMs, whatever else woke the loop meanwhile.
    if ((fds[1].revents & POLLIN) == 0 && m_parser.isInFrame()
        && Clock::now() - m_lastReceived >= std::chrono::milliseconds(kQuietMs))
        queueReplies(m_parser.idle());
    if (result == 0)
        return Step::Continue;
    if (!handleWatched(fds[2].revents))
        return Step::Failed;

    const short events = fds[1].revents;
    if ((events & POLLIN) != 0) {
        if (const Step step = readLine(); step != Step::Continue)
            return step;
    }
    if ((events & POLLOUT) != 0) {
        if (const Step step = writeLine(); step != Step::Continue)
            return step;
    }
    // Hang-up with nothing left to read: the tool has closed its side.
    if ((events & (POLLHUP | POLLERR)) != 0 && !isReadable(m_master))
        return Step::Done;
    return Step::Continue;
}

DeviceLoop::Step DeviceLoop::readLine()
{
    std::array<std::uint8_t, 4096> buffer {};
    const ssize_t count = ::read(m_master, buffer.data(), buffer.size());
    if (count > 0) {
        m_lastReceived = Clock::now();
        // A log that cannot be written is not worth stopping the device for.
        if (m_receiveLog >= 0)
            writeAll(m_receiveLog, std::span(buffer).first(static_cast<std::size_t>(count)));
        if (!checkLine())
            return Step::Continue;
        queueReplies(m_parser.feed(std::span(buffer).first(static_cast<std::size_t>(count))));
        return Step::Continue;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return Step::Continue;
    // EIO on a master means the other side has gone.
    return count == 0 || errno == EIO ? Step::Done : Step::Failed;
}

DeviceLoop::Step DeviceLoop::writeLine()
{
    const ssize_t count = ::write(m_master, m_sending.data() + m_sent, m_sending.size() - m_sent);
    if (count < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return Step::Continue;
        return errno == EIO ? Step::Done : Step::Failed;
    }
    m_sent += static_cast<std::size_t>(count);
    // The tool has read all that waited: a burst of dropping, if any, is over.
    if (m_sent == m_sending.size()) {
        const std::optional<Clock::time_point> due = m_schedule.nextDue();
        if (!due || *due > Clock::now())
            endDropBurst();
    }
    return Step::Continue;
}

bool DeviceLoop::checkLine()
{
    if (!m_lineMatches || m_lineMatches())
        return true;
    // What comes at another line is noise to the device, and so is what it cut short.
    m_parser = FrameParser();
    return false;
}

void DeviceLoop::queueReplies(const std::vector<ReceivedFrame> &frames)
{
    const Clock::time_point now = Clock::now();
    for (const ReceivedFrame &frame : frames) {
        std::vector<ReplySchedule::Piece> pieces;
        for (ReplyPiece &piece : m_plan.answer(frame))
            pieces.push_back({now + piece.after, std::move(piece.bytes)});
        m_schedule.add(std::move(pieces));
    }
    while (m_schedule.waitingBytes() > kMaxWaitingReplies && m_schedule.dropOldestUnbegun()) {
        if (m_droppedInBurst++ == 0 && m_onNotice) {
            m_onNotice("the tool is not reading; dropping the oldest replies beyond "
                       + std::to_string(kMaxWaitingReplies) + " bytes");
        }
    }
}

void DeviceLoop::fillSending()
{
    if (m_sent < m_sending.size())
        return;
    m_sending.clear();
    m_sent = 0;
    // Replies first, so that they never wait for more than the chunk of stream before them.
    m_schedule.takeDue(Clock::now(), kReplyBatch, m_sending);
    if (!m_sending.empty() || m_streamLeft == 0)
        return;
    const std::size_t count
        = m_streamLeft < kStreamChunk ? static_cast<std::size_t>(m_streamLeft) : kStreamChunk;
    for (std::size_t i = 0; i < count; ++i)
        m_sending.push_back(m_pattern.next());
    m_streamLeft -= count;
}

int DeviceLoop::pollTimeout(bool hasOutput) const
{
    std::optional<Clock::time_point> wake;
    if (m_parser.isInFrame())
        wake = m_lastReceived + std::chrono::milliseconds(kQuietMs);
    // While output waits for the tool, due replies wait behind it: waking for them would spin.
    const std::optional<Clock::time_point> due = m_schedule.nextDue();
    if (!hasOutput && due && (!wake || *due < *wake))
        wake = due;
    if (!wake)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, std::numeric_limits<int>::max()));
}

void DeviceLoop::endDropBurst()
{
    if (m_droppedInBurst == 0)
        return;
    if (m_onNotice)
        m_onNotice("dropped " + std::to_string(m_droppedInBurst)
                   + " replies the tool did not read");
    m_droppedInBurst = 0;
}

} // namespace comframe
