// SPDX-License-Identifier: MIT
#include "serial/stallreport.h"

#include "ptypair.h"
#include "recordingnotifier.h"
#include "serial/serialport.h"
#include "support/namedrows.h"
#include "testbytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace comframe;
using namespace comframe::test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// COM1's first open, on /dev/ttyUSB0, with queued bytes waiting, refused frames so far and
// bytes discarded so far.
PortActivity open1(std::size_t queued, std::uint64_t refused, std::uint64_t discarded = 0)
{
    // Designated initialisers must follow the order in which PortActivity declares its fields, so
    // moving a field there breaks the build here.
    return {.open = 1,
            .portName = "COM1",
            .path = "/dev/ttyUSB0",
            .queuedBytes = queued,
            .refusedFrames = refused,
            .discardedBytes = discarded};
}

// The same item opened a second time.
PortActivity open2(std::size_t queued, std::uint64_t refused, std::uint64_t discarded = 0)
{
    PortActivity activity = open1(queued, refused, discarded);
    // Name and path stay the same, so the open number alone tells the report that a new opening
    // began.
    activity.open = 2;
    return activity;
}

// No port open: refusals stay as the last open left them.
PortActivity closed(std::uint64_t refused, std::uint64_t discarded)
{
    // Name and path are left out too. The row that closes with 60000 bytes waiting still expects
    // COM1 in its line, so the report has to remember them from an earlier look.
    return {.refusedFrames = refused, .discardedBytes = discarded};
}

// The 65000 is part of the text, so a step that expects this line must have exactly that many
// bytes queued.
const std::string kStalled
    = "COM1 (/dev/ttyUSB0) takes no data: 65000 bytes wait to go out; frames sent meanwhile are "
      "dropped";

// The count is of frames refused since the stall began, not the port's running total: with
// refusals going from 1 to 3 in a second stall, the line says 2.
std::string ended(const std::string &how, int dropped)
{
    return "COM1 (/dev/ttyUSB0) " + how + "; frames dropped meanwhile: " + std::to_string(dropped);
}

// One look at the port: the activity handed to the report and the lines it must answer with, where
// an empty list means silence.
struct Step
{
    PortActivity activity;
    std::vector<std::string> lines;
};

// The order of the steps matters, as each is judged against what the report saw in the ones
// before.
struct StallRow
{
    std::string name;
    std::vector<Step> steps;

    // GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its
    // raw bytes.
    friend void PrintTo(const StallRow &row, std::ostream *out) { *out << row.name; }
};

class StallReportTest : public testing::TestWithParam<StallRow>
{ };

TEST_P(StallReportTest, saysWhatHappenedToTheFramesAndTheWaitingBytes)
{
    // One report lives through all steps of a row, since it works from the difference between
    // looks. A failed step does not end the row.
    StallReport report;
    int step = 0;
    for (const Step &row : GetParam().steps)
        EXPECT_EQ(report.update(row.activity), row.lines) << "after step " << step++;
}

// Two rows rest on differences. Closed and opened again between looks, the discarded total goes
// from 500 to 64000, so 63500 bytes were lost, while the 1 dropped frame comes from the first
// opening, as the second counts refusals from 0. Unplugged, the open number stays 1 while the
// discarded total rises by 65000, which gives "has gone" instead of "was closed". In the first row
// 30000 bytes left is not yet the end: that is told at 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, StallReportTest,
    testing::Values(
        StallRow {"drains",
                  {{open1(100, 0), {}},
                   {open1(65000, 1), {kStalled}},
                   {open1(30000, 1), {}},
                   {open1(0, 1), {ended("takes data again", 1)}}}},
        StallRow {"countsEveryFrameDroppedDuringTheStall",
                  {{open1(65000, 2), {kStalled}},
                   {open1(65000, 3), {}},
                   {open1(65000, 5), {}},
                   {open1(0, 5), {ended("takes data again", 5)}}}},
        // One stall long ago does not make every later long frame into a slow reader a stall.
        StallRow {"aLaterLongFrameIsNoStall",
                  {{open1(65000, 1), {kStalled}},
                   {open1(0, 1), {ended("takes data again", 1)}},
                   {open1(200000, 1), {}},
                   {open1(0, 1), {}}}},
        StallRow {"aSecondStallCountsOnlyItsOwnFrames",
                  {{open1(65000, 1), {kStalled}},
                   {open1(0, 1), {ended("takes data again", 1)}},
                   {open1(65000, 3), {kStalled}},
                   {open1(0, 3), {ended("takes data again", 2)}}}},
        StallRow {"closedWithDataWaiting",
                  {{open1(65000, 1), {kStalled}},
                   {open1(60000, 2), {}},
                   {closed(2, 60000),
                    {ended("was closed with 60000 bytes waiting, which were discarded", 2)}}}},
        StallRow {"closedAfterAllWentOut",
                  {{open1(65000, 1), {kStalled}}, {closed(1, 0), {ended("takes data again", 1)}}}},
        StallRow {"closedAndOpenedAgainBetweenLooks",
                  {{open1(65000, 1, 500), {kStalled}},
                   {open2(0, 0, 64000),
                    {ended("was closed with 63500 bytes waiting, which were discarded", 1)}},
                   {open2(65000, 1, 64000), {kStalled}},
                   {open2(0, 1, 64000), {ended("takes data again", 1)}}}},
        StallRow {"unpluggedWithDataWaiting",
                  {{open1(65000, 1), {kStalled}},
                   {open1(0, 1, 65000),
                    {ended("has gone with 65000 bytes waiting, which were discarded", 1)}},
                   {closed(1, 65000), {}}}},
        // Refusals whose queue had already gone out by the look: only the end is told.
        StallRow {"overBeforeTheLook",
                  {{open1(0, 0), {}}, {open1(0, 2), {ended("takes data again", 2)}}}},
        StallRow {"noRefusalNoLine",
                  {{open1(65000, 0), {}}, {closed(0, 65000), {}}, {open2(0, 0, 65000), {}}}}),
    RowName {});

