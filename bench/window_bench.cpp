// SPDX-License-Identifier: MIT
#include "bench/receivewindow.h"
#include "bench/residentmemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace comframe {
namespace {

constexpr std::size_t kMiB = std::size_t {1} << 20;

/// A shown window per level, filled once per process: filling 10 MB through the widgets takes
/// far longer than any one case.
std::map<std::size_t, std::unique_ptr<ReceiveWindow>> &windowCache()
{
    static std::map<std::size_t, std::unique_ptr<ReceiveWindow>> cache;
    return cache;
}

ReceiveWindow &windowAt(std::size_t level)
{
    auto &entry = windowCache()[level];
    if (!entry) {
        entry = std::make_unique<ReceiveWindow>();
        entry->fill(level);
    }
    return *entry;
}

/// What a case may add before its window is cleared and filled again: small against the level,
/// so that each case stays near the level it is named after, yet refilling 10 MB stays rare.
std::size_t allowedGrowth(std::size_t level)
{
    return std::max<std::size_t>(512 << 10, level / 5);
}

void windowAppend(benchmark::State &state)
{
    const auto level = static_cast<std::size_t>(state.range(0));
    ReceiveWindow &window = windowAt(level);
    static std::map<std::size_t, std::size_t> grown;
    std::size_t &sinceFill = grown[level];
    // A few untimed polls: the boxes' buffers get the room they will use.
    for (std::size_t poll = 0; poll < 16; ++poll)
        window.poll(pollAt(poll));
    sinceFill += 16 * kPollSize;

    std::size_t poll = 0;
    for (auto _ : state) {
        // Writing to the terminal is the device's work, not the window's.
        state.PauseTiming();
        if (sinceFill >= allowedGrowth(level)) {
            window.clear();
            window.fill(level);
            sinceFill = 0;
        }
        window.feed(pollAt(poll++));
        state.ResumeTiming();
        window.show();
        sinceFill += kPollSize;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPollSize));
}

/// Resident memory taken by 10 MB received through a fresh window, per received byte.
void windowMemory(benchmark::State &state)
{
    const auto received = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        ReceiveWindow window;
        const std::int64_t before = residentBytesAfterTrim();
        window.fill(received);
        const std::int64_t after = residentBytesAfterTrim();

        const double rawChars = static_cast<double>(window.raw()->length());
        const double decimalChars = static_cast<double>(window.decimal()->length());
        const double lines = static_cast<double>(window.raw()->lineBreakCount()
                                                 + window.decimal()->lineBreakCount() + 2);
        const double textBytes
            = static_cast<double>(window.raw()->textBytes() + window.decimal()->textBytes());
        const double growth = static_cast<double>(after - before);
        const double bytes = static_cast<double>(received);
        state.counters["rss_per_byte"] = growth / bytes;
        state.counters["raw_chars_per_byte"] = rawChars / bytes;
        state.counters["dec_chars_per_byte"] = decimalChars / bytes;
        state.counters["lines_per_KB"] = 1024 * lines / bytes;
        // Both boxes' packed text, and what the rest (segment starts, chunks' slack, the
        // allocator's own) comes to per line.
        state.counters["text_per_byte"] = textBytes / bytes;
        state.counters["rest_per_line"] = (growth - textBytes) / lines;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(received));
}

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// Seconds taken by each of `count` polls of `bytes`, stopping early after one slower than
/// `limit`.
std::vector<double> timedPolls(ReceiveWindow &window, std::size_t count,
                               const std::function<std::span<const std::uint8_t>(std::size_t)> &at,
                               double limit)
{
    std::vector<double> seconds;
    for (std::size_t index = 0; index < count; ++index) {
        const auto start = std::chrono::steady_clock::now();
        window.poll(at(index));
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (seconds.back() > limit)
            break;
    }
    return seconds;
}

