// SPDX-License-Identifier: MIT
#include "monitor/framelog.h"
#include "monitor/rowfilter.h"
#include "monitor/trafficframer.h"
#include "protocol/crc16.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace comframe {
namespace {

// Measures the frame log and the row filter over synthetic traffic. Hand-built frames pass through
// a TrafficFramer into a FrameLog; one benchmark builds that log anew in each iteration and also
// reports its memory per row, while the other fills it once and then times only the filtering.
constexpr std::size_t kRows = 1'000'000;

// STX, a nine-byte body, CRC, ETX: a usual reply.
std::vector<std::uint8_t> replyFrame(std::uint8_t seed)
{
    std::vector<std::uint8_t> frame {2, 'R', 'E', 'P', 'L', 'Y', seed, '0', '1', '2'};
    // Computed before the CRC bytes are appended and without the STX at index 0, so it covers just
    // the nine body bytes. It is stored high byte first, which makes the frame 13 bytes long.
    const std::uint16_t crc = CalcCrc(std::span(frame).subspan(1));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(3);
    return frame;
}

// A million rows as the line makes them of traffic makes them: a command, then nine replies, 1 ms
// apart.
void fillLog(FrameLog &log)
{
    TrafficFramer framer(log);
    const std::vector<std::uint8_t> command = replyFrame('C');
    std::vector<std::vector<std::uint8_t>> replies;
    for (int i = 0; i < 16; ++i)
        replies.push_back(replyFrame(static_cast<std::uint8_t>('a' + i)));
    auto now = RowClock::now();
    for (std::size_t row = 0; row < kRows; ++row) {
        // The time is stepped by hand, so the rows lie 1 ms apart without any waiting.
        now += std::chrono::milliseconds(1);
        if (row % 10 == 0) {
            framer.sent(now, command);
        } else {
            const ByteArrival arrival {0, now};
            framer.received(replies[row % replies.size()], std::span(&arrival, 1));
        }
    }
}

void frameLogFill(benchmark::State &state)
{
    std::size_t memory = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        FrameLog log;
        fillLog(log);
        memory = log.memoryBytes();
        // Starts from zero for each log: a sum over several iterations could exceed memory, and
        // the unsigned subtraction below would wrap around.
        bytes = 0;
        for (std::size_t i = 0; i < log.size(); ++i)
            bytes += log.row(i).bytes.size();
        benchmark::DoNotOptimize(memory);
    }
    // The inverted rate is seconds per row: 3 iterations in 1.5 s give 1.5 / 3,000,000, which is
    // 0.5 µs.
    state.counters["time_per_row"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_row"] = static_cast<double>(memory) / kRows;
    state.counters["bytes_per_row_besides_its_bytes"] = static_cast<double>(memory - bytes) / kRows;
}

void rowFilterBuild(benchmark::State &state)
{
    FrameLog log;
    fillLog(log);
    const RowFilterChoice choice {false, true, false};
    for (auto _ : state) {
        // A new filter each time, so no iteration starts from the rows an earlier one chose.
        RowFilter filter;
        filter.setChoice(choice, log);
        benchmark::DoNotOptimize(filter.size());
    }
    state.counters["time_per_row"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(frameLogFill)
    ->Name("monitor/framelog_fill_1M")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(rowFilterBuild)->Name("monitor/rowfilter_build_1M")->Unit(benchmark::kMillisecond);

} // namespace
} // namespace comframe
