// SPDX-License-Identifier: MIT
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace comframe {

/// The console table, followed by the figures that matter read off it: throughputs in MB/s
/// (10^6 bytes) and the ratios between cases measured in the same run, each beside its target.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    SummaryReporter();

    void ReportRuns(const std::vector<Run> &reports) override;
    void Finalize() override;

private:
    /// Bytes per second by benchmark name ("crc/table/64"); a median over repetitions wins.
    std::map<std::string, double> m_bytesPerSecond;
    std::map<std::string, bool> m_fromMedian;
    /// Every counter of single-run cases (memory, long lines), by benchmark name without its
    /// run options ("window/memory/10485760").
    std::map<std::string, std::map<std::string, double>> m_counters;
    /// Why a case stopped, by the same name.
    std::map<std::string, std::string> m_errors;

    void finalizeWindow(std::ostream &out);
};

} // namespace comframe
