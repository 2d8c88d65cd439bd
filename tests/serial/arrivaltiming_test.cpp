// SPDX-License-Identifier: MIT
#include "serial/serialport.h"

#include "ptypair.h"
#include "recordingnotifier.h"
#include "testbytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace comframe;
using namespace comframe::test;
using std::chrono::milliseconds;
using testing::IsEmpty;

namespace {

namespace fs = std::filesystem;
using SystemClock = std::chrono::system_clock;
using SteadyClock = std::chrono::steady_clock;

// As the window polls.
constexpr milliseconds kPollPeriod {100};
constexpr milliseconds kBurstGap {30};
constexpr milliseconds kReplyDelay {7};
// How late a noted time may be on a machine busy with other work (the terminal hands bytes on
// through a kernel worker, which may wait its turn); the poll's own times are up to 100 ms late.
constexpr milliseconds kSlack {25};

// The threads of this process by id: the watch is one of them while it runs.
std::set<std::string> threadIds()
{
    std::set<std::string> ids;
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

// How often the thread id has gone to sleep and woken again so far.
long wakesOf(const std::string &id)
{
    std::ifstream status("/proc/self/task/" + id + "/status");
    std::string line;
    const std::string key = "voluntary_ctxt_switches:";
    while (std::getline(status, line)) {
        if (line.starts_with(key))
            return std::stol(line.substr(key.size()));
    }
    ADD_FAILURE() << "no switch count for thread " << id;
    return 0;
}

// The CPU time this process has used so far.
std::chrono::microseconds cpuTime()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto total = [](const timeval &time) {
        return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
    };
    return total(usage.ru_utime) + total(usage.ru_stime);
}

// A mark placed in the whole stream received, rather than in one poll's bytes.
struct StreamMark
{
    std::size_t offset = 0;
    SystemClock::time_point time;
};

// The port opens the device through a name of its own, so that a new device can take the
// name, as /dev/serial/by-id/... does for a USB adapter plugged in again.
class ArrivalTimingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = fs::temp_directory_path() / "comframe-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_link = m_folder / "by-id-adapter";
        pointAt(*m_device);
        m_port.chooseDevice(0, m_link.string());
        m_threadsBefore = threadIds();
    }

    void TearDown() override
    {
        m_port.CloseOnExit();
        fs::remove_all(m_folder);
    }

    void pointAt(const PtyPair &device)
    {
        fs::remove(m_link);
        fs::create_symlink(device.slavePath(), m_link);
    }

    // The threads that run beside those there were before the port opened: the watch's.
    std::vector<std::string> newThreads() const
    {
        std::vector<std::string> added;
        for (const std::string &id : threadIds()) {
            if (!m_threadsBefore.contains(id))
                added.push_back(id);
        }
        EXPECT_LE(added.size(), 1u) << "one thread at most";
        return added;
    }

    bool watchRuns() const { return !newThreads().empty(); }

    // Expects the watch to stay asleep and idle for half a second.
    void expectWatchAsleep()
    {
        const std::vector<std::string> watch = newThreads();
        ASSERT_EQ(watch.size(), 1u);
        const long wakesBefore = wakesOf(watch.front());
        const auto cpuBefore = cpuTime();
        std::this_thread::sleep_for(milliseconds(500));
        // A look every millisecond would wake it hundreds of times.
        EXPECT_LE(wakesOf(watch.front()) - wakesBefore, 2);
        EXPECT_LT(cpuTime() - cpuBefore, milliseconds(20));
    }

    // One poll, its bytes added to the stream and its marks placed in it.
    void poll()
    {
        const std::vector<std::uint8_t> bytes = m_port.PollPort();
        const std::vector<SerialPort::ArrivalMark> &marks = m_port.lastArrivals();
        if (bytes.empty()) {
            EXPECT_THAT(marks, IsEmpty());
            return;
        }
        EXPECT_FALSE(marks.empty());
        if (!marks.empty()) {
            EXPECT_EQ(marks.front().offset, 0u);
        }
        for (std::size_t index = 0; index < marks.size(); ++index) {
            EXPECT_LT(marks[index].offset, bytes.size());
            if (index > 0) {
                EXPECT_GT(marks[index].offset, marks[index - 1].offset);
            }
            m_marks.push_back({m_received.size() + marks[index].offset, marks[index].time});
        }
        m_received.insert(m_received.end(), bytes.begin(), bytes.end());
    }

    // Polls every kPollPeriod until count bytes have come in all, or a few seconds.
    void pollUntil(std::size_t count)
    {
        const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
        while (m_received.size() < count && SteadyClock::now() < deadline) {
            std::this_thread::sleep_for(kPollPeriod);
            poll();
        }
    }

    // The time the stream's byte at offset was marked with.
    SystemClock::time_point timeOf(std::size_t offset) const
    {
        SystemClock::time_point time;
        for (const StreamMark &mark : m_marks) {
            if (mark.offset <= offset)
                time = mark.time;
        }
        return time;
    }

    std::vector<std::size_t> markOffsets() const
    {
        std::vector<std::size_t> offsets;
        for (const StreamMark &mark : m_marks)
            offsets.push_back(mark.offset);
        return offsets;
    }

    void expectNear(SystemClock::time_point noted, SystemClock::time_point written,
                    const std::string &what) const
    {
        EXPECT_GE(noted, written) << what << " noted before it was written";
        EXPECT_LE(noted, written + kSlack)
            << what << " noted "
            << std::chrono::duration_cast<milliseconds>(noted - written).count()
            << " ms after it was written";
    }

    // Three bursts kBurstGap apart from the device, polled as the window polls: the marks cut
    // the stream exactly at the bursts, each within kSlack of its write.
    void expectBurstsTimed()
    {
        const std::vector<std::vector<std::uint8_t>> bursts
            = {frameOf(5, 0x41), frameOf(9, 0x42), frameOf(14, 0x43)};
        const std::size_t start = m_received.size();
        std::vector<SystemClock::time_point> written;
        std::vector<std::uint8_t> expected;
        std::thread device([&] {
            for (const std::vector<std::uint8_t> &burst : bursts) {
                std::this_thread::sleep_for(kBurstGap);
                written.push_back(SystemClock::now());
                m_device->writeFromDevice(burst);
            }
        });
        std::size_t total = 0;
        for (const std::vector<std::uint8_t> &burst : bursts)
            total += burst.size();
        pollUntil(start + total);
        device.join();

        for (const std::vector<std::uint8_t> &burst : bursts)
            expected.insert(expected.end(), burst.begin(), burst.end());
        ASSERT_EQ(
            std::vector(m_received.begin() + static_cast<std::ptrdiff_t>(start), m_received.end()),
            expected)
            << "the bytes are as they came";
        std::vector<std::size_t> cuts;
        std::size_t offset = start;
        for (std::size_t index = 0; index < bursts.size(); ++index) {
            cuts.push_back(offset);
            expectNear(timeOf(offset), written[index], "burst " + std::to_string(index));
            expectNear(timeOf(offset + bursts[index].size() - 1), written[index],
                       "the end of burst " + std::to_string(index));
            offset += bursts[index].size();
        }
        std::vector<std::size_t> offsets;
        for (const std::size_t mark : markOffsets()) {
            if (mark >= start)
                offsets.push_back(mark);
        }
        EXPECT_EQ(offsets, cuts) << "one mark a burst, where it starts";
    }

    // Whether the last poll's bytes were all given one time, when it read them.
    void expectPollTimes()
    {
        std::this_thread::sleep_for(kPollPeriod);
        ASSERT_TRUE(m_device->writeFromDevice(frameOf(6, 0x51)));
        std::this_thread::sleep_for(kBurstGap);
        ASSERT_TRUE(m_device->writeFromDevice(frameOf(6, 0x52)));
        ASSERT_TRUE(m_device->waitUntilWaiting(12));
        const auto before = SystemClock::now();
        EXPECT_EQ(m_port.PollPort().size(), 12u);
        const auto after = SystemClock::now();
        ASSERT_EQ(m_port.lastArrivals().size(), 1u);
        EXPECT_EQ(m_port.lastArrivals().front().offset, 0u);
        EXPECT_GE(m_port.lastArrivals().front().time, before);
        EXPECT_LE(m_port.lastArrivals().front().time, after);
    }

    fs::path m_folder;
    fs::path m_link;
    std::unique_ptr<PtyPair> m_device = std::make_unique<PtyPair>();
    RecordingNotifier m_user;
    SerialPort m_port {m_user};
    std::set<std::string> m_threadsBefore;
    std::vector<std::uint8_t> m_received;
    std::vector<StreamMark> m_marks;
};

