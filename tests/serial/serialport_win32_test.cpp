// SPDX-License-Identifier: MIT
// The serial layer through the system's own calls on Windows. The ports are laid out by the
// runner (tests/windows/winerun.py):
//   COM1 and COM11 are the two ends of a null-modem cable; the test plays the device on COM11.
//   COM2 is a regular file: it opens, but it has no line to set.
//   COM3 names a device that has gone: the name opens, and there is no line behind it.
//   COM4 is a terminal whose Linux side answers each "?" with the line it is set to.
//   COM9 is no port at all.
// A second opener of a COM port is not refused under Wine, so the port's exclusivity is
// tested on Linux only.
#include "serial/devicelist.h"
#include "serial/portio.h"
#include "serial/serialport.h"

#include "deviceend_win32.h"
#include "recordingnotifier.h"
#include "testbytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <windows.h>

using namespace comframe;
using namespace comframe::test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

const std::string kOpenFailed = "打开通信端口错误!!";
const std::string kSetupFailed = "通信端口设置错误!!!";
const std::string kAlreadyClosed = "该通讯端口已经关闭!";

constexpr int kCabledPort = 0; // COM1
constexpr int kRegularFile = 1; // COM2
constexpr int kVanishedPort = 2; // COM3
constexpr int kNoSuchPort = 8; // COM9

// Opens COM1 and sets its line through the port's own calls; fails the test when either fails.
std::optional<portio::PortHandle> openComOne()
{
    std::error_code error;
    std::optional<portio::PortHandle> handle
        = portio::PortHandle::open(portio::devicePath("COM1"), error);
    EXPECT_TRUE(handle) << error.message();
    if (handle && !handle->configure(error)) {
        ADD_FAILURE() << error.message();
        return std::nullopt;
    }
    return handle;
}

