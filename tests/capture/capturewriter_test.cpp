// SPDX-License-Identifier: MIT
#include "capture/capturewriter.h"

#include "capture/linecapture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>

namespace comframe {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// What a sink was given, shared with the test after the writer owns the sink. A write may be
// held until the test lets it go, fail from a given write on, and flushes may fail.
struct SinkRecord
{
    // The sink's write and flush hold this while they touch the fields below, since the writer may
    // call them while the test is looking. Tests set the fields before the writer exists, and read
    // them without the lock only once stop() has returned or finished() is true.
    std::mutex mutex;
    // Notified by release() and by a write or flush that succeeds. One that fails does not notify,
    // so a test waiting for a failure has to poll the writer instead.
    std::condition_variable changed;
    Bytes bytes;
    int writes = 0;
    int flushes = 0;
    // Size of bytes at the last successful flush, which tells data that was flushed from data that
    // was only written.
    std::size_t flushedSize = 0;
    bool holding = false;
    // Compared with writes, which counts successes only. A negative value means no write fails; 1
    // lets one write through and fails each later one, because writes then stays at 1.
    int failFromWrite = -1;
    bool failFlush = false;

    // Lets a held write go on. The flag changes under the mutex, so a write that has just found it
    // set cannot miss the notification.
    void release()
    {
        const std::lock_guard lock(mutex);
        holding = false;
        changed.notify_all();
    }

    // Runs the condition with the mutex held, so it may read the fields freely but must not lock
    // again. Returns false if the condition still does not hold when the time is up.
    template<typename Condition>
    bool waitFor(Condition condition, std::chrono::milliseconds most = 5s)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, most, condition);
    }
};

class RecordingSink : public CaptureSink
{
public:
    explicit RecordingSink(std::shared_ptr<SinkRecord> record)
        : m_record(std::move(record))
    { }

    bool write(std::span<const std::uint8_t> bytes, std::error_code &error) override
    {
        std::unique_lock lock(m_record->mutex);
        // Waiting gives up the mutex, so the test can still read the record and call release()
        // while the write is held.
        m_record->changed.wait(lock, [this] { return !m_record->holding; });
        // A failed write leaves the record as it was, so bytes holds just what was taken in full.
        if (m_record->failFromWrite >= 0 && m_record->writes >= m_record->failFromWrite) {
            error = std::make_error_code(std::errc::no_space_on_device);
            return false;
        }
        ++m_record->writes;
        m_record->bytes.insert(m_record->bytes.end(), bytes.begin(), bytes.end());
        m_record->changed.notify_all();
        return true;
    }

    bool flush(std::error_code &error) override
    {
        const std::lock_guard lock(m_record->mutex);
        if (m_record->failFlush) {
            error = std::make_error_code(std::errc::io_error);
            return false;
        }
        ++m_record->flushes;
        m_record->flushedSize = m_record->bytes.size();
        m_record->changed.notify_all();
        return true;
    }

private:
    std::shared_ptr<SinkRecord> m_record;
};

