// SPDX-License-Identifier: MIT
#pragma once

#include "devicesim/frameparser.h"
#include "devicesim/streampattern.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace comframe {

/// Serves the device side of a pseudo-terminal: answers each frame (see replyFor) and streams
/// the requested number of pattern bytes, never dropping a byte when the reader is slow.
class DeviceLoop
{
public:
    /// How long the line must be quiet before a frame with a wrong CRC is taken as ended.
    static constexpr int kQuietMs = 50;
    /// Stream bytes are queued this many at a time, so replies wait at most one chunk.
    static constexpr std::size_t kStreamChunk = 256;

    /// A loop on the non-blocking master fd that streams streamCount bytes of the pattern.
    DeviceLoop(int master, std::uint64_t streamCount, std::optional<std::uint32_t> seed);

    /// Also appends every byte received from the tool, as it comes, to the file open on fd.
    void setReceiveLog(int fd) { m_receiveLog = fd; }

    /// Runs until stopFd becomes readable or the tool hangs up after having opened the line.
    /// Returns 0 on those clean ends, 1 on an unexpected system error.
    int run(int stopFd);

private:
    enum class Step { Continue, Done, Failed };

    Step waitForPeer(int stopFd);
    Step serve(int stopFd);
    Step readLine();
    Step writeLine();
    void queueReplies(const std::vector<ReceivedFrame> &frames);
    void queueStream();

    int m_master;
    std::uint64_t m_streamLeft;
    StreamPattern m_pattern;
    FrameParser m_parser;
    std::vector<std::uint8_t> m_output;
    std::size_t m_outputSent = 0;
    bool m_peerSeen = false;
    int m_receiveLog = -1;
};

} // namespace comframe
