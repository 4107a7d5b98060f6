// The difficulty bias nudged by race events, the computer drivers' skill
// figures and the race's tuning curves.
#include "gameplay/tests/RaceRig.h"

#include <gtest/gtest.h>

#include <vector>

using namespace RaceRig;

namespace {

class RaceDifficulty : public RaceFixture {
protected:
    // A career race of the type over `length` m of route: a human player on
    // car 1 and a computer racer on car 2.
    void TwoRacers(int type, float length) {
        UseRace(type);
        mRace->SetPlayMode(3);
        mRace->raceLength = length;
        human = &AddRacer(1, true);
        mVehicles.cars[ScriptedVehicles::Handle(1)].player = true;
        ai = &AddRacer(2);
    }
    static void Finish(GRacerInfo& r, int place) {
        r.results.finishReason = 0x6;
        r.place = place;
    }
    float Stored() {
        return mWorld.floats.count(GRaceStatus::kDifficultyBiasValue) ? mWorld.floats[6000] : -99.0f;
    }
    GRacerInfo* human = nullptr;
    GRacerInfo* ai = nullptr;
};

TEST_F(RaceDifficulty, ALeadingComputerRacerLowersTheBiasOnceARace) {
    TwoRacers(6, 1000.0f);
    human->completion = 50.0f;
    ai->completion = 65.0f; // 150 m of route ahead
    mRace->UpdateDynamicDifficulty(0, human->simable);
    EXPECT_NEAR(mRace->difficultyBias, -0.1f, 1e-5f);
    EXPECT_NEAR(Stored(), -0.1f, 1e-5f);
    // Only the race's first adjustment counts.
    mRace->UpdateDynamicDifficulty(0, human->simable);
    EXPECT_NEAR(mRace->difficultyBias, -0.1f, 1e-5f);
    mRace->StartRace();
    mRace->UpdateDynamicDifficulty(0, human->simable);
    EXPECT_NEAR(mRace->difficultyBias, -0.2f, 1e-5f);
}

TEST_F(RaceDifficulty, EventKindsInPrecedence) {
    struct Case {
        const char* name;
        int type;
        float length, humanCompletion, aiCompletion;
        int humanPlace, aiPlace; // 0: not finished
        float humanPoints, aiPoints, expected;
    } cases[] = {
        {"points race 120 vs 100", 34, 1000, 100, 100, 1, 2, 120, 100, 0.2f * (1.0f / 6.0f - 0.05f) / 0.15f},
        {"points race 100 vs 120", 34, 1000, 100, 100, 2, 1, 100, 120,
         -0.2f * RampFloat(1.0f / 6.0f, 0, 0.2f)},
        {"human winner, pursuer at 80 % of 2 km", 6, 2000, 100, 80, 1, 0, 0, 0, 0.2f},
        {"computer winner, human at 70 % of 1 km", 6, 1000, 70, 100, 0, 1, 0, 0, -0.28f},
        {"nobody finished", 6, 1000, 70, 80, 0, 0, 0, 0, -99.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mRace->ClearRacers();
        mWorld.floats.clear();
        mRace->difficultyBias = 0.0f;
        mRace->difficultyAdjusted = 0;
        TwoRacers(c.type, c.length);
        human->completion = c.humanCompletion;
        ai->completion = c.aiCompletion;
        if (c.humanPlace) Finish(*human, c.humanPlace);
        if (c.aiPlace) Finish(*ai, c.aiPlace);
        human->results.points = c.humanPoints;
        ai->results.points = c.aiPoints;
        mRace->UpdateDynamicDifficulty(4, nullptr);
        EXPECT_NEAR(Stored(), c.expected, 1e-4f);
    }
}

TEST_F(RaceDifficulty, BlockedAndBoundedAdjustments) {
    TwoRacers(6, 1000.0f);
    human->completion = 10.0f;
    ai->completion = 100.0f;
    // A human with 0x8A set blocks every adjustment.
    human->results.finishReason = 0x8A;
    mRace->UpdateDynamicDifficulty(5, nullptr);
    EXPECT_EQ(mRace->difficultyAdjusted, 0);
    // Never below -1.
    human->results.finishReason = 0;
    human->completion = 90.0f;
    ai->completion = 100.0f;
    mRace->difficultyBias = -0.99f;
    Finish(*ai, 1);
    mRace->UpdateDynamicDifficulty(3, nullptr);
    EXPECT_EQ(mRace->difficultyBias, -1.0f);
    // No route length, no adjustment; a blown engine not a player's counts
    // nothing.
    mRace->difficultyAdjusted = 0;
    mRace->raceLength = 0.0f;
    mRace->UpdateDynamicDifficulty(0, human->simable);
    EXPECT_EQ(mRace->difficultyAdjusted, 0);
    mRace->raceLength = 1000.0f;
    mRace->UpdateDynamicDifficulty(0, ai->simable);
    EXPECT_EQ(mRace->difficultyAdjusted, 0);
}

TEST_F(RaceDifficulty, SkillFigures) {
    // A grip race at tier 1: the range 2 .. 6 %, the car in the middle of its
    // performance range, base 30 s + 60 s per km over 5 km.
    uint32_t lo = 0, hi = 0;
    GRaceStatus::SkillRangeKeys(6, 1, true, false, lo, hi);
    EXPECT_EQ(lo, 0xDDB044A1u);
    EXPECT_EQ(hi, 0xF724F74Du);
    const float s = GRaceStatus::SkillPercent(2.0f, 6.0f, 0.0f, 0.4f, 0.55f, 0.7f);
    EXPECT_NEAR(s, 4.0f, 1e-5f);
    const float base = 30.0f + 60.0f * 5000.0f / 1000.0f;
    EXPECT_NEAR(base * s / 100.0f, 13.2f, 1e-4f);
    // A car without a performance range sits at the range's low end.
    EXPECT_EQ(GRaceStatus::SkillPercent(2.0f, 6.0f, 1.0f, 0.5f, 0.5f, 0.5f), 3.0f);
    // Sector races: local humans have their own column; without a hub the
    // tier-0 pair of the other column; a tier above 3 has no range.
    GRaceStatus::SkillRangeKeys(10, 2, true, true, lo, hi);
    EXPECT_EQ(lo, 0x8174FDD6u);
    GRaceStatus::SkillRangeKeys(10, 2, false, true, lo, hi);
    EXPECT_EQ(lo, 0x5325C372u);
    GRaceStatus::SkillRangeKeys(6, 4, true, false, lo, hi);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0u);
}

TEST_F(RaceDifficulty, TuningCurveStrings) {
    float out[GRaceStatus::kMaxTuningSamples];
    struct Case {
        const char* text;
        std::vector<float> samples;
    } cases[] = {
        {"0.2, 0.5 1", {0.2f, 0.5f, 1.0f}},
        {"  0.2;0.5x1", {0.2f, 0.5f, 1.0f}},
        {"7", {7.0f, 7.0f}},
        {"-3.5", {3.5f, 3.5f}},
        {"", {}},
        {"abc", {}},
        {"0 1 2 3 4 5 6 7 8 9 10 11 12",
         {0.0f, 1.2f, 2.4f, 3.6f, 4.8f, 6.0f, 7.2f, 8.4f, 9.6f, 10.8f, 12.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int n = GRaceStatus::ParseTuningCurve(c.text, out, GRaceStatus::kMaxTuningSamples);
        ASSERT_EQ(n, int(c.samples.size()));
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(out[i], c.samples[size_t(i)], 1e-4f) << i;
    }
    EXPECT_EQ(GRaceStatus::ParseTuningCurve(nullptr, out, 11), 0);
}

} // namespace