// A fixed seed gives the same bytes on every run, so a failure can be repeated; the cast keeps the
// low eight bits of each number.
Bytes randomBytes(std::size_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (std::uint8_t &byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// The bound of 1,048,576 bytes is above the 200,000 appended, so the queue cannot overflow however
// slow the sink is. With an interval of an hour, the flush checked here has to come from stop().
TEST(CaptureWriter, WritesEverythingInOrderAndFlushesAtStop)
{
    auto record = std::make_shared<SinkRecord>();
    CaptureWriter writer(std::make_unique<RecordingSink>(record), 1 << 20, 1h);
    const Bytes all = randomBytes(200'000, 7);
    // Pieces of every size from 1 to 500 bytes, as polls bring them.
    for (std::size_t at = 0, size = 1; at < all.size(); at += size, size = size % 500 + 1)
        ASSERT_TRUE(writer.append(std::span(all).subspan(at, std::min(size, all.size() - at))));
    writer.stop();
    EXPECT_EQ(record->bytes, all);
    EXPECT_EQ(writer.bytesWritten(), all.size());
    EXPECT_EQ(record->flushedSize, all.size());
    EXPECT_EQ(writer.failure().kind, CaptureFailure::Kind::None);
    EXPECT_FALSE(writer.append(Bytes {1}));
}

// The second append shows that flushing goes on after the first time. Each wait allows 2 s for an
// interval of 100 ms, which leaves room for a slow machine.
TEST(CaptureWriter, FlushesWhileItRunsWithinTheInterval)
{
    auto record = std::make_shared<SinkRecord>();
    CaptureWriter writer(std::make_unique<RecordingSink>(record), 1024, 100ms);
    ASSERT_TRUE(writer.append(Bytes {1, 2, 3}));
    EXPECT_TRUE(record->waitFor([&] { return record->flushedSize == 3; }, 2s));
    ASSERT_TRUE(writer.append(Bytes {4}));
    EXPECT_TRUE(record->waitFor([&] { return record->flushedSize == 4; }, 2s));
    EXPECT_TRUE(writer.accepting());
}

TEST(CaptureWriter, AFailedWriteStopsItWithTheReason)
{
    auto record = std::make_shared<SinkRecord>();
    record->failFromWrite = 1;
    CaptureWriter writer(std::make_unique<RecordingSink>(record), 1024, 1h);
    ASSERT_TRUE(writer.append(Bytes {1, 2}));
    // The first two bytes must be out in a write of their own before more are appended. Otherwise
    // all four could go in one write, the one that is allowed to succeed.
    ASSERT_TRUE(record->waitFor([&] { return record->writes == 1; }));
    writer.append(Bytes {3, 4});
    // Looks up to 500 times, 10 ms apart, so about 5 s at most.
    for (int i = 0; i < 500 && writer.accepting(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(writer.accepting());
    EXPECT_FALSE(writer.append(Bytes {5}));
    const CaptureFailure failure = writer.failure();
    EXPECT_EQ(failure.kind, CaptureFailure::Kind::Write);
    EXPECT_EQ(failure.systemError, std::errc::no_space_on_device);
    writer.stop();
    EXPECT_EQ(record->bytes, (Bytes {1, 2}));
    EXPECT_EQ(writer.bytesWritten(), 2u);
    // Stopping afterwards keeps the reason.
    EXPECT_EQ(writer.failure().kind, CaptureFailure::Kind::Write);
}

// The one byte is written without trouble, so the reason reported can only come from the flush.
TEST(CaptureWriter, AFailedFlushAtStopIsTheReason)
{
    auto record = std::make_shared<SinkRecord>();
    record->failFlush = true;
    CaptureWriter writer(std::make_unique<RecordingSink>(record), 1024, 1h);
    ASSERT_TRUE(writer.append(Bytes {1}));
    writer.stop();
    EXPECT_EQ(writer.failure().kind, CaptureFailure::Kind::Write);
    EXPECT_EQ(writer.failure().systemError, std::errc::io_error);
}

TEST(CaptureWriter, AStuckSinkStopsItAtTheBoundNeverBlockingTheCaller)
{
    auto record = std::make_shared<SinkRecord>();
    record->holding = true;
    constexpr std::size_t kBound = 4096;
    CaptureWriter writer(std::make_unique<RecordingSink>(record), kBound, 1h);
    const Bytes piece = randomBytes(100, 9);
    Bytes taken;
    // The first piece may be taken off the queue by the stuck write; then the queue fills.
    int appended = 0;
    // taken grows only when append() said yes, so after the loop it is exactly what the writer has
    // promised to write.
    while (writer.append(piece)) {
        taken.insert(taken.end(), piece.begin(), piece.end());
        // One load may be out with the stuck write while a second fills the queue: 2 * 4096 + 100
        // = 8292 bytes at most. The check also ends the loop if append() never refuses.
        ASSERT_LE(taken.size(), 2 * kBound + piece.size()) << "the queue grew past its bound";
        ++appended;
    }
    // A refusal before 3996 bytes would mean that the writer gave up with room for another piece.
    EXPECT_GE(taken.size(), kBound - piece.size());
    EXPECT_FALSE(writer.accepting());
    EXPECT_EQ(writer.failure().kind, CaptureFailure::Kind::Overflow);
    EXPECT_FALSE(writer.append(Bytes {1}));

    // Once the disk moves again, everything taken before the overflow is in the file, whole.
    record->release();
    // The release has to come before this, since a held write cannot finish and the queued pieces
    // would never reach the record.
    writer.stop();
    EXPECT_EQ(record->bytes, taken);
    EXPECT_EQ(writer.failure().kind, CaptureFailure::Kind::Overflow);
    EXPECT_GT(appended, 0);
}

// The held sink makes the check of finished() certain: the three bytes cannot be out yet when
// requestStop() returns.
TEST(CaptureWriter, ARequestToStopReturnsAtOnceAndFinishesLater)
{
    auto record = std::make_shared<SinkRecord>();
    record->holding = true;
    CaptureWriter writer(std::make_unique<RecordingSink>(record), 1024, 1h);
    ASSERT_TRUE(writer.append(Bytes {1, 2, 3}));
    writer.requestStop();
    EXPECT_FALSE(writer.accepting());
    EXPECT_FALSE(writer.finished());
    record->release();
    for (int i = 0; i < 500 && !writer.finished(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(writer.finished());
    EXPECT_EQ(record->bytes, (Bytes {1, 2, 3}));
    EXPECT_EQ(record->flushedSize, 3u);
    EXPECT_EQ(writer.failure().kind, CaptureFailure::Kind::None);
}

// Neither the sent frame nor the empty poll leaves a trace in the raw form; the bytes 0x0D 0x0A
// pass through without any change of line ends.
TEST(LineCapture, RawKeepsTheReceivedBytesAloneExactly)
{
    auto record = std::make_shared<SinkRecord>();
    LineCapture capture(std::make_unique<RecordingSink>(record), CaptureForm::Raw);
    const LogTime time {2026, 1, 1, 0, 0, 0, 0};
    capture.received(Bytes {0x00, 0x0D, 0x0A}, time);
    capture.sent(Bytes {0x02, 0x41, 0x03}, time);
    capture.received(Bytes {}, time);
    capture.received(Bytes {0xFF}, time);
    capture.stop();
    EXPECT_EQ(record->bytes, (Bytes {0x00, 0x0D, 0x0A, 0xFF}));
}

// The last field of each time is milliseconds, so 5 shows as .005. The empty poll at 6 gives no
// line, and the control bytes 0x02 and 0x03 show as dots.
TEST(LineCapture, TextLogHasALinePerPollAndPerFrameInOrder)
{
    auto record = std::make_shared<SinkRecord>();
    LineCapture capture(std::make_unique<RecordingSink>(record), CaptureForm::TextLog);
    capture.received(Bytes {'O', 'K'}, {2026, 1, 1, 0, 0, 0, 5});
    capture.received(Bytes {}, {2026, 1, 1, 0, 0, 0, 6});
    capture.sent(Bytes {0x02, 0x03}, {2026, 1, 1, 0, 0, 0, 7});
    capture.stop();
    const std::string text(record->bytes.begin(), record->bytes.end());
    EXPECT_EQ(text,
              "2026-01-01 00:00:00.005 RX 2  4F 4B  |OK|\n"
              "2026-01-01 00:00:00.007 TX 2  02 03  |..|\n");
}

} // namespace
} // namespace comframe
