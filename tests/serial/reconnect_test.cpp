// SPDX-License-Identifier: MIT
#include "serial/serialport.h"

#include "openprobe.h"
#include "ptypair.h"
#include "recordingnotifier.h"
#include "serial/customrate_linux.h"
#include "testbytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace comframe;
using namespace comframe::test;
using std::chrono::steady_clock;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

namespace fs = std::filesystem;

// Takes the device away from an open SerialPort and brings it back, on real pseudo-terminals. The
// port opens a symlink in a temporary folder; a test closes the master or removes the link, keeps
// calling PollPort so that the port can notice, and then checks its states, counters and messages.
// Pointing the link at a terminal again is the device's return. The tests also cover reconnecting
// switched off and a close during the wait.
constexpr std::chrono::milliseconds kPollPeriod {10};
// 250000 has no constant of its own among the termios speeds and differs from the 9600 baud of a
// plain open, so finding it on the reopened line shows that the chosen settings were applied
// again.
const LineSettings kCustom {250000, 8, LineSettings::Parity::None, LineSettings::StopBits::Two,
                            LineSettings::FlowControl::Keep};

// The port opens a name of its own that leads to the device, as /dev/serial/by-id/... leads to
// /dev/ttyUSB0: pointed at a new pseudo-terminal, the device is back under the same name.
class ReconnectTest : public testing::Test
{
protected:
    // m_device already exists here through its member initialiser, so the link has a slave path to
    // lead to before the port is told to use the link.
    void SetUp() override
    {
        std::string pattern = fs::temp_directory_path() / "comframe-XXXXXX";
        // mkdtemp writes the real name over the X's in place, so the string must be writable and
        // holds the folder's path afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_link = m_folder / "by-id-adapter";
        pointAt(*m_device);
        m_port.chooseDevice(0, m_link.string());
    }

    void TearDown() override
    {
        // Lets the port go before its folder is removed, and without the message that ClosePort
        // shows when nothing is open.
        m_port.CloseOnExit();
        fs::remove_all(m_folder);
    }

    void pointAt(const PtyPair &device)
    {
        // The old link must go first, because create_symlink throws when the name exists. A name
        // that is already absent is no error for remove, so this also serves the first call and a
        // test that removed the link itself.
        fs::remove(m_link);
        fs::create_symlink(device.slavePath(), m_link);
    }

    // Unplugs the device and polls until the port has noticed.
    void unplug()
    {
        // Closing the master hangs up the slave. The polls that follow give the port its chance to
        // see that, and their limit keeps an unnoticed loss from hanging the test.
        m_device->closeMaster();
        pollWhile([&] { return m_port.isConnected(); }, std::chrono::seconds(5));
    }

    // Polls every 10 ms, as the window does every 100 ms, while still() holds or until limit;
    // what the polls returned.
    template<typename Condition>
    std::vector<std::uint8_t> pollWhile(Condition still, std::chrono::milliseconds limit)
    {
        std::vector<std::uint8_t> received;
        const auto deadline = steady_clock::now() + limit;
        while (still() && steady_clock::now() < deadline) {
            const std::vector<std::uint8_t> bytes = m_port.PollPort();
            received.insert(received.end(), bytes.begin(), bytes.end());
            std::this_thread::sleep_for(kPollPeriod);
        }
        return received;
    }

