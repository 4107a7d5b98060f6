// Computer racers in races of the race status on the test circuit: the
// route-time estimate a racer's car answers for its race (the race status
// gathers the route from the race parameters: start, checkpoint, finish,
// loop flag, and a sector race's zones from its sector list of triggers),
// and a grip race of eight racers the race status runs, its referee
// counting laps and finishing each racer after three.
#include "ai/roadnav/WRoadNetwork.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "ai/tests/support/Circuit.h"
#include "ai/tests/support/CircuitRace.h"
#include "ai/tests/support/DriveRig.h"
#include "attrib/Database.h"
#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "game/sim/Simable.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRaceStatusServices.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GTrigger.h"
#include "gameplay/GameplayClass.h"
#include "gameplay/OpponentServices.h"
#include "gameplay/RaceServices.h"
#include "gameplay/tests/GameplayCoreTest.h"
#include "gameplay/writers/GameplayDataWriter.h"
#include "vehicle/assembly/PVehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace {

namespace Circuit = DriveTest::Circuit;

constexpr uint32_t kRaceRoot = 0xD1E66B67u; // "race"
constexpr uint32_t kSectorRace = 0x52000001u;
constexpr uint32_t kGripRace = 0x52000002u;
constexpr uint32_t kBrokenListRace = 0x52000003u; // its first sector names no trigger
// The layout whose race line the circuit's is.
constexpr uint32_t kLayout = DriveTest::CircuitRaceLine::kLayoutKey;
constexpr uint32_t kStart = 0x54000001u;
constexpr uint32_t kCheckpoint = 0x54000002u;
constexpr uint32_t kZones[2] = {0x55000001u, 0x55000002u};
constexpr uint32_t kNoTrigger = 0x55000099u;
constexpr uint32_t kLoopFlag = 0x6A9A6F5Bu;
constexpr float kZoneWidth = 30.0f;

uint32_t Type(const char* name) {
    return Attrib::StringToKey(name);
}

// The circuit's station at s metres, stored as gameplay data stores a place:
// its position swizzled into the data's axes and its heading in degrees.
void SetPlace(Attrib::VaultWriter& w, uint32_t key, float s) {
    const Circuit::Station at = Circuit::At(s);
    const float stored[3] = {at.point.z, -at.point.x, at.point.y};
    w.SetLayoutBytes(kGameplayClassKey, key, 8, stored, sizeof(stored));
    const float degrees = -std::atan2(at.heading.x, at.heading.z) * (360.0f / 6.2831855f);
    w.SetLayout(kGameplayClassKey, key, 24, degrees);
}

// A layout round the circuit from its start line, a checkpoint halfway
// round, the finish on the start; two zone triggers a third and two thirds
// of the way round; a sector race (kind 4) listing the zones, a grip race
// (kind 3) listing them too, and a sector race whose list starts with a key
// that names no trigger.
GameplayData::PackParts CircuitRaces() {
    using R = GRaceParameters;
    const uint32_t C = kGameplayClassKey;
    const uint32_t i32 = Type("QZ::Reflection::Int32"), f32 = Type("QZ::Reflection::Float"),
                   b8 = Type("QZ::Reflection::Bool"), key = CollectionKeyTypeKey();
    Attrib::VaultWriter w("gpcore");
    w.AddClass(C, sizeof(GameplayLayout));
    w.Define(C, kRuntimeKindAttribute, i32, 4);
    w.Define(C, kChildrenAttribute, key, 4, true);
    for (uint32_t k : {R::kRaceKind, R::kRaceSubType, R::kNumLaps})
        w.Define(C, k, i32, 4);
    w.Define(C, kLoopFlag, b8, 1);
    w.Define(C, GTriggerKeys::kWidth, f32, 4);
    w.Define(C, R::kTrackLayout, key, 4);
    w.Define(C, R::kStart, key, 4);
    w.Define(C, R::kFinish, key, 4);
    w.Define(C, R::kCheckpoints, key, 4, true);
    w.Define(C, GRaceStatus::kSectorTriggersAttribute, key, 4, true);

    const float length = Circuit::Length();
    w.AddCollection(C, kLayout);
    w.Set(C, kLayout, R::kStart, kStart);
    w.Set(C, kLayout, R::kFinish, kStart);
    w.SetArray(C, kLayout, R::kCheckpoints, 4, 1, &kCheckpoint);
    w.AddCollection(C, kStart);
    SetPlace(w, kStart, 0.0f);
    w.AddCollection(C, kCheckpoint);
    SetPlace(w, kCheckpoint, 0.5f * length);
    for (int i = 0; i < 2; ++i) {
        w.AddCollection(C, kZones[i]);
        SetPlace(w, kZones[i], float(i + 1) / 3.0f * length);
        w.Set(C, kZones[i], GTriggerKeys::kWidth, kZoneWidth);
    }

    w.AddCollection(C, kRaceRoot);
    const uint32_t broken[2] = {kNoTrigger, kZones[1]};
    const struct {
        uint32_t race;
        int32_t kind;
        const uint32_t* sectors;
    } races[] = {{kSectorRace, 4, kZones}, {kGripRace, 3, kZones}, {kBrokenListRace, 4, broken}};
    for (const auto& r : races) {
        w.AddCollection(C, r.race, kRaceRoot);
        w.Set(C, r.race, R::kRaceKind, r.kind);
        w.Set(C, r.race, R::kRaceSubType, int32_t(0));
        w.Set(C, r.race, R::kNumLaps, int32_t(DriveTest::CircuitRaceResult::kLaps));
        w.Set(C, r.race, kLoopFlag, uint8_t(1));
        w.Set(C, r.race, R::kTrackLayout, kLayout);
        w.SetArray(C, r.race, GRaceStatus::kSectorTriggersAttribute, 4, 2, r.sectors);
    }
    const Attrib::VaultImage image = w.Build();
    return {"gpcore", image.mBin, image.mVlt};
}

