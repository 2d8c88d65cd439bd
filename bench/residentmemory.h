// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include <malloc.h>

namespace comframe {

/// The process's resident set in bytes (VmRSS), after handing freed heap back to the system so
/// that only memory in use counts; -1 where /proc is not there.
inline std::int64_t residentBytesAfterTrim()
{
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::int64_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
        status.ignore(1 << 10, '\n');
    }
    return -1;
}

} // namespace comframe
