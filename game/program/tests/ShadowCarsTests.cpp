#include "game/program/ShadowCars.h"

#include "ai/tests/support/DriveRig.h"
#include "game/program/OnlineCarStates.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "gameplay/RaceServices.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/assembly/VehicleServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using DriveTest::Rig;

ShadowVehicle HandleOf(IVehicle* car) {
    return ISimable::HandleValue(car->GetSimable()->GetInstanceHandle());
}

// The program's services with a race clock the test moves (the race status's
// master timer needs a whole race).
class ClockedServices final : public ShadowCarServices {
public:
    float now = 0.0f;
    ProgramShadowCarServices program;
    float MasterTime() override { return now; }
    CarStatePlayer* CreateCarStatePlayer() override { return program.CreateCarStatePlayer(); }
    void DestroyCarStatePlayer(CarStatePlayer* p) override { program.DestroyCarStatePlayer(p); }
    ShadowVehicle CreateGhost(uint32_t key) override { return program.CreateGhost(key); }
    bool Exists(ShadowVehicle v) override { return program.Exists(v); }
    uint32_t CarKey(ShadowVehicle v) override { return program.CarKey(v); }
    bool IsGhost(ShadowVehicle v) override { return program.IsGhost(v); }
    bool IsActive(ShadowVehicle v) override { return program.IsActive(v); }
    void Activate(ShadowVehicle v) override { program.Activate(v); }
    void Deactivate(ShadowVehicle v) override { program.Deactivate(v); }
    void PlaceAtOrigin(ShadowVehicle v) override { program.PlaceAtOrigin(v); }
    void Kill(ShadowVehicle v) override { program.Kill(v); }
};

// The ghost is a presented car: its memory is sized from its car type, which
// the rig's car lacks.
class AnyCarType final : public VehicleCarTypes {
public:
    uint32_t GetCarTypeKey(const char*) override { return 0x1234u; }
    const char* GetMemoryClass(uint32_t) override { return "Cop"; }
};

class ShadowCarsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(rig.Car(), nullptr);
        Sim::Start(); // states are taken only while the simulation runs
        for (int i = 0; i < 30; ++i)
            rig.Frame();
    }
    Rig rig;
    ProgramCarStateWorld world;
    CarStateWorldService::Scoped installedWorld{world};
    ClockedServices services;
    ShadowCarServicesService::Scoped installed{services};
    AnyCarType carTypes;
    VehicleCarTypesService::Scoped installedTypes{carTypes};
};

TEST_F(ShadowCarsTest, TheServicesAnswerFromLiveCarsAndMakeAGhostOfTheRecordedCar) {
    ProgramShadowCarServices& s = services.program;
    const ShadowVehicle car = HandleOf(rig.Car());
    ASSERT_TRUE(s.Exists(car));
    EXPECT_FALSE(s.Exists(car + 1000));
    EXPECT_FALSE(s.IsGhost(car));
    const uint32_t key = s.CarKey(car);
    ASSERT_NE(key, 0u);
    EXPECT_EQ(s.CarKey(car + 1000), 0u);

    // No car key, or one that names no car: no ghost.
    EXPECT_EQ(s.CreateGhost(0), 0u);
    EXPECT_EQ(s.CreateGhost(0x5EEDF00Du), 0u);

    const ShadowVehicle ghost = s.CreateGhost(key);
    ASSERT_NE(ghost, 0u);
    EXPECT_TRUE(s.Exists(ghost));
    EXPECT_TRUE(s.IsGhost(ghost));
    EXPECT_EQ(s.CarKey(ghost), key);
    s.Activate(ghost);
    EXPECT_TRUE(s.IsActive(ghost));
    s.Deactivate(ghost);
    EXPECT_FALSE(s.IsActive(ghost));
    s.Kill(ghost);
    rig.Frame(); // the killed simulable goes at the step's end
    EXPECT_FALSE(s.Exists(ghost));
    EXPECT_TRUE(s.Exists(car)) << "only the ghost goes";
}

