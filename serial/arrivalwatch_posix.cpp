// SPDX-License-Identifier: MIT
#include "serial/arrivalwatch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <system_error>
#include <utility>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace comframe {

namespace {

[[noreturn]] void throwLastError(const char *what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

// The line is watched edge-triggered: epoll wakes the thread each time the terminal takes in
// more bytes, also while earlier ones still wait for the poll, and never while nothing comes.
struct ArrivalWatch::Wait
{
    int epoll = -1;
    // Written once to stop the thread.
    int stop = -1;

    ~Wait()
    {
        if (stop >= 0)
            ::close(stop);
        if (epoll >= 0)
            ::close(epoll);
    }
};

ArrivalWatch::ArrivalWatch(portio::NativeHandle handle)
    : m_handle(handle)
    , m_wait(std::make_unique<Wait>())
{
    m_wait->epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_wait->epoll < 0)
        throwLastError("epoll_create1");
    m_wait->stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wait->stop < 0)
        throwLastError("eventfd");
    epoll_event stopEvent {};
    stopEvent.events = EPOLLIN;
    stopEvent.data.fd = m_wait->stop;
    if (::epoll_ctl(m_wait->epoll, EPOLL_CTL_ADD, m_wait->stop, &stopEvent) != 0)
        throwLastError("epoll_ctl");
    // Bytes already waiting are reported at once.
    epoll_event lineEvent {};
    lineEvent.events = EPOLLIN | EPOLLET;
    lineEvent.data.fd = m_handle;
    if (::epoll_ctl(m_wait->epoll, EPOLL_CTL_ADD, m_handle, &lineEvent) != 0)
        throwLastError("epoll_ctl");
    m_thread = std::thread([this] { run(); });
}

ArrivalWatch::~ArrivalWatch()
{
    const std::uint64_t one = 1;
    // An eventfd write of 1 cannot fail short of an overflow no one else can cause.
    [[maybe_unused]] const ssize_t written = ::write(m_wait->stop, &one, sizeof(one));
    m_thread.join();
}

bool ArrivalWatch::rest(std::chrono::nanoseconds length)
{
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const auto whole = duration_cast<seconds>(length);
    const timespec timeout {static_cast<time_t>(whole.count()),
                            static_cast<long>((length - whole).count())};
    pollfd stop {m_wait->stop, POLLIN, 0};
    while (::ppoll(&stop, 1, &timeout, nullptr) < 0 && errno == EINTR) { }
    return (stop.revents & POLLIN) == 0;
}

void ArrivalWatch::run()
{
    using Clock = std::chrono::steady_clock;
    // The spacing of looks now: kLookGap after a quiet line, doubling while bytes keep coming.
    std::chrono::nanoseconds gap = kLookGap;
    Clock::time_point lastLook = Clock::now() - 2 * kStreamLookGap;
    // Set after a rest: what came meanwhile is pending, and the wait need not block.
    bool rested = false;
    for (;;) {
        std::array<epoll_event, 2> events {};
        const int count
            = ::epoll_wait(m_wait->epoll, events.data(), events.size(), rested ? 0 : -1);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int index = 0; index < count; ++index) {
            if (events[index].data.fd == m_wait->stop)
                return;
        }
        const bool afterRest = std::exchange(rested, false);
        // Nothing came during the rest: the stream has paused.
        if (count == 0)
            continue;

        // Bytes that keep coming would wake the thread for each piece the terminal takes in.
        // The first piece after a quiet line is noted at once; in a stream the looks are
        // spaced, the spacing growing to kStreamLookGap, which bounds the wakes a second.
        const auto sinceLast = Clock::now() - lastLook;
        if (!afterRest && sinceLast > kStreamLookGap) {
            gap = kLookGap;
        } else {
            if (sinceLast < gap && !rest(gap - sinceLast))
                return;
            gap = std::min<std::chrono::nanoseconds>(gap * 2, kStreamLookGap);
        }
        if (!look()) {
            // A line that has gone may report itself ready for ever: wait only to be stopped.
            ::epoll_ctl(m_wait->epoll, EPOLL_CTL_DEL, m_handle, nullptr);
            continue;
        }
        lastLook = Clock::now();
        // In a stream at full spacing, rest at once rather than be woken by its next piece only
        // to rest then.
        if (gap == kStreamLookGap) {
            if (!rest(gap))
                return;
            rested = true;
        }
    }
}

std::optional<std::size_t> ArrivalWatch::waitingNow() const
{
    int count = 0;
    if (::ioctl(m_handle, FIONREAD, &count) != 0 || count < 0)
        return std::nullopt;
    return static_cast<std::size_t>(count);
}

} // namespace comframe