// Waits until count received bytes wait on handle; false on time-out.
bool waitUntilWaiting(const portio::PortHandle &handle, std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (handle.bytesWaiting().value_or(0) < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

DCB lineOf(portio::NativeHandle handle)
{
    DCB line {};
    line.DCBlength = sizeof(line);
    EXPECT_TRUE(::GetCommState(handle, &line));
    return line;
}

// Opens COM1 through a handle of the test's own, as another program would.
HANDLE openAsAnotherProgram()
{
    return ::CreateFileA(portio::devicePath("COM1").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                         nullptr, OPEN_EXISTING, 0, nullptr);
}

// Leaves COM1 as another program would: its settings changed by change. The settings read back.
DCB leaveComOneWith(const std::function<void(DCB &)> &change)
{
    HANDLE other = openAsAnotherProgram();
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    DCB line = lineOf(other);
    change(line);
    EXPECT_TRUE(::SetCommState(other, &line));
    const DCB left = lineOf(other);
    ::CloseHandle(other);
    return left;
}

class PortIoWin32Test : public testing::Test
{
protected:
    DeviceEnd m_device {"COM11"};
};

TEST_F(PortIoWin32Test, setsTheLineAndPutsBackWhatItFound)
{
    // Someone left the line at 1200 baud with two stop bits. (Wine on a pseudo-terminal keeps
    // the speed and the stop bits, not the character size or the parity.)
    const DCB left = leaveComOneWith([](DCB &line) {
        line.BaudRate = CBR_1200;
        line.StopBits = TWOSTOPBITS;
    });
    ASSERT_EQ(left.BaudRate, DWORD {CBR_1200});
    ASSERT_EQ(left.StopBits, TWOSTOPBITS);

    std::optional<portio::PortHandle> handle = openComOne();
    ASSERT_TRUE(handle);
    const DCB set = lineOf(handle->native());
    EXPECT_EQ(set.BaudRate, DWORD {CBR_9600});
    EXPECT_EQ(set.ByteSize, 8);
    EXPECT_EQ(set.Parity, NOPARITY);
    EXPECT_EQ(set.StopBits, ONESTOPBIT);
    handle.reset();

    HANDLE after = openAsAnotherProgram();
    ASSERT_NE(after, INVALID_HANDLE_VALUE);
    const DCB found = lineOf(after);
    EXPECT_EQ(found.BaudRate, DWORD {CBR_1200});
    EXPECT_EQ(found.StopBits, TWOSTOPBITS);
    ::CloseHandle(after);
}

class WaitingBytesWin32Test : public PortIoWin32Test, public testing::WithParamInterface<int>
{ };

TEST_P(WaitingBytesWin32Test, theCountWaitingIsReadInOneCall)
{
    std::optional<portio::PortHandle> handle = openComOne();
    ASSERT_TRUE(handle);

    const std::vector<std::uint8_t> sent = patternBytes(static_cast<std::size_t>(GetParam()));
    ASSERT_TRUE(m_device.writeFromDevice(sent));
    ASSERT_TRUE(waitUntilWaiting(*handle, sent.size()));
    EXPECT_EQ(handle->bytesWaiting(), sent.size());

    std::vector<std::uint8_t> buffer(sent.size());
    std::error_code error;
    EXPECT_EQ(handle->read(buffer, error), sent.size());
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(buffer, sent);
    EXPECT_EQ(handle->bytesWaiting(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Counts, WaitingBytesWin32Test, testing::Values(1, 2048, 2049, 4000),
                         [](const testing::TestParamInfo<int> &row) {
                             return std::to_string(row.param);
                         });

// What the terminal behind COM4 is set to, as Linux reads it back: "RATE FORMAT FLOW", such
// as "250000 8N2 rtscts"; empty when no answer comes in time.
std::string askLineBehind(portio::PortHandle &handle)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::array<std::uint8_t, 1> ask {'?'};
    while (handle.writeAvailable(ask).value_or(1) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return {};
    }
    std::string answer;
    // The port keeps the read time-outs it found, so only what waits is read.
    while (!answer.ends_with('\n') && std::chrono::steady_clock::now() < deadline) {
        std::array<std::uint8_t, 64> buffer {};
        const std::size_t waiting = std::min(handle.bytesWaiting().value_or(0), buffer.size());
        if (waiting == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        std::error_code error;
        const std::size_t count = handle.read(std::span(buffer).first(waiting), error);
        if (error)
            return {};
        answer.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    }
    if (answer.ends_with('\n'))
        answer.pop_back();
    return answer;
}

using Parity = LineSettings::Parity;
using StopBits = LineSettings::StopBits;
using FlowControl = LineSettings::FlowControl;

struct ReadBackCase
{
    const char *name;
    LineSettings line;
    // The pseudo-terminal keeps 8 data bits and no parity whatever is asked, so every line
    // here is 8N; the tables of tests/serial/dcbline_test.cpp cover the other framings.
    const char *seen;

    friend void PrintTo(const ReadBackCase &row, std::ostream *out) { *out << row.name; }
};

class LineReadBackWin32Test : public testing::TestWithParam<ReadBackCase>
{ };

TEST_P(LineReadBackWin32Test, theTerminalBehindThePortIsSetToTheLine)
{
    std::error_code error;
    std::optional<portio::PortHandle> handle
        = portio::PortHandle::open(portio::devicePath("COM4"), error);
    ASSERT_TRUE(handle) << error.message();
    ASSERT_TRUE(handle->configure(GetParam().line, error)) << error.message();
    EXPECT_EQ(askLineBehind(*handle), GetParam().seen);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineReadBackWin32Test,
    testing::Values(ReadBackCase {"Defaults", {}, "9600 8N1 none"},
                    ReadBackCase {"FastTwoStopBits",
                                  {115200, 8, Parity::None, StopBits::Two, FlowControl::None},
                                  "115200 8N2 none"},
                    ReadBackCase {"FastRtsCts",
                                  {115200, 8, Parity::None, StopBits::One, FlowControl::RtsCts},
                                  "115200 8N1 rtscts"},
                    ReadBackCase {"XonXoff",
                                  {19200, 8, Parity::None, StopBits::One, FlowControl::XonXoff},
                                  "19200 8N1 xonxoff"},
                    // Wine (8.0) sets a rate outside its table as 38400 with a custom
                    // divisor, the old serial driver's way, which a pseudo-terminal has no room
                    // for: the terminal is set to 38400. The rest of such a line gets through.
                    ReadBackCase {"CustomRateIsSetAs38400",
                                  {250000, 8, Parity::None, StopBits::One, FlowControl::None},
                                  "38400 8N1 none"},
                    ReadBackCase {"CustomRateTwoStopBitsRtsCts",
                                  {250000, 8, Parity::None, StopBits::Two, FlowControl::RtsCts},
                                  "38400 8N2 rtscts"},
                    ReadBackCase {"OtherCustomRateXonXoff",
                                  {31250, 8, Parity::None, StopBits::One, FlowControl::XonXoff},
                                  "38400 8N1 xonxoff"}),
    [](const testing::TestParamInfo<ReadBackCase> &row) { return row.param.name; });

// A line in use moves from one rate and framing to another, and the terminal follows.
TEST(LineChangeWin32Test, theTerminalBehindThePortFollowsEachChange)
{
    std::error_code error;
    std::optional<portio::PortHandle> handle
        = portio::PortHandle::open(portio::devicePath("COM4"), error);
    ASSERT_TRUE(handle) << error.message();
    ASSERT_TRUE(handle->configure(error)) << error.message();
    EXPECT_EQ(askLineBehind(*handle), "9600 8N1 none");
    // Wine moves the terminal to 38400 for any custom rate, not leaving it as it was.
    ASSERT_TRUE(
        handle->configure({250000, 8, Parity::None, StopBits::One, FlowControl::None}, error))
        << error.message();
    EXPECT_EQ(askLineBehind(*handle), "38400 8N1 none");
    ASSERT_TRUE(
        handle->configure({230400, 8, Parity::None, StopBits::Two, FlowControl::RtsCts}, error))
        << error.message();
    EXPECT_EQ(askLineBehind(*handle), "230400 8N2 rtscts");
    ASSERT_TRUE(
        handle->configure({57600, 8, Parity::None, StopBits::One, FlowControl::XonXoff}, error))
        << error.message();
    EXPECT_EQ(askLineBehind(*handle), "57600 8N1 xonxoff");
}

class SerialPortWin32Test : public testing::Test
{
protected:
    void TearDown() override { m_port.CloseOnExit(); }

    // Polls until count bytes have come or time has run out.
    std::vector<std::uint8_t> pollFor(std::size_t count)
    {
        std::vector<std::uint8_t> received;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::uint8_t> bytes = m_port.PollPort();
            received.insert(received.end(), bytes.begin(), bytes.end());
            if (bytes.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return received;
    }

    DeviceEnd m_device {"COM11"};
    RecordingNotifier m_user;
    SerialPort m_port {m_user};
};

TEST_F(SerialPortWin32Test, everyByteValuePassesUnchangedBothWays)
{
    // Someone left the line with XON/XOFF flow control, which would take 0x11 and 0x13 out of
    // the stream, and with NUL bytes discarded.
    const DCB left = leaveComOneWith([](DCB &line) {
        line.fOutX = TRUE;
        line.fInX = TRUE;
        line.fNull = TRUE;
    });
    ASSERT_TRUE(left.fOutX);

    m_port.OpenPort(kCabledPort);
    ASSERT_TRUE(m_port.isOpen());

    // Zero bytes inside a frame go out like any other.
    std::vector<std::uint8_t> frame {0x02, 0x00, 0x00, 0x03};
    const std::vector<std::uint8_t> values = allByteValues();
    frame.insert(frame.end(), values.begin(), values.end());
    ASSERT_EQ(m_port.WritePort(frame), SerialPort::WriteOutcome::Queued);
    while (m_port.queuedBytes() > 0)
        m_port.sendQueued();
    EXPECT_EQ(m_device.readAtDevice(frame.size()), frame);

    ASSERT_TRUE(m_device.writeFromDevice(values));
    EXPECT_EQ(pollFor(values.size()), values);
    EXPECT_THAT(m_user.messages(), IsEmpty());
}

TEST_F(SerialPortWin32Test, aLongAnswerArrivesWholeAndInOrder)
{
    m_port.OpenPort(kCabledPort);
    ASSERT_TRUE(m_port.isOpen());
    const std::vector<std::uint8_t> sent = patternBytes(20000);
    std::thread device([&] { EXPECT_TRUE(m_device.writeFromDevice(sent)); });
    const std::vector<std::uint8_t> received = pollFor(sent.size());
    device.join();
    EXPECT_EQ(received, sent);
}

// Bursts 30 ms apart between polls 100 ms apart: the marks cut the bytes at the bursts, each
// timed within a few looks of its write rather than at the poll.
TEST_F(SerialPortWin32Test, burstsBetweenPollsAreTimedWhenTheyCame)
{
    using std::chrono::milliseconds;
    using std::chrono::system_clock;
    m_port.setArrivalTiming(true);
    m_port.OpenPort(kCabledPort);
    ASSERT_TRUE(m_port.isConnected());
    const std::vector<std::vector<std::uint8_t>> bursts
        = {frameOf(5, 0x41), frameOf(9, 0x42), frameOf(14, 0x43)};
    std::vector<system_clock::time_point> written;
    std::thread device([&] {
        for (const std::vector<std::uint8_t> &burst : bursts) {
            std::this_thread::sleep_for(milliseconds(30));
            written.push_back(system_clock::now());
            m_device.writeFromDevice(burst);
        }
    });
    std::vector<std::uint8_t> received;
    // Marks placed in all that was received: (offset, time).
    std::vector<std::pair<std::size_t, system_clock::time_point>> marks;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (received.size() < 28 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(100));
        const std::vector<std::uint8_t> bytes = m_port.PollPort();
        for (const SerialPort::ArrivalMark &mark : m_port.lastArrivals())
            marks.emplace_back(received.size() + mark.offset, mark.time);
        received.insert(received.end(), bytes.begin(), bytes.end());
    }
    device.join();
    ASSERT_EQ(received.size(), 28u);
    ASSERT_EQ(marks.size(), 3u) << "one mark a burst";
    const std::array<std::size_t, 3> starts {0, 5, 14};
    for (std::size_t index = 0; index < starts.size(); ++index) {
        EXPECT_EQ(marks[index].first, starts[index]);
        const auto late = std::chrono::duration_cast<std::chrono::microseconds>(marks[index].second
                                                                                - written[index]);
        EXPECT_GE(late.count(), 0) << "burst " << index;
        EXPECT_LE(late, milliseconds(25)) << "burst " << index;
        RecordProperty("burst" + std::to_string(index) + "LateMicroseconds",
                       std::to_string(late.count()));
    }
}

TEST_F(SerialPortWin32Test, aStalledDeviceNeverHoldsASendAndGetsEveryFrameOnceItReads)
{
    m_port.OpenPort(kCabledPort);
    ASSERT_TRUE(m_port.isOpen());

    // The device reads nothing: frames of 1 KB are taken until the queue is full, each
    // handed over without waiting for the device.
    std::vector<std::uint8_t> expected;
    std::uint8_t mark = 0;
    for (int frames = 0; frames < 400; ++frames, ++mark) {
        const std::vector<std::uint8_t> frame = frameOf(1024, mark);
        if (m_port.WritePort(frame) != SerialPort::WriteOutcome::Queued)
            break;
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    EXPECT_GT(m_port.queuedBytes(), SerialPort::kQueueLimit - 1024);
    EXPECT_EQ(m_port.refusedFrames(), 1u);

    // The device resumes: every frame that was taken arrives whole and in order.
    std::vector<std::uint8_t> arrived;
    std::thread reader([&] { arrived = m_device.readAtDevice(expected.size()); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_port.queuedBytes() > 0 && std::chrono::steady_clock::now() < deadline)
        m_port.PollPort();
    reader.join();
    EXPECT_EQ(arrived, expected);
    EXPECT_THAT(m_user.messages(), IsEmpty());
}

TEST_F(SerialPortWin32Test, closeTwiceTellsTheUserTheSecondTime)
{
    m_port.OpenPort(kCabledPort);
    ASSERT_TRUE(m_port.isOpen());
    m_port.ClosePort();
    EXPECT_THAT(m_user.messages(), IsEmpty());
    m_port.ClosePort();
    EXPECT_FALSE(m_port.isOpen());
    EXPECT_THAT(m_user.messages(), ElementsAre(modal(kAlreadyClosed)));

    // Closing released the port for the next opener.
    m_port.OpenPort(kCabledPort);
    EXPECT_TRUE(m_port.isOpen());
}

struct FailedOpenCase
{
    const char *name;
    int radioIndex;
    const std::string *message;
    DWORD error; // as Wine gives it
};

class FailedOpenWin32Test : public SerialPortWin32Test,
                            public testing::WithParamInterface<FailedOpenCase>
{ };

TEST_P(FailedOpenWin32Test, isReportedAndTheNextOpenIsCarriedOut)
{
    m_port.OpenPort(GetParam().radioIndex);
    EXPECT_FALSE(m_port.isOpen());
    EXPECT_THAT(m_user.messages(), ElementsAre(ownerless(*GetParam().message)));

    // The system's error and its own words for it are kept for the port's item.
    const std::optional<OpenFailure> failure = m_port.failureOf(GetParam().radioIndex);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->path, portio::devicePath(SerialPort::portName(GetParam().radioIndex)));
    EXPECT_EQ(failure->step == OpenStep::Settings, GetParam().message == &kSetupFailed);
    EXPECT_EQ(failure->error,
              std::error_code(static_cast<int>(GetParam().error), std::system_category()));
    // The system's message for the code, on one line, without its full stop.
    EXPECT_NE(failure->reason, "error " + std::to_string(GetParam().error));
    EXPECT_THAT(failure->reason,
                testing::Not(testing::AnyOf(testing::IsEmpty(), testing::HasSubstr("\n"),
                                            testing::EndsWith("."))));

    m_port.OpenPort(kCabledPort);
    EXPECT_TRUE(m_port.isOpen());
    EXPECT_THAT(m_user.messages(), ElementsAre(ownerless(*GetParam().message)));
}

INSTANTIATE_TEST_SUITE_P(
    Ports, FailedOpenWin32Test,
    testing::Values(
        FailedOpenCase {"NoSuchPort", kNoSuchPort, &kOpenFailed, ERROR_FILE_NOT_FOUND},
        FailedOpenCase {"RegularFile", kRegularFile, &kSetupFailed, ERROR_INVALID_HANDLE},
        FailedOpenCase {"VanishedDevice", kVanishedPort, &kSetupFailed, ERROR_INVALID_FUNCTION}),
    [](const testing::TestParamInfo<FailedOpenCase> &row) { return row.param.name; });

TEST_F(SerialPortWin32Test, withNoPortWritesAndPollsDoNothingSilently)
{
    const std::array<std::uint8_t, 3> frame {2, 0, 3};
    EXPECT_EQ(m_port.WritePort(frame), SerialPort::WriteOutcome::NoPort);
    EXPECT_THAT(m_port.PollPort(), IsEmpty());
    EXPECT_THAT(m_user.messages(), IsEmpty());
}

} // namespace

TEST(DeviceListWin32, OffersThePortsTheSystemListsAndAChosenOneIsOpened)
{
    std::vector<std::string> paths;
    for (const devicelist::SerialDevice &device : devicelist::listSerialDevices())
        paths.push_back(device.path);
    // The cable's ends are ports, COM11 after COM1 by number; COM9 is no port.
    const auto comOne = std::find(paths.begin(), paths.end(), "\\\\.\\COM1");
    const auto comEleven = std::find(paths.begin(), paths.end(), "\\\\.\\COM11");
    EXPECT_TRUE(comOne < comEleven && comEleven != paths.end()) << testing::PrintToString(paths);
    EXPECT_THAT(paths, testing::Not(testing::Contains("\\\\.\\COM9")));
    EXPECT_TRUE(devicelist::devicePresent("\\\\.\\COM1"));
    EXPECT_FALSE(devicelist::devicePresent("\\\\.\\COM9"));

    // COM3 pointed at COM1's device opens COM1's line.
    RecordingNotifier user;
    SerialPort port(user);
    port.chooseDevice(kVanishedPort, portio::devicePath("COM1"));
    port.OpenPort(kVanishedPort);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.openPath(), portio::devicePath("COM1"));
    EXPECT_THAT(user.messages(), IsEmpty());
}
