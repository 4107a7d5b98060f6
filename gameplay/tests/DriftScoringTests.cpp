// Drift scoring: drifts recognised from the car's readings, combos grown,
// banked and filed, bonuses and values scaled by the maximum score.
#include "gameplay/PlayerDriftProgress.h"

#include <gtest/gtest.h>

namespace {

constexpr float kDegree = 1.0f / 360.0f;

class DriftScoring : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerDriftProgress::ResetTables();
        PlayerDriftProgress::SetMaxScore(0, 3000);
        drift.Reset();
        car.hasAIDriver = true;
        car.speed = 20.0f;
        car.onRoad = true;
    }
    void TearDown() override { PlayerDriftProgress::ResetTables(); }
    // n frames of dt at the angle (degrees).
    void Run(int n, float degrees, float dt = 0.1f) {
        car.angle = degrees * kDegree;
        for (int i = 0; i < n; ++i)
            drift.Update(dt, car);
    }
    PlayerDriftProgress drift;
    DriftCarState car;
};

TEST_F(DriftScoring, BankingKeepsWholePointsAndFilesTheScore) {
    drift.EnterSection(0, 1.0f);
    drift.Current().entries.back() = 12;
    drift.BankCombo();
    const DriftComboRecord& filed = drift.Sections().at(0).at(0).front();
    EXPECT_EQ(filed.banked, 10);
    EXPECT_EQ(filed.score, 2);
    EXPECT_EQ(filed.endReason, DriftComboRecord::kEnded);
    EXPECT_EQ(drift.GetStatisticsTotal(), 2);
    // A combo of fewer than 5 raw points files nothing.
    drift.Current().entries.back() = 4;
    drift.BankCombo();
    EXPECT_EQ(drift.Sections().at(0).at(0).size(), 1u);
}

TEST_F(DriftScoring, TotalValueAddsTheOpenCombo) {
    drift.Current().entries.back() = 5 * 1234;
    drift.BankCombo();
    drift.Current().entries.back() = 5 * 10;
    EXPECT_EQ(drift.GetComboPoints(), 10);
    EXPECT_EQ(drift.GetTotalValue(), 1244.0f);
    // Without a maximum score every value is 0.
    PlayerDriftProgress::SetMaxScore(0, 0);
    EXPECT_EQ(drift.GetTotalValue(), 0.0f);
    EXPECT_EQ(PlayerDriftProgress::PointsForValue(100.0f), 0);
}

TEST_F(DriftScoring, DriftsStartAboveTheThresholdAndScore) {
    PlayerDriftProgress::SetUseSections(0);
    // Exactly the threshold angle is no drift.
    Run(5, 9.0f);
    EXPECT_FALSE(drift.IsComboActive());
    Run(5, 20.0f);
    EXPECT_TRUE(drift.IsComboActive());
    EXPECT_GT(drift.GetComboPoints(), 0);
    // Too slow is no drift either; after the grace time the combo banks.
    car.speed = 5.0f;
    Run(16, 20.0f);
    EXPECT_FALSE(drift.IsComboActive());
    EXPECT_GT(drift.GetStatisticsTotal(), 0);
    EXPECT_EQ(drift.GetComboPoints(), 0);
}

TEST_F(DriftScoring, ADirectionChangeNeedsPoints) {
    PlayerDriftProgress::SetUseSections(0);
    // The combo starts this frame with no points yet; the opposite angle on
    // the next frame starts no new segment.
    car.speed = 20.0f;
    car.hasAIDriver = false; // no scoring steps
    Run(1, 20.0f);
    ASSERT_TRUE(drift.IsComboActive());
    Run(1, -20.0f);
    EXPECT_EQ(drift.Current().previousSegmentTime, 0.0f);
    // With points, a change keeps the segment's time.
    car.hasAIDriver = true;
    Run(3, -20.0f);
    const float segment = drift.Current().segmentTime;
    ASSERT_GT(segment, 0.0f);
    Run(1, 20.0f);
    EXPECT_FLOAT_EQ(drift.Current().previousSegmentTime, segment);
}

TEST_F(DriftScoring, WrongWayEndsTheComboAndHoldsDriftsForASecond) {
    PlayerDriftProgress::SetUseSections(0);
    Run(5, 20.0f);
    ASSERT_TRUE(drift.IsComboActive());
    car.roadDirection = {0, 0, -1}; // facing against the road
    Run(1, 20.0f);
    EXPECT_FALSE(drift.IsComboActive());
    EXPECT_EQ(drift.GetWrongWayEnds(), 1);
    car.roadDirection = {0, 0, 1};
    Run(9, 20.0f); // 0.9 s: still held
    EXPECT_FALSE(drift.IsComboActive());
    Run(2, 20.0f);
    EXPECT_TRUE(drift.IsComboActive());
}

TEST_F(DriftScoring, CombosNeedASectionWhenSectionsAreUsed) {
    Run(5, 20.0f); // sections are on after a reset
    EXPECT_FALSE(drift.IsComboActive());
    drift.EnterSection(0, 1.0f);
    Run(1, 20.0f);
    EXPECT_TRUE(drift.IsComboActive());
    EXPECT_EQ(drift.Current().passNumber, 0);
}

TEST_F(DriftScoring, LimiterBonusOncePerRace) {
    PlayerDriftProgress::SetUseSections(0);
    Run(1, 20.0f); // a combo
    Run(20, 0.0f, 0.01f);
    ASSERT_TRUE(drift.IsComboActive());
    car.limiter = true;
    Run(1, 0.0f, 0.01f); // armed while not drifting
    const uint32_t before = drift.Current().entries.back();
    Run(1, 20.0f, 0.01f); // a drift starts in the window
    EXPECT_EQ(drift.lastFlasherText, PlayerDriftProgress::kLimiterText);
    EXPECT_GE(drift.Current().entries.back() - before, 500u);
}

TEST_F(DriftScoring, FeedbackRatings) {
    // 50 % of M 3000 expects 1,500.
    drift.Current().entries.back() = 5 * 1200; // exactly 0.8 x expected
    EXPECT_EQ(drift.RatingFor(50.0f), 2);
    drift.Current().entries.back() = 5 * 1650;
    EXPECT_EQ(drift.RatingFor(50.0f), 1);
    drift.Current().entries.back() = 5 * 750;
    EXPECT_EQ(drift.RatingFor(50.0f), 3);
    drift.Current().entries.back() = 5 * 100;
    EXPECT_EQ(drift.RatingFor(50.0f), 4);
    EXPECT_EQ(drift.EvaluateFeedback(0, 50.0f, nullptr), 0); // no race, no rating shown
}

TEST_F(DriftScoring, TablesKeepFourSections) {
    PlayerDriftProgress::ResetTables();
    EXPECT_EQ(PlayerDriftProgress::GetUseSections(), 0);
    PlayerDriftProgress::SetMaxScore(3, 900);
    PlayerDriftProgress::SetMaxScore(4, 77);
    PlayerDriftProgress::SetMaxScore(-1, 77);
    EXPECT_EQ(PlayerDriftProgress::GetMaxScore(3), 900u);
    EXPECT_EQ(PlayerDriftProgress::GetMaxScore(0), 0u);
    drift.Reset();
    EXPECT_EQ(PlayerDriftProgress::GetUseSections(), 1);
    EXPECT_FLOAT_EQ(PlayerDriftProgress::GetValueScale(), 3000.0f);
}

} // namespace