TEST_F(ShadowCarsTest, ADriveRecordedFromTheCarReplaysThroughAGhostAlongItsPath) {
    const Vector3 start = rig.Car()->GetPosition();
    ShadowCar shadow;
    shadow.SetSourceVehicle(HandleOf(rig.Car()));
    shadow.StartRecording();
    ASSERT_NE(shadow.GetRecording(), nullptr);
    ASSERT_NE(shadow.GetCarStatePlayer(), nullptr);
    rig.Press(DriveTest::kGas, true);
    std::map<int, Vector3> path; // the car's position at each whole second
    for (int f = 1; f <= 5 * 60; ++f) {
        rig.Frame();
        services.now = f * Rig::kDt;
        shadow.RecordStep();
        if (f % 60 == 0) path[f / 60] = rig.Car()->GetPosition();
    }
    rig.Press(DriveTest::kGas, false);
    // 5 s at 12 a second: two whole blocks of 24 are kept.
    EXPECT_EQ(shadow.GetRecording()->sampleCount, 48u);
    EXPECT_EQ(shadow.GetRecording()->carKey, services.program.CarKey(HandleOf(rig.Car())));
    ASSERT_GT(path[3].z - start.z, 5.0f) << "the car drove off";

    shadow.PrepareGhost();
    const ShadowVehicle ghost = shadow.GetVehicle();
    ASSERT_NE(ghost, 0u);
    EXPECT_TRUE(services.program.IsGhost(ghost));
    const float replayFrom = services.now;
    shadow.StartPlayback();
    IVehicle* ghostCar = CarStateVehicle(ghost);
    ASSERT_NE(ghostCar, nullptr);
    for (int f = 1; f <= 3 * 60; ++f) {
        services.now = replayFrom + f * Rig::kDt;
        shadow.PlaybackStep(Rig::kDt);
        rig.Frame();
    }
    // Three seconds into the replay the ghost is where the car was three
    // seconds into its drive, not at the origin it was made at.
    const Vector3 at = ghostCar->GetPosition();
    const Vector3 want = path[3];
    EXPECT_LT(std::hypot(at.x - want.x, at.z - want.z), 3.0f)
        << "ghost at " << at.x << "," << at.z << " car was at " << want.x << "," << want.z;
    EXPECT_FALSE(shadow.IsPlaybackDone());
    // Past the recorded samples the replay ends and the ghost is hidden.
    for (int f = 1; f <= 4 * 60 && !shadow.IsPlaybackDone(); ++f) {
        services.now += Rig::kDt;
        shadow.PlaybackStep(Rig::kDt);
        rig.Frame();
    }
    EXPECT_TRUE(shadow.IsPlaybackDone());
    EXPECT_FALSE(services.program.IsActive(ghost));
}

// The race's data values as the race world reads them.
class DataValues final : public RaceWorld {
public:
    std::map<int, int> values;
    int GetDataValue(int item) override {
        auto it = values.find(item);
        return it != values.end() ? it->second : 0;
    }
};

TEST(ProgramShadowRaceConditions, RecordingNeedsTheEventGroupAndNoPracticeOnlineSplitOrRestriction) {
    using C = ProgramShadowRaceConditions;
    struct Case {
        std::map<int, int> values;
        bool recording, practice;
    } cases[] = {
        {{}, false, false},
        {{{C::kEventGroupValue, 1}}, true, false},
        {{{C::kEventGroupValue, 1}, {C::kPracticeValue, 1}}, false, true},
        {{{C::kPracticeValue, 1}}, false, true},
        {{{C::kEventGroupValue, 1}, {C::kOnlineValue, 1}}, false, false},
        {{{C::kEventGroupValue, 1}, {C::kSplitScreenValue, 1}}, false, false},
        {{{C::kEventGroupValue, 1}, {C::kRestrictedValue, 1}}, false, false},
    };
    C conditions;
    for (const Case& c : cases) {
        DataValues data;
        data.values = c.values;
        RaceWorldService::Scoped installed{data};
        EXPECT_EQ(conditions.IsRecordingAllowed(), c.recording) << c.values.size();
        EXPECT_EQ(conditions.IsPracticeRace(), c.practice) << c.values.size();
    }
}

} // namespace
