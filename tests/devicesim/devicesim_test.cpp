// SPDX-License-Identifier: MIT
// The simulated device as a program, driven through the port as the tool drives it.
#include "serial/serialport.h"

#include "devicesim/frameparser.h"
#include "devicesim/streampattern.h"
#include "protocol/crc16.h"
#include "pty/writeall.h"
#include "recordingnotifier.h"
#include "serial/customrate_linux.h"
#include "serial/termiosline.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace comframe;
using namespace comframe::test;

namespace {

using Clock = std::chrono::steady_clock;
// Only reached when something is broken.
constexpr auto kPatience = std::chrono::seconds(20);

namespace fs = std::filesystem;

// A fresh directory of the test's own, removed with everything in it.
class ScratchDirectory
{
public:
    ScratchDirectory()
    {
        // mkdtemp replaces the six X characters inside the buffer it is given, so the template has
        // to be a writable string, and m_path is taken from it only after the call.
        std::string name = (fs::temp_directory_path() / "comframe-sim-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        m_path = name;
    }
    // remove_all does not follow symbolic links. The links the tests make to /dev/null or to other
    // files are removed themselves, and their targets are left alone.
    ~ScratchDirectory() { fs::remove_all(m_path); }

    // A copy would remove the same directory a second time, while the other object still relied on
    // it.
    ScratchDirectory(const ScratchDirectory &) = delete;
    ScratchDirectory &operator=(const ScratchDirectory &) = delete;

    std::string operator/(const std::string &name) const { return (m_path / name).string(); }

    // Each entry with what it is: a link and its target, a file and its text, a directory.
    std::map<std::string, std::string> contents() const
    {
        // The map sorts by name, so two snapshots compare equal whatever order the directory is
        // iterated in.
        std::map<std::string, std::string> entries;
        for (const fs::directory_entry &entry : fs::directory_iterator(m_path)) {
            const std::string name = entry.path().filename().string();
            // The link test has to come first: is_directory follows links, so a link to a
            // directory would be listed as a directory, and a dangling link would fall through and
            // be read as an empty file.
            if (entry.is_symlink()) {
                entries[name] = "link to " + fs::read_symlink(entry.path()).string();
            } else if (entry.is_directory()) {
                entries[name] = "directory";
            } else {
                std::ostringstream text;
                text << std::ifstream(entry.path()).rdbuf();
                entries[name] = "file: " + text.str();
            }
        }
        return entries;
    }

private:
    fs::path m_path;
};

// The simulator running as a child process, with its first line of output read and what it
// says on standard error kept.
class Simulator
{
public:
    // Runs the program with the arguments, and with the environment changed by the
    // NAME=value settings.
    explicit Simulator(const std::vector<std::string> &arguments,
                       const std::vector<std::string> &settings = {})
    {
        int output[2];
        // Standard error goes to a temporary file and not to a pipe. The device cannot block on a
        // full pipe nobody reads, and errors() can read the text again from the start at any time.
        std::FILE *errors = std::tmpfile();
        if (::pipe(output) != 0 || errors == nullptr) {
            ADD_FAILURE() << "pipe or tmpfile failed";
            return;
        }
        m_errors = errors;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(output[1], STDOUT_FILENO);
            ::dup2(::fileno(errors), STDERR_FILENO);
            ::close(output[0]);
            ::close(output[1]);
            // putenv keeps the pointer it is given. The strings stay alive in the child's copy of
            // memory until execv hands the environment to the new program, and the test's own
            // environment is not touched.
            for (const std::string &setting : settings)
                ::putenv(const_cast<char *>(setting.c_str()));
            std::vector<char *> argv {const_cast<char *>(COMFRAME_DEVICESIM)};
            for (const std::string &argument : arguments)
                argv.push_back(const_cast<char *>(argument.c_str()));
            // execv finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            ::execv(COMFRAME_DEVICESIM, argv.data());
            ::_exit(127);
        }
        ::close(output[1]);
        char c = 0;
        // Blocks until the device has printed a full line or closed its output, so once the
        // constructor returns, the device has got as far as its first line. The parent has closed
        // its own writing end before this; otherwise a device that ends without printing would
        // never give end of file here, and path() would not come back empty.
        while (::read(output[0], &c, 1) == 1 && c != '\n')
            m_path += c;
        ::close(output[0]);
    }

    ~Simulator()
    {
        // The test on m_pid matters after a failed fork: kill with -1 would signal every process
        // the user may signal. m_ended keeps a process already reaped by waitForEnd from being
        // signalled again, when its number may belong to another process.
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_errors != nullptr)
            std::fclose(m_errors);
    }

    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // The first line of standard output without its newline: normally the terminal's path, with
    // --version the version text, and empty when the device ended without printing.
    const std::string &path() const { return m_path; }

    pid_t pid() const { return m_pid; }

    // All it has written to standard error so far.
    std::string errors() const
    {
        std::string text;
        char buffer[4096];
        for (off_t at = 0;;) {
            // The child's standard error shares its file position with m_errors. pread takes its
            // own offset, so reading here does not move the place where the device writes next.
            const ssize_t count = ::pread(::fileno(m_errors), buffer, sizeof buffer, at);
            if (count <= 0)
                return text;
            text.append(buffer, static_cast<std::size_t>(count));
            at += count;
        }
    }