class CircuitRace : public GameplayCoreTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoadCore(CircuitRaces()));
        mRace = GRaceStatus::CreateInstance();
    }
    void TearDown() override {
        GRaceStatus::DestroyInstance();
        GameplayCoreTest::TearDown();
    }
    GRaceStatus* mRace = nullptr;
};

TEST_F(CircuitRace, ASectorRaceGathersOneZonePerSectorFromItsTriggers) {
    GTrigger zone0(kZones[0]), zone1(kZones[1]);
    const Circuit::Station third = Circuit::At(Circuit::Length() / 3.0f);
    mRace->SetNumSectors(2);
    struct Case {
        const char* what;
        uint32_t race;
        int sectors; // the race status's sector count
        size_t zones;
    } cases[] = {
        {"a sector race, two sectors", kSectorRace, 2, 2},
        {"a sector race timing only its first sector", kSectorRace, 1, 1},
        {"a sector race counting more sectors than the table holds", kSectorRace, 9, 2},
        {"a grip race has no zones", kGripRace, 2, 0},
        {"a list whose first sector names no trigger", kBrokenListRace, 2, 0},
    };
    for (const Case& c : cases) {
        mRace->SetRaceParameters(mDatabase->FindRace(c.race));
        mRace->SetNumSectors(uint32_t(c.sectors));
        GRaceStatus::RouteSpec route;
        ASSERT_TRUE(mRace->GatherRaceRoute(route)) << c.what;
        EXPECT_EQ(route.positions.size(), 3u) << c.what;
        EXPECT_TRUE(route.loop) << c.what;
        ASSERT_EQ(route.zones.size(), c.zones) << c.what;
        if (c.zones == 0) continue;
        const GRaceStatus::RouteZone& z = route.zones[0];
        EXPECT_NEAR(z.position.x, third.point.x, 0.01f) << c.what;
        EXPECT_NEAR(z.position.z, third.point.z, 0.01f) << c.what;
        EXPECT_NEAR(z.direction.x, third.heading.x, 0.001f) << c.what;
        EXPECT_NEAR(z.direction.z, third.heading.z, 0.001f) << c.what;
        EXPECT_EQ(z.width, kZoneWidth) << c.what;
    }
}

// The sector list names the triggers at the sectors' ends: the same
// triggers the route's zones come from give the sectors' route distances
// (a third and two thirds of the lap); an element that names no trigger
// gives 0 and leaves the others alone.
TEST_F(CircuitRace, SectorEndsAreTheRouteDistancesOfTheirTriggers) {
    RoadNetTest::LoadedNetwork net(Circuit::Network(), 20.0f);
    ASSERT_TRUE(WRoadNetwork::IsLoaded());
    RoadNetTest::ScopedPathSearch search;
    GTrigger zone0(kZones[0]), zone1(kZones[1]);
    const float length = Circuit::Length();
    mRace->SetRaceParameters(mDatabase->FindRace(kSectorRace));
    mRace->SetNumSectors(2);
    mRace->BuildRoute();
    ASSERT_NEAR(mRace->lapLength, length, 0.02f * length);
    mRace->SetSectorDistances();
    EXPECT_NEAR(mRace->sectorDistances[0], length / 3.0f, 0.02f * length);
    EXPECT_NEAR(mRace->sectorDistances[1], 2.0f * length / 3.0f, 0.02f * length);
    const float second = mRace->sectorDistances[1];

    mRace->SetRaceParameters(mDatabase->FindRace(kBrokenListRace));
    mRace->SetSectorDistances();
    EXPECT_EQ(mRace->sectorDistances[0], 0.0f);
    EXPECT_EQ(mRace->sectorDistances[1], second);
}

