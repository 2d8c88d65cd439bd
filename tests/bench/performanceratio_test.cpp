// SPDX-License-Identifier: MIT
#include "monitor/receiveview.h"
#include "protocol/crc16.h"

#include "bench/bitwisecrc.h"
#include "bench/receiveworkload.h"
#include "bench/scanningreceivetexts.h"
#include "support/memoryreceivetexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>

namespace comframe {
namespace {

using test::MemoryReceiveTexts;

constexpr std::size_t kMiB = std::size_t {1} << 20;

// Each figure is the best of several short blocks, taken in turns, so that both sides of a ratio
// see the same machine: load from other processes only ever adds time.
constexpr int kRepeats = 15;

struct BestTimes
{
    double first = std::numeric_limits<double>::max();
    double second = std::numeric_limits<double>::max();
    double ratio() const { return second / first; }
};

double secondsFor(const std::function<void()> &block)
{
    const auto start = std::chrono::steady_clock::now();
    block();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

BestTimes interleaved(const std::function<void()> &first, const std::function<void()> &second)
{
    // One untimed round: first-touch page faults and cold caches are not the cost measured.
    first();
    second();
    BestTimes best;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        best.first = std::min(best.first, secondsFor(first));
        best.second = std::min(best.second, secondsFor(second));
    }
    return best;
}

void report(const char *what, double ratio)
{
    std::printf("[  ratio   ] %s: %.2f\n", what, ratio);
}

class PerformanceRatioTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
};

// The yardstick of the CRC figure must compute the same CRC as the code it is compared with.
TEST_F(PerformanceRatioTest, BitwiseCrcAgreesWithTable)
{
    const auto bytes = mixedBytes(4096, 7);
    for (std::size_t length = 0; length <= 300; ++length) {
        const auto part = std::span(bytes).first(length);
        ASSERT_EQ(bitwiseCrc(part), CalcCrc(part)) << "length " << length;
    }
    EXPECT_EQ(bitwiseCrc(bytes), CalcCrc(bytes));
}

// The scanning design is a fair comparison only if it shows the same texts at the same L.
TEST_F(PerformanceRatioTest, ScanningTextsShowTheSameAsMemoryTexts)
{
    MemoryReceiveTexts memory;
    ScanningReceiveTexts scanning;
    ReceiveView memoryView(memory);
    ReceiveView scanningView(scanning);
    // Through all three line lengths of the rule, and across a poll boundary.
    for (std::size_t poll = 0; poll < 2; ++poll) {
        memoryView.AppendReceivedBytes(pollAt(poll));
        for (std::uint8_t b : pollAt(poll))
            scanningView.AppendReceivedByte(b);
        ASSERT_EQ(scanning.rawLength(), memory.rawLength()) << "after poll " << poll;
    }
    EXPECT_EQ(scanning.raw(), memory.raw());
    EXPECT_EQ(scanning.decimal(), memory.decimal());
}

TEST_F(PerformanceRatioTest, CrcTableIsFasterThanBitwise)
{
#ifdef COMFRAME_SANITIZE
    GTEST_SKIP() << "timings under the sanitizers measure their instrumentation, not the design";
#endif
    const auto bytes = mixedBytes(64 << 10);
    const std::uint8_t *data = bytes.data();
    volatile std::uint16_t sink = 0;
    // Through a volatile pointer read, so that neither CRC can be computed once and reused.
    const std::uint8_t *volatile source = data;
    const BestTimes best = interleaved([&] { sink = CalcCrc(std::span(source, bytes.size())); },
                                       [&] { sink = bitwiseCrc(std::span(source, bytes.size())); });
    // The target is 5x; half of it leaves room for a noisy machine.
    report("CRC table vs bitwise", best.ratio());
    EXPECT_GT(best.ratio(), 2.0) << "table " << best.first << " s, bitwise " << best.second << " s";
}

// Per-byte cost of polls into `full` against polls into `empty`, with the same view code and
// the same bytes.
template<typename Texts>
BestTimes receiveCost(Texts &empty, ReceiveView &fullView, std::size_t pollsPerBlock)
{
    ReceiveView emptyView(empty);
    std::size_t poll = 0;
    const auto block = [&poll, pollsPerBlock](ReceiveView &view) {
        for (std::size_t i = 0; i < pollsPerBlock; ++i)
            view.AppendReceivedBytes(pollAt(poll + i));
    };
    return interleaved(
        [&] {
            // The empty side is kept empty: it is the reference level.
            emptyView.Clear();
            block(emptyView);
        },
        [&] {
            block(fullView);
            poll += pollsPerBlock;
        });
}

// L is read once per poll and costs O(1), so nothing a poll does grows with what is already
// shown. Any design that rereads, copies or rescans the texts makes the ratio track L: at 10 MB
// that is 100x and more, far beyond the bound.
TEST_F(PerformanceRatioTest, ReceiveCostIsFlatInHistory)
{
#ifdef COMFRAME_SANITIZE
    GTEST_SKIP() << "timings under the sanitizers measure their instrumentation, not the design";
#endif
    constexpr std::size_t kPollsPerBlock = 16;
    MemoryReceiveTexts empty;
    MemoryReceiveTexts full;
    // Received through the view that is measured, so that state the view itself kept would count.
    ReceiveView fullView(full);
    receivePolls(fullView, 10 * kMiB);
    // The texts grow by what the timings receive. Growing into memory never touched costs page
    // faults that the empty side, cleared and refilled in place, does not pay: receive as much
    // once, untimed, then put the texts back, keeping the room they grew.
    const MemoryReceiveTexts received = full;
    receivePolls(fullView, (kRepeats + 1) * kPollsPerBlock * kPollSize);
    full = received;
    const BestTimes best = receiveCost(empty, fullView, kPollsPerBlock);
    report("receive at 10 MB vs empty, per byte", best.ratio());
    EXPECT_LT(best.ratio(), 2.0) << "empty " << best.first << " s, at 10 MB " << best.second
                                 << " s";
}

// The probe above must be able to see a cost that grows with L: texts whose length is found by
// reading them, at a level small enough to keep this quick.
TEST_F(PerformanceRatioTest, ProbeSeesCostGrowingWithHistory)
{
#ifdef COMFRAME_SANITIZE
    GTEST_SKIP() << "timings under the sanitizers measure their instrumentation, not the design";
#endif
    MemoryReceiveTexts received;
    ReceiveView receivedView(received);
    receivePolls(receivedView, 2 * kMiB);
    ScanningReceiveTexts empty;
    ScanningReceiveTexts full(received.raw(), received.decimal());
    ReceiveView fullView(full);
    const BestTimes best = receiveCost(empty, fullView, 4);
    report("scanning texts at 2 MB vs empty, per byte", best.ratio());
    EXPECT_GT(best.ratio(), 3.0) << "empty " << best.first << " s, at 2 MB " << best.second << " s";
}

} // namespace
} // namespace comframe
