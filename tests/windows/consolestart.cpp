// SPDX-License-Identifier: MIT
// Starts a program as a command prompt starts a window program, and prints what it wrote there:
//   consolestart.exe PROGRAM [ARGS...]
// The program runs in this process's console, given no standard output or error (a window
// program started from a prompt has none), and is waited for. Then the console's text, its
// lines without their trailing blanks, goes to this process's standard output, and the exit
// status is the program's. Needs a console: under Wine, standard input on a terminal.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The command line that gives each argument back as it is (the C library's rules).
std::wstring quoted(const std::wstring &argument)
{
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        result.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    result.append(2 * backslashes, L'\\');
    return result + L"\"";
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2) {
        std::fputs("usage: consolestart PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    const HANDLE screen
        = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) {
        std::fputs("consolestart: this process has no console\n", stderr);
        return 3;
    }

    std::wstring commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine += (i > 1 ? L" " : L"") + quoted(argv[i]);
    // Standard handles given, and all of them null: the program gets none.
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "consolestart: cannot start the program (error %lu)\n",
                     GetLastError());
        return 3;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (!GetConsoleScreenBufferInfo(screen, &info)) {
        std::fputs("consolestart: cannot read the console\n", stderr);
        return 3;
    }
    std::vector<wchar_t> row(info.dwSize.X);
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, row.data(), info.dwSize.X, COORD {0, y}, &read);
        while (read > 0 && row[read - 1] == L' ')
            --read;
        std::string line(4 * read, '\0');
        line.resize(WideCharToMultiByte(CP_UTF8, 0, row.data(), static_cast<int>(read), line.data(),
                                        static_cast<int>(line.size()), nullptr, nullptr));
        std::printf("%s\n", line.c_str());
    }
    return static_cast<int>(status);
}
