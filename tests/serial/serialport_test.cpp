// SPDX-License-Identifier: MIT
#include "serial/serialport.h"

#include "openprobe.h"
#include "ptypair.h"
#include "recordingnotifier.h"
#include "serial/portio.h"
#include "testbytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace comframe;
using namespace comframe::test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Runs SerialPort against pseudo-terminals, from the choice of a port to a device that hangs up.
// The fixture maps COM1 to COM3 to three slave paths through environment variables, which take
// effect at the next OpenPort. A test plays the device at the master, drives the port through its
// public calls, and compares bytes, line settings, counters and the messages the notifier
// recorded. Where output is queued, the test keeps polling until it has drained, with a thread
// reading at the device.
const std::string kAlreadyOpen = "通信端口已打开!不需再开!";
const std::string kOpenFailed = "打开通信端口错误!!";
const std::string kSetupFailed = "通信端口设置错误!!!";
const std::string kAlreadyClosed = "该通讯端口已经关闭!";

// Points COMn at a path for the port under test.
void mapPort(int number, const std::string &path)
{
    ::setenv(("COMFRAME_COM" + std::to_string(number)).c_str(), path.c_str(), 1);
}

// A fresh directory for paths that must not be shared with other tests.
class TemporaryDirectory
{
public:
    TemporaryDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "comframe-XXXXXX");
        // ADD_FAILURE and not an ASSERT, which returns from the function and cannot be used in a
        // constructor. On success mkdtemp has written the real name over the X's in the string
        // itself.
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        m_path = pattern;
    }
    ~TemporaryDirectory() { std::filesystem::remove_all(m_path); }

    std::string file(const std::string &name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Three devices and one closed port for each test. Derived fixtures run this SetUp and then point
// COM1 elsewhere.
class SerialPortTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Port numbers count from 1, the array and the radio indexes from 0: COM1 is radio index 0
        // and leads to m_devices[0].
        for (int number = 1; number <= 3; ++number)
            mapPort(number, m_devices[number - 1].slavePath());
    }

    void TearDown() override
    {
        // Silent whatever state the test left the port in, so it suits a port that is open,
        // refused or already closed.
        m_port.CloseOnExit();
        // The environment belongs to the whole process, so a mapping left behind would reach the
        // tests that run later.
        for (int number = 1; number <= 3; ++number)
            ::unsetenv(("COMFRAME_COM" + std::to_string(number)).c_str());
    }

    // The device on COM<index + 1>.
    PtyPair &device(int radioIndex) { return m_devices[static_cast<std::size_t>(radioIndex)]; }

    // Polls until count bytes have come or 30 s have passed, resting a millisecond after each
    // poll that brought nothing; what came, which the caller compares with what it expects.
    std::vector<std::uint8_t> pollFor(std::size_t count)
    {
        std::vector<std::uint8_t> received;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::uint8_t> bytes = m_port.PollPort();
            received.insert(received.end(), bytes.begin(), bytes.end());
            if (bytes.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return received;
    }

    std::array<PtyPair, 3> m_devices;
    RecordingNotifier m_user;
    // Declared after the notifier and the devices, so it is destroyed before them.
    SerialPort m_port {m_user};
};

// --- Names and settings ---------------------------------------------------------------------

class PortChoiceTest : public SerialPortTest, public testing::WithParamInterface<int>
{ };

TEST_P(PortChoiceTest, opensTheChosenPortOnly)
{
    const int chosen = GetParam();
    EXPECT_EQ(SerialPort::portName(chosen), "COM" + std::to_string(chosen + 1));

    m_port.OpenPort(chosen);
    ASSERT_TRUE(m_port.isOpen());
    EXPECT_THAT(m_user.messages(), IsEmpty());

    // The mark depends on the port: index 2 sends the character '2', so a byte that reached the
    // wrong device could not pass for the right one.
    const std::array<std::uint8_t, 1> mark {static_cast<std::uint8_t>('0' + chosen)};
    m_port.WritePort(mark);
    EXPECT_EQ(device(chosen).readAtDevice(1), std::vector<std::uint8_t>(mark.begin(), mark.end()));

    // The other ports stay free for anyone.
    for (int other = 0; other < 3; ++other) {
        if (other == chosen)
            continue;
        // An open port bars other openers, so this would fail for a neighbour that had been taken
        // along with the chosen port.
        EXPECT_TRUE(opensNow(device(other).slavePath())) << "COM" << other + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, PortChoiceTest, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int> &row) {
                             // Gives the cases the names COM1 to COM3 in place of gtest's running
                             // numbers.
                             return "COM" + std::to_string(row.param + 1);
                         });