/// Printable ASCII, one poll's worth per index: every byte adds one character to the raw box, so
/// the raw box's length L can be followed exactly.
std::span<const std::uint8_t> asciiPoll(std::size_t index)
{
    static const std::vector<std::uint8_t> stream = [] {
        std::vector<std::uint8_t> bytes = mixedBytes(16 * kPollSize, 16);
        for (std::uint8_t &b : bytes)
            b = static_cast<std::uint8_t>(0x20 + b % 95);
        return bytes;
    }();
    return std::span(stream).subspan((index % 16) * kPollSize, kPollSize);
}

bool newLineDue(std::size_t length)
{
    return (length < 20 && length % 16 == 0) || (length >= 20 && length < 35 && length % 17 == 0)
        || (length >= 35 && length % 18 == 0);
}

/// L after printable bytes on empty boxes, by the new-line rule.
std::size_t rawLengthAfter(std::size_t printable)
{
    std::size_t length = 0;
    for (std::size_t i = 0; i < printable; ++i) {
        ++length;
        if (newLineDue(length))
            length += 2;
    }
    return length;
}

/// A device that idles with zero bytes: each adds "      0" to the decimal box and nothing to
/// the raw box, so L stands still and the decimal box grows one unbroken line. Printable data
/// before and after is the yardstick.
void windowLongLine(benchmark::State &state)
{
    const auto zeroBytes = static_cast<std::size_t>(state.range(0));
    // A poll slower than this leaves the window unresponsive; going on only costs time.
    constexpr double kTooSlow = 2.0;
    constexpr std::size_t kOrdinaryPolls = 48;
    static const std::vector<std::uint8_t> zeros(kPollSize, 0);
    const auto zero = [](std::size_t) { return std::span<const std::uint8_t>(zeros); };

    for (auto _ : state) {
        ReceiveWindow window;
        const double before = medianOf(timedPolls(window, kOrdinaryPolls, asciiPoll, kTooSlow));
        // Zero bytes start a line only where L is due; one more printable byte moves L off it.
        std::size_t printable = kOrdinaryPolls * kPollSize;
        while (newLineDue(rawLengthAfter(printable))) {
            static const std::uint8_t letter[] = {'A'};
            window.poll(letter);
            ++printable;
        }
        const std::vector<double> during
            = timedPolls(window, zeroBytes / kPollSize, zero, kTooSlow);
        const std::size_t zerosReceived = during.size() * kPollSize;
        const double duringMedian = medianOf(during);
        const double duringLast = during.empty() ? 0 : during.back();
        state.counters["ordinary_ms"] = before * 1e3;
        state.counters["zeros_KB"] = static_cast<double>(zerosReceived) / 1024;
        state.counters["zeros_median_ms"] = duringMedian * 1e3;
        state.counters["zeros_last_ms"] = duringLast * 1e3;
        if (duringLast > kTooSlow) {
            char message[220];
            std::snprintf(message, sizeof message,
                          "too slow: a poll took %.2f s after %zu KB of zero bytes on one line, "
                          "%.0f x the %.2f ms of a poll of printable data",
                          duringLast, zerosReceived / 1024, duringLast / before, before * 1e3);
            state.SkipWithError(message);
            break;
        }
        const double after = medianOf(timedPolls(window, kOrdinaryPolls, asciiPoll, kTooSlow));
        state.counters["after_ms"] = after * 1e3;
        state.counters["zeros_vs_ordinary"] = duringMedian / before;
        state.counters["after_vs_ordinary"] = after / before;
    }
}

BENCHMARK(windowAppend)
    ->Name("window/append")
    ->Arg(0)
    ->Arg(kMiB)
    ->Arg(10 * kMiB)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(windowMemory)
    ->Name("window/memory")
    ->Arg(10 * kMiB)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(windowLongLine)
    ->Name("window/longline")
    ->Arg(kMiB)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace

void releaseBenchmarkWindows()
{
    windowCache().clear();
}

} // namespace comframe
