// The physics vehicle assembled from a vault car: the engine and the full
// chassis load by the vehicle rules, their interfaces are cached, and the
// vehicle lists and activity states follow the driver.
#include "vehicle/assembly/PVehicle.h"

#include "ai/IInput.h"
#include "vehicle/VehicleAids.h"
#include "vehicle/engine/EngineInterfaces.h"

#include "game/events/Collision.h"
#include "game/events/EventSys.h"
#include "game/sim/Scheduler.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// SetUp() writes the test car into the vault under this key and Make() looks it up by the same
// key, so both must use the constant.
constexpr uint32_t kCarKey = 0x0E7E0A01u;
const UCrc32 kTestDriver("PVehicleTestDriver");

// A driver behaviour whose controls the tests set.
class TestDriver : public Behavior, public IInput {
public:
    // Handing the owner to IInput ties the controls to the vehicle that loads the behaviour. The
    // override tests count on this when they expect GetInput() to be non-null after a commit.
    explicit TestDriver(const BehaviorParams& p) : Behavior(p, 1), IInput(p.owner) {}
    static Behavior* Create(const BehaviorParams& p) { return new TestDriver(p); }
    void Reset() override {}
    void ClearInput() override {}
    float GetBrake() const override { return brake; }
    float GetGas() const override { return 0.0f; }
    float GetSteering() const override { return 0.0f; }
    bool QueryFalse5() const override { return false; }
    float GetOversteer() const override { return 0.0f; }
    bool IsNitrousOn() const override { return false; }
    float GetHandbrake() const override { return 0.0f; }
    float GetClutch() const override { return 0.0f; }
    void SetSteering(float) override {}
    void SetOversteer(float) override {}
    void SetGas(float) override {}
    void SetBrake(float v) override { brake = v; }
    void SetNitrous(bool) override {}
    void SetHandbrake(float) override {}
    void IgnoredSetter(uint32_t) override {}
    void SetClutch(float) override {}
    bool IsLookingBack() const override { return false; }
    bool IsPullingBack() const override { return false; }
    float GetCameraRotation() const override { return 0.0f; }
    bool HasCameraInput() const override { return false; }
    bool IsAutomaticTransmission() const override { return true; }
    bool UsesClutch() const override { return false; }
    int GetTractionControl() const override { return traction; }
    int GetStabilityControl() const override { return 1; }
    int GetAntiLockBrakes() const override { return 1; }
    int GetInputProfile() const override { return 0; }

    // Read back through GetBrake(). At 0 a newly loaded driver is not braking, which the status
    // bit test needs for its first step.
    float brake = 0.0f;
    // Starts at 1, like the fixed stability and anti-lock answers, so a test that sets it to 0
    // changes a single driver setting.
    int traction = 1;
};
// Registers the class during static initialisation, before a test can ask for it by signature. It
// has to stay below kTestDriver, because objects in one source file are initialised in the order
// they are defined.
BehaviorFactory::Prototype gTestDriver(kTestDriver, &TestDriver::Create);

// The grip preset of input profile 0, one level per aid type in row order.
const uint8_t kPresetRow[9] = {1, 2, 1, 3, 4, 5, 1, 6, 2};

// Walks the list and compares addresses without reading the vehicle's members. An empty list gives
// false.
bool InList(const IVehicle& v, eVehicleList list) {
    for (unsigned i = 0; i < IVehicle::Count(list); ++i)
        if (IVehicle::Get(list, i) == &v) return true;
    return false;
}

