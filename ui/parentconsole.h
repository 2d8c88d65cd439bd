// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>

namespace comframe {

/// Where a window program started from a command prompt answers its command line: that
/// prompt. On Windows such a program has no standard output or error of its own; if its parent
/// has a console, this attaches to it (for its own lifetime) and gives streams that write there
/// in place of the missing ones, while streams the program was given (a file, a pipe) are kept.
/// Started from the desktop the program has no parent console, and none is made. Elsewhere
/// these are simply standard output and error.
class ParentConsole
{
public:
    ParentConsole();
    /// Leaves the console again, so that the window does not hear the prompt's Ctrl+C.
    ~ParentConsole();

    ParentConsole(const ParentConsole &) = delete;
    ParentConsole &operator=(const ParentConsole &) = delete;

    /// Standard output, or the console in its place.
    std::FILE *output() const { return m_output; }
    /// Standard error, or the console in its place.
    std::FILE *error() const { return m_error; }

private:
    std::FILE *m_output = stdout;
    std::FILE *m_error = stderr;
    // The console's own stream and whether this attached to it (Windows only).
    [[maybe_unused]] std::FILE *m_console = nullptr;
    [[maybe_unused]] bool m_attached = false;
};

} // namespace comframe
