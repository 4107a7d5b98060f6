/*
 * Checks how the race line is cut into stretches: samples go into the shared WorldRaceLine,
 * PostProcess cuts them, and the stretches come back as pairs of first sample and count. The line
 * is treated as closed, so a run may pass the last sample and go on at sample 0. Each load starts
 * with a Reset because the samples live in one shared object.
 */
#include "world/WorldRaceLine.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Loads a third polyline of samples along x (z 0, height = x / 10).
void Load(const std::vector<float>& xs) {
    WorldRaceLine& w = WorldRaceLine::Get();
    w.Reset();
    for (float x : xs) {
        w.AppendPoint(2, Vector2{x, 0.0f});
        w.AppendHeight(2, x / 10.0f);
    }
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(w.PostProcess());
}

std::vector<std::pair<int, int>> Runs() {
    std::vector<std::pair<int, int>> out;
    for (const WorldRaceLine::Stretch& s : WorldRaceLine::Get().GetStretches())
        out.emplace_back(s.first, s.count);
    return out;
}

TEST(WorldRaceLineRuns, GapsWiderThanSixCutTheLineIntoRuns) {
    struct Row {
        const char* what;
        std::vector<float> xs;
        std::vector<std::pair<int, int>> runs;
    } rows[] = {
        {"all samples close: one run from sample 0", {0, 5, 10, 15}, {{0, 4}}},
        {"one gap: the run starts after it and wraps", {0, 5, 12, 8, 3}, {{2, 5}}},
        {"the wrap from the last sample to the first is a gap too", {0, 5, 20, 25, 30}, {{2, 3}, {0, 2}}},
        {"two gaps: two runs, neither straddling a gap", {0, 5, 12, 8, 1}, {{2, 2}, {4, 3}}},
        {"a gap of exactly six does not cut", {0, 6, 12}, {{0, 3}}},
        {"a single sample", {3}, {{0, 1}}},
    };
    for (const Row& r : rows) {
        Load(r.xs);
        EXPECT_EQ(Runs(), r.runs) << r.what;
    }
    Load({0, 5, 12, 8, 1});
    // Samples 4, 0 and 1, at x 1, 0 and 5.
    const WorldRaceLine::Stretch& wrapped = WorldRaceLine::Get().GetStretches()[1];
    EXPECT_EQ(wrapped.boxMin[0], 0.0f) << "the samples 1, 0 and 5";
    EXPECT_EQ(wrapped.boxMax[0], 5.0f);
    EXPECT_EQ(wrapped.boxMax[1], 0.5f) << "heights in the box's y";
    WorldRaceLine::Get().Reset();
    EXPECT_TRUE(Runs().empty());
}

} // namespace
