// SPDX-License-Identifier: MIT
#include "bench/summaryreporter.h"
#include "ui/appfonts.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <clocale>
#include <cstdio>

namespace comframe {
/// Closes the windows the cases keep between runs; widgets must go before the application.
void releaseBenchmarkWindows();
} // namespace comframe

int main(int argc, char **argv)
{
    // Real widgets without a display: the offscreen platform still lays out and paints.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Google Benchmark takes its flags first; Qt gets what is left.
    benchmark::Initialize(&argc, argv);
    QApplication application(argc, argv);
    comframe::installFontSubstitutes();
    // As in the program: received bytes are decoded in the user's locale, here UTF-8.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
        std::fputs("warning: no C.UTF-8 locale, decoding as plain ASCII\n", stderr);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    comframe::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    comframe::releaseBenchmarkWindows();
    benchmark::Shutdown();
    return 0;
}
