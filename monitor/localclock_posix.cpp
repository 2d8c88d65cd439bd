// SPDX-License-Identifier: MIT
#include "monitor/localclock.h"

namespace comframe {

// Fills a local buffer through localtime_r, so threads share no result.
std::tm localCalendarTime(std::time_t time)
{
    std::tm calendar {};
    ::localtime_r(&time, &calendar);
    return calendar;
}

} // namespace comframe
