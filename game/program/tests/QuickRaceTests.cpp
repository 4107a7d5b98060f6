/*
 * Runs hand-written frame sequences through the lap watcher and checks how many laps it reports,
 * including backward crossings and a start behind the line.
 */
#include "game/program/QuickRace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The laps a racer's shares (one a frame) count.
int LapsOf(const std::vector<float>& shares) {
    // Fresh for each sequence, so no progress carries over between cases.
    LapLineWatch watch;
    int laps = 0;
    for (float share : shares)
        if (WatchLapLine(watch, share)) ++laps;
    return laps;
}

TEST(QuickRaceLaps, ALapEndsOnlyWhereTheRacerWentRoundAndCrossedTheLine) {
    const struct {
        const char* what;
        // Shares wrap at the line: 99 then 2 crosses it forward, 1 then 98 backward.
        std::vector<float> shares;
        int laps;
    } cases[] = {
        {"one lap from the line", {0, 10, 30, 50, 70, 90, 99, 2}, 1},
        {"two laps", {0, 30, 60, 90, 1, 30, 60, 90, 1}, 2},
        {"the first crossing of a racer behind the line starts its lap", {95, 99, 1, 30, 60, 90, 2}, 1},
        {"back over the line and forward again", {5, 1, 98, 99, 2, 10}, 0},
        {"after a lap, back over the line and forward again", {0, 50, 90, 1, 98, 2, 50, 90, 3}, 2},
        {"standing still", {0, 0, 0, 0}, 0},
        {"not yet round: no crossing", {0, 20, 24, 26, 80, 99}, 0},
    };
    // The description names the failing case, as the loop shares one assertion.
    for (const auto& c : cases)
        EXPECT_EQ(LapsOf(c.shares), c.laps) << c.what;
}

} // namespace
