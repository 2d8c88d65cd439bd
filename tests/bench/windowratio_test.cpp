// SPDX-License-Identifier: MIT
#include "bench/receivewindow.h"

#include "ui/appfonts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

namespace comframe {
namespace {

constexpr std::size_t kMiB = std::size_t {1} << 20;
// 10 MB takes about half a minute to receive through the widgets here; 4 MB is already 400 times
// one poll, so any cost that follows what the boxes hold shows plainly, in a third of the time.
constexpr std::size_t kFullLevel = 4 * kMiB;
constexpr std::size_t kPollsPerBlock = 4;
// Best of several blocks taken in turns: load from other processes only ever adds time.
constexpr int kRepeats = 9;

double secondsFor(const std::function<void()> &block)
{
    const auto start = std::chrono::steady_clock::now();
    block();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct BestTimes
{
    double empty = std::numeric_limits<double>::max();
    double full = std::numeric_limits<double>::max();
    double ratio() const { return full / empty; }
};

void report(const char *what, const BestTimes &best)
{
    std::printf("[  ratio   ] %s: %.2f (%.2f ms vs %.2f ms a poll)\n", what, best.ratio(),
                best.full * 1e3 / kPollsPerBlock, best.empty * 1e3 / kPollsPerBlock);
}

class WindowRatioTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_full = new ReceiveWindow;
        s_full->fill(kFullLevel);
    }
    static void TearDownTestSuite()
    {
        delete s_full;
        s_full = nullptr;
    }

    void SetUp() override
    {
#ifdef COMFRAME_SANITIZE
        GTEST_SKIP()
            << "timings under the sanitizers measure their instrumentation, not the design";
#endif
    }

    /// Polls into a window kept near-empty against polls into the full one, same bytes, each
    /// followed by `extra` on the box it went to.
    static BestTimes appendCost(const std::function<void(ReceiveWindow &)> &extra)
    {
        ReceiveWindow empty;
        std::size_t poll = 0;
        const auto block = [&poll, &extra](ReceiveWindow &window) {
            for (std::size_t i = 0; i < kPollsPerBlock; ++i) {
                window.poll(pollAt(poll + i));
                extra(window);
            }
        };
        BestTimes best;
        for (int repeat = 0; repeat <= kRepeats; ++repeat) {
            empty.clear();
            const double emptyTime = secondsFor([&] { block(empty); });
            const double fullTime = secondsFor([&] { block(*s_full); });
            poll += kPollsPerBlock;
            // The first round warms caches and buffers and is not counted.
            if (repeat == 0)
                continue;
            best.empty = std::min(best.empty, emptyTime);
            best.full = std::min(best.full, fullTime);
        }
        return best;
    }