    // May return more than count bytes, since the last poll's result is kept whole. On a time-out
    // the result is short, and the caller's comparison then fails.
    std::vector<std::uint8_t> pollFor(std::size_t count)
    {
        std::vector<std::uint8_t> received;
        const auto deadline = steady_clock::now() + std::chrono::seconds(20);
        while (received.size() < count && steady_clock::now() < deadline) {
            const std::vector<std::uint8_t> bytes = m_port.PollPort();
            received.insert(received.end(), bytes.begin(), bytes.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return received;
    }

    fs::path m_folder;
    fs::path m_link;
    std::unique_ptr<PtyPair> m_device = std::make_unique<PtyPair>();
    RecordingNotifier m_user;
    // Declared last and so destroyed first, while the notifier it was given and the device still
    // exist.
    SerialPort m_port {m_user};
};

TEST_F(ReconnectTest, aDeviceThatComesBackIsOpenedAgainWithItsSettings)
{
    std::error_code error;
    ASSERT_TRUE(m_port.setLineSettings(0, kCustom, error));
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isConnected());
    const std::uint64_t opens = m_port.openCount();
    const std::vector<std::uint8_t> before = patternBytes(300);
    ASSERT_TRUE(m_device->writeFromDevice(before));
    EXPECT_EQ(pollFor(before.size()), before);

    unplug();
    EXPECT_TRUE(m_port.isWaiting());
    EXPECT_TRUE(m_port.isOpen()) << "for the user the port is still open";
    EXPECT_FALSE(m_port.isConnected());
    EXPECT_EQ(m_port.openIndex(), 0);
    EXPECT_EQ(m_port.openPath(), m_link.string());
    EXPECT_EQ(m_port.lossCount(), 1u);
    ASSERT_TRUE(m_port.lastLoss());
    EXPECT_EQ(m_port.lastLoss()->radioIndex, 0);
    EXPECT_EQ(m_port.lastLoss()->path, m_link.string());
    EXPECT_TRUE(m_port.lastLoss()->error);
    EXPECT_FALSE(m_port.lastLoss()->reason.empty());

    // While it waits, frames are dropped and an open is refused as for any open port.
    const std::vector<std::uint8_t> frame = frameOf(64, 0x31);
    EXPECT_EQ(m_port.WritePort(frame), SerialPort::WriteOutcome::NoPort);
    EXPECT_EQ(m_port.queuedBytes(), 0u);
    m_port.OpenPort(0);
    EXPECT_THAT(m_user.messages(), ElementsAre(modal("通信端口已打开!不需再开!")));
    // Nothing there yet: the waiting goes on.
    pollWhile([] { return true; }, std::chrono::milliseconds(400));
    EXPECT_TRUE(m_port.isWaiting());

    m_device = std::make_unique<PtyPair>();
    pointAt(*m_device);
    // The clock starts once the name leads to the new device. The loop allows 5 s, but the check
    // after it wants the port back in under one, so a slow retry is told apart from none at all.
    const auto back = steady_clock::now();
    pollWhile([&] { return !m_port.isConnected(); }, std::chrono::seconds(5));
    ASSERT_TRUE(m_port.isConnected());
    EXPECT_LT(steady_clock::now() - back, std::chrono::seconds(1));
    EXPECT_FALSE(m_port.isWaiting());
    EXPECT_EQ(m_port.reconnectCount(), 1u);
    EXPECT_EQ(m_port.lossCount(), 1u);
    EXPECT_EQ(m_port.openCount(), opens) << "a reconnect is part of the same open";
    // Asked at the master, for which Linux reports the settings of the slave's line, so this is
    // the rate the port gave the new terminal.
    EXPECT_EQ(currentRate(m_device->master()), kCustom.baudRate);

    EXPECT_EQ(m_port.WritePort(frame), SerialPort::WriteOutcome::Queued);
    EXPECT_EQ(m_device->readAtDevice(frame.size()), frame);
    ASSERT_TRUE(m_device->writeFromDevice(before));
    EXPECT_EQ(pollFor(before.size()), before);
    EXPECT_THAT(m_user.messages(), ElementsAre(modal("通信端口已打开!不需再开!")))
        << "a loss and a reconnect show no box";
}

TEST_F(ReconnectTest, withoutReconnectingThePortStaysOnTheDeadHandle)
{
    // Switched off for item 0 before the open; item 1 must keep its own value, which is on.
    m_port.setReconnect(0, false);
    EXPECT_TRUE(m_port.reconnects(1)) << "each item has its own";
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isConnected());
    m_device->closeMaster();
    PtyPair replacement;
    pointAt(replacement);

    // 1500 ms is longer than the one second in which the first test demands a reconnect, so an
    // unwanted one would have happened by the end.
    EXPECT_THAT(pollWhile([] { return true; }, std::chrono::milliseconds(1500)), IsEmpty());
    EXPECT_TRUE(m_port.isConnected());
    EXPECT_FALSE(m_port.isWaiting());
    EXPECT_EQ(m_port.lossCount(), 0u);
    EXPECT_EQ(m_port.reconnectCount(), 0u);
    // A port that had reconnected would hold this slave and bar a second opening.
    EXPECT_TRUE(opensNow(replacement.slavePath())) << "the replacement was left alone";
    EXPECT_THAT(m_user.messages(), IsEmpty());
}

TEST_F(ReconnectTest, closingWhileWaitingEndsTheWaitSilently)
{
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isConnected());
    unplug();
    ASSERT_TRUE(m_port.isWaiting());

    // A waiting port counts as open, so this is an ordinary close and does not bring up the
    // message for a port that is already closed.
    m_port.ClosePort();
    EXPECT_FALSE(m_port.isOpen());
    EXPECT_FALSE(m_port.isWaiting());
    EXPECT_EQ(m_port.openIndex(), std::nullopt);
    EXPECT_THAT(m_user.messages(), IsEmpty());

    m_device = std::make_unique<PtyPair>();
    pointAt(*m_device);
    // Polls on after the close, so that a retry still pending would show itself by taking the
    // device.
    pollWhile([] { return true; }, std::chrono::milliseconds(700));
    EXPECT_FALSE(m_port.isOpen());
    EXPECT_TRUE(opensNow(m_device->slavePath())) << "nobody waits for it any more";

    m_port.OpenPort(0);
    EXPECT_TRUE(m_port.isConnected());
    EXPECT_THAT(m_user.messages(), IsEmpty());
}

// The device's name goes away while nothing is read or written, as when an adapter is
// unplugged from a line the system has not hung up yet.
TEST_F(ReconnectTest, aNameThatLeadsNowhereIsALoss)
{
    m_port.OpenPort(0);
    ASSERT_TRUE(m_port.isConnected());
    fs::remove(m_link);
    pollWhile([&] { return m_port.isConnected(); }, std::chrono::seconds(3));
    EXPECT_TRUE(m_port.isWaiting());
    ASSERT_TRUE(m_port.lastLoss());
    // Comparing with std::errc goes through the category's mapping to a generic condition, so an
    // ENOENT from the system category matches too.
    EXPECT_EQ(m_port.lastLoss()->error, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(opensNow(m_device->slavePath())) << "the handle was closed";

    // The same device under the name again.
    pointAt(*m_device);
    pollWhile([&] { return !m_port.isConnected(); }, std::chrono::seconds(3));
    EXPECT_TRUE(m_port.isConnected());
    EXPECT_EQ(m_port.reconnectCount(), 1u);
}

} // namespace
