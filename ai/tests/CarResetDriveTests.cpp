// The player's reset key on the road course: a car stopped on the verge is
// put back on the road's centre line, facing along the road, and the reset
// is announced; a car still rolling is left alone.
#include "ai/AIResetWorld.h"
#include "ai/tests/support/DriveRig.h"
#include "game/events/Events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using DriveTest::Rig;

struct Reset {
    Vector3 from, to;
};
std::vector<Reset> gResets;

class CarResetDrive : public ::testing::Test {
protected:
    void SetUp() override {
        gResets.clear();
        previous = EVehicleReset::GetAction();
        EVehicleReset::SetAction([](EVehicleReset& e) {
            gResets.push_back({e.mOldPosition, e.mNewPosition});
        });
    }
    void TearDown() override { EVehicleReset::SetAction(previous); }

    // Frames with the keys as they are; the last sample.
    static DriveTest::Sample Run(Rig& rig, int frames) {
        DriveTest::Sample s;
        for (int i = 0; i < frames; ++i)
            s = rig.Frame();
        return s;
    }
    // One press of the reset key.
    static DriveTest::Sample PressReset(Rig& rig) {
        rig.Press(DriveTest::kReset, true);
        rig.Frame();
        rig.Press(DriveTest::kReset, false);
        return Run(rig, 30);
    }

    EVehicleReset::Hook previous = nullptr;
    AI::ResetWorld world;
    Physics::ResetWorldService::Scoped installed{world};
};

TEST_F(CarResetDrive, TheResetKeyPutsACarStoppedOnTheVergeBackOnTheRoad) {
    DriveTest::CarFigures figures;
    figures.resettable = true;
    DriveTest::Ground ground;
    ground.course = true;
    Rig rig(figures, DriveTest::kPedals, true, ground);
    ASSERT_NE(rig.Car(), nullptr);
    // Up the straight, then right across the road's edge (6 m out) onto the
    // verge, and brake to a stop there.
    rig.Press(DriveTest::kGas, true);
    Run(rig, 180);
    rig.Press(DriveTest::kSteerRight, true);
    Run(rig, 40);
    rig.Press(DriveTest::kSteerRight, false);
    Run(rig, 40);
    rig.Press(DriveTest::kGas, false);
    // Rolling: the key is refused.
    DriveTest::Sample s = PressReset(rig);
    ASSERT_GT(std::fabs(s.speed), 1.0f);
    EXPECT_TRUE(gResets.empty());
    rig.Press(DriveTest::kBrake, true);
    s = Run(rig, 300);
    rig.Press(DriveTest::kBrake, false);
    ASSERT_LT(std::fabs(s.speed), 0.1f);
    const Vector3 stopped = s.position;
    ASSERT_GT(std::fabs(stopped.x), 7.0f) << "the car stopped on the road";

    s = PressReset(rig);
    ASSERT_EQ(gResets.size(), 1u);
    EXPECT_FLOAT_EQ(gResets[0].from.x, stopped.x);
    // On the centre line behind where it stopped, facing along the straight.
    EXPECT_LT(std::fabs(s.position.x), 0.5f);
    EXPECT_LT(std::fabs(gResets[0].to.x), 0.5f);
    EXPECT_LT(s.position.z, stopped.z);
    Matrix4 transform;
    rig.Car()->GetTransform(transform);
    EXPECT_GT(transform.m[2][2], 0.99f);
    EXPECT_LT(std::fabs(s.speed), 0.1f);
}

} // namespace
