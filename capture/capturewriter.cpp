// SPDX-License-Identifier: MIT
#include "capture/capturewriter.h"

namespace comframe {

// Moves bytes from the callers of append() to a sink through a queue guarded by one mutex, with
// run() as the body of the single thread that writes and flushes them. append() only fills the
// queue and wakes that thread, which swaps the queue out and does the slow work unlocked. A stop
// request and an overflow set the same two flags, so the thread drains what is left, flushes and
// ends. A sink error goes through fail() instead, which discards what is still queued.
CaptureWriter::CaptureWriter(std::unique_ptr<CaptureSink> sink, std::size_t queueBound,
                             std::chrono::milliseconds flushInterval)
    : m_sink(std::move(sink))
    , m_queueBound(queueBound)
    , m_flushInterval(flushInterval)
{
    // Started in the body, once every member that run() reads is initialised.
    m_thread = std::thread([this] { run(); });
}

CaptureWriter::~CaptureWriter()
{
    stop();
}

bool CaptureWriter::append(std::span<const std::uint8_t> bytes)
{
    bool taken = false;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_accepting)
            return false;
        // The subtraction cannot wrap, as the queue never exceeds the bound. With a bound of 10
        // and 6 bytes queued, 4 more fit and 5 end the capture.
        if (bytes.size() > m_queueBound - m_queue.size()) {
            // What is queued still goes out; the capture ends before these bytes, and says so.
            m_failure = {CaptureFailure::Kind::Overflow, {}};
            m_accepting = false;
            m_stopping = true;
        } else {
            m_queue.insert(m_queue.end(), bytes.begin(), bytes.end());
            taken = true;
        }
    }
    // Told once the lock is let go: told while it is held, the thread would wake only to wait
    // for the lock, and wake again.
    m_wake.notify_one();
    return taken;
}

void CaptureWriter::stop()
{
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
}

void CaptureWriter::requestStop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_accepting = false;
        m_stopping = true;
    }
    m_wake.notify_one();
}

bool CaptureWriter::accepting() const
{
    const std::lock_guard lock(m_mutex);
    return m_accepting;
}

CaptureFailure CaptureWriter::failure() const
{
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

void CaptureWriter::fail(CaptureFailure::Kind kind, std::error_code error)
{
    const std::lock_guard lock(m_mutex);
    m_failure = {kind, error};
    m_accepting = false;
    m_queue.clear();
    m_queue.shrink_to_fit();
    m_finished = true;
}

void CaptureWriter::run()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastFlush = Clock::now();
    bool unflushed = false;
    std::vector<std::uint8_t> batch;
    for (;;) {
        bool stopping = false;
        {
            std::unique_lock lock(m_mutex);
            const auto due = [this] { return !m_queue.empty() || m_stopping; };
            if (unflushed)
                m_wake.wait_until(lock, lastFlush + m_flushInterval, due);
            else
                m_wake.wait(lock, due);
            batch.clear();
            // Hands the cleared batch's storage to the queue, so two buffers take turns.
            batch.swap(m_queue);
            stopping = m_stopping;
        }
        // Written outside the lock: the caller appends meanwhile, up to the bound.
        std::error_code error;
        if (!batch.empty()) {
            if (!m_sink->write(batch, error)) {
                fail(CaptureFailure::Kind::Write, error);
                return;
            }
            m_written += batch.size();
            unflushed = true;
        }
        const Clock::time_point now = Clock::now();
        // After a long idle spell lastFlush is old, so the first batch is flushed at once; batches
        // that follow closely share one flush when the interval ends.
        if (unflushed && (stopping || now - lastFlush >= m_flushInterval)) {
            if (!m_sink->flush(error)) {
                fail(CaptureFailure::Kind::Write, error);
                return;
            }
            lastFlush = now;
            unflushed = false;
        }
        if (stopping) {
            const std::lock_guard lock(m_mutex);
            // Once stopping was seen, append() takes nothing more, so the queue cannot grow again.
            if (m_queue.empty()) {
                m_finished = true;
                return;
            }
        }
    }
}

} // namespace comframe
