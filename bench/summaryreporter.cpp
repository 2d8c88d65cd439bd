// SPDX-License-Identifier: MIT
#include "bench/summaryreporter.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string_view>

#include <unistd.h>

namespace comframe {

namespace {

// Collects benchmark results while they are printed as a table, then appends a summary of
// throughputs and ratios with a verdict against each target. ReportRuns sorts results into maps of
// rates, counters and errors, keyed by the case name that plainName cuts down. Finalize reads
// those maps by literal case names, so it has to come after the last ReportRuns, and it hands over
// to finalizeWindow for the window cases. A case that did not run leaves its summary lines out.
constexpr double kMega = 1e6;
// Bytes a busy line delivers to one poll, and the poll period.
constexpr double kPollBytes = 2048;
constexpr double kPollPeriodMs = 100;

/// "window/memory/10485760/iterations:1/real_time" without the run options after the arguments.
std::string plainName(const std::string &runName)
{
    // Copies the parts between slashes until the first run option. For
    // "window/memory/10485760/iterations:1/real_time" it keeps three parts and stops at
    // "iterations:1", whose colon marks an option.
    std::string name;
    std::size_t start = 0;
    while (start <= runName.size()) {
        // On the last part find() returns npos, which min() cuts to the length; start then becomes
        // length + 1 and ends the loop.
        const std::size_t end = std::min(runName.find('/', start), runName.size());
        const std::string part = runName.substr(start, end - start);
        if (part.find(':') != std::string::npos || part == "real_time")
            break;
        name += (name.empty() ? "" : "/") + part;
        start = end + 1;
    }
    return name;
}

} // namespace

SummaryReporter::SummaryReporter()
    // Colour only on a terminal, so that a saved or piped table stays plain text.
    : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular)
{ }

void SummaryReporter::ReportRuns(const std::vector<Run> &reports)
{
    ConsoleReporter::ReportRuns(reports);
    for (const Run &run : reports) {
        const std::string plain = plainName(run.run_name.str());
        if (run.error_occurred) {
            // A failed run leaves only its message: the continue keeps its counters and rate out
            // of the other maps.
            m_errors[plain] = run.error_message;
            continue;
        }
        // Aggregates are kept out, so a mean or deviation cannot overwrite a measured counter.
        // With several repetitions the last one stays.
        if (run.run_type == Run::RT_Iteration)
            for (const auto &[key, counter] : run.counters)
                m_counters[plain][key] = counter.value;
        const auto counter = run.counters.find("bytes_per_second");
        if (counter == run.counters.end())
            continue;
        const std::string name = plain;
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // Other aggregates are dropped, since a standard deviation, for one, would be taken for a
        // throughput.
        if (run.run_type == Run::RT_Aggregate && !median)
            continue;
        // A median replaces any best repetition stored so far, and the flag keeps later single
        // runs from replacing it.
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
    // 0 stands for "not measured". The checks against 0 below skip such cases and also keep the
    // divisions from having a zero divisor.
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
        // For example, 2000 MB/s against 250 MB/s gives 8.0 x, which meets the target.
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
        // The two lines of a level depend on different partners, the empty scanning case and the
        // view case, so each is checked by itself and one can appear without the other.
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
    const double againInMemory = rate("receive/again/memory/209715200");
    const double againSpilled = rate("receive/again/spilled/209715200");
    if (againInMemory != 0 && againSpilled != 0) {
        // Time is the inverse of throughput.
        const double ratio = againInMemory / againSpilled;
        std::snprintf(line, sizeof line,
                      "  200 MB shown again, older bytes in the spill file vs all in memory: "
                      "%.2f x the time  (target <= 1.5 x: %s)\n",
                      ratio, ratio <= 1.5 ? "met" : "MISSED");
        out << line;
    }
    finalizeWindow(out);
    // Flushed once here, after finalizeWindow has added its lines to the same stream.
    out.flush();
}

void SummaryReporter::finalizeWindow(std::ostream &out)
{
    auto rate = [this](const std::string &name) {
        const auto found = m_bytesPerSecond.find(name);
        return found == m_bytesPerSecond.end() ? 0.0 : found->second;
    };
    char line[240];
    const double empty = rate("window/append/0");
    const double tenMiB = rate("window/append/10485760");
    for (const auto &[label, level] : {std::pair {"empty", "0"}, std::pair {"1 MB", "1048576"},
                                       std::pair {"10 MB", "10485760"}}) {
        const double value = rate(std::string("window/append/") + level);
        if (value == 0)
            continue;
        // Time for one poll's bytes at the measured rate: at 1,000,000 bytes/s, 2048 bytes take
        // 2.048 ms, about 2.0 % of the 100 ms period.
        const double ms = kPollBytes / value * 1e3;
        // Only the 10 MB level carries a verdict. It tests ms < 5, which equals 5 % only while
        // kPollPeriodMs is 100, so the two must change together. The label is wrapped in a string
        // because == on two char pointers would compare addresses.
        std::snprintf(line, sizeof line,
                      "  window poll of 2048 B at %-5s received: %6.2f ms, %5.1f %% of the poll "
                      "period%s\n",
                      label, ms, 100 * ms / kPollPeriodMs,
                      std::string(label) == "10 MB"
                          ? (ms < 5 ? "  (target < 5 %: met)" : "  (target < 5 %: MISSED)")
                          : "");
        out << line;
    }
    if (empty != 0 && tenMiB != 0) {
        const double ratio = empty / tenMiB;
        std::snprintf(line, sizeof line,
                      "  window poll at 10 MB vs empty: %.2f x  (target <= 2 x: %s)\n", ratio,
                      ratio <= 2 ? "met" : "MISSED");
        out << line;
    }

    if (const auto found = m_counters.find("window/memory/10485760"); found != m_counters.end()) {
        // A copy, because operator[] inserts a zero for an absent key; m_counters itself stays as
        // collected.
        auto c = found->second;
        std::snprintf(line, sizeof line,
                      "  window memory after 10 MB: %.1f B per received byte  (target <= 8: "
                      "%s)\n    text %.1f B (packed; %.2f raw + %.2f decimal chars a byte), "
                      "%.1f lines per KB at %.0f B each beyond their text\n",
                      c["rss_per_byte"], c["rss_per_byte"] <= 8 ? "met" : "MISSED",
                      c["text_per_byte"], c["raw_chars_per_byte"], c["dec_chars_per_byte"],
                      c["lines_per_KB"], c["rest_per_line"]);
        out << line;
    }

    const std::string longLine = "window/longline/1048576";
    // The error is looked up first, so one failed run outranks counters stored by another run of
    // the same case. Its message takes the place of the ratios.
    if (const auto error = m_errors.find(longLine); error != m_errors.end()) {
        out << "  window long line of zero bytes: " << error->second
            << "  (target <= 2 x: MISSED)\n";
    } else if (const auto found = m_counters.find(longLine); found != m_counters.end()) {
        auto c = found->second;
        // Both phases must stay within the target, so the larger ratio decides: 1.40 during and
        // 2.30 after is a miss.
        const double worst = std::max(c["zeros_vs_ordinary"], c["after_vs_ordinary"]);
        std::snprintf(line, sizeof line,
                      "  window long line of zero bytes, 1 MB: polls %.2f x ordinary during, "
                      "%.2f x after  (target <= 2 x: %s)\n",
                      c["zeros_vs_ordinary"], c["after_vs_ordinary"],
                      worst <= 2 ? "met" : "MISSED");
        out << line;
    }
}

} // namespace comframe
