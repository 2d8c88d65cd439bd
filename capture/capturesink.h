// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <system_error>

namespace comframe {

/// Where a capture's bytes end up: a file, or in tests a stand-in. Used from the writer thread
/// only.
class CaptureSink
{
public:
    virtual ~CaptureSink() = default;

    /// Writes all of bytes; on failure returns false with the system's error code in error
    /// (errno on POSIX systems, GetLastError() on Windows, in the system's category).
    virtual bool write(std::span<const std::uint8_t> bytes, std::error_code &error) = 0;

    /// Hands what was written on to the disk, so that it outlives a crash of the machine; on
    /// failure returns false with the system's error code in error.
    virtual bool flush(std::error_code &error) = 0;
};

} // namespace comframe