TEST_F(SerialPortTest, setsTheLineAndKeepsHardwareFlowControl)
{
    // The watcher is a second descriptor on the same line, so it sees and changes the very
    // settings the port will find.
    termios before {};
    ASSERT_EQ(::tcgetattr(device(0).watcher(), &before), 0);
    before.c_cflag |= CRTSCTS;
    // Asks for the opposite of what the port should leave behind: parity and a second stop bit
    // have to go, while CRTSCTS above has to stay.
    before.c_cflag |= PARENB | CSTOPB;
    ASSERT_EQ(::tcsetattr(device(0).watcher(), TCSANOW, &before), 0);

    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isOpen());

    termios after {};
    ASSERT_EQ(::tcgetattr(device(0).watcher(), &after), 0);
    EXPECT_EQ(cfgetispeed(&after), speed_t {B9600});
    EXPECT_EQ(cfgetospeed(&after), speed_t {B9600});
    EXPECT_EQ(after.c_cflag & CSIZE, tcflag_t {CS8});
    EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB), 0u);
    // With ICANON set, input would wait for a line end; ECHO would send received bytes back to the
    // device, and ISIG would turn some of them into signals.
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(after.c_cflag & CRTSCTS, tcflag_t {CRTSCTS});
}

TEST_F(SerialPortTest, everyByteValuePassesUnchangedBothWays)
{
    // A cooked line would change or act on some values: 0x0D arrives as 0x0A, 0x03 raises an
    // interrupt, and 0x11 and 0x13 steer the flow. Passing them all shows that the port made the
    // line raw.
    const std::vector<std::uint8_t> values = allByteValues();
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isOpen());

    m_port.WritePort(values);
    EXPECT_EQ(device(0).readAtDevice(values.size()), values) << "tool to device";

    ASSERT_TRUE(device(0).writeFromDevice(values));
    // With all bytes waiting first, the single poll below can be compared with the whole set.
    ASSERT_TRUE(device(0).waitUntilWaiting(values.size()));
    EXPECT_EQ(m_port.PollPort(), values) << "device to tool";
    EXPECT_THAT(m_port.PollPort(), IsEmpty());
}

// Closing puts back the settings the line had, whichever way the port is let go.
enum class Release { ClosePort, CloseOnExit, Destroyed };

std::string releaseName(const testing::TestParamInfo<Release> &row)
{
    switch (row.param) {
    case Release::ClosePort:
        return "ClosePort";
    case Release::CloseOnExit:
        return "CloseOnExit";
    // Leaves the switch for the return below it, so each path yields a name. Without a default
    // label the compiler can still warn when a new enumerator has no case.
    case Release::Destroyed:
        break;
    }
    return "Destroyed";
}

class SettingsRestoredTest : public SerialPortTest, public testing::WithParamInterface<Release>
{ };

TEST_P(SettingsRestoredTest, closingLeavesTheLineAsItWasFound)
{
    // A line in use as a console: cooked, echoing, 19200 baud, hardware flow control.
    termios found {};
    ASSERT_EQ(::tcgetattr(device(0).watcher(), &found), 0);
    found.c_iflag |= ICRNL | IXON;
    found.c_oflag |= OPOST | ONLCR;
    found.c_lflag |= ICANON | ECHO | ISIG;
    found.c_cflag |= CRTSCTS;
    found.c_cc[VMIN] = 1;
    cfsetispeed(&found, B19200);
    cfsetospeed(&found, B19200);
    ASSERT_EQ(::tcsetattr(device(0).watcher(), TCSANOW, &found), 0);
    // Read back, because tcsetattr reports success even when it could carry out just some of the
    // changes. The comparison at the end is then with what the line really had.
    ASSERT_EQ(::tcgetattr(device(0).watcher(), &found), 0);

    {
        // A port of its own and not m_port, because the case Destroyed needs its life to end
        // inside the test.
        RecordingNotifier user;
        SerialPort port(user);
        port.OpenPort(0);
        ASSERT_TRUE(port.isOpen());
        termios raw {};
        ASSERT_EQ(::tcgetattr(device(0).watcher(), &raw), 0);
        // Guards the comparison below: a port that never touched the line would leave it as found
        // too.
        ASSERT_EQ(raw.c_lflag & ICANON, 0u) << "the port set its own line first";

        // Destroyed takes neither branch, so the end of the block is what lets the port go. In the
        // other two cases the destructor meets a port that is already closed.
        if (GetParam() == Release::ClosePort)
            port.ClosePort();
        else if (GetParam() == Release::CloseOnExit)
            port.CloseOnExit();
    }

    termios after {};
    ASSERT_EQ(::tcgetattr(device(0).watcher(), &after), 0);
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_oflag, found.c_oflag);
    EXPECT_EQ(after.c_cflag, found.c_cflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&found));
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&found));
    // c_cc holds VMIN and VTIME beside the control characters, so a read behaviour left behind by
    // the port would show here.
    EXPECT_TRUE(std::equal(std::begin(after.c_cc), std::end(after.c_cc), std::begin(found.c_cc)));
}

