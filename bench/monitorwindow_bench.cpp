// SPDX-License-Identifier: MIT
// The frame monitor's window over a million rows: how long opening it at the newest row,
// filtering to the checksum errors and back, and scrolling to the oldest row take, each to the
// next paint.
#include "monitor/framelog.h"
#include "ui/framemonitorwindow.h"
#include "ui/frametablemodel.h"

#include <QCoreApplication>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>

namespace comframe {
namespace {

using Clock = std::chrono::steady_clock;

// A frame sent, its reply, and now and then a corrupted reply: an ordinary session's rows.
void fill(FrameLog &log, std::size_t rows)
{
    constexpr std::array<std::uint8_t, 4> sent {2, 0, 0, 3};
    constexpr std::array<std::uint8_t, 21> reply {2,   'O', 'K', ' ', 'l',  'e',  'n',
                                                  '=', '0', ' ', 'c', 'r',  'c',  '=',
                                                  '0', '0', '0', '0', 0x48, 0xF9, 3};
    const RowClock::time_point start = RowClock::now();
    for (std::size_t row = 0; row < rows; ++row) {
        const RowClock::time_point time = start + std::chrono::milliseconds(row * 20);
        const bool isSent = row % 2 == 0;
        RowFacts facts;
        facts.first = time;
        facts.last = time;
        facts.direction = isSent ? RowDirection::Sent : RowDirection::Received;
        facts.kind = RowKind::Frame;
        facts.check = row % 100 == 1 ? CrcCheck::Bad : CrcCheck::Good;
        facts.carriedCrc = 0x48F9;
        facts.expectedCrc = facts.check == CrcCheck::Bad ? 0x48FA : 0x48F9;
        if (!isSent)
            facts.sentRow = row - 1;
        if (isSent)
            log.append(facts, sent);
        else
            log.append(facts, reply);
    }
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What the user waits for: the event loop's work and a paint of the table.
void settle(FrameMonitorWindow &window)
{
    QCoreApplication::processEvents();
    window.table()->viewport()->repaint();
}

void monitorRows(benchmark::State &state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    FrameLog log;
    fill(log, rows);
    double opened = 0;
    double filtered = 0;
    double unfiltered = 0;
    double toTop = 0;
    for (auto _ : state) {
        FrameTableModel model(log, nullptr);
        Clock::time_point start = Clock::now();
        FrameMonitorWindow window(&model);
        window.show();
        window.table()->scrollToBottom();
        settle(window);
        opened = millisecondsSince(start);

        start = Clock::now();
        RowFilterChoice errorsOnly;
        errorsOnly.crcErrorsOnly = true;
        model.setFilter(errorsOnly);
        settle(window);
        filtered = millisecondsSince(start);

        start = Clock::now();
        model.setFilter(RowFilterChoice {});
        window.table()->scrollToBottom();
        settle(window);
        unfiltered = millisecondsSince(start);

        start = Clock::now();
        window.table()->scrollToTop();
        settle(window);
        toTop = millisecondsSince(start);
    }
    state.counters["open_ms"] = opened;
    state.counters["errors_only_ms"] = filtered;
    state.counters["all_again_ms"] = unfiltered;
    state.counters["to_top_ms"] = toTop;
    state.counters["log_B_per_row"]
        = static_cast<double>(log.memoryBytes()) / static_cast<double>(rows);
}

BENCHMARK(monitorRows)
    ->Name("monitor/window")
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace comframe
