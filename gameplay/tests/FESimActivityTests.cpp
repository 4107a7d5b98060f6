// The front-end simulation of the dyno: registered by name, started for the
// dyno car only when no simulation runs, and ended by the dyno's end only
// when it was started for it.
#include "gameplay/FESimActivity.h"

#include "attrib/Instance.h"
#include "game/sim/SimSystem.h"

#include <gtest/gtest.h>

namespace {

class FrontEndSimulation : public ::testing::Test {
protected:
    void TearDown() override {
        FESimActivity::DynoEnded();
        Sim::Shutdown();
    }
};

TEST_F(FrontEndSimulation, IsAGameActivityByName) {
    EXPECT_NE(Sim::ActivityFactory::Find(UCrc32("FESimActivity")), nullptr);
    ASSERT_TRUE(Sim::Init(UCrc32("FESimActivity"), Sim::Param{}));
    EXPECT_NE(FESimActivity::Current(), nullptr);
    Sim::Shutdown();
    EXPECT_EQ(FESimActivity::Current(), nullptr);
}

TEST_F(FrontEndSimulation, DynoCarNeedsAPhysicsCollectionAndNoOtherGame) {
    // Not a pvehicle: nothing starts.
    EXPECT_FALSE(FESimActivity::CreateDynoVehicle(Attrib::Instance(), nullptr, 0));
    EXPECT_FALSE(Sim::Exists());

    // Another game's simulation stays untouched.
    ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}));
    EXPECT_EQ(FESimActivity::Current(), nullptr);
    FESimActivity::DynoEnded();
    EXPECT_TRUE(Sim::Exists());
}

TEST_F(FrontEndSimulation, DynoEndOnlyEndsTheSimulationItStarted) {
    ASSERT_TRUE(Sim::Init(UCrc32("FESimActivity"), Sim::Param{}));
    FESimActivity::DynoEnded();
    EXPECT_TRUE(Sim::Exists()) << "the running front-end simulation was not started for the dyno";
    EXPECT_EQ(FESimActivity::Current()->GetDynoVehicle(), nullptr);
}

} // namespace
