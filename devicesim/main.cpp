// SPDX-License-Identifier: MIT
// comframe-devicesim: a simulated framed-command device on a pseudo-terminal.

#include "devicesim/deviceloop.h"
#include "devicesim/linematch.h"
#include "devicesim/misbehaviour.h"
#include "devicesim/peerwatch.h"
#include "pty/pseudoterminal.h"
#include "pty/writeall.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef COMFRAME_VERSION
#    error "COMFRAME_VERSION names the version: the project's version in CMake"
#endif

namespace {

// Runs the simulated device from command line to exit. main parses the arguments into an Options,
// routes the stop signals into a pipe, creates the terminal, and lets prepare make the log, path
// file and link before the path is printed. DeviceLoop::run then serves until that pipe becomes
// readable or the tool hangs up. If a step of prepare fails, StartUndo removes what the earlier
// ones made, while Held keeps the extra descriptors open for as long as the loop uses them.
constexpr std::string_view kUsage = R"(Usage: comframe-devicesim [options]

Simulates a device that takes framed commands over a serial line. Creates a
pseudo-terminal, prints the path of the side to open (such as /dev/pts/3) on
one line of standard output, and answers each frame it receives there.

A frame is STX (2), a body, the CRC-16 (polynomial 0x1021, initial value 0)
of the body high byte first, and ETX (3). The body and the CRC may contain 2
and 3 too: a frame ends at the first ETX whose two preceding bytes are the CRC
of the bytes between an earlier STX and them. A frame with a wrong CRC ends
at an ETX followed by the STX of a good frame, or by 50 ms of quiet. Bytes
outside frames are skipped, and so is a frame longer than 2097152 bytes, STX
to ETX. Each frame is answered with one line of ASCII ending in CR LF:

  OK len=<n> crc=<HHHH>                good CRC
  BAD len=<n> crc=<HHHH> got=<HHHH>    wrong CRC

where n is the body length in decimal, crc the CRC of the body and got the
CRC the frame carried, as four upper-case hexadecimal digits. For example the
body "123456789" sent with CRC 31 C3 gives "OK len=9 crc=31C3". The options
below make it misbehave on purpose, to try how a tool copes.

Options:
  --path-file F   also write the path, with a new line, to the file F
  --link PATH     make PATH a symbolic link to the terminal; removed at exit if
                  it still leads there. Nothing may be at PATH yet, not even a
                  link: the device then refuses to start
  --stream N      send N bytes for load tests, then keep answering frames;
                  byte k (from 0) is k mod 256
  --seed S        with --stream: send the low 8 bits of successive draws of
                  std::mt19937 seeded with S (0 to 4294967295) instead; with a
                  --delay range: draw the delays from S, so that runs repeat
  --log F         append every byte received from the tool to the file F
                  (and, with --line, the line's changes, each on a line)
  --line R,F      be at rate R and format F, such as 115200,8E1 (R alone: 8N1;
                  1.5 stop bits cannot be set on a terminal). The device reads
                  the tool's settings from the terminal when the tool opens it
                  and each time bytes come, and answers nothing while the two
                  differ; what comes is still logged. Each change is told on
                  standard error and in the log, as "line mismatch: the tool is
                  at 9600 8N1, the device at 115200 8E1" and, once they agree
                  again, "line matches: 115200 8E1". A pseudo-terminal always
                  reads back 8 data bits and no parity, whatever the tool set,
                  so only the rate (any rate) and the stop bits are compared.
                  Without --line nothing is compared
  --persist       keep serving when the tool closes the terminal, so that it
                  can be opened again; end only on a signal. Once nobody else
                  has the terminal open, its exclusive flag (TIOCEXCL) is
                  lifted, so that a tool that was killed does not leave it
                  locked; a process the device cannot look into (another
                  user's, unless run as root) counts as having it open
  --framed        answer in the command frame's format instead of a line: STX,
                  the same text without CR LF (such as "OK len=9 crc=31C3"),
                  its CRC-16 high byte first, ETX
  --delay MS      answer each frame MS milliseconds (0 to 600000) after it
                  came; MIN-MAX instead of MS: after a time drawn evenly from
                  MIN to MAX. Frames keep being read meanwhile, and replies
                  keep their order: one drawn shorter than the one before
                  follows it
  --bad-crc N     make the CRC of every Nth reply sent one more than the right
                  one: the trailing CRC with --framed (the text stays right),
                  the crc= field of a line without
  --drop N        leave every Nth frame received unanswered
  --split K[,MS]  send each reply in K pieces (at most one a byte), MS
                  milliseconds apart (30 if not given)
  --noise N[,LEN] after every Nth reply sent, send LEN (3 if not given) bytes
                  of 255: no STX or ETX, so they start or end no frame, and
                  not ASCII, so they are no part of a line. Replies are
                  counted from 1 as they are sent, frames as they come
  --version       show the version and end
  --help          show this text

For example, replies framed, 20 to 80 ms late, every 5th with a wrong CRC,
every 7th frame unanswered, each reply in 2 pieces 10 ms apart, 4 noise bytes
after every 3rd reply, the same every run:

  comframe-devicesim --framed --delay 20-80 --seed 1 --bad-crc 5 --drop 7 \
      --split 2,10 --noise 3,4

No streamed byte is dropped when the reader is slow: the device waits. Replies
are sent between stream chunks of 256 bytes. Replies the tool does not read
(and, with --delay, those not yet due) wait up to 65536 bytes; beyond that the
oldest whole replies are dropped, and a line on standard error says so when
dropping begins and, once the tool has read what waits (or at the end), how
many replies were dropped.

Nothing is made (path file, link, log) and no path is printed when the start
fails: the program then ends with status 1, or 2 for a wrong command line. It
ends with status 0 on SIGINT, SIGTERM or SIGHUP, and (without --persist) when
the tool closes the terminal after having opened it; it may be started before
the tool.
)";

struct Options
{
    std::optional<std::string> pathFile;
    std::optional<std::string> link;
    std::uint64_t streamCount = 0;
    std::optional<std::uint32_t> seed;
    std::optional<std::string> log;
    std::optional<comframe::LineSettings> line;
    bool persist = false;
    comframe::Misbehaviour misbehaviour;
};

int g_stopWrite = -1;

// Turns a signal into a readable descriptor that the loop can wait for. It calls only write, which
// is allowed in a signal handler. The result can be ignored: if the non-blocking pipe is full,
// bytes already wait in it and the stop is seen anyway.
extern "C" void onStopSignal(int)
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(g_stopWrite, &byte, 1);
}

// Accepts a number only if it fills the whole text: from_chars stops at the first character it
// cannot use, so "12x" is refused, as are a leading space and a value too big for Number, such as
// 4294967296 for the 32-bit seed. After a refusal value may still have changed: "12x" leaves 12 in
// it.
template<typename Number>
bool parseNumber(std::string_view text, Number &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Reads --line's "RATE,FORMAT" as LineSettings reads "RATE FORMAT"; a rate alone is 8N1.
std::optional<comframe::LineSettings> parseLine(std::string_view value)
{
    if (value.find(' ') != std::string_view::npos)
        return std::nullopt;
    std::string text(value);
    // "9600" becomes "9600,8N1" and then "9600 8N1"; "115200,8E1" just has its comma replaced.
    // Adding the default first also means that the find below has a comma to hit and cannot yield
    // npos as an index.
    if (text.find(',') == std::string::npos)
        text += ",8N1";
    text[text.find(',')] = ' ';
    std::optional<comframe::LineSettings> line = comframe::LineSettings::parse(text);
    if (line && line->stopBits == comframe::LineSettings::StopBits::OneAndHalf)
        return std::nullopt;
    return line;
}

// What the command line asks for besides serving.
enum class Request { Serve, Help, Version };

// The option among misbehaviourOptions() named name; null when there is none.
const comframe::MisbehaviourOption *misbehaviourOption(std::string_view name)
{
    for (const comframe::MisbehaviourOption &option : comframe::misbehaviourOptions()) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

// Returns false after printing why the command line is wrong.
bool parseOptions(int argc, char **argv, Options &options, Request &request)
{
    // The first wrong option ends the parse, so --help counts only if nothing before it was wrong;
    // what follows it is not looked at.
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "--version") {
            request = option == "--help" ? Request::Help : Request::Version;
            return true;
        }
        if (option == "--persist") {
            options.persist = true;
            continue;
        }
        if (option == "--framed") {
            options.misbehaviour.framed = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "comframe-devicesim: unknown option or missing value: %s\n",
                         argv[i]);
            return false;
        }
        // The next argument is the value whatever it looks like: "--log --persist" names a log
        // file "--persist". From here on argv[i] is the value and argv[i - 1] the option, as the
        // messages below rely on.
        const std::string_view value = argv[++i];
        bool valid = true;
        if (const comframe::MisbehaviourOption *misbehaviour = misbehaviourOption(option)) {
            if (!misbehaviour->parse(value, options.misbehaviour)) {
                std::fprintf(stderr, "comframe-devicesim: bad value for %s: %s (wanted: %.*s)\n",
                             argv[i - 1], argv[i], static_cast<int>(misbehaviour->wanted.size()),
                             misbehaviour->wanted.data());
                return false;
            }
        } else if (option == "--path-file") {
            options.pathFile = std::string(value);
        } else if (option == "--log") {
            options.log = std::string(value);
        } else if (option == "--link") {
            options.link = std::string(value);
        } else if (option == "--line") {
            options.line = parseLine(value);
            valid = options.line.has_value();
        } else if (option == "--stream") {
            valid = parseNumber(value, options.streamCount);
        } else if (option == "--seed") {
            std::uint32_t seed = 0;
            valid = parseNumber(value, seed);
            // The seed is stored twice because main passes options.seed to DeviceLoop and the copy
            // in misbehaviour to ReplyPlan. A refused value is stored too, but then main ends
            // before using it.
            options.seed = seed;
            options.misbehaviour.seed = seed;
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

// What a start has made so far, removed again unless the start completes.
struct StartUndo
{
    // Each name stays empty while there is nothing to remove. Only what this start made itself may
    // be put here, since the destructor unlinks it: a log that existed before must not be.
    std::string temporary;
    std::string link;
    std::string createdLog;
    bool completed = false;

    ~StartUndo()
    {
        if (completed)
            return;
        for (const std::string *made : {&temporary, &link, &createdLog}) {
            if (!made->empty())
                ::unlink(made->c_str());
        }
    }
};

void complain(const std::string &what, int error)
{
    std::fprintf(stderr, "comframe-devicesim: %s: %s\n", what.c_str(), std::strerror(error));
}

// Opens the log to append to; created tells whether this made the file.
int openLog(const std::string &file, bool &created)
{
    // O_EXCL makes this open succeed only if the file is new, which is how created is known
    // without a separate check that could go stale. An existing log is then opened without
    // O_CREAT, so if it vanishes between the two calls the result is an error, not a new file with
    // created still false.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST)
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    return fd;
}

// Writes text to a new file beside file, made exclusively so that nothing planted under its
// name is followed; its name, or empty with errno set.
std::string writeAside(const std::string &file, const std::string &text)
{
    // The new file has to be in the same directory as file, because prepare moves it into place
    // with rename, which cannot cross file systems. mkostemp fills in the X's within name itself.
    std::string name = file + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    // As readable as a file made the ordinary way.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // mkostemp makes the file with mode 0600, so the usual mode is set by hand: with a umask of
    // 027, 0644 becomes 0640. umask tells the old mask only while setting a new one, hence the two
    // calls above.
    const bool written = ::fchmod(fd, 0644 & ~mask) == 0 && comframe::writeAll(fd, text);
    // The short circuit decides who closes: after a failed write fd is still open and is closed in
    // the branch, while after a failed close it must not be closed again. A close error counts as
    // failure because some file systems report a failed write only then.
    if (!written || ::close(fd) != 0) {
        const int error = errno;
        if (!written)
            ::close(fd);
        ::unlink(name.c_str());
        // close and unlink may have overwritten errno, which the caller reports.
        errno = error;
        return {};
    }
    return name;
}

// Removes the link at exit if it still leads to the terminal: someone may have put their own
// there since. What is checked may change before the unlink; nothing closes that gap.
void removeOwnLink(const std::string &link, const std::string &path)
{
    struct stat status
    { };
    if (::lstat(link.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return;
    // readlink cuts a long target short without an error, so the buffer has one byte more than
    // path. For "/dev/pts/3" it holds 11: a link to "/dev/pts/31" then gives length 11, not 10,
    // and is not taken for ours.
    std::string target(path.size() + 1, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length == static_cast<ssize_t>(path.size()) && target.compare(0, path.size(), path) == 0)
        ::unlink(link.c_str());
}

// What a running device holds besides its terminal.
struct Held
{
    int log = -1;
    int holder = -1;
    std::optional<comframe::PeerWatch> peers;

    Held() = default;
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    ~Held()
    {
        // Members are destroyed only after this body, so without the reset the watch would outlive
        // holder, the descriptor it was built with.
        peers.reset();
        for (int fd : {log, holder}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

// Makes all the options ask for before the path is made known in any way, so that a failure
// leaves nothing behind (see StartUndo); false after saying why.
bool prepare(const Options &options, const std::string &path, Held &held, StartUndo &undo)
{
    if (options.log) {
        bool created = false;
        if ((held.log = openLog(*options.log, created)) < 0) {
            complain("cannot open the log " + *options.log, errno);
            return false;
        }
        if (created)
            undo.createdLog = *options.log;
    }
    // Holding the tool's side open ourselves means its closing is never a hang-up.
    if (options.persist) {
        if ((held.holder = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
            complain("cannot open " + path, errno);
            return false;
        }
        // Failing to watch is not fatal: peers stays empty after a throw, main then skips
        // loop.watch, and the device still serves.
        try {
            held.peers.emplace(path, held.holder);
        } catch (const std::system_error &error) {
            std::fprintf(stderr,
                         "comframe-devicesim: cannot watch %s (%s): a tool killed while it has "
                         "the port open will leave it locked\n",
                         path.c_str(), error.what());
        }
    }
    // The text goes to a temporary file first, so that a full disk or a missing directory stops
    // the start without touching a path file that is already there.
    if (options.pathFile && (undo.temporary = writeAside(*options.pathFile, path + '\n')).empty()) {
        complain("cannot write " + *options.pathFile, errno);
        return false;
    }
    if (options.link) {
        // symlink does not replace what is at the name, so no check is needed beforehand.
        // undo.link may be set only after it succeeds; set earlier, a refused start would delete
        // what someone else had put there.
        if (::symlink(path.c_str(), options.link->c_str()) != 0) {
            if (errno == EEXIST)
                std::fprintf(stderr, "comframe-devicesim: %s is there already; not replacing it\n",
                             options.link->c_str());
            else
                complain("cannot make the link " + *options.link, errno);
            return false;
        }
        undo.link = *options.link;
    }
    if (options.pathFile) {
        // rename replaces an earlier path file, which cannot be undone, so it is the last step
        // that can fail. A program reading the file finds the old text or the whole new one, not a
        // part.
        if (::rename(undo.temporary.c_str(), options.pathFile->c_str()) != 0) {
            complain("cannot write " + *options.pathFile, errno);
            return false;
        }
        undo.temporary.clear();
    }
    undo.completed = true;
    return true;
}

bool installStopSignals(int stopPipe[2])
{
    if (::pipe(stopPipe) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        ::fcntl(stopPipe[i], F_SETFD, FD_CLOEXEC);
        ::fcntl(stopPipe[i], F_SETFL, ::fcntl(stopPipe[i], F_GETFL) | O_NONBLOCK);
    }
    // Set before the first sigaction below; otherwise an early signal would be written to
    // descriptor -1 and lost.
    g_stopWrite = stopPipe[1];

    struct sigaction action
    { };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    // Writing to a pipe whose reader has gone, such as standard error, now fails with EPIPE
    // instead of killing the process before the link is removed.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    Request request = Request::Serve;
    if (!parseOptions(argc, argv, options, request))
        return 2;
    if (request == Request::Help) {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
        return 0;
    }
    if (request == Request::Version) {
        std::printf("comframe-devicesim %s\n", COMFRAME_VERSION);
        return 0;
    }

    int stopPipe[2] = {-1, -1};
    // The handlers go in before the terminal and the files are made: a signal during the start
    // would otherwise kill the process and leave the link or a temporary file behind. Its byte
    // waits in the pipe, and run ends on it.
    if (!installStopSignals(stopPipe)) {
        std::perror("comframe-devicesim: signals");
        return 1;
    }

    try {
        comframe::PseudoTerminal terminal;
        const std::string &path = terminal.slavePath();
        Held held;
        // Locals are destroyed in reverse order: after a failed start undo removes the files
        // first, then held closes its descriptors, and the terminal goes last.
        StartUndo undo;
        if (!prepare(options, path, held, undo))
            return 1;
        // Whoever started the device may open the path as soon as this line appears, so it is
        // printed only once everything is in place. The flush is needed because standard output is
        // buffered when it is a pipe, and run may not return for a long time.
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);

        comframe::DeviceLoop loop(terminal.masterFd(), options.streamCount, options.seed);
        loop.setReplyPlan(comframe::ReplyPlan(options.misbehaviour));
        loop.setReceiveLog(held.log);
        loop.setNotice([](const std::string &line) {
            std::fprintf(stderr, "comframe-devicesim: %s\n", line.c_str());
        });
        std::optional<comframe::LineMatch> lineMatch;
        if (options.line) {
            lineMatch.emplace(*options.line);
            // The callback refers to lineMatch and held, so both must live until run has returned.
            // If the tool's settings cannot be read, the last verdict stands, which is a match
            // before the first reading. A notice goes into the log among the received bytes, where
            // the change was noticed.
            loop.setLineCheck([&lineMatch, &held, master = terminal.masterFd()] {
                if (const std::optional<comframe::LineSettings> tool
                    = comframe::toolLineOf(master)) {
                    if (const std::optional<std::string> notice = lineMatch->update(*tool)) {
                        std::fprintf(stderr, "comframe-devicesim: %s\n", notice->c_str());
                        if (held.log >= 0)
                            comframe::writeAll(held.log, *notice + '\n');
                    }
                }
                return lineMatch->matches();
            });
        }
        // There is a watch only with --persist, and only if PeerWatch could be set up.
        if (held.peers && held.peers->fd() >= 0)
            loop.watch(held.peers->fd(), [&held] { held.peers->handleEvents(); });
        const int status = loop.run(stopPipe[0]);
        // perror reads errno, so nothing that could change it may come between run and this call.
        if (status != 0)
            std::perror("comframe-devicesim");
        if (options.link)
            removeOwnLink(*options.link, path);
        return status;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "comframe-devicesim: %s\n", error.what());
        return 1;
    }
}
