// SPDX-License-Identifier: MIT
#include "devicesim/replyplan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace comframe;
using namespace std::chrono_literals;

namespace {

// The bytes of a plan's answers to count empty frames, each piece's time and bytes on a line.
std::string answersOf(const Misbehaviour &settings, int count)
{
    // One plan gives all the answers of a call, so its draws and its noise count run on from frame
    // to frame. A new call starts afresh, which makes two calls comparable.
    ReplyPlan plan(settings);
    std::string text;
    for (int i = 0; i < count; ++i) {
        for (const ReplyPiece &piece : plan.answer(ReceivedFrame {}))
            text += std::to_string(piece.after.count()) + ": " + piece.bytes + "\n";
        text += "--\n";
    }
    return text;
}

TEST(ReplyPlanTest, drawsDelaysInTheRangeTheSameForTheSameSeed)
{
    Misbehaviour settings;
    settings.delayMin = 20ms;
    settings.delayMax = 25ms;
    settings.seed = 11;
    ReplyPlan plan(settings);
    std::vector<long long> delays;
    for (int i = 0; i < 200; ++i)
        delays.push_back(plan.answer(ReceivedFrame {}).front().after.count());
    // Both ends belong to the range: 200 draws over the six values 20 to 25 must reach each end.
    EXPECT_EQ(*std::min_element(delays.begin(), delays.end()), 20);
    EXPECT_EQ(*std::max_element(delays.begin(), delays.end()), 25);

    EXPECT_EQ(answersOf(settings, 50), answersOf(settings, 50));
    Misbehaviour other = settings;
    other.seed = 12;
    EXPECT_NE(answersOf(settings, 50), answersOf(other, 50));
}

TEST(ReplyPlanTest, splitsAfterTheDelayAndPutsNoiseAfterTheLastPiece)
{
    Misbehaviour settings;
    settings.delayMin = settings.delayMax = 7ms;
    settings.splitPieces = 2;
    settings.splitGap = 5ms;
    settings.noiseEvery = 2;
    settings.noiseLength = 2;
    // The 19 bytes split into 9 and 10, due at 7 and 7 + 5 = 12 ms. Only the second answer gets
    // noise, at the time of its last piece. The blank lines come from a piece's own line end
    // followed by the helper's.
    EXPECT_EQ(answersOf(settings, 2),
              "7: OK len=0 \n12: crc=0000\r\n\n--\n"
              "7: OK len=0 \n12: crc=0000\r\n\n12: \xFF\xFF\n--\n");
}

TEST(ReplyPlanTest, neverSplitsFinerThanABytePerPiece)
{
    Misbehaviour settings;
    settings.framed = true;
    // Far more pieces than the answer has bytes, so the count must fall to one piece a byte, with
    // none empty.
    settings.splitPieces = 1000;
    settings.splitGap = 1ms;
    ReplyPlan plan(settings);
    const std::vector<ReplyPiece> pieces = plan.answer(ReceivedFrame {});
    // STX, "OK len=0 crc=0000", two CRC bytes, ETX.
    ASSERT_EQ(pieces.size(), 21u);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].bytes.size(), 1u);
        // No delay is set, so piece i is due after i gaps of 1 ms, the last at 20 ms.
        EXPECT_EQ(pieces[i].after, std::chrono::milliseconds(i));
    }
}

} // namespace