INSTANTIATE_TEST_SUITE_P(Ways, SettingsRestoredTest,
                         testing::Values(Release::ClosePort, Release::CloseOnExit,
                                         Release::Destroyed),
                         releaseName);

// --- Reading what waits ---------------------------------------------------------------------

class WaitingBytesTest : public SerialPortTest, public testing::WithParamInterface<std::size_t>
{ };

TEST_P(WaitingBytesTest, onePollReturnsAllThatWaitsInOrder)
{
    const std::vector<std::uint8_t> sent = patternBytes(GetParam());
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isOpen());

    ASSERT_TRUE(device(0).writeFromDevice(sent));
    ASSERT_TRUE(device(0).waitUntilWaiting(sent.size()));
    EXPECT_EQ(m_port.PollPort(), sent);
    EXPECT_THAT(m_port.PollPort(), IsEmpty());
}

// 2047, 2048 and 2049 lie on both sides of a round size, and 4000 stays below the 4096 bytes a
// terminal queues, so each amount can wait in full before the one poll.
INSTANTIATE_TEST_SUITE_P(Counts, WaitingBytesTest, testing::Values(1, 2047, 2048, 2049, 4000),
                         [](const testing::TestParamInfo<std::size_t> &row) {
                             return "Bytes" + std::to_string(row.param);
                         });

TEST_F(SerialPortTest, aLongStreamArrivesWholeAndInOrder)
{
    // Far more than the terminal holds, so the device must wait for the tool to read.
    constexpr std::size_t kTotal = 100000;
    const std::vector<std::uint8_t> sent = patternBytes(kTotal);
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isOpen());

    std::atomic<bool> delivered = false;
    // The device writes in a thread of its own, because its writes have to wait once the terminal
    // is full and it is this thread's polling that makes room.
    std::thread sender([&] {
        // Pieces of 997 bytes do not line up with sizes that are powers of two. 100000 bytes make
        // 100 full pieces and a last one of 300, which the min below cuts to size.
        for (std::size_t at = 0; at < sent.size(); at += 997) {
            const std::size_t size = std::min<std::size_t>(997, sent.size() - at);
            if (!device(0).writeFromDevice(std::span(sent).subspan(at, size)))
                return;
        }
        delivered = true;
    });
    const std::vector<std::uint8_t> received = pollFor(kTotal);
    // Joined before the ASSERT below, which may leave the function: a std::thread destroyed while
    // still joinable ends the process. It also makes delivered final.
    sender.join();

    EXPECT_TRUE(delivered);
    ASSERT_EQ(received.size(), kTotal);
    EXPECT_EQ(received, sent);
}

// The terminal queues 4 KB at most; a poll reads on as the terminal refills its queue, so a
// flood is taken faster than one queue a poll, yet no poll takes more than its limit and a queue.
TEST_F(SerialPortTest, aFloodIsReadBeyondOneQueueAPollUpToTheLimit)
{
    constexpr std::size_t kPolls = 20;
    constexpr std::size_t kQueue = 4096;
    // Twice kPollLimit for each of the 20 polls, so there is still data to come when each poll
    // takes about its limit.
    const std::vector<std::uint8_t> sent = patternBytes(kPolls * SerialPort::kPollLimit * 2);
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isOpen());

    // Blocks whenever the terminal is full, so it needs the polls below to get on.
    std::thread sender([&] { device(0).writeFromDevice(sent); });
    std::vector<std::uint8_t> received;
    std::size_t largest = 0;
    for (std::size_t poll = 0; poll < kPolls; ++poll) {
        // Lets the queue fill to 4095 bytes before each poll, so a poll that returns more than
        // 4096 must have read on after the terminal refilled its queue.
        ASSERT_TRUE(device(0).waitUntilWaiting(kQueue - 1));
        const std::vector<std::uint8_t> bytes = m_port.PollPort();
        largest = std::max(largest, bytes.size());
        received.insert(received.end(), bytes.begin(), bytes.end());
    }
    // Takes the remainder before the join, since the sender cannot finish while the terminal is
    // full.
    const std::vector<std::uint8_t> rest = pollFor(sent.size() - received.size());
    received.insert(received.end(), rest.begin(), rest.end());
    sender.join();

    EXPECT_GT(largest, kQueue);
    EXPECT_LT(largest, SerialPort::kPollLimit + kQueue);
    EXPECT_EQ(received, sent);
}