class PVehicleTest : public ::testing::Test {
protected:
    // Clears the scheduler, event queues and collision listeners first, so nothing registered by
    // an earlier test reaches this one. The vault is then written in full before Load() turns it
    // into the data the cars read.
    void SetUp() override {
        Sim::ResetScheduler();
        EventSys::InitQueues();
        Sim::Collision::ResetListeners();
        PerformanceTest::PerformanceVault vault("pvehicle-assembly");
        vault.AddVehicle(kCarKey, PerformanceTest::CarSpec{});
        Attrib::Test::VaultWriter& w = vault.Writer();
        const uint32_t word = Attrib::StringToKey("EA::Reflection::UInt32");
        const uint32_t cls = Physics::kVehicleClassKey;
        const uint32_t car = UCrc32("CAR").GetValue(), engine = UCrc32("Engine").GetValue();
        w.Define(cls, PVehicle::kClassAttributeKey, word, 4, true);
        w.SetArray(cls, kCarKey, PVehicle::kClassAttributeKey, 4, 1, &car);
        // Names "Engine" as the class for the engine slot. No such attribute is written for the
        // suspension, so a chassis in these tests has to come from the vehicle rules and not from
        // the car's data.
        w.Define(cls, BEHAVIOR_MECHANIC_ENGINE.GetValue(), word, 4, true);
        w.SetArray(cls, kCarKey, BEHAVIOR_MECHANIC_ENGINE.GetValue(), 4, 1, &engine);
        w.AddClass(VehicleAids::kPresetClassKey, sizeof kPresetRow);
        // Profile 0 matches what TestDriver::GetInputProfile() returns. With another profile or
        // race mode here, SetRaceMode(RACE_MODE_GRIP) would not find this row.
        const uint32_t preset = VehicleAids::PresetKey(0, IVehicle::RACE_MODE_GRIP);
        w.AddCollection(VehicleAids::kPresetClassKey, preset);
        w.SetLayoutBytes(VehicleAids::kPresetClassKey, preset, 0, kPresetRow, sizeof kPresetRow);
        loaded = vault.Load();
    }

    // Builds a new car from the same vault entry, so the driver class is what sets the tests' cars
    // apart. The 77 is an arbitrary owner value that the racer test reads back.
    std::unique_ptr<PVehicle> Make(DriverClass driver, bool noPresentation = false) {
        return std::make_unique<PVehicle>(driver, PerformanceTest::Vehicle(kCarKey),
                                          Vector3{0.0f, 0.0f, 1.0f}, Vector3{1.0f, 2.0f, 3.0f}, nullptr, 77u,
                                          noPresentation);
    }

    // Keeps the attribute data loaded for the whole test. The cars are locals of the test bodies
    // and are therefore destroyed before this member.
    std::unique_ptr<Attrib::Test::LoadedVault> loaded;
};

TEST_F(PVehicleTest, RacerLoadsEngineAndFullChassisAndCachesThem) {
    auto car = Make(DRIVER_RACER);
    EXPECT_EQ(car->GetVehicleClass(), UCrc32("CAR"));
    ASSERT_NE(car->FindBehavior(BEHAVIOR_MECHANIC_ENGINE), nullptr);
    ASSERT_NE(car->FindBehavior(BEHAVIOR_MECHANIC_SUSPENSION), nullptr);
    EXPECT_EQ(car->FindBehavior(BEHAVIOR_MECHANIC_ENGINE)->GetSignature(), UCrc32("Engine"));
    // The vault names no suspension class, so this signature shows the rule that gives a racer the
    // full chassis.
    EXPECT_EQ(car->FindBehavior(BEHAVIOR_MECHANIC_SUSPENSION)->GetSignature(), UCrc32("ChassisHuman"));
    EXPECT_NE(car->GetEngine(), nullptr);
    EXPECT_NE(car->GetTransmission(), nullptr);
    EXPECT_NE(car->GetChassis(), nullptr);
    // No rigid body in this vault and no driver class registered here.
    EXPECT_EQ(car->GetCollisionBody(), nullptr);
    EXPECT_EQ(car->GetAI(), nullptr);
    // The signature reports the class chosen for the slot, even though no behaviour could be made
    // from it and GetAI() is null.
    EXPECT_EQ(car->GetBehaviorSignature(BEHAVIOR_MECHANIC_AI), UCrc32("AIVehicleRacecar"));
    EXPECT_EQ(car->GetOwnerValue(), 77u);
    EXPECT_EQ(car->GetActivityState(), IVehicle::STATE_ACTIVE);
    EXPECT_FLOAT_EQ(car->GetUserScale(), 1.0f);
    // A set speed is kept even with no body to move.
    car->SetSpeed(12.5f);
    EXPECT_FLOAT_EQ(car->GetSpeed(), 12.5f);

    // The aids reach the engine and the chassis through the cached units.
    // A remembered aid comes back when re-applied.
    car->SetAid(3, 5, true);
    car->SetAid(3, 0, false);
    // GetAidDefault() gives the level now in force, not the remembered one. The first call set 5
    // and remembered it; the second set 0 with false as its last argument, so 5 stays stored for
    // ReapplyAid().
    EXPECT_EQ(car->GetAidDefault(3), 0);
    car->ReapplyAid(3);
    EXPECT_EQ(car->GetAidDefault(3), 5);
    // Aid types run from 0 to 8, one for each byte of the preset row, so 9 is the first invalid
    // type and its level count is -1.
    EXPECT_EQ(car->GetAidLevelCount(9), -1);
    car->SetAid(9, 1, true); // ignored
    EXPECT_EQ(car->GetAid(9), 0);
}

