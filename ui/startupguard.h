// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

namespace comframe {

/// Watches Qt's messages while QApplication starts. If Qt cannot open the window system (no
/// display, a platform plugin that cannot start), it prints one line on standard error, with
/// what Qt said about it, and ends the program with status 1, where Qt would print a page of
/// advice and abort. Messages of a start that works are held back until finish() and then passed
/// on as they came. One may exist at a time.
class StartupGuard
{
public:
    /// Starts holding Qt's messages back; programName begins the line of a failed start.
    explicit StartupGuard(const char *programName);
    /// Calls finish().
    ~StartupGuard();

    StartupGuard(const StartupGuard &) = delete;
    StartupGuard &operator=(const StartupGuard &) = delete;

    /// The start is over: puts back the message handler that was there before and passes it the
    /// messages held back, in order.
    void finish();
};

} // namespace comframe