// --- Sending without waiting for the device -------------------------------------------------

// A frame of size bytes: STX, a body of a pattern, two bytes standing for the CRC, ETX. The
// mark tells frames apart on the line.
TEST_F(SerialPortTest, aFrameLongerThanTheTerminalHoldsGoesOutWholeWhileThePortPolls)
{
    // Far more than the terminal takes at once; the device reads nothing yet.
    const std::vector<std::uint8_t> frame = frameOf(30000, 'L');
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isOpen());

    // Queued means that the port has taken the frame, not that the device has it: the part the
    // driver could not accept stays in the port's queue.
    EXPECT_EQ(m_port.WritePort(frame), SerialPort::WriteOutcome::Queued);
    const std::size_t waiting = m_port.queuedBytes();
    EXPECT_GT(waiting, 0u) << "the write came back before the device had taken the frame";
    EXPECT_LT(waiting, frame.size()) << "the driver took what it could at once";

    // A slow reader at the device; the port keeps polling and receives while the frame drains.
    std::vector<std::uint8_t> arrived;
    // The thread alone touches arrived until the join, after which the test compares it.
    std::thread reader([&] {
        while (arrived.size() < frame.size()) {
            // The last piece is asked for at its exact size. 30000 bytes are 58 pieces of 512 and
            // one of 304; asking for 512 at the end would wait out the time limit of readAtDevice.
            const std::vector<std::uint8_t> piece
                = device(0).readAtDevice(std::min<std::size_t>(512, frame.size() - arrived.size()));
            // Nothing within the time limit, or a failed line: leaving here lets the join return
            // and the comparison fail.
            if (piece.empty())
                return;
            arrived.insert(arrived.end(), piece.begin(), piece.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const std::vector<std::uint8_t> answer = patternBytes(100);
    // Sent while the frame is still queued, so the polls have to serve both directions.
    ASSERT_TRUE(device(0).writeFromDevice(answer));
    std::vector<std::uint8_t> polled;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Goes on until both directions are done. An empty queue means that the terminal has taken the
    // last bytes, not that the device has read them, which is why the reader is joined before
    // arrived is compared.
    while ((m_port.queuedBytes() > 0 || polled.size() < answer.size())
           && std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::uint8_t> bytes = m_port.PollPort();
        polled.insert(polled.end(), bytes.begin(), bytes.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reader.join();

    EXPECT_EQ(m_port.queuedBytes(), 0u);
    EXPECT_EQ(arrived, frame);
    EXPECT_EQ(polled, answer) << "received bytes were read while the frame went out";
    EXPECT_THAT(m_user.messages(), IsEmpty());
}

TEST_F(SerialPortTest, aStalledDeviceGetsEveryQueuedFrameWholeAndInOrderOnceItReads)
{
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isOpen());

    // Frames of 1 KB until the queue is full; the device reads nothing meanwhile.
    std::vector<std::uint8_t> expected;
    std::size_t queued = 0;
    std::uint8_t mark = 0;
    // The bound of 200 frames, 204800 bytes, ends the loop for a queue that never refuses; the
    // check for one refused frame then fails. The mark changes with each frame, so a swap or a
    // loss shows in the comparison.
    for (; queued < 200; ++queued, ++mark) {
        const std::vector<std::uint8_t> frame = frameOf(1024, mark);
        // A refused frame is left out of expected, because none of its bytes may reach the device.
        if (m_port.WritePort(frame) != SerialPort::WriteOutcome::Queued)
            break;
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    // A frame is taken whole or not at all. When 1024 more bytes did not fit, fewer than 1024 were
    // free, so the queue must stand above kQueueLimit - 1024.
    EXPECT_GT(m_port.queuedBytes(), SerialPort::kQueueLimit - 1024);
    EXPECT_LE(m_port.queuedBytes(), SerialPort::kQueueLimit);
    EXPECT_EQ(m_port.refusedFrames(), 1u);
    // The queue is as full as before, so this frame is refused as well and counted as the second.
    EXPECT_EQ(m_port.WritePort(frameOf(1024, 0xEE)), SerialPort::WriteOutcome::Refused);
    EXPECT_EQ(m_port.refusedFrames(), 2u);

    // The device resumes: every frame that was taken arrives whole, in order, and nothing of
    // the refused ones.
    std::vector<std::uint8_t> arrived;
    // The reader has to run beside the polls: the terminal is full, so the queue can drain no
    // faster than the device reads.
    std::thread reader([&] { arrived = device(0).readAtDevice(expected.size()); });
    while (m_port.queuedBytes() > 0)
        m_port.PollPort();
    reader.join();
    EXPECT_EQ(arrived, expected);

    // Room again: the next frame goes out, right after the last one taken.
    const std::vector<std::uint8_t> next = frameOf(64, 'n');
    EXPECT_EQ(m_port.WritePort(next), SerialPort::WriteOutcome::Queued);
    // Any byte of a refused frame still under way would arrive ahead of this one and spoil the
    // comparison.
    EXPECT_EQ(device(0).readAtDevice(next.size()), next);
    EXPECT_THAT(m_user.messages(), IsEmpty());
}

TEST_F(SerialPortTest, closingDropsWhatWaitsAndTheNextOpenStartsAfresh)
{
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isOpen());
    // One frame the driver takes in part, then the queue filled to the limit behind it.
    std::vector<std::uint8_t> handed = frameOf(SerialPort::kQueueLimit, 's');
    // A frame exactly as long as the limit is still accepted when nothing waits before it.
    ASSERT_EQ(m_port.WritePort(handed), SerialPort::WriteOutcome::Queued);
    const std::vector<std::uint8_t> small = frameOf(8, 'r');
    // Frames of 8 bytes fill the remaining room until one is refused. handed collects just the
    // ones that were taken, in the order they were taken.
    while (m_port.WritePort(small) == SerialPort::WriteOutcome::Queued)
        handed.insert(handed.end(), small.begin(), small.end());
    ASSERT_EQ(m_port.refusedFrames(), 1u);
    // What was taken less what still waits is what the terminal already holds: 1000 bytes handed
    // over with 400 still queued would leave 600 there. It must be worked out before the close,
    // which empties the queue.
    const std::size_t inTerminal = handed.size() - m_port.queuedBytes();

    m_port.ClosePort();
    EXPECT_EQ(m_port.queuedBytes(), 0u);
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isOpen());
    // The count belongs to one open: it stood at 1 before the close and starts again at 0.
    EXPECT_EQ(m_port.refusedFrames(), 0u);

    // What the driver had taken before the close is still in the terminal; nothing else of the
    // old frame follows it, only the new frame.
    const std::vector<std::uint8_t> next = frameOf(32, 'n');
    // The bytes the terminal holds come out first, possibly ending in the middle of a frame, and
    // the new frame follows them directly.
    std::vector<std::uint8_t> expected(handed.begin(),
                                       handed.begin() + static_cast<long>(inTerminal));
    expected.insert(expected.end(), next.begin(), next.end());
    std::vector<std::uint8_t> arrived;
    // Reads beside the polls, as the old bytes may leave the terminal no room for the new frame.
    std::thread reader([&] { arrived = device(0).readAtDevice(expected.size()); });
    ASSERT_EQ(m_port.WritePort(next), SerialPort::WriteOutcome::Queued);
    while (m_port.queuedBytes() > 0)
        m_port.PollPort();
    reader.join();
    EXPECT_EQ(arrived, expected);

    // And nothing else was behind it.
    const std::array<std::uint8_t, 3> mark {2, 'm', 3};
    // A short frame sent last: leftovers of the old queue would be read in its place.
    ASSERT_EQ(m_port.WritePort(mark), SerialPort::WriteOutcome::Queued);
    EXPECT_EQ(device(0).readAtDevice(mark.size()), std::vector(mark.begin(), mark.end()));
}

// --- Messages and states --------------------------------------------------------------------

TEST_F(SerialPortTest, openWhileOpenKeepsTheFirstPort)
{
    m_port.OpenPort(1);
    m_port.OpenPort(2);

    EXPECT_THAT(m_user.messages(), ElementsAre(modal(kAlreadyOpen)));
    ASSERT_TRUE(m_port.isOpen());
    const std::array<std::uint8_t, 1> mark {0x5A};
    m_port.WritePort(mark);
    // The byte comes out at COM2, so the refused second open did not disturb the first port.
    EXPECT_EQ(device(1).readAtDevice(1), std::vector<std::uint8_t>({0x5A}));

    // COM3 was never taken.
    EXPECT_TRUE(opensNow(device(2).slavePath()));
}

TEST_F(SerialPortTest, closeTwiceTellsTheUserTheSecondTime)
{
    m_port.OpenPort(0);
    m_port.ClosePort();
    EXPECT_FALSE(m_port.isOpen());
    EXPECT_THAT(m_user.messages(), IsEmpty());

    // Closing a port that is not open changes nothing but does tell the user, unlike CloseOnExit.
    m_port.ClosePort();
    EXPECT_FALSE(m_port.isOpen());
    EXPECT_THAT(m_user.messages(), ElementsAre(modal(kAlreadyClosed)));

    // Closing released the device for the next opener.
    EXPECT_TRUE(opensNow(device(0).slavePath()));
}

TEST_F(SerialPortTest, closeOnExitIsSilentAndReleasesThePort)
{
    // Called before any open and, further down, twice after one: with nothing to close it must do
    // nothing and say nothing.
    m_port.CloseOnExit();
    m_port.OpenPort(0);
    m_port.CloseOnExit();
    m_port.CloseOnExit();
    EXPECT_FALSE(m_port.isOpen());
    EXPECT_THAT(m_user.messages(), IsEmpty());

    // Destroying an open port releases it too.
    {
        RecordingNotifier user;
        SerialPort port(user);
        port.OpenPort(0);
        ASSERT_TRUE(port.isOpen());
    }
    // This open would be refused if the destroyed port, or m_port after its CloseOnExit, still
    // held the device.
    m_port.OpenPort(0);
    EXPECT_TRUE(m_port.isOpen());
    EXPECT_THAT(m_user.messages(), IsEmpty());
}

// Covers a port that was never opened and one that was opened and closed again; both must ignore
// the frame and return no bytes.
TEST_F(SerialPortTest, withNoPortWritesAndPollsDoNothingSilently)
{
    const std::array<std::uint8_t, 3> frame {2, 0, 3};
    m_port.WritePort(frame);
    EXPECT_THAT(m_port.PollPort(), IsEmpty());

    m_port.OpenPort(0);
    m_port.ClosePort();
    m_port.WritePort(frame);
    EXPECT_THAT(m_port.PollPort(), IsEmpty());

    EXPECT_FALSE(m_port.isOpen());
    EXPECT_THAT(m_user.messages(), IsEmpty());
}

TEST_F(SerialPortTest, aMissingPortFailsAndTheNextOpenIsCarriedOut)
{
    TemporaryDirectory directory;
    // The directory is new and empty, so the name in it is sure to lead nowhere.
    mapPort(1, directory.file("no-such-port"));

    // Starts as true, so the check below also fails when the box never came up and the callback
    // did not run.
    bool openDuringBox = true;
    m_user.whileOwnerlessShown = [&] { openDuringBox = m_port.isOpen(); };
    m_port.OpenPort(0);
    EXPECT_FALSE(openDuringBox) << "a failed open never counts as open";
    EXPECT_FALSE(m_port.isOpen());
    EXPECT_THAT(m_user.messages(), ElementsAre(ownerless(kOpenFailed)));

    // The same SerialPort finds the new path, so the mapping is looked up anew for each open.
    mapPort(1, device(0).slavePath());
    m_port.OpenPort(0);
    EXPECT_TRUE(m_port.isOpen());
    // Still the one message from the first attempt: a successful open adds none.
    EXPECT_THAT(m_user.messages(), ElementsAre(ownerless(kOpenFailed)));
}

TEST_F(SerialPortTest, aPortHeldByAnotherProcessIsRefused)
{
    // Each direction: a child holds the port while the parent tries, then the reverse.
    int held[2];
    int release[2];
    // Two pipes keep the processes in step. The child reports on held once it has tried the port,
    // then keeps it until a byte comes on release.
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::error_code error;
        // Lives on while the child waits in the read below, and that is what keeps the port taken.
        const std::optional<portio::PortHandle> handle
            = portio::PortHandle::open(device(0).slavePath(), error);
        const char state = handle ? 'h' : 'x';
        char go = 0;
        [[maybe_unused]] ssize_t ignored = ::write(held[1], &state, 1);
        // Blocks until the parent writes its byte. _exit then ends the child without running
        // destructors or gtest's reporting, and the kernel closes the descriptor.
        ignored = ::read(release[0], &go, 1);
        ::_exit(0);
    }
    char state = 0;
    // Waits for the child's report, so the parent's attempt cannot come before the child's.
    ASSERT_EQ(::read(held[0], &state, 1), 1);
    ASSERT_EQ(state, 'h') << "the child could not take the port";

    m_port.OpenPort(0);
    EXPECT_FALSE(m_port.isOpen());
    EXPECT_THAT(m_user.messages(), ElementsAre(ownerless(kOpenFailed)));

    // Once the child has let go, the port opens, and now the child's way in is barred.
    const char go = 'g';
    ASSERT_EQ(::write(release[1], &go, 1), 1);
    int status = 0;
    // The child's hold ends with its process, so the open below has to wait for that end; the byte
    // on the pipe alone would leave a race.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isOpen());

    // This child answers through its exit status: 1 if it could open the port, 0 if it was barred.
    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0)
        ::_exit(opensNow(device(0).slavePath()) ? 1 : 0);
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED comes first; a child ended
    // by a signal fails the check as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a second process got the port";

    for (int fd : {held[0], held[1], release[0], release[1]})
        ::close(fd);
}

// --- Paths that open but are no serial line -------------------------------------------------

struct NonTerminal
{
    // Becomes part of the test's name, so it must keep to letters, digits and underscores.
    const char *name;
    // True for a file made in the temporary directory, false for /dev/null.
    bool regularFile;

    // gtest finds this through argument-dependent lookup and prints the row's name where it would
    // otherwise show the struct's raw bytes.
    friend void PrintTo(const NonTerminal &row, std::ostream *out) { *out << row.name; }
};

class NonTerminalTest : public SerialPortTest, public testing::WithParamInterface<NonTerminal>
{
protected:
    void SetUp() override
    {
        // Must run first: it maps COM1 as well and would overwrite the mapping made below.
        SerialPortTest::SetUp();
        if (GetParam().regularFile) {
            m_path = m_directory.file("not-a-port");
            // The unnamed stream is closed at the end of the statement, so the bytes are in the
            // file before the port opens it.
            std::ofstream(m_path) << "abc";
        } else {
            m_path = "/dev/null";
        }
        mapPort(1, m_path);
    }

    TemporaryDirectory m_directory;
    std::string m_path;
};

TEST_P(NonTerminalTest, isRefusedAtSetupAndReleased)
{
    // Starts as false, so the check below fails when the box never came up.
    bool openDuringBox = false;
    m_user.whileOwnerlessShown = [&] { openDuringBox = m_port.isOpen(); };
    m_port.OpenPort(0);

    // Here the path itself opened and the setup of the line failed, unlike a missing path, which
    // does not count as open during its box.
    EXPECT_TRUE(openDuringBox) << "the port counts as open while the refusal is shown";
    EXPECT_FALSE(m_port.isOpen());
    EXPECT_THAT(m_user.messages(), ElementsAre(ownerless(kSetupFailed)));

    // The refused handle was released: the path can be taken again.
    EXPECT_TRUE(opensNow(m_path));

    // And the next open of a real port is carried out.
    mapPort(1, device(0).slavePath());
    m_port.OpenPort(0);
    EXPECT_TRUE(m_port.isOpen());
    EXPECT_THAT(m_user.messages(), ElementsAre(ownerless(kSetupFailed)));
}

INSTANTIATE_TEST_SUITE_P(Paths, NonTerminalTest,
                         testing::Values(NonTerminal {"DevNull", false},
                                         NonTerminal {"RegularFile", true}),
                         [](const testing::TestParamInfo<NonTerminal> &row) {
                             return row.param.name;
                         });

class RefusedSetupTest : public SerialPortTest
{
protected:
    void SetUp() override
    {
        SerialPortTest::SetUp();
        m_path = m_directory.file("not-a-port");
        // These three bytes are what a poll of the refused port returns in one of the tests below.
        std::ofstream(m_path) << "abc";
        mapPort(1, m_path);
    }

    TemporaryDirectory m_directory;
    std::string m_path;
};

TEST_F(RefusedSetupTest, aPortOpenedWhileTheBoxIsUpStaysOpen)
{
    // The user closes the refused port and opens COM2; the system may well hand the new port
    // the very descriptor number the refused one had.
    m_user.whileOwnerlessShown = [&] {
        // The box is shown from inside OpenPort, so both calls run nested in it. When the callback
        // returns, the outer call still has its refused port to clean up and must not close the
        // port opened here.
        m_port.ClosePort();
        m_port.OpenPort(1);
    };
    m_port.OpenPort(0);

    // Neither nested call brought a box of its own: the refused port counted as open for the close
    // and was gone for the next open.
    EXPECT_THAT(m_user.messages(), ElementsAre(ownerless(kSetupFailed)));
    ASSERT_TRUE(m_port.isOpen());
    const std::array<std::uint8_t, 2> mark {0x11, 0x13};
    m_port.WritePort(mark);
    EXPECT_EQ(device(1).readAtDevice(2), std::vector<std::uint8_t>(mark.begin(), mark.end()));
}

TEST_F(RefusedSetupTest, whileTheBoxIsUpThePortIsOpenToPollsAndOpens)
{
    std::vector<std::uint8_t> polled;
    m_user.whileOwnerlessShown = [&] {
        // Reads through the refused handle, which stays open while the box is up, and so gets the
        // contents of the file.
        polled = m_port.PollPort();
        // The refused port still counts as open at this moment, so COM2 is not opened and the
        // modal box follows the owner-less one.
        m_port.OpenPort(1);
    };
    m_port.OpenPort(0);

    EXPECT_EQ(polled, std::vector<std::uint8_t>({'a', 'b', 'c'}));
    EXPECT_THAT(m_user.messages(), ElementsAre(ownerless(kSetupFailed), modal(kAlreadyOpen)));
    // Nobody closed the port during the box, so the refused open has done it by itself on its way
    // out.
    EXPECT_FALSE(m_port.isOpen());
}

TEST_F(RefusedSetupTest, closingTheRefusedPortDuringTheBoxIsEnough)
{
    // Takes the port away from the open that is showing the box; that open must then cope with
    // having nothing left to close.
    m_user.whileOwnerlessShown = [&] { m_port.ClosePort(); };
    m_port.OpenPort(0);

    EXPECT_FALSE(m_port.isOpen());
    EXPECT_THAT(m_user.messages(), ElementsAre(ownerless(kSetupFailed)));
    m_port.ClosePort();
    // The second message proves that the close during the box was complete: this later one found
    // no open port.
    EXPECT_THAT(m_user.messages(), ElementsAre(ownerless(kSetupFailed), modal(kAlreadyClosed)));
}

// --- A device that goes away ----------------------------------------------------------------

TEST_F(SerialPortTest, aDeviceThatHangsUpLeavesThePortQuietAndClosable)
{
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isOpen());
    const std::vector<std::uint8_t> before = patternBytes(100);
    // Traffic before the hang-up shows that the line worked, so the silence afterwards comes from
    // the loss.
    ASSERT_TRUE(device(0).writeFromDevice(before));
    ASSERT_TRUE(device(0).waitUntilWaiting(before.size()));
    EXPECT_EQ(m_port.PollPort(), before);

    device(0).closeMaster();

    // Nothing comes, nothing blocks, nothing is said; the port still counts as open.
    for (int i = 0; i < 10; ++i)
        EXPECT_THAT(m_port.PollPort(), IsEmpty());
    const std::vector<std::uint8_t> frame = patternBytes(64);
    m_port.WritePort(frame);
    EXPECT_EQ(m_port.queuedBytes(), 0u) << "nothing is kept for a device that has gone";
    // isOpen holds for a port that waits for its device as well as for a connected one, so this
    // does not depend on whether the loss has been noticed.
    EXPECT_TRUE(m_port.isOpen());
    EXPECT_THAT(m_user.messages(), IsEmpty());

    // Close, and open the replacement device under the same name.
    m_port.ClosePort();
    EXPECT_FALSE(m_port.isOpen());
    PtyPair replacement;
    // The new pair has a slave path of its own, so COM1 has to be pointed at it before the open.
    mapPort(1, replacement.slavePath());
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isOpen());
    m_port.WritePort(frame);
    EXPECT_EQ(replacement.readAtDevice(frame.size()), frame);
    ASSERT_TRUE(replacement.writeFromDevice(before));
    // Nothing here waits for the bytes to reach the slave side, so they may take more than one
    // poll.
    EXPECT_EQ(pollFor(before.size()), before);
    EXPECT_THAT(m_user.messages(), IsEmpty());
}

} // namespace
