// SPDX-License-Identifier: MIT
#include "serial/arrivalwatch.h"

#include <system_error>

#include <windows.h>

#include <timeapi.h>

namespace comframe {

namespace {

[[noreturn]] void throwLastError(const char *what)
{
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

} // namespace

// The port is not opened for overlapped use, so a WaitCommEvent would hold up the poll's
// ReadFile until the next event: the thread looks at the receive queue every kLookGap instead,
// with the system timer at a millisecond while it runs.
struct ArrivalWatch::Wait
{
    // Set once to stop the thread.
    HANDLE stop = nullptr;

    ~Wait()
    {
        if (stop)
            ::CloseHandle(stop);
    }
};

ArrivalWatch::ArrivalWatch(portio::NativeHandle handle)
    : m_handle(handle)
    , m_wait(std::make_unique<Wait>())
{
    m_wait->stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_wait->stop)
        throwLastError("CreateEventW");
    m_thread = std::thread([this] { run(); });
}

ArrivalWatch::~ArrivalWatch()
{
    ::SetEvent(m_wait->stop);
    m_thread.join();
}

void ArrivalWatch::run()
{
    const auto gap = static_cast<DWORD>(kLookGap.count());
    // Without it a wait lasts a whole scheduler tick, 15.6 ms by default.
    const bool fineTimer = ::timeBeginPeriod(gap) == TIMERR_NOERROR;
    bool watching = true;
    while (::WaitForSingleObject(m_wait->stop, watching ? gap : INFINITE) == WAIT_TIMEOUT) {
        // A line that has gone is left alone until the thread is stopped.
        watching = look();
    }
    if (fineTimer)
        ::timeEndPeriod(gap);
}

std::optional<std::size_t> ArrivalWatch::waitingNow() const
{
    DWORD errors = 0;
    COMSTAT status {};
    if (!::ClearCommError(m_handle, &errors, &status))
        return std::nullopt;
    return static_cast<std::size_t>(status.cbInQue);
}

} // namespace comframe
