// The front-end simulation of the dyno: registered by name, started for the
// dyno car only when no simulation runs, and ended by the dyno's end only
// when it was started for it.
#include "gameplay/FESimActivity.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/tests/support/VaultWriter.h"
#include "game/sim/SimSystem.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/streaming/tests/support/TrackWriter.h"
#include "world/writers/WorldChunkWriter.h"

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

// The dyno car stands on the garage's world marker, whose position is in
// the world's axes (z up): the world's (x, y, z) is the simulation's
// (-y, z, x). Without the marker it stands at the origin.
TEST_F(FrontEndSimulation, TheDynoCarStandsOnTheGarageMarkerInTheSimulationsAxes) {
    using namespace TrackTest;
    EXPECT_FLOAT_EQ(FESimActivity::DynoCarPosition().x, 0.0f);
    ChunkBuilder b;
    WriteMarkers(b, {{"GarageMarker", 0, {4, 7, 2}, 0, 0}});
    LoadedBundle bundle(b.Finish());
    ASSERT_TRUE(bundle.IsLoaded());
    const Vector3 at = FESimActivity::DynoCarPosition();
    EXPECT_FLOAT_EQ(at.x, -7.0f);
    EXPECT_FLOAT_EQ(at.y, 2.0f);
    EXPECT_FLOAT_EQ(at.z, 4.0f);
}

// The simulation the dyno started can be ended by someone else (the front
// end leaving for a race): the dyno's end afterwards leaves the next game's
// simulation running.
TEST_F(FrontEndSimulation, TheDynosStartOfASimulationEndsWithThatSimulation) {
    // A pvehicle collection that makes no car (it has no mass): the front-end
    // simulation is started all the same.
    Attrib::Test::VaultWriter w("dyno");
    w.AddClass(Physics::kPVehicleClassKey, 4);
    w.AddCollection(Physics::kPVehicleClassKey, 0x44594E4Fu);
    Attrib::Test::LoadedVault vault("dyno", w.Build());
    const Attrib::Instance physics(Attrib::FindCollection(Physics::kPVehicleClassKey, 0x44594E4Fu));
    ASSERT_EQ(physics.GetClassKey(), Physics::kPVehicleClassKey);
    EXPECT_FALSE(FESimActivity::CreateDynoVehicle(physics, nullptr, 0));
    ASSERT_NE(FESimActivity::Current(), nullptr) << "started for the dyno";

    Sim::Shutdown();
    ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}));
    FESimActivity::DynoEnded();
    EXPECT_TRUE(Sim::Exists()) << "the next game's simulation was not the dyno's";
}

} // namespace
