// SPDX-License-Identifier: MIT
#include "bench/summaryreporter.h"

#include <cstdio>
#include <ostream>
#include <string_view>

#include <unistd.h>

namespace comframe {

namespace {

constexpr double kMega = 1e6;

} // namespace

SummaryReporter::SummaryReporter()
    // Colour only on a terminal, so that a saved or piped table stays plain text.
    : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular)
{ }

void SummaryReporter::ReportRuns(const std::vector<Run> &reports)
{
    ConsoleReporter::ReportRuns(reports);
    for (const Run &run : reports) {
        if (run.error_occurred)
            continue;
        const auto counter = run.counters.find("bytes_per_second");
        if (counter == run.counters.end())
            continue;
        const std::string name = run.run_name.str();
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type == Run::RT_Aggregate && !median)
            continue;
        if (median) {
            m_bytesPerSecond[name] = counter->second.value;
            m_fromMedian[name] = true;
        } else if (!m_fromMedian[name]) {
            // Without a median, the best repetition: load on the machine only ever slows a run.
            double &best = m_bytesPerSecond[name];
            if (counter->second.value > best)
                best = counter->second.value;
        }
    }
}

void SummaryReporter::Finalize()
{
    ConsoleReporter::Finalize();
    auto &out = GetOutputStream();
    auto rate = [this](const std::string &name) {
        const auto found = m_bytesPerSecond.find(name);
        return found == m_bytesPerSecond.end() ? 0.0 : found->second;
    };
    char line[160];

    out << "\nSummary (ratios measured in this run)\n";
    for (const char *size : {"64", "4096", "1048576"}) {
        const double table = rate(std::string("crc/table/") + size);
        const double bitwise = rate(std::string("crc/bitwise/") + size);
        if (table == 0 || bitwise == 0)
            continue;
        const double ratio = table / bitwise;
        std::snprintf(
            line, sizeof line,
            "  CRC table vs bitwise, %7s B: %6.1f x  (%.0f vs %.0f MB/s; target >= 5 x: %s)\n",
            size, ratio, table / kMega, bitwise / kMega, ratio >= 5 ? "met" : "MISSED");
        out << line;
    }

    const double empty = rate("receive/view/0");
    const double oneMiB = rate("receive/view/1048576");
    const double tenMiB = rate("receive/view/10485760");
    for (const auto &[label, value] :
         {std::pair {"empty", empty}, std::pair {"1 MB", oneMiB}, std::pair {"10 MB", tenMiB}}) {
        if (value == 0)
            continue;
        std::snprintf(line, sizeof line,
                      "  receive MB/s at %-5s received: %8.1f  (target >= 50: %s)\n", label,
                      value / kMega, value / kMega >= 50 ? "met" : "MISSED");
        out << line;
    }
    if (empty != 0 && tenMiB != 0) {
        // Per-byte cost is the inverse of throughput.
        const double ratio = empty / tenMiB;
        std::snprintf(line, sizeof line,
                      "  receive at 10 MB vs empty, per-byte cost: %.2f x  (target <= 1.2 x: %s)\n",
                      ratio, ratio <= 1.2 ? "met" : "MISSED");
        out << line;
    }

    const double scanningEmpty = rate("receive/scanning/0");
    for (const auto &[label, level] : {std::pair {"64 KB", "65536"}, std::pair {"1 MB", "1048576"},
                                       std::pair {"10 MB", "10485760"}}) {
        const double scanning = rate(std::string("receive/scanning/") + level);
        const double view = rate(std::string("receive/view/") + level);
        if (scanning == 0)
            continue;
        if (scanningEmpty != 0) {
            std::snprintf(line, sizeof line,
                          "  scanning design at %-5s vs empty, per-byte cost: %10.1f x\n", label,
                          scanningEmpty / scanning);
            out << line;
        }
        if (view != 0) {
            std::snprintf(line, sizeof line,
                          "  receive view vs scanning design at %-5s:         %10.1f x faster\n",
                          label, view / scanning);
            out << line;
        }
    }
    out.flush();
}

} // namespace comframe