TEST_F(ArrivalTimingTest, burstsAndAReplyAreTimedToTheMillisecondBetweenPolls)
{
    m_port.setArrivalTiming(true);
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isConnected());
    expectBurstsTimed();

    // A command, and the device's reply kReplyDelay after it has it: the round trip shows the
    // reply's own delay (as long as the busy device took), not the poll's period.
    const std::vector<std::uint8_t> command = frameOf(10, 0x61);
    const std::vector<std::uint8_t> reply = frameOf(8, 0x62);
    SystemClock::time_point replied;
    std::thread device([&] {
        if (m_device->readAtDevice(command.size()) != command)
            return;
        std::this_thread::sleep_for(kReplyDelay);
        replied = SystemClock::now();
        m_device->writeFromDevice(reply);
    });
    const std::size_t replyAt = m_received.size();
    const auto sent = SystemClock::now();
    ASSERT_EQ(m_port.WritePort(command), SerialPort::WriteOutcome::Queued);
    pollUntil(replyAt + reply.size());
    device.join();
    ASSERT_EQ(m_received.size(), replyAt + reply.size());
    const auto roundTrip = timeOf(replyAt) - sent;
    EXPECT_GE(roundTrip, kReplyDelay);
    expectNear(timeOf(replyAt), replied, "the reply");
    EXPECT_EQ(markOffsets().back(), replyAt);
}