    static ReceiveWindow *s_full;
};

ReceiveWindow *WindowRatioTest::s_full = nullptr;

// The window must really hold the level it is measured at, and go on receiving.
TEST_F(WindowRatioTest, FullWindowHoldsWhatWasReceived)
{
    const qsizetype before = s_full->decimal()->length();
    // Every byte is two to six characters wide in the decimal box.
    EXPECT_GT(before, static_cast<qsizetype>(2 * kFullLevel));
    s_full->poll(pollAt(0));
    EXPECT_GE(s_full->decimal()->length(), before + static_cast<qsizetype>(2 * kPollSize));
}

// A poll's cost (insert, layout, paint) must not follow what the boxes already hold. The target
// at 10 MB is 2x; at 4 MB anything that grows with the text shows as well.
TEST_F(WindowRatioTest, AppendCostIsFlatInHistory)
{
    const BestTimes best = appendCost([](ReceiveWindow &) {});
    report("window poll at 4 MB vs empty", best);
    EXPECT_LT(best.ratio(), 2.0);
}

// The probe above must be able to see a cost that grows with the text: each poll here also reads
// the decimal box's whole text back, as a design that rescans its text would.
TEST_F(WindowRatioTest, ProbeSeesCostGrowingWithHistory)
{
    qsizetype read = 0;
    const BestTimes best
        = appendCost([&read](ReceiveWindow &window) { read += window.decimal()->text().size(); });
    EXPECT_GT(read, 0);
    report("window poll with a rescan at 4 MB vs empty", best);
    EXPECT_GT(best.ratio(), 3.0);
}

/// The box's whole text as the user copies it, so that lines broken for display only do not
/// count as lines.
QString copiedText(ReceiveBox *box)
{
    box->selectAll();
    box->copy();
    box->setCursorPosition(box->length());
    return QGuiApplication::clipboard()->text();
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// 1 MB of zero bytes grows one unbroken line in the decimal box (each adds "      0" and
// nothing to the raw box, so L never reaches a new line). Polls during that run, and of ordinary
// data after it, must cost about what ordinary polls cost: a box that lays out a whole paragraph
// on every append grows past 2 s a poll within the first 500 KB.
TEST_F(WindowRatioTest, LongLineCostStaysNearOrdinary)
{
    constexpr std::size_t kOrdinaryPolls = 16;
    ReceiveWindow window;
    // Printable ASCII only, so that L is known: with 2048 printable bytes on empty boxes
    // L = 2048 + 2 * 113 new lines = 2274, which is no multiple of 18.
    std::vector<std::uint8_t> printable(kPollSize);
    for (std::size_t i = 0; i < printable.size(); ++i)
        printable[i] = static_cast<std::uint8_t>(0x21 + i % 94);
    const auto timedPoll = [&window](std::span<const std::uint8_t> bytes) {
        window.feed(bytes);
        return secondsFor([&window] { window.show(); });
    };
    std::vector<double> ordinary;
    for (std::size_t i = 0; i < kOrdinaryPolls; ++i) {
        window.clear();
        ordinary.push_back(timedPoll(printable));
    }
    window.clear();
    window.poll(printable);
    const qsizetype lines = copiedText(window.decimal()).count(QLatin1Char('\n'));
    ASSERT_GT(lines, 100);

    const double base = medianOf(ordinary);
    // Two polls in a row this far beyond the target settle it, without waiting for the rest.
    const double giveUp = 50 * base;
    const std::vector<std::uint8_t> zeros(kPollSize, 0);
    std::vector<double> during;
    for (std::size_t received = 0; received < kMiB; received += kPollSize) {
        during.push_back(timedPoll(zeros));
        ASSERT_FALSE(during.size() > 1 && during.back() > giveUp && during.end()[-2] > giveUp)
            << "polls of " << during.back() * 1e3 << " ms after " << received / 1024
            << " KB of zero bytes, against " << base * 1e3 << " ms for ordinary data";
    }
    // The case is only what it says if no line was started in the decimal text.
    const QString decimal = copiedText(window.decimal());
    EXPECT_EQ(decimal.count(QLatin1Char('\n')), lines);
    EXPECT_TRUE(decimal.endsWith(QLatin1String("      0      0")));
    std::vector<double> after;
    for (std::size_t i = 0; i < kOrdinaryPolls; ++i)
        after.push_back(timedPoll(printable));

    const double longLine = medianOf(std::vector(during.end() - 32, during.end()));
    std::printf("[  ratio   ] poll into a 1 MB line of zeros vs ordinary: %.2f\n", longLine / base);
    std::printf("[  ratio   ] ordinary poll after it vs before: %.2f\n", medianOf(after) / base);
    EXPECT_LT(longLine / base, 2.0);
    EXPECT_LT(medianOf(after) / base, 2.0);
}

} // namespace
} // namespace comframe

int main(int argc, char **argv)
{
    // Real widgets without a display: the offscreen platform still lays out and paints.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    comframe::installFontSubstitutes();
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        std::fputs("no C.UTF-8 locale\n", stderr);
        return 1;
    }
    return RUN_ALL_TESTS();
}
