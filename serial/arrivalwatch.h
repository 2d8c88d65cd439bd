// SPDX-License-Identifier: MIT
#pragma once

#include "serial/arrivallog.h"
#include "serial/portio.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace comframe {

/// Notes, on a thread of its own, when received bytes reach an open line's input queue, while
/// the poll still does all the reading, through read(). Each OS file defines how the thread
/// waits for the line; the counting is shared. Destroy it before the line's handle is closed.
class ArrivalWatch
{
public:
    /// Starts watching the line of handle, whose bytes read so far no longer count; throws
    /// std::system_error when the system refuses the thread or what it waits on.
    explicit ArrivalWatch(portio::NativeHandle handle);
    /// Stops the thread and waits for it.
    ~ArrivalWatch();

    ArrivalWatch(const ArrivalWatch &) = delete;
    ArrivalWatch &operator=(const ArrivalWatch &) = delete;

    /// As handle.read(buffer, error), for the handle watched, counting what was taken so that a
    /// look never sees the same bytes twice or misses any.
    std::size_t read(portio::PortHandle &handle, std::span<std::uint8_t> buffer,
                     std::error_code &error);

    /// The marks for the bytes read() took since the last call: none when it took none,
    /// otherwise the first at offset 0. Bytes the thread had not seen yet get fallback.
    std::vector<ArrivalMark> takeMarks(ArrivalLog::Clock::time_point fallback);

    /// The shortest time between two looks at a line whose bytes keep coming: the resolution
    /// of the marks in a stream, and what bounds the thread's work.
    static constexpr std::chrono::milliseconds kLookGap {1};

private:
    /// The OS's means of waiting and of stopping the wait.
    struct Wait;

    // The thread's loop, until stopped.
    void run();
    // Notes the bytes arrived so far when they have grown; false when the line cannot tell
    // (it has gone), and then the thread only waits to be stopped.
    bool look();
    // The bytes waiting in the line's input queue now.
    std::optional<std::size_t> waitingNow() const;

    portio::NativeHandle m_handle;
    std::unique_ptr<Wait> m_wait;
    // Held around each read and each look, so that a look's count of bytes read and of bytes
    // waiting are of the same moment.
    std::mutex m_mutex;
    // The bytes read() has taken; guarded by m_mutex.
    std::uint64_t m_consumed = 0;
    // The bytes already handed out by takeMarks(); the poll's own.
    std::uint64_t m_taken = 0;
    // Guarded by m_mutex.
    ArrivalLog m_log;
    std::thread m_thread;
};

} // namespace comframe