TEST_F(ArrivalTimingTest, offCostsNoThreadAndGivesEachPollItsOwnTime)
{
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isConnected());
    EXPECT_FALSE(watchRuns());
    expectPollTimes();
    EXPECT_THAT(m_port.PollPort(), IsEmpty());
    EXPECT_THAT(m_port.lastArrivals(), IsEmpty());
}

TEST_F(ArrivalTimingTest, onOffOnHoldsAcrossCloseAndReopen)
{
    m_port.setArrivalTiming(true);
    EXPECT_FALSE(watchRuns()) << "nothing to watch before a port opens";
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isConnected());
    EXPECT_TRUE(watchRuns());

    m_port.ClosePort();
    EXPECT_FALSE(watchRuns()) << "stopped at close";
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isConnected());
    EXPECT_TRUE(watchRuns()) << "kept on for the next open";
    expectBurstsTimed();

    m_port.setArrivalTiming(false);
    EXPECT_FALSE(watchRuns());
    expectPollTimes();

    m_port.setArrivalTiming(true);
    EXPECT_TRUE(watchRuns());
    expectBurstsTimed();
    EXPECT_THAT(m_user.messages(), IsEmpty());
}

TEST_F(ArrivalTimingTest, aDeviceThatGoesAwayStopsTheWatchAndOneThatComesBackIsTimed)
{
    m_port.setArrivalTiming(true);
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isConnected());
    expectBurstsTimed();

    m_device->closeMaster();
    const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
    while (m_port.isConnected() && SteadyClock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
        m_port.PollPort();
    }
    ASSERT_TRUE(m_port.isWaiting());
    EXPECT_FALSE(watchRuns()) << "stopped with the handle";

    m_device = std::make_unique<PtyPair>();
    pointAt(*m_device);
    while (!m_port.isConnected() && SteadyClock::now() < deadline + std::chrono::seconds(5)) {
        std::this_thread::sleep_for(milliseconds(10));
        m_port.PollPort();
    }
    ASSERT_TRUE(m_port.isConnected());
    EXPECT_EQ(m_port.reconnectCount(), 1u);
    EXPECT_TRUE(watchRuns()) << "started on the new handle";
    expectBurstsTimed();
}

// Without reconnecting the port stays on the dead handle, which the system reports ready for
// ever: the watch must not spin on it, and must still stop at close.
TEST_F(ArrivalTimingTest, aDeadHandleKeptOpenIsNotSpunOn)
{
    m_port.setReconnect(0, false);
    m_port.setArrivalTiming(true);
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isConnected());
    m_device->closeMaster();
    m_port.PollPort();
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_TRUE(m_port.isConnected());

    expectWatchAsleep();

    m_port.ClosePort();
    EXPECT_FALSE(watchRuns());
}

// Bytes left for the poll keep the line readable; the watch must wait for more, not look again
// and again while they wait. Nor does an idle line wake it.
TEST_F(ArrivalTimingTest, bytesWaitingForThePollCostTheWatchNothing)
{
    m_port.setArrivalTiming(true);
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isConnected());
    expectWatchAsleep();
    ASSERT_TRUE(m_device->writeFromDevice(frameOf(20, 0x71)));
    std::this_thread::sleep_for(milliseconds(20));

    expectWatchAsleep();
    EXPECT_EQ(m_port.PollPort().size(), 20u);
}

} // namespace
