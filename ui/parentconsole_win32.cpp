// SPDX-License-Identifier: MIT
#include "ui/parentconsole.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>

namespace comframe {

namespace {

bool hasStream(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE
        && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A C stream on the process's console, or null without one. (stdout itself cannot be pointed
// there: in a window program it has no descriptor, which some C libraries do not reopen.)
std::FILE *openConsole()
{
    const HANDLE console
        = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return nullptr;
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(console), _O_TEXT);
    if (descriptor < 0) {
        CloseHandle(console);
        return nullptr;
    }
    std::FILE *stream = _fdopen(descriptor, "w");
    if (!stream)
        _close(descriptor);
    return stream;
}

} // namespace

ParentConsole::ParentConsole()
{
    const bool hasOutput = hasStream(STD_OUTPUT_HANDLE);
    const bool hasError = hasStream(STD_ERROR_HANDLE);
    if (hasOutput && hasError)
        return;
    // Denied when the program is in a console already (Wine gives the console of a console
    // program to a window program it starts); that one is then the console to write to.
    m_attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    if (!m_attached && GetLastError() != ERROR_ACCESS_DENIED)
        return;
    m_console = openConsole();
    if (!m_console)
        return;
    if (!hasOutput)
        m_output = m_console;
    if (!hasError)
        m_error = m_console;
}

ParentConsole::~ParentConsole()
{
    if (m_console)
        std::fclose(m_console);
    if (m_attached)
        FreeConsole();
}

} // namespace comframe
