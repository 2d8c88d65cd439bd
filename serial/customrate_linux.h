// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <system_error>

namespace comframe {

// Linux takes rates outside the termios table only through its own termios2 request, whose
// header cannot be included beside <termios.h>: these live in a file of their own.

/// Sets any whole rate both ways on the open terminal fd, keeping all its other settings.
std::error_code setCustomRate(int fd, std::uint32_t rate);

/// The output rate the terminal fd runs at, in bits per second; none when it cannot be read.
std::optional<std::uint32_t> currentRate(int fd);

} // namespace comframe