TEST_F(PVehicleTest, TrafficWithoutAChassisAttributeGetsNone) {
    auto car = Make(DRIVER_TRAFFIC);
    // The same vault gives a racer a chassis, so the driver class alone makes the difference here.
    EXPECT_EQ(car->FindBehavior(BEHAVIOR_MECHANIC_SUSPENSION), nullptr);
    EXPECT_EQ(car->GetChassis(), nullptr);
    // The engine comes from the car's own attribute.
    EXPECT_NE(car->GetEngine(), nullptr);
    // Human physics swaps the full chassis in at the next reload.
    car->SetHumanPhysics(true);
    car->ReloadBehaviors();
    EXPECT_NE(car->GetChassis(), nullptr);
}

TEST_F(PVehicleTest, OverridesReplaceAndRestoreABehaviourAtCommit) {
    auto car = Make(DRIVER_RACER);
    // A zero signature asks for no behaviour at all in the slot, so the commit removes the engine
    // without loading another.
    car->SetBehaviorOverride(BEHAVIOR_MECHANIC_ENGINE, UCrc32(0));
    EXPECT_NE(car->GetEngine(), nullptr); // not before the commit
    car->CommitBehaviorOverrides();
    EXPECT_EQ(car->FindBehavior(BEHAVIOR_MECHANIC_ENGINE), nullptr);
    EXPECT_EQ(car->GetEngine(), nullptr);
    // Engine and transmission are both served by the engine behaviour, so removing it has to clear
    // both cached pointers. One left behind would point at a destroyed object.
    EXPECT_EQ(car->GetTransmission(), nullptr);
    // Clearing an override is deferred just as setting one is; the engine returns with the next
    // commit.
    car->ClearBehaviorOverride(BEHAVIOR_MECHANIC_ENGINE);
    car->OnTaskUpdate(1.0f / 60.0f); // the step commits
    EXPECT_NE(car->GetEngine(), nullptr);

    // Overriding with the class already loaded stores nothing.
    const Behavior* chassis = car->FindBehavior(BEHAVIOR_MECHANIC_SUSPENSION);
    car->SetBehaviorOverride(BEHAVIOR_MECHANIC_SUSPENSION, UCrc32("ChassisHuman"));
    car->CommitBehaviorOverrides();
    // The unchanged pointer shows that the chassis was kept and not destroyed and rebuilt, which
    // would lose its running state.
    EXPECT_EQ(car->FindBehavior(BEHAVIOR_MECHANIC_SUSPENSION), chassis);
}

TEST_F(PVehicleTest, ListsFollowDriverAndActivity) {
    auto car = Make(DRIVER_RACER);
    for (eVehicleList l : {VEHICLE_ALL, VEHICLE_AI, VEHICLE_AIRACERS, VEHICLE_RACERS, VEHICLE_ACTIVE_RACERS})
        EXPECT_TRUE(InList(*car, l)) << l;
    EXPECT_FALSE(InList(*car, VEHICLE_INACTIVE));

    car->Deactivate();
    EXPECT_FALSE(car->IsActive());
    EXPECT_TRUE(InList(*car, VEHICLE_INACTIVE));
    EXPECT_FALSE(InList(*car, VEHICLE_ACTIVE_RACERS));
    // Deactivating pauses the behaviours but leaves them loaded, so Activate() can resume the same
    // objects.
    EXPECT_TRUE(car->FindBehavior(BEHAVIOR_MECHANIC_ENGINE)->IsPaused());
    EXPECT_TRUE(car->FindBehavior(BEHAVIOR_MECHANIC_SUSPENSION)->IsPaused());

    car->Activate();
    EXPECT_TRUE(InList(*car, VEHICLE_ACTIVE_RACERS));
    EXPECT_FALSE(InList(*car, VEHICLE_INACTIVE));
    EXPECT_FALSE(car->FindBehavior(BEHAVIOR_MECHANIC_ENGINE)->IsPaused());

    // Held stays held on Activate.
    car->SetActivityState(IVehicle::STATE_HELD);
    car->Activate();
    EXPECT_EQ(car->GetActivityState(), IVehicle::STATE_HELD);

    // The lists are refiled inside this call; no commit, reload or task step is needed before the
    // checks.
    car->SetDriverClass(DRIVER_HUMAN);
    EXPECT_TRUE(InList(*car, VEHICLE_PLAYERS));
    EXPECT_FALSE(InList(*car, VEHICLE_AI));

    // Converted to IVehicle while the car still exists, because the lists hold IVehicle addresses.
    // After the reset it serves only for comparison, to show that the destructor took the car out
    // of every list.
    IVehicle* raw = car.get();
    car.reset();
    for (int l = 0; l < VEHICLE_MAX; ++l)
        EXPECT_FALSE(InList(*raw, static_cast<eVehicleList>(l))) << l;
}

