// SPDX-License-Identifier: MIT
#pragma once

#include <ctime>

namespace comframe {

/// The calendar time in the user's time zone at time (one file per OS: the C library's
/// thread-safe call differs).
std::tm localCalendarTime(std::time_t time);

} // namespace comframe
