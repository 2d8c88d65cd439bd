// SPDX-License-Identifier: MIT
// What a wake that does nothing costs this machine: waits in poll() a given number of times a
// second for a given time, and prints the CPU the process took for each wake. The yardstick of
// the line-rate figures, whose share of a core at low rates is mostly waking.
#include <poll.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: comframe-wakecost WAKES_A_SECOND SECONDS\n");
        return 2;
    }
    const int perSecond = std::atoi(argv[1]);
    const int seconds = std::atoi(argv[2]);
    if (perSecond <= 0 || perSecond > 1000 || seconds <= 0) {
        std::fprintf(stderr, "comframe-wakecost: 1 to 1000 wakes a second, for 1 s or more\n");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    const double before = cpuSeconds();
    long wakes = 0;
    while (Clock::now() < end) {
        poll(nullptr, 0, 1000 / perSecond);
        ++wakes;
    }
    const double used = cpuSeconds() - before;
    std::printf("%ld wakes in %d s: %.1f us of CPU a wake, %.3f %% of a core\n", wakes, seconds,
                used / static_cast<double>(wakes) * 1e6, used / seconds * 100);
    return 0;
}
