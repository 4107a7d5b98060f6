#include "SimTestUtil.h"

namespace {

TEST_F(SimTest, RealTimeCountersAdvanceByTicksAndWholeFrames) {
    struct Case {
        float seconds;
        uint32_t ticks;  // RealTimeTicks after this frame
        uint32_t frames; // RealTimeFrameCount after this frame
    };
    // Fractions of a tick and of a 1/60 s frame are carried to later frames;
    // a frame always counts at least one 1/60 s frame.
    const Case frames[] = {
        {1.0f / 60.0f, 66, 1}, {0.001f, 70, 2}, {0.0333333f, 203, 4},
        {0.0f, 203, 5},        {-1.0f, 203, 6}, {0.5f, 2203, 36},
    };
    for (const Case& c : frames) {
        UpdateRealTimeCounters(c.seconds);
        EXPECT_EQ(RealTimeTicks, c.ticks) << c.seconds;
        EXPECT_EQ(RealTimeFrameCount, c.frames) << c.seconds;
    }
    EXPECT_EQ(RealTimeFrames, 6u);
}

TEST_F(SimTest, SimulationTimeCountersFollowTheSteps) {
    EXPECT_EQ(Sim::GetTickTime(), Sim::kTickTimeUnset);
    ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}));
    for (int frame = 0; frame < 30; ++frame) {
        Frame(2);
        UpdateSimTimeCounters();
    }
    EXPECT_EQ(SimFrameCounter, 60u);
    EXPECT_EQ(SimTimeFrameCount, 60u);
    EXPECT_EQ(Sim::GetTickTime(), 4000);
    EXPECT_NEAR(Sim::GetTime(), 1.0f, 1e-5f);
    EXPECT_NEAR(Sim::GetFrameSimTime(), 2.0f / 60.0f, 1e-6f);
    Frame(0); // a zero step adds nothing
    UpdateSimTimeCounters();
    EXPECT_EQ(Sim::GetTickTime(), 4000);
    EXPECT_EQ(Sim::GetFrameSimTime(), 0.0f);
}

} // namespace
