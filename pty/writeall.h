// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace comframe {

/// No time limit for writeAll().
inline constexpr std::chrono::milliseconds kWaitForever = std::chrono::milliseconds::max();

/// Writes all of bytes to fd: goes on after a signal and, on a non-blocking descriptor, waits
/// while it takes nothing. False, with errno set, on an error, on a write that takes nothing, or
/// when patience runs out first (ETIMEDOUT).
bool writeAll(int fd, std::span<const std::byte> bytes,
              std::chrono::milliseconds patience = kWaitForever);

inline bool writeAll(int fd, std::span<const std::uint8_t> bytes,
                     std::chrono::milliseconds patience = kWaitForever)
{
    return writeAll(fd, std::as_bytes(bytes), patience);
}

inline bool writeAll(int fd, std::string_view text,
                     std::chrono::milliseconds patience = kWaitForever)
{
    return writeAll(fd, std::as_bytes(std::span(text)), patience);
}

} // namespace comframe