// The port's own counts, on a real line: what waited at the close is what the line says was
// discarded.
TEST(StallReportOnAPort, aCloseTellsTheBytesItDiscarded)
{
    // Declared before the port, so it is destroyed after it and the slave's path exists for as
    // long as the port may use it.
    PtyPair device;
    RecordingNotifier user;
    SerialPort port(user);
    port.chooseDevice(0, device.slavePath());
    port.OpenPort(0);
    ASSERT_TRUE(port.isOpen());

    StallReport report;
    EXPECT_THAT(report.update(activityOf(port)), IsEmpty());
    // The device reads nothing: frames fill the queue until one is refused.
    const std::vector<std::uint8_t> frame = frameOf(1024, 0x11);
    // The loop ends at the first frame that is not queued, so exactly one frame is refused. Until
    // then a growing queue alone must give no line.
    while (port.WritePort(frame) == SerialPort::WriteOutcome::Queued)
        EXPECT_THAT(report.update(activityOf(port)), IsEmpty());
    // Nothing drains the queue from here on, so this one number serves both the stall line and the
    // closing line.
    const std::size_t waiting = port.queuedBytes();
    // The slave's path differs from run to run, so the expected text is built from it. Index 0
    // shows as COM1.
    const std::string name = "COM1 (" + device.slavePath() + ") ";
    EXPECT_THAT(report.update(activityOf(port)),
                ElementsAre(name + "takes no data: " + std::to_string(waiting)
                            + " bytes wait to go out; frames sent meanwhile are dropped"));

    port.ClosePort();
    EXPECT_THAT(report.update(activityOf(port)),
                ElementsAre(name + "was closed with " + std::to_string(waiting)
                            + " bytes waiting, which were discarded; frames dropped meanwhile: 1"));
}

TEST(StallReportOnAPort, anUnplugTellsTheBytesItDiscarded)
{
    PtyPair device;
    RecordingNotifier user;
    SerialPort port(user);
    port.chooseDevice(0, device.slavePath());
    port.OpenPort(0);
    ASSERT_TRUE(port.isOpen());

    StallReport report;
    const std::vector<std::uint8_t> frame = frameOf(1024, 0x22);
    while (port.WritePort(frame) == SerialPort::WriteOutcome::Queued)
        report.update(activityOf(port));
    const std::size_t waiting = port.queuedBytes();
    // The stall has to be reported before the unplug, or the line expected at the end would not be
    // the end of a known stall.
    ASSERT_THAT(report.update(activityOf(port)), testing::SizeIs(1));

    // Closing the master end takes the place of pulling the plug. The port is not closed by its
    // user, and sendQueued makes it meet the dead line before the next look.
    device.closeMaster();
    port.sendQueued();
    EXPECT_THAT(report.update(activityOf(port)),
                ElementsAre("COM1 (" + device.slavePath() + ") has gone with "
                            + std::to_string(waiting)
                            + " bytes waiting, which were discarded; frames dropped meanwhile: 1"));
}

} // namespace