TEST_F(PVehicleTest, DriverOverrideIsCachedAndItsSettingsChooseTheAidPreset) {
    auto car = Make(DRIVER_RACER);
    car->SetBehaviorOverride(BEHAVIOR_MECHANIC_AI, kTestDriver);
    car->CommitBehaviorOverrides();
    ASSERT_NE(car->GetInput(), nullptr);
    // The cast relies on the committed override: the slot now holds the TestDriver made by its
    // factory, not the racer's usual AI class.
    auto* driver = static_cast<TestDriver*>(car->FindBehavior(BEHAVIOR_MECHANIC_AI));

    car->SetRaceMode(IVehicle::RACE_MODE_GRIP);
    EXPECT_EQ(car->GetRaceMode(), IVehicle::RACE_MODE_GRIP);
    // Type 3 takes byte 3 and is remembered: a later change is undone by
    // re-applying.
    EXPECT_EQ(car->GetAidDefault(3), 3);
    car->SetAid(3, 0, false);
    car->ReapplyAids();
    EXPECT_EQ(car->GetAidDefault(3), 3);

    // Switching traction control off re-applies the preset at the next task:
    // type 0 falls to 0.
    EXPECT_GT(car->GetAidDefault(0), 0);
    // Changing the field notifies nobody. The car notices the new setting when OnTask() next asks
    // the driver for it.
    driver->traction = 0;
    car->OnTask(nullptr, 1.0f / 60.0f);
    EXPECT_EQ(car->GetAidDefault(0), 0);
}

TEST_F(PVehicleTest, PostStepSetsStatusBitsFromTheDriversBrakeAfterAHoldTime) {
    auto car = Make(DRIVER_RACER);
    car->SetBehaviorOverride(BEHAVIOR_MECHANIC_AI, kTestDriver);
    car->CommitBehaviorOverrides();
    auto* driver = static_cast<TestDriver*>(car->FindBehavior(BEHAVIOR_MECHANIC_AI));
    const float dt = 1.0f / 60.0f;
    car->PostStep(dt);
    EXPECT_TRUE(car->TestStatusFlags(0x07));
    EXPECT_FALSE(car->TestStatusFlags(0x38));
    driver->brake = 0.9f;
    car->PostStep(dt); // 1/60 s is not yet 0.05 s of braking
    EXPECT_FALSE(car->TestStatusFlags(0x38));
    // Three more steps bring the braking time to 4/60 s, about 0.067 s. Stopping at 3/60 s would
    // land exactly on the 0.05 s limit, where float rounding could decide the result.
    for (int i = 0; i < 3; ++i)
        car->PostStep(dt);
    EXPECT_TRUE(car->TestStatusFlags(0x38));
    // Half brake is too little to hold the bits, and they drop on the very next step: the hold
    // time applies to setting them, not to clearing them.
    driver->brake = 0.5f;
    car->PostStep(dt);
    EXPECT_FALSE(car->TestStatusFlags(0x38));
}

TEST_F(PVehicleTest, StagingPutsTheGearboxInFirst) {
    auto car = Make(DRIVER_RACER);
    car->SetBehaviorOverride(BEHAVIOR_MECHANIC_AI, kTestDriver);
    car->CommitBehaviorOverrides();
    ASSERT_NE(car->GetTransmission(), nullptr);
    car->SetStaged(true);
    EXPECT_TRUE(car->IsStaged());
    // First gear has index 2 in the gearbox's numbering. The shift is complete when SetStaged()
    // returns, as no engine step runs in between.
    EXPECT_EQ(car->GetTransmission()->GetGear(), 2);
    // Releasing asks for neutral; the engine completes that shift in its own
    // steps.
    car->SetStaged(false);
    EXPECT_FALSE(car->IsStaged());
    // The hold is cleared by a forced stop and answers 0 while stopped.
    car->SetForceStopped(true);
    EXPECT_TRUE(car->IsForceStopped());
    EXPECT_FLOAT_EQ(car->GetHoldValue(), 0.0f);
}

} // namespace
