// SPDX-License-Identifier: MIT
#include "deviceend_win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <windows.h>

namespace comframe::test {

namespace {

// The limit for one call of writeFromDevice() or readAtDevice(); each call starts its own
// deadline.
constexpr auto kPatience = std::chrono::seconds(20);

} // namespace

DeviceEnd::DeviceEnd(const std::string &portName)
    : m_handle(::CreateFileA(("\\\\.\\" + portName).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                             nullptr, OPEN_EXISTING, 0, nullptr))
{
    // ADD_FAILURE does not end the test; the handle stays invalid, which the destructor checks
    // before it closes anything.
    if (m_handle == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot open the device end " << portName << ", error "
                      << ::GetLastError();
        return;
    }
    DCB line {};
    line.DCBlength = sizeof(line);
    ::GetCommState(m_handle, &line);
    // Fields not set here keep what GetCommState() read from the driver.
    line.BaudRate = CBR_9600;
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.fBinary = TRUE;
    line.fParity = FALSE;
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fRtsControl = RTS_CONTROL_ENABLE;
    line.fDtrControl = DTR_CONTROL_ENABLE;
    // Reads return at once with what has come; writes wait for the cable.
    COMMTIMEOUTS timeouts {};
    // MAXDWORD here with both read totals at zero is the Win32 way to ask for reads that never
    // wait. The write totals at zero mean no write timeout.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!::SetCommState(m_handle, &line) || !::SetCommTimeouts(m_handle, &timeouts))
        ADD_FAILURE() << "cannot set the device end " << portName << ", error " << ::GetLastError();
}

DeviceEnd::~DeviceEnd()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_handle);
}

// A write may take part of the bytes, so the span shrinks by what was written and the loop sends
// the rest. An empty span succeeds without a call.
bool DeviceEnd::writeFromDevice(std::span<const std::uint8_t> bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr)
            || std::chrono::steady_clock::now() > deadline)
            return false;
        bytes = bytes.subspan(written);
    }
    return true;
}

// May return fewer than count bytes, on a read error or when time runs out, so callers must check
// what they got. No more than the bytes still missing are asked for, so later ones stay queued for
// the next call.
std::vector<std::uint8_t> DeviceEnd::readAtDevice(std::size_t count)
{
    std::vector<std::uint8_t> received;
    std::uint8_t buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
        DWORD read = 0;
        const DWORD wanted = static_cast<DWORD>(std::min(sizeof(buffer), count - received.size()));
        if (!::ReadFile(m_handle, buffer, wanted, &read, nullptr))
            break;
        received.insert(received.end(), buffer, buffer + read);
        // An empty read returns at once, so without this pause the loop would spin until bytes
        // came.
        if (read == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return received;
}

} // namespace comframe::test
