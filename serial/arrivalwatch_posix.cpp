// SPDX-License-Identifier: MIT
#include "serial/arrivalwatch.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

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

void ArrivalWatch::run()
{
    auto lastLook = std::chrono::steady_clock::now() - kLookGap;
    for (;;) {
        std::array<epoll_event, 2> events {};
        const int count = ::epoll_wait(m_wait->epoll, events.data(), events.size(), -1);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bool lineMoved = false;
        for (int index = 0; index < count; ++index) {
            if (events[index].data.fd == m_wait->stop)
                return;
            lineMoved = true;
        }
        if (!lineMoved)
            continue;
        // Bytes that keep coming wake the thread for each piece the terminal takes in: looks
        // are spaced so that a stream costs at most one a kLookGap. What comes meanwhile is
        // reported by the next wait at once.
        const auto sinceLast = std::chrono::steady_clock::now() - lastLook;
        if (sinceLast < kLookGap)
            std::this_thread::sleep_for(kLookGap - sinceLast);
        lastLook = std::chrono::steady_clock::now();
        if (!look()) {
            // A line that has gone may report itself ready for ever: wait only to be stopped.
            ::epoll_ctl(m_wait->epoll, EPOLL_CTL_DEL, m_handle, nullptr);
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
