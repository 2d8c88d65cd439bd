// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace comframe {

/// The common causes of a device or a file failing, as the window names them.
enum class FailureCause {
    Other, ///< None of those below: the system's words alone.
    NotFound,
    NoPermission,
    Busy,
    DiskFull,
    ReadOnly,
    NoDevice,
    InputOutput,
    TimedOut,
    IsAFolder,
    NameTooLong,
};

/// The cause error stands for on this system (errno values on POSIX, Win32 error codes on
/// Windows); Other for the rest. One file per OS.
FailureCause failureCause(std::error_code error);

/// The window's words for error: the Chinese for its cause, then the system's own words in
/// brackets, e.g. "权限不足 (Permission denied)"; the system's words alone for any other cause.
/// Standard error keeps the system's words alone, for logs and bug reports.
std::string shownReason(std::error_code error, std::string_view systemWords);

/// shownReason() with the system's words for error (deviceaccess::systemReason()).
std::string shownReason(std::error_code error);

} // namespace comframe