TEST_F(CircuitRace, AComputerRacersCarIsTimedRoundTheRaceAndItsSectors) {
    DriveTest::Rig rig(Circuit::RacerCar(), DriveTest::kPedals, false);
    RoadNetTest::LoadedNetwork net(Circuit::Network(), 20.0f);
    ASSERT_TRUE(WRoadNetwork::IsLoaded());
    RoadNetTest::ScopedPathSearch search;
    GTrigger zone0(kZones[0]), zone1(kZones[1]);

    VehicleOpponentWorld world;
    OpponentVehicleRequest request;
    request.driverClass = DRIVER_RACER;
    request.vehicleName = DriveTest::Rig::kCarName;
    request.flags = VehicleParams::kFlagNoPresentation | VehicleParams::kFlagPlace;
    const HSIMABLE car = world.CreateVehicle(request);
    ASSERT_NE(car, nullptr);

    // The route as the race parameters place it: the start line, heading
    // along the circuit.
    mRace->SetRaceParameters(mDatabase->FindRace(kSectorRace));
    mRace->SetNumSectors(2);
    GRaceStatus::RouteSpec route;
    ASSERT_TRUE(mRace->GatherRaceRoute(route));
    ASSERT_EQ(route.positions.size(), 3u);
    EXPECT_NEAR(route.positions[0].x, 0.0f, 0.01f);
    EXPECT_NEAR(route.positions[0].z, 0.0f, 0.01f);
    EXPECT_NEAR(route.directions[0].z, 1.0f, 0.001f) << "heading +z from the start line";

    VehicleRacerVehicles vehicles;
    float firstLap = 0.0f, lap = 0.0f;
    float sectors[4] = {};
    int count = -1;
    ASSERT_TRUE(vehicles.EstimateRouteTimes(car, firstLap, lap, sectors, 4, count));
    EXPECT_GT(firstLap, lap) << "the first lap starts from rest";
    // The drivers lap the circuit at 22-24 m/s on average (with traffic and
    // mistakes); the estimate's line is clear of both.
    EXPECT_GT(lap, Circuit::Length() / 40.0f) << "no faster than 40 m/s on average";
    EXPECT_LT(lap, Circuit::Length() / 20.0f) << "no slower than 20 m/s on average";
    ASSERT_EQ(count, 2);
    EXPECT_GT(sectors[0], 0.0f);
    EXPECT_GT(sectors[1], 0.0f);
    // Zone 0 runs from the first zone line round the start line to the
    // second: two thirds of the lap.
    EXPECT_GT(sectors[0], sectors[1]);
    EXPECT_NEAR(sectors[0] + sectors[1], lap, 0.01f * lap) << "the zones split the flying lap";
    EXPECT_EQ(sectors[2], 0.0f) << "nothing written past the zones";

    // A caller that holds one sector gets one; the same route gives the same
    // times.
    float again[1] = {};
    float firstLap2 = 0.0f, lap2 = 0.0f;
    ASSERT_TRUE(vehicles.EstimateRouteTimes(car, firstLap2, lap2, again, 1, count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(again[0], sectors[0]);
    EXPECT_EQ(firstLap2, firstLap);
    EXPECT_EQ(lap2, lap);

    // The racer's set-up reads its reference and sector target times through
    // the hook.
    GRacerInfo* racer = mRace->AddRacer(car);
    ASSERT_NE(racer, nullptr);
    racer->ComputeSectorTargetTimes();
    EXPECT_EQ(racer->referenceFirstLapTime, firstLap);
    EXPECT_EQ(racer->referenceLapTime, lap);
    EXPECT_EQ(racer->sectorTargetTimes[0], sectors[0]);
    EXPECT_EQ(racer->sectorTargetTimes[1], sectors[1]);
    EXPECT_EQ(racer->sectorTargetTimes[2], 0.0f);

    // A grip race over the same route: the laps, no sectors.
    mRace->SetRaceParameters(mDatabase->FindRace(kGripRace));
    ASSERT_TRUE(vehicles.EstimateRouteTimes(car, firstLap2, lap2, sectors, 4, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(lap2, lap) << "the zones only split the lap";

    // The race goes before its racer's car.
    GRaceStatus::DestroyInstance();
    mRace = nullptr;
    auto* made = static_cast<PVehicle*>(ISimable::FindInstance(car));
    world.KillVehicle(car);
    delete made;
}

// The race status runs the race as the race flow does: its racers entered
// by their cars, the route built over the circuit's road, the race started
// with its master timer, every racer racing; it steps after each frame; a
// racer that has done its laps is finished with reason 6.
class StatusOfficial final : public DriveTest::RaceOfficial {
public:
    explicit StatusOfficial(GRaceStatus& race) : mRace(race) {}
    AI::IRaceStatus& DriversView() override { return mView; }
    bool Enter(PVehicle* car, int i) override {
        const GRacerInfo* racer = mRace.AddRacer(car->GetInstanceHandle());
        return racer != nullptr && racer->index == i;
    }
    void Start() override {
        mRace.BuildRoute();
        mRace.StartRace();
        mRace.StartMasterTimer();
        for (int i = 0; i < mRace.GetRacerCount(); ++i)
            mRace.Slot(i).SetState(kRacerStateRacing);
    }
    void Step(float dt) override { mRace.Update(dt); }
    float MasterTime() override { return mRace.GetMasterTimerTime(); }
    void Finish(int i) override { mRace.Slot(i).FinishRace(6); }

private:
    GRaceStatus& mRace;
    GRaceStatusForAI mView;
};

// Eight computer racers of a grip race race each other on the circuit's
// race line: each its whole driver (strategy, tactics, mistakes, traffic
// tracking and avoidance) over the car's physics, in the racing state, the
// line loaded through its table chunk and file, the start line each racer's
// goal, gridded slowest first, seeing each other and braking late. Each
// finishes three laps (its flying laps at race pace), brakes late and never for
// more than 15 s in one go, and the field changes places (the lap times and
// places gained are printed); the race status follows them round (its route
// is the circuit, its racers' completion grows) and holds each racer
// finished. Run again, the first minute (the contacts and late brakes of the
// first laps are in it) comes out bit for bit: the rig starts every
// generator afresh. This is the drivers' eight-racer race too: it runs once,
// here, where the race status that referees it lives.
TEST_F(CircuitRace, EightRacersRaceAGripRaceOfTheRaceStatus) {
    GRaceParameters* grip = mDatabase->FindRace(kGripRace);
    ASSERT_NE(grip, nullptr);
    ASSERT_EQ(grip->GetRaceType(), 6) << "a grip race";
    RoadNetTest::ScopedPathSearch search;
    auto race = [&](float seconds, DriveTest::CircuitRaceResult& result) {
        GRaceStatus::DestroyInstance();
        mRace = GRaceStatus::CreateInstance();
        mRace->SetRaceParameters(grip);
        StatusOfficial official(*mRace);
        DriveTest::RunCircuitRace(official, result, seconds);
    };
    DriveTest::CircuitRaceResult result;
    race(420.0f, result);
    ASSERT_EQ(result.error, nullptr) << result.error;
    result.Print();
    EXPECT_NEAR(mRace->lapLength, Circuit::Length(), 0.02f * Circuit::Length()) << "the route is the circuit";
    for (int i = 0; i < DriveTest::CircuitRaceResult::kRacers; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(result.laps[i], DriveTest::CircuitRaceResult::kLaps);
        EXPECT_GE(result.lateBrakes[i], 1);
        EXPECT_LE(result.longestLateBrake[i], 15.0f + DriveTest::Rig::kDt);
        for (int lap = 2; lap <= DriveTest::CircuitRaceResult::kLaps; ++lap)
            EXPECT_LT(result.LapTime(i, lap), 140.0f) << "a flying lap of the 2.5 km circuit at race pace";
        const GRacerInfo& racer = mRace->Slot(i);
        EXPECT_NE(racer.results.finishReason, 0u) << "finished";
        EXPECT_GT(racer.completion, 90.0f);
    }
    EXPECT_GE(result.overtakes, 4);

    DriveTest::CircuitRaceResult again;
    race(60.0f, again);
    ASSERT_EQ(again.error, nullptr) << again.error;
    ASSERT_GT(again.dump.size(), 0u);
    ASSERT_LE(again.dump.size(), result.dump.size());
    EXPECT_EQ(std::memcmp(again.dump.data(), result.dump.data(), again.dump.size() * sizeof(float)), 0);
}

} // namespace
