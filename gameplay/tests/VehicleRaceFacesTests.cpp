// The racers' and opponents' vehicle faces over a car the vehicle library
// makes through the "PVehicle" factory from its record's name, on the
// driving rig's flat straight.
#include "ai/AITarget.h"
#include "ai/IVehicleAI.h"
#include "ai/roadnav/WRoadNetwork.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "ai/tests/support/DriveRig.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/OpponentServices.h"
#include "gameplay/RaceServices.h"
#include "physics/vehicle/RBVehicle.h"
#include "vehicle/assembly/PVehicle.h"

#include <gtest/gtest.h>

namespace {

// One car goes through the whole scenario, so the order of the steps matters. Route times are
// asked for before any race exists, body readings wait until the car has settled, road readings
// need the network loaded in the inner block, and the kill comes last because it ends the handle
// that the other steps use.
TEST(VehicleRaceFaces, AComputerRacerIsMadeByNameAndAnswersThroughItsFaces) {
    DriveTest::Rig rig(DriveTest::CarFigures{}, DriveTest::kPedals, false);
    VehicleOpponentWorld world;
    VehicleRacerVehicles vehicles;

    OpponentVehicleRequest request;
    request.driverClass = DRIVER_RACER;
    request.vehicleName = DriveTest::Rig::kCarName;
    request.flags = VehicleParams::kFlagNoPresentation | VehicleParams::kFlagPlace;
    const HSIMABLE made = world.CreateVehicle(request);
    ASSERT_NE(made, nullptr);
    // The downcast relies on the factory having made a PVehicle. The plain pointer is kept beside
    // the handle so that the faces' answers can be compared with the car's own.
    auto* car = static_cast<PVehicle*>(ISimable::FindInstance(made));
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->GetDriverClass(), DRIVER_RACER);

    EXPECT_TRUE(vehicles.Exists(made));
    EXPECT_TRUE(world.HasVehicleFace(made));
    EXPECT_FALSE(vehicles.IsPlayer(made));
    EXPECT_EQ(vehicles.PlayerNumber(made), -1);
    EXPECT_EQ(vehicles.WorldId(made), car->GetWorldID());
    EXPECT_TRUE(vehicles.HasDriver(made)) << "a computer racer's driver";
    // Preset to -1 to tell written outputs from untouched ones: a failed estimate sets the sector
    // count to 0 and leaves both times alone.
    float firstLap = -1.0f, lap = -1.0f;
    int sectors = -1;
    EXPECT_FALSE(vehicles.EstimateRouteTimes(made, firstLap, lap, nullptr, 0, sectors)) << "no race";
    GRaceStatus::CreateInstance();
    EXPECT_FALSE(vehicles.EstimateRouteTimes(made, firstLap, lap, nullptr, 0, sectors))
        << "a race status without a race";
    GRaceStatus::DestroyInstance();
    EXPECT_EQ(sectors, 0);
    EXPECT_EQ(firstLap, -1.0f) << "untouched";
    // Thirty frames of simulation let the car come to rest on its wheels; the upright body and
    // four ground contacts checked next depend on that.
    for (int i = 0; i < 30; ++i)
        rig.Frame();
    Vector3 position{}, up{}, forward{};
    ASSERT_TRUE(vehicles.GetBody(made, position, up, forward));
    EXPECT_GT(up.y, 0.99f);
    EXPECT_GT(forward.z, 0.99f) << "facing +z";
    EXPECT_EQ(vehicles.GroundContacts(made), 4) << "settled on the flat";
    EXPECT_FALSE(vehicles.FrontWheelsUnloaded(made));

