// SPDX-License-Identifier: MIT
#include "protocol/crc16.h"

#include "bench/bitwisecrc.h"
#include "bench/receiveworkload.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>

namespace comframe {
namespace {

template<std::uint16_t (*Crc)(std::span<const std::uint8_t>)>
void crcThroughput(benchmark::State &state)
{
    const auto bytes = mixedBytes(static_cast<std::size_t>(state.range(0)));
    const std::uint8_t *data = bytes.data();
    for (auto _ : state) {
        // The compiler must not hoist the CRC of unchanged bytes out of the loop.
        benchmark::DoNotOptimize(data);
        std::uint16_t crc = Crc(std::span(data, bytes.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// A frame body, a typical multi-frame burst, and a long buffer.
void crcSizes(benchmark::internal::Benchmark *bench)
{
    bench->Arg(64)->Arg(4 << 10)->Arg(1 << 20);
}

BENCHMARK_TEMPLATE(crcThroughput, CalcCrc)->Name("crc/table")->Apply(crcSizes);
BENCHMARK_TEMPLATE(crcThroughput, bitwiseCrc)->Name("crc/bitwise")->Apply(crcSizes);

} // namespace
} // namespace comframe
