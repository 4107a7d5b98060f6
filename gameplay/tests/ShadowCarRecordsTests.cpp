#include "gameplay/ShadowCarRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class Conditions final : public ShadowRaceConditions {
public:
    bool IsRecordingAllowed() override { return allowed; }
    bool IsPracticeRace() override { return practice; }
    bool allowed = true;
    bool practice = false;
};

class ShadowCarRecordsTest : public testing::Test {
protected:
    Conditions conditions;
    ShadowRaceConditionsService::Scoped install{conditions};
    ShadowCarRecords& records = ShadowCarRecords::Create();
    ~ShadowCarRecordsTest() override { ShadowCarRecords::Destroy(); }

    // A current recording with a recognisable car key (no vehicles needed).
    void RecordCurrent(uint32_t key) {
        records.Prepare();
        ASSERT_NE(records.GetCurrent(), nullptr);
        records.GetCurrent()->StartRecording();
        ASSERT_NE(records.GetCurrent()->GetRecording(), nullptr);
        records.GetCurrent()->GetRecording()->carKey = key;
    }
};

TEST_F(ShadowCarRecordsTest, KeepBestNothingThenCopyThenSwap) {
    RecordCurrent(0xA);
    records.KeepBest(0);
    EXPECT_EQ(records.GetBest(), nullptr);
    EXPECT_EQ(records.GetBestValue(), -1);

    records.KeepBest(500); // first: a copy with its own buffer
    ASSERT_NE(records.GetBest(), nullptr);
    EXPECT_NE(records.GetBestData(), records.GetCurrent()->GetRecording());
    EXPECT_EQ(records.GetBestData()->carKey, 0xAu);
    EXPECT_EQ(records.GetBestValue(), 500);

    records.GetCurrent()->GetRecording()->carKey = 0xB;
    LoadableGhostCar* current = records.GetCurrent();
    LoadableGhostCar* best = records.GetBest();
    records.KeepBest(400); // second: swap
    EXPECT_EQ(records.GetBest(), current);
    EXPECT_EQ(records.GetCurrent(), best);
    EXPECT_EQ(records.GetBestData()->carKey, 0xBu);
    EXPECT_EQ(records.GetBestValue(), 400);

    conditions.allowed = false;
    records.KeepBest(900);
    EXPECT_EQ(records.GetBestValue(), 400);
    records.ClearBest();
    EXPECT_EQ(records.GetBestValue(), -1);
}

TEST_F(ShadowCarRecordsTest, LoadedShadowAndTheBufferLimit) {
    RecordCurrent(0xA);
    records.KeepBest(10);
    conditions.allowed = false;
    conditions.practice = true;
    records.ResizeShadows(1);
    ASSERT_EQ(records.GetShadowCount(), 1);

    std::vector<uint8_t> ghost(GhostRecording::kSize);
    const uint32_t count = 48;
    std::memcpy(&ghost[4], &count, 4);
    EXPECT_FALSE(records.SetShadowData(ghost.data(), ghost.size() - 1, 0));
    EXPECT_FALSE(records.SetShadowData(ghost.data(), ghost.size(), 1));
    EXPECT_TRUE(records.SetShadowData(ghost.data(), ghost.size(), 0));
    EXPECT_EQ(records.GetShadow(0)->GetRecording()->sampleCount, 48u);
    EXPECT_EQ(GhostRecordingPool::InUse(), 3);
    records.Prepare(); // a practice restart keeps the loaded ghost
    EXPECT_EQ(records.GetShadow(0)->GetRecording()->sampleCount, 48u);

    // A fourth recording gets no buffer.
    LoadableGhostCar extra;
    extra.StartRecording();
    EXPECT_EQ(extra.GetRecording(), nullptr);
    EXPECT_FALSE(extra.LoadRecording(ghost.data(), ghost.size()));

    EXPECT_TRUE(records.HasUsableCurrent());
    EXPECT_TRUE(records.CanUpload());
    records.Clear();
    EXPECT_EQ(GhostRecordingPool::InUse(), 0);
    EXPECT_EQ(records.GetShadowCount(), 0);
    EXPECT_FALSE(records.HasUsableCurrent());
}

TEST_F(ShadowCarRecordsTest, GhostSourceChoices) {
    const int choices[][2] = {{16, 0}, {17, 1}, {18, 2}, {19, 3}, {20, 5}, {21, 4}, {22, 0}, {-1, 0}};
    for (const auto& c : choices) {
        records.SetGhostSourceChoice(c[0]);
        EXPECT_EQ(records.GetGhostSource(), c[1]) << c[0];
    }
}

} // namespace
