// SPDX-License-Identifier: MIT
#pragma once

#include "capture/capturesink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace comframe {

/// Why a capture stopped by itself.
struct CaptureFailure
{
    enum class Kind {
        None, ///< It did not.
        Write, ///< The sink refused a write or a flush; systemError is the system's code.
        Overflow, ///< More waited to be written than the queue holds: the sink is too slow.
    };
    Kind kind = Kind::None;
    std::error_code systemError;
};

/// Writes bytes to a sink on a thread of its own, so that a slow or stuck disk never holds the
/// caller. Bytes wait in a queue of bounded size; what would overflow it, or a failing sink,
/// stops the capture with the reason kept, never with bytes dropped silently in the middle:
/// the sink holds a prefix of what was appended, and failure() says why it ends there.
/// What was written is flushed at least every flush interval and when the writer stops.
class CaptureWriter
{
public:
    static constexpr std::size_t kQueueBound = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kFlushInterval {1000};

    /// Starts the thread. The queue holds at most queueBound bytes; one batch taken from it
    /// and being written may hold as much again.
    explicit CaptureWriter(std::unique_ptr<CaptureSink> sink, std::size_t queueBound = kQueueBound,
                           std::chrono::milliseconds flushInterval = kFlushInterval);
    /// Stops as stop() does.
    ~CaptureWriter();

    CaptureWriter(const CaptureWriter &) = delete;
    CaptureWriter &operator=(const CaptureWriter &) = delete;

    /// Queues bytes to be written; false, taking none, once the capture has stopped (asked to,
    /// failed, or these bytes would overflow the queue, which stops it).
    bool append(std::span<const std::uint8_t> bytes);

    /// Writes what is queued, flushes and ends the thread; waits for it. Later calls do nothing.
    void stop();

    /// As stop(), without waiting: finished() tells when the thread is done.
    void requestStop();

    /// Whether the thread is done: stopped and all written, or failed.
    bool finished() const { return m_finished.load(); }

    /// Whether appended bytes are still taken.
    bool accepting() const;

    /// Bytes the sink has taken so far.
    std::uint64_t bytesWritten() const { return m_written.load(); }

    /// Why the capture stopped by itself; Kind::None while it runs and once stop() wrote all.
    CaptureFailure failure() const;

private:
    void run();
    void fail(CaptureFailure::Kind kind, std::error_code error);

    std::unique_ptr<CaptureSink> m_sink;
    const std::size_t m_queueBound;
    const std::chrono::milliseconds m_flushInterval;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // Guarded by m_mutex: bytes not yet taken by the thread, never more than m_queueBound.
    std::vector<std::uint8_t> m_queue;
    bool m_accepting = true;
    bool m_stopping = false;
    CaptureFailure m_failure;
    std::atomic<std::uint64_t> m_written {0};
    std::atomic<bool> m_finished {false};
    std::thread m_thread;
};

} // namespace comframe
