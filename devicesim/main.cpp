// SPDX-License-Identifier: MIT
// comframe-devicesim: a simulated framed-command device on a pseudo-terminal.

#include "devicesim/deviceloop.h"
#include "devicesim/pseudoterminal.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kUsage = R"(Usage: comframe-devicesim [options]

Simulates a device that takes framed commands over a serial line. Creates a
pseudo-terminal, prints the path of the side to open (such as /dev/pts/3) on
one line of standard output, and answers each frame it receives there.

A frame is STX (2), a body, the CRC-16 (polynomial 0x1021, initial value 0)
of the body high byte first, and ETX (3). The body and the CRC may contain 2
and 3 too: a frame ends at the first ETX whose two preceding bytes are the CRC
of the bytes between an earlier STX and them. A frame with a wrong CRC ends
at an ETX followed by the STX of a good frame, or by 50 ms of quiet. Bytes
outside frames are skipped. Each frame is answered with one line of ASCII
ending in CR LF:

  OK len=<n> crc=<HHHH>                good CRC
  BAD len=<n> crc=<HHHH> got=<HHHH>    wrong CRC

where n is the body length in decimal, crc the CRC of the body and got the
CRC the frame carried, as four upper-case hexadecimal digits. For example the
body "123456789" sent with CRC 31 C3 gives "OK len=9 crc=31C3".

Options:
  --path-file F   also write the path, with a new line, to the file F
  --link PATH     make PATH a symbolic link to the terminal; removed at exit
  --stream N      send N bytes for load tests, then keep answering frames;
                  byte k (from 0) is k mod 256
  --seed S        with --stream: send the low 8 bits of successive draws of
                  std::mt19937 seeded with S (0 to 4294967295) instead
  --log F         append every byte received from the tool to the file F
  --persist       keep serving when the tool closes the terminal, so that it
                  can be opened again; end only on a signal
  --help          show this text

No streamed byte is dropped when the reader is slow: the device waits. Replies
are sent between stream chunks of 256 bytes. The program ends with status 0 on
SIGINT, SIGTERM or SIGHUP, and (without --persist) when the tool closes the
terminal after having opened it; it may be started before the tool.
)";

struct Options
{
    std::optional<std::string> pathFile;
    std::optional<std::string> link;
    std::uint64_t streamCount = 0;
    std::optional<std::uint32_t> seed;
    std::optional<std::string> log;
    bool persist = false;
};

int g_stopWrite = -1;

extern "C" void onStopSignal(int)
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(g_stopWrite, &byte, 1);
}

template<typename Number>
bool parseNumber(std::string_view text, Number &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Returns false after printing why the command line is wrong.
bool parseOptions(int argc, char **argv, Options &options, bool &help)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help") {
            help = true;
            return true;
        }
        if (option == "--persist") {
            options.persist = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "comframe-devicesim: unknown option or missing value: %s\n",
                         argv[i]);
            return false;
        }
        const std::string_view value = argv[++i];
        bool valid = true;
        if (option == "--path-file") {
            options.pathFile = std::string(value);
        } else if (option == "--log") {
            options.log = std::string(value);
        } else if (option == "--link") {
            options.link = std::string(value);
        } else if (option == "--stream") {
            valid = parseNumber(value, options.streamCount);
        } else if (option == "--seed") {
            std::uint32_t seed = 0;
            valid = parseNumber(value, seed);
            options.seed = seed;
        } else {
            std::fprintf(stderr, "comframe-devicesim: unknown option: %s\n", argv[i - 1]);
            return false;
        }
        if (!valid) {
            std::fprintf(stderr, "comframe-devicesim: bad value for %s: %s\n", argv[i - 1],
                         argv[i]);
            return false;
        }
    }
    return true;
}

bool writePathFile(const std::string &file, const std::string &path)
{
    // Written aside and renamed, so a reader never sees half a path.
    const std::string temporary = file + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << path << '\n';
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), file.c_str()) == 0;
}

bool makeLink(const std::string &link, const std::string &path)
{
    // Replace a link left by an earlier run, but never a real file.
    struct stat status
    { };
    if (::lstat(link.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        ::unlink(link.c_str());
    return ::symlink(path.c_str(), link.c_str()) == 0;
}

bool installStopSignals(int stopPipe[2])
{
    if (::pipe(stopPipe) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        ::fcntl(stopPipe[i], F_SETFD, FD_CLOEXEC);
        ::fcntl(stopPipe[i], F_SETFL, ::fcntl(stopPipe[i], F_GETFL) | O_NONBLOCK);
    }
    g_stopWrite = stopPipe[1];

    struct sigaction action
    { };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    bool help = false;
    if (!parseOptions(argc, argv, options, help))
        return 2;
    if (help) {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
        return 0;
    }

    int stopPipe[2] = {-1, -1};
    if (!installStopSignals(stopPipe)) {
        std::perror("comframe-devicesim: signals");
        return 1;
    }

    try {
        comframe::PseudoTerminal terminal;
        const std::string &path = terminal.slavePath();

        if (options.pathFile && !writePathFile(*options.pathFile, path)) {
            std::fprintf(stderr, "comframe-devicesim: cannot write %s\n",
                         options.pathFile->c_str());
            return 1;
        }
        if (options.link && !makeLink(*options.link, path)) {
            std::perror("comframe-devicesim: symlink");
            return 1;
        }
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);

        // Holding the tool's side open ourselves means its closing is never a hang-up.
        int holder = -1;
        if (options.persist && (holder = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
            std::perror("comframe-devicesim: open");
            return 1;
        }
        int log = -1;
        if (options.log
            && (log = ::open(options.log->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644))
                < 0) {
            std::perror("comframe-devicesim: log");
            return 1;
        }

        comframe::DeviceLoop loop(terminal.masterFd(), options.streamCount, options.seed);
        loop.setReceiveLog(log);
        const int status = loop.run(stopPipe[0]);
        if (status != 0)
            std::perror("comframe-devicesim");

        if (options.link)
            ::unlink(options.link->c_str());
        if (log >= 0)
            ::close(log);
        if (holder >= 0)
            ::close(holder);
        return status;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "comframe-devicesim: %s\n", error.what());
        return 1;
    }
}