    // The exit status once the program has ended by itself; -1 when it keeps running.
    int waitForEnd()
    {
        // Asks every 5 ms without blocking, so a device that hangs fails the test after kPatience
        // and does not hang the test run.
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = true;
                // A death by signal is reported as 128 plus the signal number, as shells do:
                // SIGTERM, 15, gives 143. A test that expects 0 after SIGTERM therefore shows that
                // the device handled the signal and was not killed by it.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    void signal(int number) { ::kill(m_pid, number); }

private:
    pid_t m_pid = -1;
    // Set once waitpid has reaped the child; after that m_pid must not be signalled or waited for.
    bool m_ended = false;
    std::string m_path;
    std::FILE *m_errors = nullptr;
};

// Copies by iterators, so zero bytes inside the text are kept.
std::vector<std::uint8_t> bytesOf(const std::string &text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// STX, body, CRC high, CRC low, ETX, as the tool sends it.
std::string frameOf(const std::string &body)
{
    // The CRC covers the body alone, without STX and ETX. "123456789" has CRC 31C3 and is sent as
    // 02, the nine digits, 31, C3, 03; an empty body has CRC 0000 and becomes the four bytes 02 00
    // 00 03.
    const std::uint16_t crc = CalcCrc(bytesOf(body));
    return '\x02' + body + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF) + '\x03';
}

// The device's answer to frameOf(body).
std::string goodReplyTo(const std::string &body)
{
    char text[64];
    // For "123456789" this gives "OK len=9 crc=31C3" and a line end. The CRC is widened to
    // unsigned because that is the type %X reads.
    std::snprintf(text, sizeof text, "OK len=%zu crc=%04X\r\n", body.size(),
                  unsigned {CalcCrc(bytesOf(body))});
    return text;
}

// Reads from fd until the text ends with ending, or time runs out.
std::string readUntil(int fd, const std::string &ending)
{
    std::string text;
    const auto deadline = Clock::now() + kPatience;
    // Polls in steps of 50 ms so that the deadline is looked at even when nothing comes. On
    // time-out or a failed read the text so far is returned, so callers have to compare the result
    // and cannot take a return as success.
    while (!text.ends_with(ending) && Clock::now() < deadline) {
        pollfd ready {fd, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

// The resident memory of a process in KB, from /proc; -1 when it cannot be read.
long residentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

// Opens path, in a child, as a user other than root (nobody, when the test is root) and closes
// it again: 0, or the errno of the open that failed.
int openAsOtherUser(const std::string &path)
{
    // The user is changed in a child because a process that has given up root cannot take it back,
    // and the test still needs its own rights.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once setuid has dropped root, setgid would be refused. Exit status
        // 255 marks a failure to change user, apart from the errno of the open.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(255);
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        ::_exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Fixture that joins the real SerialPort to a running device. openOn puts the device's terminal
// path into COMFRAME_COM3 and opens port index 2, which is COM3; receive then collects what the
// port delivers. A test starts its Simulator first, since openOn needs the path it printed.
class DeviceSimulatorTest : public testing::Test
{
protected:
    // The environment belongs to the whole process, so a path left here would still name a dead
    // device's terminal in the next test.
    void TearDown() override { ::unsetenv("COMFRAME_COM3"); }

    // Opens COM3 on the simulator's terminal.
    void openOn(const Simulator &simulator)
    {
        ASSERT_FALSE(simulator.path().empty()) << "the simulator printed no path";
        ::setenv("COMFRAME_COM3", simulator.path().c_str(), 1);
        m_port.OpenPort(2);
        ASSERT_TRUE(m_port.isOpen());
    }

    // Polls until count bytes have come, or time runs out.
    std::vector<std::uint8_t> receive(std::size_t count)
    {
        // Whole batches from PollPort are appended, so the result can be longer than count. Tests
        // that compare it with the exact expected bytes thereby also catch extra bytes that came
        // in the last batch.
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
    // Declared after m_user, so it is built after the notifier it is given and destroyed before
    // it.
    SerialPort m_port {m_user};
};

// The string literal of the first frame is broken after the STX escape on purpose: a hex escape
// takes every hex digit that follows it, so the digits of the body would otherwise become part of
// the escape.
TEST_F(DeviceSimulatorTest, answersGoodAndBadFramesAndEndsWhenThePortCloses)
{
    Simulator simulator({});
    openOn(simulator);

    // "123456789" with its CRC 31 C3, then "A" with a wrong CRC.
    m_port.WritePort(bytesOf("\x02"
                             "123456789\x31\xC3\x03"));
    // Written as a byte list because it holds zero bytes, at which a string made from a literal
    // would end. The CRC sent is 0000 while that of "A" is 58E5, and the BAD reply below names
    // both.
    m_port.WritePort(std::vector<std::uint8_t> {2, 'A', 0, 0, 3});

    const std::string expected = "OK len=9 crc=31C3\r\nBAD len=1 crc=58E5 got=0000\r\n";
    EXPECT_EQ(receive(expected.size()), bytesOf(expected));

    // Without --persist the device takes the closing of the port as its end and leaves with status
    // 0, which is what waitForEnd checks.
    m_port.ClosePort();
    EXPECT_EQ(simulator.waitForEnd(), 0);
    EXPECT_TRUE(m_user.messages().empty());
}

TEST_F(DeviceSimulatorTest, streamsEveryByteToASlowReaderThenServesAndStopsOnSignal)
{
    const ScratchDirectory directory;
    const std::string pathFile = directory / "path";
    const std::string link = directory / "port";

    // Far more than the terminal holds; the device must wait for the reader.
    constexpr std::size_t kCount = 50000;
    Simulator simulator({"--stream", std::to_string(kCount), "--seed", "7", "--path-file", pathFile,
                         "--link", link});
    ASSERT_FALSE(simulator.path().empty());
    std::string fromFile;
    // Read without waiting: the device must have written the path file and made the link before it
    // prints its path, since tools may use either as soon as that line appears.
    std::getline(std::ifstream(pathFile), fromFile);
    EXPECT_EQ(fromFile, simulator.path());
    EXPECT_EQ(fs::read_symlink(link), simulator.path());

    // Open through the link, as a user would.
    ::setenv("COMFRAME_COM3", link.c_str(), 1);
    m_port.OpenPort(2);
    ASSERT_TRUE(m_port.isOpen());

    std::vector<std::uint8_t> expected(kCount);
    // The seed has to be the one given to --seed above, so that the test produces the same bytes
    // as the device.
    StreamPattern pattern(7);
    for (std::uint8_t &byte : expected)
        byte = pattern.next();
    const std::vector<std::uint8_t> streamed = receive(kCount);
    // A short stream stops the test here with its length, before the contents are compared and
    // before a reply is looked for behind the stream.
    ASSERT_EQ(streamed.size(), kCount);
    EXPECT_EQ(streamed, expected);

    // A frame with an empty body, sent after the whole stream has been read: the device must go on
    // to answer frames once streaming is done.
    m_port.WritePort(std::vector<std::uint8_t> {2, 0, 0, 3});
    const std::string reply = "OK len=0 crc=0000\r\n";
    EXPECT_EQ(receive(reply.size()), bytesOf(reply));

    // Here the port is still open, so it is the signal that ends the device. Status 0 and the
    // missing link show that it cleaned up on the way out; a plain death by SIGTERM would give 143
    // and leave the link behind.
    simulator.signal(SIGTERM);
    EXPECT_EQ(simulator.waitForEnd(), 0);
    EXPECT_FALSE(fs::is_symlink(link)) << "the link outlived the program";
}

// One way in which a start must fail. prepare fills the scratch directory before the device runs,
// and the arguments then ask for files in it.
struct FailedStartCase
{
    const char *name;
    std::function<void(const ScratchDirectory &)> prepare;
    // Names starting with "./" are in the scratch directory.
    std::vector<std::string> arguments;

    // GoogleTest finds this by argument-dependent lookup and prints the row's name in place of a
    // dump of its bytes.
    friend void PrintTo(const FailedStartCase &row, std::ostream *out) { *out << row.name; }
};

class DeviceSimulatorFailedStartTest : public testing::TestWithParam<FailedStartCase>
{ };

TEST_P(DeviceSimulatorFailedStartTest, endsWithStatusOneLeavingEverythingAsItWas)
{
    const ScratchDirectory directory;
    GetParam().prepare(directory);
    // Taken after prepare and before the start, then compared once the device has ended. Anything
    // the device made and did not take back shows as an extra entry, and anything it overwrote as
    // a changed text or target.
    const std::map<std::string, std::string> before = directory.contents();
    std::vector<std::string> arguments = GetParam().arguments;
    // The directory's name is known only at run time, so the rows mark their paths: "./port" loses
    // two characters and becomes "port" inside the scratch directory, while "--link" passes
    // unchanged.
    for (std::string &argument : arguments) {
        if (argument.starts_with("./"))
            argument = directory / argument.substr(2);
    }

    Simulator simulator(arguments);
    // Status 1 stands for a start that failed, as against 2 for a wrong command line in the tests
    // further down. Waiting for the end first also means that the directory and the error text are
    // final when they are checked.
    EXPECT_EQ(simulator.waitForEnd(), 1);
    EXPECT_EQ(simulator.path(), "") << "a path was printed";
    EXPECT_EQ(directory.contents(), before);
    EXPECT_NE(simulator.errors(), "") << "nothing said why";
}

// All three outputs are asked for together, so a refused link also shows whether a path file or a
// log was left behind.
const std::vector<std::string> kLinkPathAndLog {"--link", "./port", "--path-file",
                                                "./path", "--log",  "./log"};

// In the first four rows something already holds the link's name and has to survive. In the last
// two the name is free but the log or the path file lies in a directory that does not exist, so a
// link made before that failure has to be taken away again.
INSTANTIATE_TEST_SUITE_P(
    Starts, DeviceSimulatorFailedStartTest,
    testing::Values(
        FailedStartCase {"LinkOntoALink",
                         [](const ScratchDirectory &directory) {
                             fs::create_symlink("/dev/null", directory / "port");
                         },
                         kLinkPathAndLog},
        FailedStartCase {"LinkOntoAFile",
                         [](const ScratchDirectory &directory) {
                             std::ofstream(directory / "port") << "mine\n";
                         },
                         kLinkPathAndLog},
        FailedStartCase {"LinkOntoADanglingLink",
                         [](const ScratchDirectory &directory) {
                             // A check that follows links would report that nothing exists here,
                             // yet the name is taken.
                             fs::create_symlink(directory / "gone", directory / "port");
                         },
                         kLinkPathAndLog},
        FailedStartCase {
            "LinkOntoADirectory",
            [](const ScratchDirectory &directory) { fs::create_directory(directory / "port"); },
            kLinkPathAndLog},
        FailedStartCase {"LogThatCannotBeOpened",
                         [](const ScratchDirectory &) {},
                         {"--link", "./port", "--path-file", "./path", "--log", "./none/log"}},
        FailedStartCase {"PathFileInAMissingDirectory",
                         [](const ScratchDirectory &) {},
                         {"--link", "./port", "--path-file", "./none/path", "--log", "./log"}}),
    [](const testing::TestParamInfo<FailedStartCase> &row) { return row.param.name; });

TEST_F(DeviceSimulatorTest, leavesALinkThatSomeoneElseHasPutInPlaceOfItsOwn)
{
    const ScratchDirectory directory;
    const std::string link = directory / "port";
    Simulator simulator({"--link", link});
    // Makes sure the device's own link was there first, so that the replacement below really is a
    // change.
    ASSERT_EQ(fs::read_symlink(link), simulator.path());

    // Another device's link, made after this one's was removed.
    fs::remove(link);
    fs::create_symlink("/dev/null", link);
    // On its way out the device must look at where the link points, not just at its name: the name
    // is the same, but the target is no longer its own terminal.
    simulator.signal(SIGTERM);
    EXPECT_EQ(simulator.waitForEnd(), 0);
    // Asked first so that a missing link is reported as a failed expectation; read_symlink throws
    // when there is no link.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "/dev/null");
}

TEST_F(DeviceSimulatorTest, writesThePathFileWithoutFollowingALinkPlantedBesideIt)
{
    const ScratchDirectory directory;
    std::ofstream(directory / "target") << "keep\n";
    // A temporary file opened by this name without care would be written through the link, and
    // "target" would then hold the terminal's path in place of "keep".
    fs::create_symlink(directory / "target", directory / "path.tmp");

    Simulator simulator({"--path-file", directory / "path"});
    ASSERT_FALSE(simulator.path().empty());
    // The whole directory is compared, so a leftover temporary file under any other name would
    // fail too. In the link's row the slash binds tighter than the plus: the path is joined first
    // and the text put in front of it.
    const std::map<std::string, std::string> expected {
        {"path", "file: " + simulator.path() + "\n"},
        {"path.tmp", "link to " + directory / "target"},
        {"target", "file: keep\n"}};
    EXPECT_EQ(directory.contents(), expected);
}

TEST_F(DeviceSimulatorTest, keepsTheNewestWholeRepliesForAToolThatDoesNotRead)
{
    // AddressSanitizer holds freed memory back for a while; only the device's own is measured.
    const char *sanitizer = std::getenv("ASAN_OPTIONS");
    // Appends to whatever options the test run was started with, so the device keeps those and
    // only the quarantine size is overridden. The setting reaches the child alone.
    Simulator simulator(
        {},
        {std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":quarantine_size_mb=0"});
    ASSERT_FALSE(simulator.path().empty());
    const int tool = ::open(simulator.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(tool, 0);

    // Empty frames get the most reply for the bytes sent: unbounded, 4 MB of them would leave
    // some 19 MB of replies waiting.
    constexpr std::size_t kFloodFrames = 65536;
    std::string flood;
    // Each frame is 4 bytes, so one flood is 65536 * 4 = 256 KB. The 4 rounds before the first
    // measurement make 1 MB and the 12 after it 3 MB more; sent counts frames, not bytes.
    for (std::size_t i = 0; i < kFloodFrames; ++i)
        flood += frameOf("");
    std::size_t sent = 0;
    for (int i = 0; i < 4; ++i, sent += kFloodFrames)
        ASSERT_TRUE(writeAll(tool, flood));
    // The first megabyte is there to bring the device's waiting replies up to their limit, so that
    // the second measurement shows growth beyond that limit and not the normal filling.
    const long before = residentKb(simulator.pid());
    for (int i = 0; i < 12; ++i, sent += kFloodFrames)
        ASSERT_TRUE(writeAll(tool, flood));
    const long after = residentKb(simulator.pid());
    ASSERT_GT(before, 0);
    std::printf("[  memory  ] device resident after 1 MB of frames: %ld KB, after 4 MB: %ld KB\n",
                before, after);
    // Replies to empty frames are 19 bytes long, so keeping those to the 786432 frames of the last
    // 3 MB would add about 14600 KB. The limit of 4096 KB lies well below that and leaves room for
    // ordinary variation.
    EXPECT_LT(after - before, 4096)
        << "KB resident after 1 MB of frames: " << before << ", after 3 MB more: " << after;

    // Frames told apart by their length, last.
    std::string last;
    std::vector<std::string> lastReplies;
    // Lengths run from 1 to 97 and letters from a to z. The two cycles meet again only after 97 *
    // 26 = 2522 frames, so all 1000 bodies differ: i = 0 gives "a" and i = 97 gives "t", equal in
    // length but with another CRC.
    for (int i = 0; i < 1000; ++i, ++sent) {
        const std::string body(static_cast<std::size_t>(1 + i % 97),
                               static_cast<char>('a' + i % 26));
        last += frameOf(body);
        lastReplies.push_back(goodReplyTo(body));
    }
    // Written before the test reads anything, so these replies have to push out older ones to be
    // kept.
    ASSERT_TRUE(writeAll(tool, last));

    // Now read: whole replies only, the newest all there, in order.
    const std::string received = readUntil(tool, lastReplies.back());
    std::vector<std::string> lines;
    // Each line keeps its line end. A tail without one becomes a line of its own, so that a reply
    // cut short fails the match below and is not silently ignored.
    for (std::size_t at = 0; at < received.size();) {
        const std::size_t end = received.find("\r\n", at);
        lines.push_back(received.substr(at, end == std::string::npos ? end : end + 2 - at));
        at = end == std::string::npos ? received.size() : end + 2;
    }
    const std::regex whole("OK len=[0-9]+ crc=[0-9A-F]{4}\r\n");
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_TRUE(std::regex_match(lines[i], whole)) << "line " << i << ": " << lines[i];
    // Needed before the comparison of the last replies, which steps back from the end of lines by
    // that many places.
    ASSERT_GE(lines.size(), lastReplies.size());
    EXPECT_LT(lines.size(), sent) << "nothing was dropped";
    // Only the tail is compared: how many older replies survive in front of it depends on buffer
    // sizes, but the 1000 newest must be there complete and in order.
    EXPECT_TRUE(std::equal(lastReplies.begin(), lastReplies.end(),
                           lines.end() - static_cast<std::ptrdiff_t>(lastReplies.size())));

    // Having read all, the tool is told how many it missed.
    const std::regex dropped("dropping the oldest replies[^\n]*\n(.*\n)*.*dropped ([0-9]+) "
                             "replies");
    std::smatch found;
    const auto deadline = Clock::now() + kPatience;
    std::string errors;
    // found points into errors, so the text is kept in a variable that outlives the loop and is
    // not assigned again after a match. The search comes before the deadline check, so a notice
    // found on the last try still counts.
    while (!std::regex_search(errors = simulator.errors(), found, dropped)
           && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(found.empty()) << errors;
    // The second group is the count. Every frame must be accounted for: answered in lines or
    // counted as dropped, with nothing lost silently or counted twice.
    EXPECT_EQ(std::stoull(found[2]), sent - lines.size());
    ::close(tool);
}

// Sends an empty frame on fd and waits for the answer.
bool exchangeFrame(int fd)
{
    // The reply has to be equal to the expected one, not just end with it, so bytes left over from
    // an earlier exchange also make this false.
    return writeAll(fd, frameOf("")) && readUntil(fd, goodReplyTo("")) == goodReplyTo("");
}

TEST_F(DeviceSimulatorTest, aToolKilledWhileHoldingTheLineAloneDoesNotLeaveItLocked)
{
    // With --persist the device outlives a closed line, which this test needs because several
    // openers come and go.
    Simulator simulator({"--persist"});
    const std::string &path = simulator.path();
    ASSERT_FALSE(path.empty());
    // Exclusive mode does not keep a privileged process out. When the test runs as root, its own
    // open proves nothing, and the claim has to be tried as another user.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0) << "for nobody to open it";
    }

    // The tool opens the line for itself alone, and is then killed.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t tool = ::fork();
    if (tool == 0) {
        // If the child fails it exits without writing. Its end of the pipe closes with it, and the
        // parent's read below returns 0 and does not wait forever.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0)
            ::_exit(1);
        // Sent only after the claim is made, so the parent does not test the line too early. The
        // child then sleeps with the line open until it is killed.
        [[maybe_unused]] const ssize_t ignored = ::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1) << "the tool did not open the line";
    ::close(ready[0]);

    if (root) {
        // Root may open it too; its coming and going leaves the tool's claim as it was. The
        // device has seen the close once it answers on a later open.
        const int visitor = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(visitor, 0);
        EXPECT_TRUE(exchangeFrame(visitor));
        ::close(visitor);
        const int later = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(later, 0);
        EXPECT_TRUE(exchangeFrame(later));
        // EBUSY is what open reports for a terminal in exclusive mode; any other errno, such as
        // one for missing permission, would mean the claim was not what stopped it.
        EXPECT_EQ(openAsOtherUser(path), EBUSY) << "the live tool lost its claim";
        ::close(later);
    } else {
        EXPECT_EQ(openAsOtherUser(path), EBUSY) << "the live tool has no claim";
    }

    ::kill(tool, SIGKILL);
    ::waitpid(tool, nullptr, 0);
    int opened = -1;
    const auto deadline = Clock::now() + kPatience;
    // Exclusive mode is kept on the terminal and not in the process that asked for it, so the
    // tool's death alone need not lift it. The device has to notice the close first, which takes a
    // moment, hence the repeated tries.
    while ((opened = openAsOtherUser(path)) != 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(opened, 0) << "the line stays locked: " << std::strerror(opened);
}

// Sets the tool's end of the terminal raw at rate, with stopBits, as a tool would.
bool setToolLine(int fd, std::uint32_t rate, LineSettings::StopBits stopBits)
{
    // Starts from the current settings and changes only what is needed. cfmakeraw sets eight data
    // bits and no parity, which is why the device sees the tool as 8N1 or 8N2 in the rows below.
    termios record {};
    if (::tcgetattr(fd, &record) != 0)
        return false;
    ::cfmakeraw(&record);
    record.c_cflag &= ~tcflag_t {CSTOPB};
    if (stopBits == LineSettings::StopBits::Two)
        record.c_cflag |= CSTOPB;
    const std::optional<speed_t> speed = standardSpeed(rate);
    if (speed)
        ::cfsetspeed(&record, *speed);
    // Has to come before setCustomRate: this call writes the speed held in the record, and would
    // overwrite a custom rate set earlier.
    if (::tcsetattr(fd, TCSANOW, &record) != 0)
        return false;
    // A standard rate is already in force at this point. Any other rate is set separately, and a
    // result that converts to false counts as success there.
    return speed || !setCustomRate(fd, rate);
}

// Waits until the device has said text on standard error; false on time-out.
bool waitForNotice(const Simulator &simulator, const std::string &text)
{
    const auto deadline = Clock::now() + kPatience;
    // Searches everything said since the start, so a notice that came before this call counts as
    // well. To wait for a repeated one, use waitForNotices.
    while (simulator.errors().find(text) == std::string::npos) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What arrives on fd within the time.
std::string readFor(int fd, std::chrono::milliseconds time)
{
    std::string text;
    // Unlike readUntil it goes on for the whole time even when bytes have come. The tests use it
    // to show that nothing arrives, which only waiting can show.
    const auto deadline = Clock::now() + time;
    while (Clock::now() < deadline) {
        pollfd ready {fd, POLLIN, 0};
        if (::poll(&ready, 1, 10) <= 0)
            continue;
        char buffer[256];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

std::size_t countOf(const std::string &text, const std::string &part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The device's line appears in three forms that have to agree by hand: as typed for --line,
// "115200,8E1"; as the notices print it, "115200 8E1"; and as the rate and stop bits the tool is
// set to at the end.
struct DeviceLineCase
{
    const char *name;
    const char *option;
    // The device's line as it describes it; the rate and stop bits are also the tool's, at last.
    const char *device;
    std::uint32_t deviceRate;
    LineSettings::StopBits deviceStopBits;
    std::uint32_t toolRate;
    LineSettings::StopBits toolStopBits;
    // The tool's line as the device describes it when it differs; empty when they agree.
    const char *toolSeen;

    friend void PrintTo(const DeviceLineCase &row, std::ostream *out) { *out << row.name; }
};

class DeviceSimulatorLineTest : public testing::TestWithParam<DeviceLineCase>
{ };

// The tool first at its own line, then at the device's: frames are answered only at the
// device's line, and what comes at another is still logged.
TEST_P(DeviceSimulatorLineTest, answersOnlyAtItsOwnLine)
{
    const DeviceLineCase &row = GetParam();
    // An empty toolSeen marks the rows in which both lines agree from the start; the mismatch text
    // built below is then not used.
    const bool differs = *row.toolSeen != '\0';
    const ScratchDirectory directory;
    const std::string log = directory / "log";
    Simulator simulator({"--line", row.option, "--log", log});
    ASSERT_FALSE(simulator.path().empty());
    const int tool = ::open(simulator.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(tool, 0);
    ASSERT_TRUE(setToolLine(tool, row.toolRate, row.toolStopBits));

    const std::string mismatch = std::string("line mismatch: the tool is at ") + row.toolSeen
        + ", the device at " + row.device + "\n";
    const std::string matches = std::string("line matches: ") + row.device + "\n";
    ASSERT_TRUE(writeAll(tool, frameOf("first")));
    if (differs) {
        // The notice shows that the device has already taken the frame. Only then does 300 ms of
        // silence mean that it refused to answer, and not that it was slow.
        ASSERT_TRUE(waitForNotice(simulator, mismatch)) << simulator.errors();
        EXPECT_EQ(readFor(tool, std::chrono::milliseconds(300)), "") << "answered at another line";
    } else {
        EXPECT_EQ(readUntil(tool, goodReplyTo("first")), goodReplyTo("first"));
    }

    ASSERT_TRUE(setToolLine(tool, row.deviceRate, row.deviceStopBits));
    ASSERT_TRUE(writeAll(tool, frameOf("second")));
    // Compared as a whole, so a late answer to "first" in front of this one would fail the test.
    EXPECT_EQ(readUntil(tool, goodReplyTo("second")), goodReplyTo("second"));

    const std::string errors = simulator.errors();
    if (differs) {
        // One notice for one change of line: the device must not repeat itself for what keeps
        // coming at the same wrong line. The match has to be reported after it, hence the search
        // from its position.
        EXPECT_EQ(countOf(errors, mismatch), 1u) << errors;
        EXPECT_NE(errors.find(matches, errors.find(mismatch)), std::string::npos) << errors;
    }
    // Agreeing at last: nothing said after the last match, if anything was said at all.
    const std::size_t lastMismatch = errors.rfind("line mismatch");
    EXPECT_TRUE(lastMismatch == std::string::npos
                || errors.find(matches, lastMismatch) != std::string::npos)
        << errors;

    ::close(tool);
    // The log is read only after the device has ended, so everything it had to write is in the
    // file.
    EXPECT_EQ(simulator.waitForEnd(), 0);
    std::ostringstream logged;
    logged << std::ifstream(log).rdbuf();
    EXPECT_NE(logged.str().find(frameOf("first")), std::string::npos);
    EXPECT_NE(logged.str().find(frameOf("second")), std::string::npos);
    if (differs) {
        EXPECT_NE(logged.str().find(mismatch), std::string::npos) << logged.str();
        // The log keeps the order of events: the frame taken at the other line stands before the
        // notice that the lines agree.
        EXPECT_LT(logged.str().find(frameOf("first")), logged.str().find(matches));
    }
}

using Stop = LineSettings::StopBits;

// The first three rows agree from the start and the other four do not. The rows whose device has
// parity or seven data bits still match in the end, although setToolLine sets the tool to eight
// bits without parity.
INSTANTIATE_TEST_SUITE_P(
    Lines, DeviceSimulatorLineTest,
    testing::Values(
        // Parity is not carried by a pseudo-terminal, so it is not compared.
        DeviceLineCase {"SameRateEvenParity", "115200,8E1", "115200 8E1", 115200, Stop::One, 115200,
                        Stop::One, ""},
        DeviceLineCase {"RateAloneIsEightNoneOne", "57600", "57600 8N1", 57600, Stop::One, 57600,
                        Stop::One, ""},
        DeviceLineCase {"SameCustomRateTwoStopBits", "250000,8N2", "250000 8N2", 250000, Stop::Two,
                        250000, Stop::Two, ""},
        DeviceLineCase {"OtherRate", "115200,8E1", "115200 8E1", 115200, Stop::One, 9600, Stop::One,
                        "9600 8N1"},
        DeviceLineCase {"OtherStopBits", "19200,8N2", "19200 8N2", 19200, Stop::Two, 19200,
                        Stop::One, "19200 8N1"},
        DeviceLineCase {"OtherCustomRate", "250000,7O1", "250000 7O1", 250000, Stop::One, 31250,
                        Stop::Two, "31250 8N2"},
        DeviceLineCase {"StandardRateForACustomOne", "31250", "31250 8N1", 31250, Stop::One, 38400,
                        Stop::One, "38400 8N1"}),
    [](const testing::TestParamInfo<DeviceLineCase> &row) { return row.param.name; });

// Waits until the device has said text on standard error count times; false on time-out.
bool waitForNotices(const Simulator &simulator, const std::string &text, std::size_t count)
{
    const auto deadline = Clock::now() + kPatience;
    // Counts from the start of the device's output and not from this call, so a second notice of
    // the same kind is waited for with a count of 2.
    while (countOf(simulator.errors(), text) < count) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The line changes from wrong to right twice, and the notices are counted along: one mismatch, one
// match, then two of each. Without these waits the next change of line could overtake bytes the
// device has not read yet, and they would be judged at the wrong settings.
TEST_F(DeviceSimulatorTest, aFrameCutShortByAnotherLineIsForgotten)
{
    Simulator simulator({"--line", "115200"});
    ASSERT_FALSE(simulator.path().empty());
    const int tool = ::open(simulator.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(tool, 0);
    const std::string mismatch = "line mismatch: the tool is at 9600 8N1";
    const std::string matches = "line matches: 115200 8N1";

    // Each notice shows the device has taken the bytes written just before it.
    ASSERT_TRUE(setToolLine(tool, 9600, LineSettings::StopBits::One));
    ASSERT_TRUE(writeAll(tool, std::string("noise")));
    ASSERT_TRUE(waitForNotices(simulator, mismatch, 1)) << simulator.errors();
    ASSERT_TRUE(setToolLine(tool, 115200, LineSettings::StopBits::One));
    const std::string frame = frameOf("xy");
    // The frame is STX, x, y, two CRC bytes and ETX. These two bytes are STX and x; the other four
    // follow after the interruption.
    ASSERT_TRUE(writeAll(tool, frame.substr(0, 2)));
    ASSERT_TRUE(waitForNotices(simulator, matches, 1)) << simulator.errors();
    ASSERT_TRUE(setToolLine(tool, 9600, LineSettings::StopBits::One));
    ASSERT_TRUE(writeAll(tool, std::string("z")));
    ASSERT_TRUE(waitForNotices(simulator, mismatch, 2)) << simulator.errors();
    ASSERT_TRUE(setToolLine(tool, 115200, LineSettings::StopBits::One));
    // The rest of the frame begun before: STX and "x" were at the device's line, and so is this.
    ASSERT_TRUE(writeAll(tool, frame.substr(2)));
    ASSERT_TRUE(waitForNotices(simulator, matches, 2)) << simulator.errors();
    // Had the device kept the STX and x, the rest would complete a frame with a correct CRC and it
    // would answer. Silence shows that the beginning was thrown away when the line changed.
    EXPECT_EQ(readFor(tool, std::chrono::milliseconds(300)), "");

    // The leftover bytes must not disturb what comes next: a whole frame is answered normally.
    EXPECT_TRUE(exchangeFrame(tool));
    ::close(tool);
}

TEST_F(DeviceSimulatorTest, withoutALineAnswersAtAnyRateAndSaysNothing)
{
    Simulator simulator({});
    ASSERT_FALSE(simulator.path().empty());
    const int tool = ::open(simulator.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(tool, 0);
    // A rate and stop bits that a device with a --line of its own would probably be set apart
    // from; without the option there is nothing to compare them with.
    ASSERT_TRUE(setToolLine(tool, 250000, LineSettings::StopBits::Two));
    EXPECT_TRUE(exchangeFrame(tool));
    ::close(tool);
    EXPECT_EQ(simulator.waitForEnd(), 0);
    // Checked after the end, so notices written while closing would be seen as well.
    EXPECT_EQ(simulator.errors(), "");
}

struct BadLineCase
{
    const char *name;
    const char *value;

    friend void PrintTo(const BadLineCase &row, std::ostream *out) { *out << row.name; }
};

class DeviceSimulatorBadLineTest : public testing::TestWithParam<BadLineCase>
{ };

TEST_P(DeviceSimulatorBadLineTest, isRefusedAsAWrongCommandLine)
{
    Simulator simulator({"--line", GetParam().value});
    // Status 2 is for a command line that cannot be used, as against 1 for a start that failed.
    // The empty path shows that the value was refused before any terminal was announced.
    EXPECT_EQ(simulator.waitForEnd(), 2);
    EXPECT_EQ(simulator.path(), "");
    EXPECT_NE(simulator.errors().find(std::string("bad value for --line: ") + GetParam().value),
              std::string::npos)
        << simulator.errors();
}

// 4294967296 is 2 to the power of 32, one more than a 32-bit rate can hold. "115200 8N1" is how
// the notices print a line, but as an option it is refused, because the comma is required.
INSTANTIATE_TEST_SUITE_P(Lines, DeviceSimulatorBadLineTest,
                         testing::Values(BadLineCase {"Empty", ""}, BadLineCase {"RateZero", "0"},
                                         BadLineCase {"NotARate", "fast"},
                                         BadLineCase {"RateTooLarge", "4294967296"},
                                         BadLineCase {"NoFormatAfterTheComma", "115200,"},
                                         BadLineCase {"SpaceForTheComma", "115200 8N1"},
                                         BadLineCase {"NineDataBits", "115200,9N1"},
                                         BadLineCase {"UnknownParity", "115200,8X1"},
                                         BadLineCase {"OneAndAHalfStopBits", "115200,8N1.5"},
                                         BadLineCase {"TwoFormats", "115200,8N1,8N1"}),
                         [](const testing::TestParamInfo<BadLineCase> &row) {
                             return row.param.name;
                         });

TEST_F(DeviceSimulatorTest, tellsItsVersionAndEnds)
{
    Simulator simulator({"--version"});
    // The Simulator keeps the first line of output as path(), which here is the version and not a
    // terminal.
    EXPECT_EQ(simulator.path(), std::string("comframe-devicesim ") + COMFRAME_VERSION);
    EXPECT_EQ(simulator.waitForEnd(), 0);
}

// The device's answer as a command frame: STX, text, its CRC plus crcOffset, ETX.
std::string framedReplyOf(const std::string &text, std::uint16_t crcOffset = 0)
{
    // The sum is cut back to 16 bits, so an offset of 1 on FFFF gives 0000. With a non-zero offset
    // the text stays correct and only the frame's own CRC is wrong.
    const auto crc = static_cast<std::uint16_t>(CalcCrc(bytesOf(text)) + crcOffset);
    return '\x02' + text + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF) + '\x03';
}

// The text of the device's answer to frameOf(body), its crc= field crcOffset more.
std::string replyTextTo(const std::string &body, std::uint16_t crcOffset = 0)
{
    char text[64];
    // The same text as goodReplyTo without the line end, since a framed reply carries none. An
    // offset spoils the crc= field inside the text, which is how a wrong CRC looks in a reply sent
    // as a line.
    std::snprintf(text, sizeof text, "OK len=%zu crc=%04X", body.size(),
                  unsigned {static_cast<std::uint16_t>(CalcCrc(bytesOf(body)) + crcOffset)});
    return text;
}

// Bytes as they came to the tool, each read with its time.
struct Arrival
{
    Clock::time_point at;
    std::string bytes;
};

// What a tool sent a device and what came back.
struct Exchange
{
    std::vector<Clock::time_point> sent; // when each frame was written
    std::vector<Arrival> arrivals;

    std::string received() const
    {
        std::string all;
        for (const Arrival &arrival : arrivals)
            all += arrival.bytes;
        return all;
    }

    // When the byte at offset in received() came.
    Clock::time_point arrivalOf(std::size_t offset) const
    {
        // Walks through the reads, taking off each one's length: with reads of 3 and 2 bytes,
        // offset 3 is the first byte of the second. An offset past the end gives the latest
        // possible time, so that an upper limit on the delay fails.
        for (const Arrival &arrival : arrivals) {
            if (offset < arrival.bytes.size())
                return arrival.at;
            offset -= arrival.bytes.size();
        }
        return Clock::time_point::max();
    }
};

long long msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// One set of options with the frames sent and the exact bytes due back. An empty goodCrcs skips
// parsing the replies as frames, and a null checkTiming skips the timing.
struct MisbehaviourCase
{
    const char *name;
    std::vector<std::string> arguments;
    std::vector<std::string> bodies; // one frame each, in order
    std::chrono::milliseconds sendGap; // between frames
    std::string expected; // all that comes back, exactly
    // With --framed, the verdicts on the replies when parsed back as frames.
    std::vector<bool> goodCrcs;
    // Checks the timing, loosely: the machine may be busy.
    std::function<void(const Exchange &)> checkTiming;

    friend void PrintTo(const MisbehaviourCase &row, std::ostream *out) { *out << row.name; }
};

class DeviceSimulatorMisbehaviourTest : public testing::TestWithParam<MisbehaviourCase>
{ };

TEST_P(DeviceSimulatorMisbehaviourTest, answersAsTheOptionsSay)
{
    const MisbehaviourCase &row = GetParam();
    Simulator simulator(row.arguments);
    ASSERT_FALSE(simulator.path().empty()) << simulator.errors();
    const int tool = ::open(simulator.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(tool, 0);
    // Raw, or the terminal would echo the replies back to the device.
    ASSERT_TRUE(setToolLine(tool, 9600, LineSettings::StopBits::One));

    Exchange exchange;
    std::string received;
    // Waits at most waitMs, then makes at most one read and stores it with its time. Short waits
    // keep pieces sent apart in separate arrivals, on which the timing checks rely.
    const auto takeWhatCame = [&](int waitMs) {
        pollfd ready {tool, POLLIN, 0};
        if (::poll(&ready, 1, waitMs) <= 0)
            return;
        char buffer[4096];
        const ssize_t count = ::read(tool, buffer, sizeof buffer);
        if (count > 0) {
            exchange.arrivals.push_back(
                {Clock::now(), std::string(buffer, static_cast<std::size_t>(count))});
            received += exchange.arrivals.back().bytes;
        }
    };
    for (const std::string &body : row.bodies) {
        // Noted before the write, so the measured time cannot come out shorter than the device's
        // own delay.
        exchange.sent.push_back(Clock::now());
        ASSERT_TRUE(writeAll(tool, frameOf(body)));
        // Replies are taken in during the gap as well, so their times are those of arrival and not
        // of the end of sending. A gap of zero skips the loop.
        for (auto next = Clock::now() + row.sendGap; Clock::now() < next;)
            takeWhatCame(1);
    }
    const auto deadline = Clock::now() + kPatience;
    while (received.size() < row.expected.size() && Clock::now() < deadline)
        takeWhatCame(1);
    // Anything more would come by now.
    for (auto end = Clock::now() + std::chrono::milliseconds(200); Clock::now() < end;)
        takeWhatCame(10);

    EXPECT_EQ(received, row.expected);
    if (!row.goodCrcs.empty()) {
        // Reads the replies back with the frame parser. idle() adds what the parser hands over
        // once the input has paused, so its frames go after those from feed.
        FrameParser parser;
        std::vector<ReceivedFrame> frames = parser.feed(bytesOf(received));
        const std::vector<ReceivedFrame> last = parser.idle();
        frames.insert(frames.end(), last.begin(), last.end());
        std::vector<bool> verdicts;
        for (const ReceivedFrame &frame : frames)
            verdicts.push_back(frame.isGood());
        EXPECT_EQ(verdicts, row.goodCrcs);
    }
    // Only run when the bytes are right: the checks index into arrivals and search for line ends,
    // which need the full reply to be there.
    if (row.checkTiming && received == row.expected)
        row.checkTiming(exchange);
    ::close(tool);
    EXPECT_EQ(simulator.waitForEnd(), 0);
}

// Four bytes, to agree with the 4 in "--noise 2,4". None of them is an STX, so the parser finds no
// start of a frame in them.
const std::string kNoise(4, '\xFF');

// The options count replies sent, not frames received. With --drop 3 and --bad-crc 2, "ccc" goes
// unanswered, so "dddd" is the third reply and good, and "eeeee" the fourth and wrong. With
// --noise 2,4 the noise follows the second and fourth replies, and the fifth has none.
INSTANTIATE_TEST_SUITE_P(
    Options, DeviceSimulatorMisbehaviourTest,
    testing::Values(
        MisbehaviourCase {"FramedRepliesCarryTheirCrc",
                          {"--framed"},
                          {"123456789", ""},
                          std::chrono::milliseconds(0),
                          framedReplyOf("OK len=9 crc=31C3") + framedReplyOf("OK len=0 crc=0000"),
                          {true, true},
                          nullptr},
        MisbehaviourCase {"EverySecondFramedReplyHasAWrongCrc",
                          {"--framed", "--bad-crc", "2"},
                          {"a", "b", "c", "d"},
                          std::chrono::milliseconds(0),
                          framedReplyOf(replyTextTo("a")) + framedReplyOf(replyTextTo("b"), 1)
                              + framedReplyOf(replyTextTo("c"))
                              + framedReplyOf(replyTextTo("d"), 1),
                          {true, false, true, false},
                          nullptr},
        MisbehaviourCase {"EverySecondLineHasItsCrcFieldOffByOne",
                          {"--bad-crc", "2"},
                          {"a", "b", "c"},
                          std::chrono::milliseconds(0),
                          replyTextTo("a") + "\r\n" + replyTextTo("b", 1) + "\r\n"
                              + replyTextTo("c") + "\r\n",
                          {},
                          nullptr},
        // Replies are counted as sent: the second wrong CRC is on the fifth frame's reply.
        MisbehaviourCase {"EveryThirdFrameUnansweredAndWrongCrcsCountedBySent",
                          {"--framed", "--drop", "3", "--bad-crc", "2"},
                          {"a", "bb", "ccc", "dddd", "eeeee"},
                          std::chrono::milliseconds(0),
                          framedReplyOf(replyTextTo("a")) + framedReplyOf(replyTextTo("bb"), 1)
                              + framedReplyOf(replyTextTo("dddd"))
                              + framedReplyOf(replyTextTo("eeeee"), 1),
                          {true, false, true, false},
                          nullptr},
        MisbehaviourCase {"NoiseAfterEverySecondReplyStartsNoFrame",
                          {"--framed", "--noise", "2,4"},
                          {"a", "b", "c", "d", "e"},
                          std::chrono::milliseconds(0),
                          framedReplyOf(replyTextTo("a")) + framedReplyOf(replyTextTo("b")) + kNoise
                              + framedReplyOf(replyTextTo("c")) + framedReplyOf(replyTextTo("d"))
                              + kNoise + framedReplyOf(replyTextTo("e")),
                          {true, true, true, true, true},
                          nullptr},
        MisbehaviourCase {"DelayedReply",
                          {"--delay", "50"},
                          {"a"},
                          std::chrono::milliseconds(0),
                          goodReplyTo("a"),
                          {},
                          [](const Exchange &exchange) {
                              const long long ms
                                  = msBetween(exchange.sent[0], exchange.arrivals.front().at);
                              EXPECT_GE(ms, 40);
                              EXPECT_LE(ms, 150);
                          }},
        // Each reply is due 100 ms after its own frame, not after the reply before it.
        MisbehaviourCase {"DelayedRepliesWhileFramesKeepComing",
                          {"--delay", "100"},
                          {"a", "b", "c", "d", "e"},
                          std::chrono::milliseconds(25),
                          goodReplyTo("a") + goodReplyTo("b") + goodReplyTo("c") + goodReplyTo("d")
                              + goodReplyTo("e"),
                          {},
                          [](const Exchange &exchange) {
                              const std::string received = exchange.received();
                              std::size_t at = 0;
                              // at is where reply i starts: it moves past each line end to the
                              // next reply. If delays were added up from reply to reply, the third
                              // would come at about 300 ms for a frame sent at 50 ms, which is
                              // over the limit of 200.
                              for (std::size_t i = 0; i < exchange.sent.size(); ++i) {
                                  const long long ms
                                      = msBetween(exchange.sent[i], exchange.arrivalOf(at));
                                  EXPECT_GE(ms, 90) << "reply " << i;
                                  EXPECT_LE(ms, 200) << "reply " << i;
                                  at = received.find("\r\n", at) + 2;
                              }
                          }},
        MisbehaviourCase {"DelaysDrawnFromARangeKeepTheOrder",
                          {"--framed", "--delay", "0-60", "--seed", "3"},
                          {"a", "bb", "ccc", "dddd"},
                          std::chrono::milliseconds(5),
                          framedReplyOf(replyTextTo("a")) + framedReplyOf(replyTextTo("bb"))
                              + framedReplyOf(replyTextTo("ccc"))
                              + framedReplyOf(replyTextTo("dddd")),
                          {true, true, true, true},
                          nullptr},
        MisbehaviourCase {"ReplyInThreePiecesWithGaps",
                          {"--split", "3,40"},
                          {"123456789"},
                          std::chrono::milliseconds(0),
                          "OK len=9 crc=31C3\r\n",
                          {},
                          [](const Exchange &exchange) {
                              // Also guards the indexing below. The 19 bytes are cut into three,
                              // the first piece having 6, "OK len"; the gap of 40 ms is long
                              // against the polling of 1 ms, so each piece is a read of its own.
                              ASSERT_EQ(exchange.arrivals.size(), 3u);
                              EXPECT_EQ(exchange.arrivals[0].bytes, "OK len");
                              for (std::size_t i = 1; i < 3; ++i) {
                                  const long long gap = msBetween(exchange.arrivals[i - 1].at,
                                                                  exchange.arrivals[i].at);
                                  EXPECT_GE(gap, 30) << "piece " << i;
                                  EXPECT_LE(gap, 150) << "piece " << i;
                              }
                          }}),
    [](const testing::TestParamInfo<MisbehaviourCase> &row) { return row.param.name; });

struct BadMisbehaviourCase
{
    const char *name;
    const char *option;
    const char *value;

    friend void PrintTo(const BadMisbehaviourCase &row, std::ostream *out) { *out << row.name; }
};

class DeviceSimulatorBadMisbehaviourTest : public testing::TestWithParam<BadMisbehaviourCase>
{ };

TEST_P(DeviceSimulatorBadMisbehaviourTest, isRefusedSayingWhatIsWanted)
{
    const BadMisbehaviourCase &row = GetParam();
    Simulator simulator({row.option, row.value});
    EXPECT_EQ(simulator.waitForEnd(), 2);
    EXPECT_EQ(simulator.path(), "");
    const std::string errors = simulator.errors();
    // The message has to name the option and the value as typed, and to go on with what is wanted.
    // The wording after that is left open.
    EXPECT_NE(
        errors.find(std::string("bad value for ") + row.option + ": " + row.value + " (wanted: "),
        std::string::npos)
        << errors;
}

// Covers values that are not numbers, zeros, missing or extra parts and numbers that are too
// large. "+2" is refused although it would read as a number, and "80-20" although both of its ends
// are valid by themselves.
INSTANTIATE_TEST_SUITE_P(
    Options, DeviceSimulatorBadMisbehaviourTest,
    testing::Values(BadMisbehaviourCase {"DelayNegative", "--delay", "-5"},
                    BadMisbehaviourCase {"DelayMinAboveMax", "--delay", "80-20"},
                    BadMisbehaviourCase {"DelayWithoutMax", "--delay", "20-"},
                    BadMisbehaviourCase {"DelayNotANumber", "--delay", "soon"},
                    BadMisbehaviourCase {"DelayTooLong", "--delay", "600001"},
                    BadMisbehaviourCase {"BadCrcZero", "--bad-crc", "0"},
                    BadMisbehaviourCase {"BadCrcSigned", "--bad-crc", "+2"},
                    BadMisbehaviourCase {"DropZero", "--drop", "0"},
                    BadMisbehaviourCase {"DropTooLarge", "--drop", "4294967296"},
                    BadMisbehaviourCase {"SplitZeroPieces", "--split", "0,30"},
                    BadMisbehaviourCase {"SplitZeroGap", "--split", "3,0"},
                    BadMisbehaviourCase {"SplitGapNotANumber", "--split", "3,x"},
                    BadMisbehaviourCase {"NoiseEmpty", "--noise", ""},
                    BadMisbehaviourCase {"NoiseZeroLength", "--noise", "2,0"},
                    BadMisbehaviourCase {"NoiseTooLong", "--noise", "2,65537"},
                    BadMisbehaviourCase {"NoiseThreeParts", "--noise", "1,2,3"}),
    [](const testing::TestParamInfo<BadMisbehaviourCase> &row) { return row.param.name; });

} // namespace
