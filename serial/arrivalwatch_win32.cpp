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

bool ArrivalWatch::rest(std::chrono::nanoseconds length)
{
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(length);
    return ::WaitForSingleObject(m_wait->stop, static_cast<DWORD>(milliseconds.count()))
        == WAIT_TIMEOUT;
}

void ArrivalWatch::run()
{
    // Without it a wait lasts a whole scheduler tick, 15.6 ms by default.
    const auto period = static_cast<UINT>(kLookGap.count());
    const bool fineTimer = ::timeBeginPeriod(period) == TIMERR_NOERROR;
    while (rest(kLookGap)) {
        if (!look()) {
            // A line that has gone is left alone until the thread is stopped.
            ::WaitForSingleObject(m_wait->stop, INFINITE);
            break;
        }
    }
    if (fineTimer)
        ::timeEndPeriod(period);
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