    {
        // A road along +z under the car: the car's road position is where a
        // navigator placed at its body stands, travelling from A to B; the
        // race world answers the segment's ends in either direction.
        RoadNetTest::LoadedNetwork net(
            RoadNetTest::Straight(Vector3{position.x, 0.0f, position.z - 50.0f}, 20, 10.0f));
        // The network lasts only as long as net, so it is gone when this block closes. The
        // off-road readings after the block depend on that.
        ASSERT_TRUE(WRoadNetwork::IsLoaded());
        uint16_t segment = 0, share = 0;
        Vector3 at{};
        ASSERT_TRUE(vehicles.DriverRoadPosition(made, segment, share, at));
        // The segment value packs two things: the top bit gives the direction of travel, clear for
        // A to B, and the lower 15 bits give the segment's index. The index has to be masked out
        // before it is used for a lookup, as the calls below do.
        EXPECT_EQ(segment & 0x8000u, 0u) << "travelling from A to B";
        EXPECT_NEAR(at.z, position.z, 0.5f);
        GameplayRaceWorld raceWorld;
        uint16_t start = 0, end = 0;
        ASSERT_TRUE(raceWorld.GetSegmentNodes(uint16_t(segment & 0x7FFFu), false, start, end));
        // The share is a 16-bit fraction of the way from start to end, 0 at the start and 65535 at
        // the end, so 32768 is about half way. Turning it back into a z value must give the car's
        // own position.
        const float startZ = WRoadNetwork::GetNode(start).z, endZ = WRoadNetwork::GetNode(end).z;
        EXPECT_LT(startZ, endZ);
        // The share along the segment puts the car between its ends.
        EXPECT_NEAR(startZ + float(share) / 65535.0f * (endZ - startZ), position.z, 0.5f);
        uint16_t back = 0, front = 0;
        ASSERT_TRUE(raceWorld.GetSegmentNodes(uint16_t(segment & 0x7FFFu), true, back, front));
        EXPECT_EQ(back, end);
        EXPECT_EQ(front, start);
        // Indices run from 0, so the segment count is the first one out of range and must be
        // refused.
        EXPECT_FALSE(raceWorld.GetSegmentNodes(uint16_t(WRoadNetwork::NumSegments()), false, start, end));

        // The drift scoring's readings: the road's direction where the car
        // stands, and its racer's completion as its driver's.
        GRaceStatus::DestroyInstance();
        GRaceStatus* race = GRaceStatus::CreateInstance();
        ASSERT_NE(race, nullptr);
        // The drift readings must find this racer entry through the car's handle, and 93 cannot be
        // mistaken for the 0 that is reported without a race.
        race->AddRacer(made)->completion = 93.0f;
        RacerVehicles::DriftReadings readings;
        ASSERT_TRUE(vehicles.GetDriftReadings(made, readings));
        EXPECT_TRUE(readings.onRoad);
        EXPECT_GT(readings.roadDirection.z, 0.99f);
        EXPECT_FLOAT_EQ(readings.driverCompletion, 93.0f);
        EXPECT_FALSE(readings.limiter);
        GRaceStatus::DestroyInstance();
    }
    // Both the road network and the race status are gone by now. The call still succeeds for an
    // existing car and reports the absent parts as false and 0; it fails for a null handle.
    RacerVehicles::DriftReadings offRoad;
    ASSERT_TRUE(vehicles.GetDriftReadings(made, offRoad));
    EXPECT_FALSE(offRoad.onRoad) << "no road network";
    EXPECT_FLOAT_EQ(offRoad.driverCompletion, 0.0f) << "no race";
    EXPECT_FALSE(vehicles.GetDriftReadings(nullptr, offRoad));

    // A negative speed shows that the sign is kept, which a plain magnitude would lose. The car is
    // stopped again before the next steps.
    car->SetSpeed(-2.0f);
    EXPECT_FLOAT_EQ(vehicles.SpeedValue(made), car->GetSpeed());
    EXPECT_LT(vehicles.SpeedValue(made), 0.0f) << "reversing";
    car->SetSpeed(0.0f);

    vehicles.ForceStop(made, 1);
    EXPECT_TRUE(car->IsForceStopped());
    vehicles.EndForceStop(made);
    EXPECT_FALSE(car->IsForceStopped());

    const Sim::Object& object = *car;
    IRBVehicle* body = object.QueryInterface<IRBVehicle>();
    ASSERT_NE(body, nullptr);
    world.SetCarCollisions(made, false);
    EXPECT_FALSE(body->AreVehicleContactsEnabled());
    world.SetCarCollisions(made, true);
    EXPECT_TRUE(body->AreVehicleContactsEnabled());

    AITarget* target = car->GetAI()->GetTarget();
    ASSERT_NE(target, nullptr);
    // Gives the driver a target first, so that the reset has something to clear.
    target->SetPoint(Vector3{0.0f, 0.0f, 50.0f}, Vector3{0.0f, 0.0f, 1.0f});
    world.ResetDriverTarget(made);
    EXPECT_FALSE(target->IsValid());

    world.SetDriverClass(made, DRIVER_REMOTE);
    EXPECT_EQ(car->GetDriverClass(), DRIVER_REMOTE);
    EXPECT_EQ(world.VehiclePerformance(made, 1000, 0), 0.0f) << "no such metric";

    world.KillVehicle(made);
    // KillVehicle leaves the object allocated, so the test deletes it. After that the handle finds
    // no car, and both faces must answer false for it.
    delete car;
    EXPECT_FALSE(vehicles.Exists(made));
    EXPECT_FALSE(world.HasVehicleFace(made));
}

} // namespace
