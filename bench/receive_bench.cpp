// SPDX-License-Identifier: MIT
#include "monitor/receiveview.h"

#include "bench/receiveworkload.h"
#include "bench/scanningreceivetexts.h"
#include "monitor/receivetexts.h"
#include "spill/spillfile.h"
#include "support/memoryreceivetexts.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>

namespace comframe {
namespace {

using test::MemoryReceiveTexts;

constexpr std::size_t kMiB = std::size_t {1} << 20;

// The texts are put back to their starting level after every window of received bytes, so that
// each case stays near the level it is named after however many iterations it runs.
constexpr std::size_t kWindow = 512 << 10;
// The scanning design costs O(L) per byte, so its window must be small against its levels.
constexpr std::size_t kScanningWindow = kPollSize;

/// Texts after `level` bytes received through the view, built once per process: restoring a
/// copy is far cheaper than receiving 10 MB again.
const MemoryReceiveTexts &preloaded(std::size_t level)
{
    static std::map<std::size_t, MemoryReceiveTexts> cache;
    auto [entry, inserted] = cache.try_emplace(level);
    if (inserted) {
        ReceiveView view(entry->second);
        receivePolls(view, level);
    }
    return entry->second;
}

void receive(benchmark::State &state)
{
    const auto level = static_cast<std::size_t>(state.range(0));
    MemoryReceiveTexts texts = preloaded(level);
    ReceiveView view(texts);
    // A fresh copy has no room to grow: its first poll would reallocate and first-touch the whole
    // text, a cost a growing box spreads over as many bytes as it holds. One untimed window gives
    // the copy the room it will use; copy-assignment then keeps that room.
    receivePolls(view, kWindow);
    texts = preloaded(level);
    std::size_t poll = 0;
    std::size_t sinceReset = 0;
    for (auto _ : state) {
        view.AppendReceivedBytes(pollAt(poll++));
        sinceReset += kPollSize;
        if (sinceReset >= kWindow) {
            state.PauseTiming();
            texts = preloaded(level);
            sinceReset = 0;
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPollSize));
}

// The design that reads the whole raw text for every received byte.
void receiveScanning(benchmark::State &state)
{
    const auto level = static_cast<std::size_t>(state.range(0));
    const auto &start = preloaded(level);
    ScanningReceiveTexts texts(start.raw(), start.decimal());
    ReceiveView view(texts);
    const auto &stream = pollStream();
    std::size_t next = 0;
    std::size_t sinceReset = 0;
    for (auto _ : state) {
        view.AppendReceivedByte(stream[next]);
        next = (next + 1) % stream.size();
        if (++sinceReset >= kScanningWindow) {
            state.PauseTiming();
            texts = ScanningReceiveTexts(start.raw(), start.decimal());
            sinceReset = 0;
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(state.iterations());
}

// Boxes that keep only their lengths: a long session shown again without the boxes' gigabytes,
// so that the figure is the walk over the received bytes and the formatting alone.
class LengthOnlyTexts : public ReceiveTexts
{
public:
    std::size_t rawLength() const override { return m_raw; }
    void appendRaw(std::u16string_view text) override { m_raw += text.size(); }
    void appendDecimal(std::string_view text) override
    {
        m_decimal += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    void clearRaw() override { m_raw = 0; }
    void clearDecimal() override { m_decimal = 0; }

private:
    std::size_t m_raw = 0;
    std::size_t m_decimal = 0;
};

// A session of `bytes` received, all in memory or the older bytes in a spill file of its own;
// built once per process.
struct LongSession
{
    LengthOnlyTexts texts;
    ReceiveView view {texts};
    std::unique_ptr<SpillFile> file;
};

LongSession &longSession(std::size_t bytes, bool spilled)
{
    static std::map<std::pair<std::size_t, bool>, std::unique_ptr<LongSession>> sessions;
    std::unique_ptr<LongSession> &session = sessions[{bytes, spilled}];
    if (!session) {
        session = std::make_unique<LongSession>();
        if (spilled) {
            std::error_code error;
            session->file = SpillFile::create(std::filesystem::temp_directory_path(), error);
            session->view.spillReceivedTo(session->file.get());
        }
        receivePolls(session->view, bytes);
    }
    return *session;
}

// The decimal box shown again in the other form, as the menu does, over a long session.
void showAgain(benchmark::State &state, bool spilled)
{
    const auto bytes = static_cast<std::size_t>(state.range(0));
    LongSession &session = longSession(bytes, spilled);
    if (spilled && session.view.received().spilledChunks() == 0) {
        state.SkipWithError("the spill file took nothing");
        return;
    }
    bool hexadecimal = true;
    for (auto _ : state) {
        session.view.setDecimalForm(hexadecimal ? DecimalForm::Hexadecimal : DecimalForm::Decimal);
        session.view.showReceivedAgain();
        hexadecimal = !hexadecimal;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

BENCHMARK_CAPTURE(showAgain, memory, false)
    ->Name("receive/again/memory")
    ->Arg(200 * kMiB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(showAgain, spilled, true)
    ->Name("receive/again/spilled")
    ->Arg(200 * kMiB)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(receive)->Name("receive/view")->Arg(0)->Arg(kMiB)->Arg(10 * kMiB);
BENCHMARK(receiveScanning)
    ->Name("receive/scanning")
    ->Arg(0)
    ->Arg(64 << 10)
    ->Arg(kMiB)
    ->Arg(10 * kMiB);

} // namespace
} // namespace comframe
