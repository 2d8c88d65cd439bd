// SPDX-License-Identifier: MIT
// The simulated device as a program, driven through the port as the tool drives it.
#include "serial/serialport.h"

#include "devicesim/streampattern.h"
#include "recordingnotifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace comframe;
using namespace comframe::test;

namespace {

using Clock = std::chrono::steady_clock;
// Only reached when something is broken.
constexpr auto kPatience = std::chrono::seconds(20);

// The simulator running as a child process, with its first line of output read.
class Simulator
{
public:
    // Starts the program with its standard output on a pipe and blocks until the first line has
    // come, which becomes path(). If the program cannot start or ends without printing, path()
    // stays empty, and the tests check for that.
    explicit Simulator(const std::vector<std::string> &arguments)
    {
        int output[2];
        if (::pipe(output) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(output[1], STDOUT_FILENO);
            ::close(output[0]);
            ::close(output[1]);
            // execv() takes pointers to non-const characters but does not change the strings,
            // hence the casts.
            std::vector<char *> argv {const_cast<char *>(COMFRAME_DEVICESIM)};
            for (const std::string &argument : arguments)
                argv.push_back(const_cast<char *>(argument.c_str()));
            // execv() finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            ::execv(COMFRAME_DEVICESIM, argv.data());
            ::_exit(127);
        }
        ::close(output[1]);
        // The parent has closed its own write end by now, so a child that dies early ends this
        // loop with end of file instead of leaving it blocked.
        char c = 0;
        while (::read(output[0], &c, 1) == 1 && c != '\n')
            m_path += c;
        ::close(output[0]);
    }

    // Kills and reaps a program still running, so that a failed test leaves no process behind. The
    // check on m_pid matters: kill() with -1, its value when no child was started, would signal
    // every process the user may signal.
    ~Simulator()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    const std::string &path() const { return m_path; }

    // The exit status once the program has ended by itself; -1 when it keeps running.
    int waitForEnd()
    {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            int status = 0;
            // WNOHANG returns 0 while the program runs, which keeps the deadline in force.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = true;
                // Death by a signal is reported as shells do, 128 plus its number, so it cannot be
                // mistaken for a clean exit with 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    // Call it before waitForEnd() has reaped the program, as the system may then give the process
    // id to another.
    void signal(int number) { ::kill(m_pid, number); }

private:
    pid_t m_pid = -1;
    // Set once waitForEnd() has reaped the child, so that the destructor does not signal an id
    // that is no longer its own.
    bool m_ended = false;
    std::string m_path;
};

// A string literal passed here ends at its first NUL, so the frames with zero bytes in them are
// written as vectors instead.
std::vector<std::uint8_t> bytesOf(const std::string &text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

class DeviceSimulatorTest : public testing::Test
{
protected:
    // The variable belongs to the whole process and would otherwise point a later test at a
    // terminal that is gone.
    void TearDown() override { ::unsetenv("COMFRAME_COM3"); }

    // Opens COM3 on the simulator's terminal.
    void openOn(const Simulator &simulator)
    {
        ASSERT_FALSE(simulator.path().empty()) << "the simulator printed no path";
        ::setenv("COMFRAME_COM3", simulator.path().c_str(), 1);
        // Ports are counted from zero, so 2 is COM3 and matches the variable set above.
        m_port.OpenPort(2);
        ASSERT_TRUE(m_port.isOpen());
    }

    // Polls until count bytes have come, or time runs out.
    std::vector<std::uint8_t> receive(std::size_t count)
    {
        // Whole polls are added, so the result can be longer than count, and shorter when time
        // runs out. Comparing it with the expected bytes catches both.
        std::vector<std::uint8_t> received;
        const auto deadline = Clock::now() + kPatience;
        while (received.size() < count && Clock::now() < deadline) {
            const std::vector<std::uint8_t> bytes = m_port.PollPort();
            received.insert(received.end(), bytes.begin(), bytes.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return received;
    }

    RecordingNotifier m_user;
    // Declared after m_user, which it is built on, and so destroyed before it.
    SerialPort m_port {m_user};
};

// The literal is split after \x02 because a hex escape takes in all hex digits that follow, and
// the 1 to 9 of the payload would join it.
TEST_F(DeviceSimulatorTest, answersGoodAndBadFramesAndEndsWhenThePortCloses)
{
    Simulator simulator({});
    openOn(simulator);

    // "123456789" with its CRC 31 C3, then "A" with a wrong CRC.
    m_port.WritePort(bytesOf("\x02"
                             "123456789\x31\xC3\x03"));
    // The reply names both checksums: 58E5 is the one for "A", 0000 the one this frame carried.
    m_port.WritePort(std::vector<std::uint8_t> {2, 'A', 0, 0, 3});

    const std::string expected = "OK len=9 crc=31C3\r\nBAD len=1 crc=58E5 got=0000\r\n";
    EXPECT_EQ(receive(expected.size()), bytesOf(expected));

    m_port.ClosePort();
    EXPECT_EQ(simulator.waitForEnd(), 0);
    EXPECT_TRUE(m_user.messages().empty());
}

TEST_F(DeviceSimulatorTest, streamsEveryByteToASlowReaderThenServesAndStopsOnSignal)
{
    // The process id keeps test runs side by side out of each other's folder.
    const std::filesystem::path directory
        = std::filesystem::temp_directory_path() / ("comframe-sim-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    const std::string pathFile = directory / "path";
    const std::string link = directory / "port";

    // Far more than the terminal holds; the device must wait for the reader.
    constexpr std::size_t kCount = 50000;
    Simulator simulator({"--stream", std::to_string(kCount), "--seed", "7", "--path-file", pathFile,
                         "--link", link});
    // The constructor has waited for the first line of output; the checks below rely on the path
    // file and the link being in place by then.
    ASSERT_FALSE(simulator.path().empty());
    std::string fromFile;
    std::getline(std::ifstream(pathFile), fromFile);
    EXPECT_EQ(fromFile, simulator.path());
    EXPECT_EQ(std::filesystem::read_symlink(link), simulator.path());

    // Open through the link, as a user would.
    ::setenv("COMFRAME_COM3", link.c_str(), 1);
    m_port.OpenPort(2);
    ASSERT_TRUE(m_port.isOpen());

    std::vector<std::uint8_t> expected(kCount);
    // The same seed as on the command line, so both sides produce the same sequence.
    StreamPattern pattern(7);
    for (std::uint8_t &byte : expected)
        byte = pattern.next();
    const std::vector<std::uint8_t> streamed = receive(kCount);
    // Checked first, so that lost bytes show as a count before the contents are compared.
    ASSERT_EQ(streamed.size(), kCount);
    EXPECT_EQ(streamed, expected);

    // A frame with no payload: the start byte, the checksum 00 00 and the end byte. The answer
    // shows that the device goes on to serve frames once its stream is done.
    m_port.WritePort(std::vector<std::uint8_t> {2, 0, 0, 3});
    const std::string reply = "OK len=0 crc=0000\r\n";
    EXPECT_EQ(receive(reply.size()), bytesOf(reply));

    simulator.signal(SIGTERM);
    // The program must catch the signal and exit normally; killed by it, the status would be 128 +
    // 15 = 143.
    EXPECT_EQ(simulator.waitForEnd(), 0);
    // is_symlink() looks at the link itself, so one left pointing at a vanished terminal would
    // still be found.
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link outlived the program";
    std::filesystem::remove_all(directory);
}

} // namespace
