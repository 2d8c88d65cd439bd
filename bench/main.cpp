// SPDX-License-Identifier: MIT
#include "bench/summaryreporter.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>

int main(int argc, char **argv)
{
    // Received bytes are decoded in the user's locale; measure the common UTF-8 case.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
        std::fputs("warning: no C.UTF-8 locale, decoding as plain ASCII\n", stderr);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    comframe::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
