/*
 * These tests pin the behaviour of the shared chassis base class through a small concrete subclass
 * whose wheel readings are constants or plain fields. A test builds a rig, writes the body,
 * controls, engine and tyre fields, and takes a snapshot with ComputeState. It then checks that
 * snapshot or hands it to later steps such as SyncCollisionBody and RestTest, whose results are
 * read from the body or the return value. A fixture loads a fresh tuning vault for each of its
 * tests, while tables set through static Chassis functions outlive a test and so are cleared at
 * its end. The drafting tests use several rigs and let the draft zones settle before contacts are
 * judged.
 */
#include "ChassisRig.h"

#include "attrib/Database.h"
#include "core/Curve.h"
#include "core/Math.h"
#include "game/events/Collision.h"
#include "game/events/EventSys.h"
#include "game/sim/Scheduler.h"
#include "game/sim/SimClock.h"
#include "vehicle/chassis/Aero.h"
#include "vehicle/chassis/Chassis.h"
#include "vehicle/engine/EngineTuning.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace ChassisRig;

// Collection keys for the second tuning set: kPVehicle names a record that refers to kOther, so a
// test that starts from kPVehicle must end up bound to kOther.
constexpr uint32_t kOther = 0x5EED0101u;
constexpr uint32_t kPVehicle = 0x5EED0102u;

// A chassis whose wheel readings are plain fields.
class TestChassis : public Chassis {
public:
    // The parameters go straight to the base constructor, so a test has to build them with a valid
    // owner first.
    explicit TestChassis(const BehaviorParams& p) : Chassis(p, 0) {}
    void Reset() override {}

    float GetWheelTraction(int) const override { return 1.0f; }
    // The mask folds any index into 0 to 3, so index 4 reads wheel 0 and the array is never
    // overrun.
    float GetWheelSlip(int i) const override { return slip[i & 3]; }
    float GetLaunchReadiness() const override { return 0.0f; }
    int GetNumWheels() const override { return 4; }
    const Vector3& GetWheelPosition(int) const override { return zero; }
    const Vector3& GetWheelLocalPosition(int) const override { return zero; }
    void GetWheelCentrePosition(Vector3& out, int) const override { out = zero; }
    float GetWheelLoad(int) const override { return 0.0f; }
    float GetWheelProbeCompression(int) const override { return 0.0f; }
    // Wheels leave the ground from the highest index down: with onGround at 3, wheels 0 to 2 touch
    // and wheel 3 does not. That keeps this answer in step with GetNumWheelsOnGround, which
    // returns the same field.
    bool IsWheelOnGround(int i) const override { return i < onGround; }
    float GetWheelCompression(int) const override { return 0.0f; }
    float GetWheelSlipSpeed(int) const override { return 0.0f; }
    float GetWheelSkidFactor(int) const override { return 0.5f; }
    float GetWheelLateralSpeed(int i) const override { return lateral[i & 3]; }
    float GetWheelSlipAngle(int) const override { return 0.0f; }
    const Vector3& GetWheelGroundNormal(int) const override { return zero; }
    const Attrib::Instance& GetWheelSurface(int) const override { return surface; }
    const Vector3& GetWheelVelocity(int) const override { return zero; }
    int GetNumWheelsOnGround() const override { return onGround; }
    int GetNumWheelsOnListedSurfaces() const override { return 0; }
    float GetWheelAngularVelocity(int) const override { return 0.0f; }
    void SetWheelDriveSpeed(int, float) override {}
    // Wheels 0 and 1 are the front pair and share one steer value; the rear pair reports zero.
    float GetWheelSteer(int i) const override { return i < 2 ? steer : 0.0f; }
    float GetSteeringCommand() const override { return 0.0f; }
    float GetWheelDamperOverspeed(int) const override { return 0.0f; }
    float GetWheelLateralForce(int) const override { return 0.0f; }
    float GetWheelRadius(int) const override { return 0.3f; }
    float GetSteeringWheelAngle() const override { return 0.0f; }
    void MatchSpeed(float) override {}

    // Public so that a test can change a reading between two calls on the same chassis.
    int onGround = 4;
    float slip[4] = {};
    float lateral[4] = {};
    float steer = 0.0f;
    // Several getters return a reference to a vector, so this has to be a member that lives as
    // long as the chassis; a temporary would dangle.
    Vector3 zero{};
    Attrib::Instance surface;
};

// BehaviorParams takes the address of this value, so it needs to be a named object that outlives
// the constructor call.
const UCrc32 kSuspension = BEHAVIOR_MECHANIC_SUSPENSION;

// One car with its parts and a chassis on it.
struct Rig {
    // The car gets an empty attribute instance, so the chassis falls back to the default
    // collection, which the fixture fills from spec.
    explicit Rig(uint32_t worldId) : car(Attrib::Instance(), worldId) {}
    // Creating the chassis is a separate step, so a test can take counts or add further parts to
    // the car before the chassis exists. Until Make has run, chassis is null and must not be used.
    void Make() {
        BehaviorParams p{nullptr, &car, &kSuspension, &kSuspension};
        chassis.reset(new TestChassis(p));
    }
    // Declaration order matters. The parts take the car's address, so the car is built first; the
    // chassis is declared last and is therefore destroyed first, while the car and its parts are
    // still alive.
    Car car;
    Body body{&car};
    Controls input{&car};
    Drivetrain engine{&car};
    Tyres tyres{&car};
    std::unique_ptr<TestChassis> chassis;
};

// Gives each test clean global queues and listeners plus a loaded vault with two vehicles: the
// default one built from spec, and kOther, which differs in ride height.
class ChassisBase : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::ResetScheduler();
        EventSys::InitQueues();
        Sim::Collision::ResetListeners();
        // Keys are layout offsets, and the entry 4 bytes after a name holds the rear axle's value.
        // Ride height is thus 4 in front and 5 at the rear, and the springs are 500 and 400.
        spec.layout = {
            {ChassisLayout::kSpringRate, 500.0f},      {ChassisLayout::kSpringRate + 4, 400.0f},
            {ChassisLayout::kSpringProgression, 2.0f}, {ChassisLayout::kSpringProgression + 4, 2.0f},
            {ChassisLayout::kRideHeight, 4.0f},        {ChassisLayout::kRideHeight + 4, 5.0f},
            {ChassisLayout::kFrontWeight, 52.0f},      {ChassisLayout::kGroundClearance, 6.0f},
            {ChassisLayout::kFrontAxle, 1.3f},         {ChassisLayout::kWheelbase, 2.6f},
            {ChassisLayout::kShakeReference, 0.25f},   {ChassisLayout::kAeroCoefficient, 0.12f}};
        spec.drag = 0.35f;
        PerformanceTest::PerformanceVault vault("chassisbase");
        vault.AddVehicle(Attrib::kDefaultCollectionKey, spec);
        // A front ride height of 9 is the marker for this tuning; a chassis that reads 9 instead
        // of 4 has been bound to it.
        PerformanceTest::CarSpec other;
        other.layout = {{ChassisLayout::kRideHeight, 9.0f}};
        vault.AddVehicle(kOther, other);
        vault.AddPVehicle(kPVehicle, {kOther});
        mVault = vault.Load();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against an
        // empty database.
        ASSERT_NE(mVault, nullptr);
    }
    // Rigs are locals of the test body and are already gone at this point. The vault is released
    // before the database collects, so that its collections are no longer held by the fixture when
    // the collection runs.
    void TearDown() override {
        PhysicsObject::CollectGarbage();
        Sim::ResetScheduler();
        Sim::Collision::ResetListeners();
        mVault.reset();
        Attrib::Database::Get().CollectGarbage();
    }

    // Kept as a member because the launch transfer test writes the same vehicle into a second
    // vault.
    PerformanceTest::CarSpec spec;
    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
};

TEST_F(ChassisBase, StateTakesTheBodyControlsEngineAndTyres) {
    Rig r(7);
    r.Make();
    // Turned a quarter turn about Y: body Z points along world X.
    r.body.matrix = Matrix4Identity();
    // The matrix rows are the body axes in world space: body X becomes (0, 0, -1) and body Z
    // becomes (1, 0, 0). The world velocity (20, 0, -20) therefore gives 20 along body Z and 20
    // along body X.
    r.body.matrix.m[0][0] = 0.0f;
    r.body.matrix.m[0][2] = -1.0f;
    r.body.matrix.m[2][0] = 1.0f;
    r.body.matrix.m[2][2] = 0.0f;
    r.body.position = {5.0f, 1.0f, -3.0f};
    r.body.velocity = {20.0f, 0.0f, -20.0f};
    r.body.centre = {0.0f, 0.0f, 0.5f};
    // Gas, brake and steering are put outside their ranges on purpose, so that clamping shows: 1.7
    // becomes 1, -0.2 becomes 0 and -3 becomes -1.
    r.input.gas = 1.7f;
    r.input.brake = -0.2f;
    r.input.handbrake = 1.5f;
    r.input.steering = -3.0f;
    r.input.oversteer = 0.4f;
    r.engine.gear = 4;
    r.engine.nosMultiplier = 1.3f;
    r.engine.driveSplit = 0.3f;
    r.engine.clutch = false;
    r.engine.driveTorque = 400.0f;
    r.engine.launchQuality = 0.5f;
    r.tyres.state[1] = ISpikeable::TIRE_FLAT;
    r.tyres.state[2] = ISpikeable::TIRE_PUNCTURED;
    r.tyres.state[3] = ISpikeable::TIRE_FLAT;
    r.car.forceStopped = true;
    r.car.raceMode = IVehicle::RACE_MODE_DRAG;
    r.chassis->onGround = 3;
    r.chassis->SetAbsLevel(1);

    Chassis::State s;
    r.chassis->ComputeState(0.02f, s);
    // The fourth matrix row carries the body position, so the snapshot's matrix is a full
    // transform although the body's own matrix was only given a rotation.
    EXPECT_FLOAT_EQ(s.matrix.m[3][0], 5.0f);
    EXPECT_FLOAT_EQ(s.matrix.m[3][3], 1.0f);
    EXPECT_NEAR(s.localVelocity.z, 20.0f, 1e-5f);
    EXPECT_NEAR(s.localVelocity.x, 20.0f, 1e-5f);
    EXPECT_NEAR(s.slipAngle, 0.125f, 1e-6f); // 45 degrees in turns
    EXPECT_NEAR(s.speed, std::sqrt(800.0f), 1e-4f);
    // The local centre (0, 0, 0.5) is turned into world axes, giving 0.5 along X. The body's
    // position of 5 is not added, so this is an offset from the body and not a world point.
    EXPECT_NEAR(s.worldCentreOfMass.x, 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(s.gas, 1.0f);
    EXPECT_FLOAT_EQ(s.brake, 0.0f);
    EXPECT_FLOAT_EQ(s.handbrake, 1.5f); // not clamped
    EXPECT_FLOAT_EQ(s.steering, -1.0f);
    EXPECT_FLOAT_EQ(s.oversteer, 0.4f);
    // Three of the four wheels touch, so 3 / 4 = 0.75.
    EXPECT_FLOAT_EQ(s.groundFraction, 0.75f);
    // The whole word is compared, so any further flag raised by this setup fails the test too.
    EXPECT_EQ(s.flags, Chassis::State::FLAG_STAGING);
    EXPECT_EQ(s.drivingMode, 1);
    EXPECT_EQ(s.gear, 4);
    EXPECT_FLOAT_EQ(s.nosMultiplier, 1.3f);
    // One bit per wheel, with wheel 0 lowest. Wheels 1 and 3 are flat, which sets bits 1 and 3;
    // the punctured wheel 2 does not count as blown.
    EXPECT_EQ(s.blownTires, 0b1010);
    EXPECT_FLOAT_EQ(s.driveSplit, 0.3f);
    EXPECT_FLOAT_EQ(s.clutchEngaged, 0.0f);
    EXPECT_FLOAT_EQ(s.driveTorque, 400.0f);
    EXPECT_FLOAT_EQ(s.launchQuality, 0.5f);
    EXPECT_FLOAT_EQ(s.mass, 1400.0f);
    EXPECT_EQ(s.absLevel, 1u);
    EXPECT_FLOAT_EQ(s.dt, 0.02f);
}

TEST_F(ChassisBase, SlowForwardMotionHasNoSlipAngle) {
    Rig r(7);
    r.Make();
    r.body.velocity = {3.0f, 0.0f, 0.9f};
    Chassis::State s;
    r.chassis->ComputeState(0.02f, s);
    EXPECT_EQ(s.slipAngle, 0.0f);
}

// Pass 0 blows the engine and pass 1 wrecks the car. Full gas is requested both times, so a zero
// in the state proves that the input was overridden. Only the wreck raises the destroyed flag.
TEST_F(ChassisBase, ABlownEngineOrAWreckHoldsTheBrakes) {
    for (int c = 0; c < 2; ++c) {
        Rig r(7);
        r.Make();
        r.input.gas = 1.0f;
        r.engine.blown = c == 0;
        r.car.wrecked = c == 1;
        Chassis::State s;
        r.chassis->ComputeState(0.02f, s);
        EXPECT_EQ(s.gas, 0.0f) << c;
        EXPECT_EQ(s.brake, 1.0f) << c;
        EXPECT_EQ(s.handbrake, 1.0f) << c;
        EXPECT_EQ((s.flags & Chassis::State::FLAG_DESTROYED) != 0, c == 1);
    }
}

// With no body, controls, engine or tyres on the car, ComputeState and the derived measures must
// still answer. The nitrous multiplier falls back to 1, which leaves a product unchanged, and not
// to 0.
TEST_F(ChassisBase, ACarWithoutSiblingsReadsNeutralAndNoNitrous) {
    Car bare(Attrib::Instance(), 9);
    BehaviorParams p{nullptr, &bare, &kSuspension, &kSuspension};
    TestChassis chassis(p);
    Chassis::State s;
    chassis.ComputeState(0.02f, s);
    EXPECT_EQ(s.gear, 1);
    EXPECT_EQ(s.nosMultiplier, 1.0f);
    EXPECT_EQ(s.speed, 0.0f);
    EXPECT_EQ(chassis.GetEngineShake(), 0.0f);
    EXPECT_EQ(chassis.GetCounterSteer(), 0.0f);
}

// Once frozen, ComputeState hands back the last snapshot whole. The new velocity, the new gas and
// even the new time step of 0.05 are ignored, hence the old dt of 0.02.
TEST_F(ChassisBase, AFrozenChassisKeepsItsState) {
    Rig r(7);
    r.Make();
    r.body.velocity = {0.0f, 0.0f, 10.0f};
    Chassis::State s;
    r.chassis->ComputeState(0.02f, s);
    r.chassis->SetFrozen(true);
    r.body.velocity = {0.0f, 0.0f, 40.0f};
    r.input.gas = 1.0f;
    Chassis::State frozen;
    r.chassis->ComputeState(0.05f, frozen);
    EXPECT_EQ(frozen.speed, 10.0f);
    EXPECT_EQ(frozen.gas, 0.0f);
    EXPECT_EQ(frozen.dt, 0.02f);
}

// Two drivetrains exist while the chassis is made and one is destroyed afterwards. The
// notification makes the chassis look its engine up again; the gear is set only after that, so
// reading 5 shows that the chassis follows the surviving drivetrain.
TEST_F(ChassisBase, SiblingsAreFoundAgainWhenTheirMechanicChanges) {
    Rig r(7);
    Car& car = r.car;
    auto engine = std::make_unique<Drivetrain>(&car);
    r.Make();
    engine.reset(); // only the rig's drivetrain stays... and it registered first
    r.chassis->OnBehaviorChange(BEHAVIOR_MECHANIC_ENGINE);
    r.engine.gear = 5;
    Chassis::State s;
    r.chassis->ComputeState(0.02f, s);
    EXPECT_EQ(s.gear, 5);
}

TEST_F(ChassisBase, InterfacesAndDrafterListFollowTheChassisLife) {
    Rig r(7);
    // Counted before Make, so the checks compare against whatever is already registered and do not
    // assume an empty list.
    const unsigned before = IDrafter::Count();
    r.Make();
    EXPECT_EQ(static_cast<const UCOM::Object&>(r.car).QueryInterface<IChassis>(),
              static_cast<IChassis*>(r.chassis.get()));
    EXPECT_EQ(IDrafter::Count(), before + 1);
    // Only the chassis dies here while the car lives on, so the car must stop handing out both
    // interface pointers and the drafter list must shrink again.
    r.chassis.reset();
    EXPECT_EQ(static_cast<const UCOM::Object&>(r.car).QueryInterface<IChassis>(), nullptr);
    EXPECT_EQ(static_cast<const UCOM::Object&>(r.car).QueryInterface<IDrafter>(), nullptr);
    EXPECT_EQ(IDrafter::Count(), before);
}

// A level above the maximum is lowered to it, so 5 is stored as 3, while 0 is accepted as it
// stands.
TEST_F(ChassisBase, AbsLevelStartsAtTwoAndStopsAtItsMaximum) {
    Rig r(7);
    r.Make();
    EXPECT_EQ(r.chassis->GetAbsLevel(), 2u);
    r.chassis->SetAbsLevel(5);
    EXPECT_EQ(r.chassis->GetAbsLevel(), 3u);
    r.chassis->SetAbsLevel(0);
    EXPECT_EQ(r.chassis->GetAbsLevel(), 0u);
}

TEST_F(ChassisBase, TuningAnswers) {
    Rig r(7);
    r.Make();
    const TestChassis& c = *r.chassis;
    // A load pressing down is negative. Zero load and the positive 100 both give no compression,
    // so the result does not go below zero.
    EXPECT_NEAR(c.GetStaticCompression(0, -14000.0f), 0.03720f, 1e-5f);
    EXPECT_EQ(c.GetStaticCompression(0, 0.0f), 0.0f);
    EXPECT_EQ(c.GetStaticCompression(3, 100.0f), 0.0f);
    EXPECT_GT(c.GetStaticCompression(3, -14000.0f), c.GetStaticCompression(0, -14000.0f)); // softer rear
    // Tuning heights are in inches and the answer is in metres: wheel 1 uses the front value, 4 x
    // 0.0254 = 0.1016, and wheel 2 the rear value, 5 x 0.0254 = 0.127.
    EXPECT_FLOAT_EQ(c.GetRideHeight(1), 4.0f * 0.0254f);
    EXPECT_FLOAT_EQ(c.GetRideHeight(2), 5.0f * 0.0254f);
    EXPECT_FLOAT_EQ(c.GetDragCoefficient(), 0.35f);
    EXPECT_FLOAT_EQ(c.GetAeroCoefficient(), 0.12f);
    EXPECT_FLOAT_EQ(c.GetShakeReference(), 0.25f);
    EXPECT_FLOAT_EQ(c.GetSteerDamping(), 0.15f);
    EXPECT_FLOAT_EQ(c.GetGripAtSpeed(30.0f), 0.8f);
}

// The car is built with a record that refers to kOther, so both bindings have to follow that
// reference during construction, without a later tuning change.
TEST_F(ChassisBase, BothTuningBindingsFollowTheOwnersVehicleReference) {
    Car car(PerformanceTest::PVehicle(kPVehicle), 7);
    BehaviorParams p{nullptr, &car, &kSuspension, &kSuspension};
    TestChassis chassis(p);
    EXPECT_EQ(chassis.GetTuning().GetCollectionKey(), kOther);
    EXPECT_EQ(chassis.GetDisplayTuning().GetCollectionKey(), kOther);
    EXPECT_FLOAT_EQ(chassis.GetRideHeight(0), 9.0f * 0.0254f);
}

// An empty instance must leave the binding alone, so the height stays at 4 inches. A record with a
// reference moves the tuning to 9 inches, while the display tuning keeps the key it was bound to
// at construction.
TEST_F(ChassisBase, ATuningChangeRebindsTheTuningButNotTheDisplay) {
    Rig r(7);
    r.Make();
    r.chassis->OnTuningChanged(Attrib::Instance()); // no reference: nothing
    EXPECT_FLOAT_EQ(r.chassis->GetRideHeight(0), 4.0f * 0.0254f);
    r.chassis->OnTuningChanged(PerformanceTest::PVehicle(kPVehicle));
    EXPECT_FLOAT_EQ(r.chassis->GetRideHeight(0), 9.0f * 0.0254f);
    EXPECT_EQ(r.chassis->GetDisplayTuning().GetCollectionKey(), Attrib::kDefaultCollectionKey);
}

TEST_F(ChassisBase, CentreOfMassIsPlacedFromTheTuning) {
    Rig r(7);
    r.Make();
    Chassis::State s;
    r.chassis->ComputeState(0.02f, s);
    // The second argument is added to the front weight in percentage points: 52 + 4 = 56. The rear
    // axle sits at 1.3 - 2.6 = -1.3, so z is -1.3 + 1.456 + 0.03 = 0.186.
    r.chassis->SyncCollisionBody(s, 4.0f, 0.1f, 0.02f, 0.03f);
    // 56 % of the wheelbase ahead of the rear axle; the body hangs below the
    // higher ride height.
    EXPECT_NEAR(r.body.centre.z, -1.3f + 0.56f * 2.6f + 0.03f, 1e-5f);
    EXPECT_NEAR(r.body.centre.y, 0.1f - ((5.0f + 0.1f) * 0.0254f + 0.6f) + 6.0f * 0.0254f, 1e-5f);
    EXPECT_FLOAT_EQ(r.body.centre.x, 0.02f);
    // With no wheel on the ground the tuned 52 and the added 4 are both ignored for an even split,
    // which puts z at -1.3 + 1.3 = 0.
    r.chassis->onGround = 0;
    r.chassis->SyncCollisionBody(s, 4.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(r.body.centre.z, -1.3f + 0.5f * 2.6f, 1e-5f);
}

// Half gas lies midway between the samples 0 and -10, so 5 points come off the front: 52 - 5 = 47
// percent. Third gear, or another race mode, leaves the 52 untouched.
TEST_F(ChassisBase, TheGasShiftsWeightBackInADragStartOnly) {
    static const float values[] = {0.0f, -10.0f};
    UniformTable table{2, 0.0f, 1.0f, 0.0f, values};
    // The step factor is passed as 0 above and computed here from the count and the range, so this
    // has to run before the table is read.
    table.InitStepFactor();
    Chassis::SetLaunchTransferTable(&table);
    const struct {
        int mode, gear;
        float share;
    } cases[] = {{IVehicle::RACE_MODE_DRAG, 2, 0.47f},
                 {IVehicle::RACE_MODE_DRAG, 3, 0.52f},
                 {IVehicle::RACE_MODE_GRIP, 2, 0.52f}};
    for (const auto& c : cases) {
        Rig r(7);
        r.Make();
        r.car.raceMode = c.mode;
        r.engine.gear = c.gear;
        r.input.gas = 0.5f;
        Chassis::State s;
        r.chassis->ComputeState(0.02f, s);
        r.chassis->SyncCollisionBody(s, 0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_NEAR(r.body.centre.z, -1.3f + c.share * 2.6f, 1e-5f) << c.mode << " " << c.gear;
    }
    // The table is global to all chassis, so it is cleared here; otherwise later tests would start
    // with it still set.
    Chassis::SetLaunchTransferTable(nullptr);
}

// The table a drag start reads comes from the attribute database; a set
// table replaces it and the database's comes back when it is cleared.
TEST_F(ChassisBase, TheLaunchWeightTransferIsReadFromTheDatabase) {
    EXPECT_EQ(Chassis::LaunchTransfer(0.5f), 0.0f); // no table in this vault
    // The first vault is dropped and collected before the new one is loaded, because both define a
    // vehicle under the default key.
    mVault.reset();
    Attrib::Database::Get().CollectGarbage();
    PerformanceTest::PerformanceVault vault("launchtransfer");
    vault.AddVehicle(Attrib::kDefaultCollectionKey, spec);
    Attrib::Test::VaultWriter& w = vault.Writer();
    w.AddClass(kThrottleTableClassKey, 416);
    w.AddCollection(kThrottleTableClassKey, kLaunchTransferCollection);
    const float values[3] = {0.0f, -4.0f, -8.0f};
    // The table's layout is the sample count at offset 0, the ends of the input range at 4 and 8,
    // and the samples from 12 onwards.
    w.SetLayout(kThrottleTableClassKey, kLaunchTransferCollection, 0, int32_t(3));
    w.SetLayout(kThrottleTableClassKey, kLaunchTransferCollection, 4, 0.0f);
    w.SetLayout(kThrottleTableClassKey, kLaunchTransferCollection, 8, 1.0f);
    w.SetLayoutBytes(kThrottleTableClassKey, kLaunchTransferCollection, 12, values, sizeof values);
    mVault = vault.Load();
    ASSERT_NE(mVault, nullptr);
    EXPECT_FLOAT_EQ(Chassis::LaunchTransfer(0.0f), 0.0f);
    // The input is scaled by the sample count: 1.5 lies halfway between samples 1 and 2, so -4 and
    // -8 give -6. An input of 1 scales to 3, past the last index, and is held at the last sample,
    // -8.
    EXPECT_FLOAT_EQ(Chassis::LaunchTransfer(0.5f), -6.0f); // c = 3 x 0.5 = 1.5
    EXPECT_FLOAT_EQ(Chassis::LaunchTransfer(1.0f), -8.0f);

    Rig r(7);
    r.Make();
    r.car.raceMode = IVehicle::RACE_MODE_DRAG;
    r.engine.gear = 2;
    r.input.gas = 0.5f;
    Chassis::State s;
    r.chassis->ComputeState(0.02f, s);
    r.chassis->SyncCollisionBody(s, 0.0f, 0.0f, 0.0f, 0.0f);
    // Half gas takes 6 points off the front weight, and 52 - 6 = 46 percent.
    EXPECT_NEAR(r.body.centre.z, -1.3f + 0.46f * 2.6f, 1e-5f);

    // Both samples are 1, so the result does not depend on the input and cannot be confused with
    // the database's -6.
    static const float flat[] = {1.0f, 1.0f};
    UniformTable table{2, 0.0f, 1.0f, 0.0f, flat};
    table.InitStepFactor();
    Chassis::SetLaunchTransferTable(&table);
    EXPECT_FLOAT_EQ(Chassis::LaunchTransfer(0.5f), 1.0f);
    Chassis::SetLaunchTransferTable(nullptr);
    EXPECT_FLOAT_EQ(Chassis::LaunchTransfer(0.5f), -6.0f);
}

TEST_F(ChassisBase, SharedMeasuresReadTheWheelsAndTheVehicle) {
    Rig r(7);
    r.Make();
    r.body.velocity = {0.0f, 0.0f, 20.0f};
    r.car.forwardSpeed = 20.0f;
    r.chassis->lateral[0] = r.chassis->lateral[1] = -4.0f;
    r.chassis->lateral[2] = r.chassis->lateral[3] = 10.0f;
    r.chassis->steer = 0.05f;
    EXPECT_FLOAT_EQ(r.chassis->GetCounterSteer(), 0.2f);
    EXPECT_FLOAT_EQ(r.chassis->GetRearSlide(), 0.5f);
    // Only the sign of the steer changes between the two counter-steer checks, while the wheels'
    // sideways speeds stay the same. The measure therefore depends on direction and drops to
    // exactly zero, not to a negative value.
    r.chassis->steer = -0.05f; // steering with the slide
    EXPECT_EQ(r.chassis->GetCounterSteer(), 0.0f);

    // Rear-driven at full throttle with spinning rear tyres shakes; a driven
    // front axle never does.
    r.engine.throttle = 1.0f;
    // Slip is raised on one rear wheel only, which is already enough to cause a shake.
    r.chassis->slip[2] = 0.5f;
    EXPECT_GT(r.chassis->GetEngineShake(), 0.0f);
}

// Uses the plain TEST macro because these functions are static and work from a State alone, with
// no car or vault.
TEST(ChassisSimpleWheels, FactorsBySpeedAndGear) {
    static const float lateral[] = {1.0f, 0.6f};
    static const float longitudinal[] = {0.5f, 1.5f};
    UniformTable lat{2, 0.0f, 1.0f, 0.0f, lateral};
    UniformTable lon{2, 0.0f, 1.0f, 0.0f, longitudinal};
    lat.InitStepFactor();
    lon.InitStepFactor();
    Chassis::SetSimpleWheelTables(&lat, &lon);
    // At 19 both tables return the midpoint of their samples, 0.8 and 1.0, and at 80 they are held
    // at the last ones. Grip is 0.5 plus a ramp from 10 to 71: 9 / 61 + 0.5 is about 0.648 at 19,
    // and 1.5 at 80. Gear 0 bypasses the ramp and gives 71.
    const struct {
        float speed;
        int gear;
        float grip, lateral, longitudinal;
    } cases[] = {
        {0.0f, 2, 0.5f, 1.0f, 0.5f},
        {19.0f, 3, RampFloat(19.0f, 10.0f, 71.0f) + 0.5f, 0.8f, 1.0f},
        {80.0f, 4, 1.5f, 0.6f, 1.5f},
        {19.0f, 0, 71.0f, 0.8f, 1.0f}, // reverse
    };
    for (const auto& c : cases) {
        Chassis::State s;
        s.speed = c.speed;
        s.gear = int16_t(c.gear);
        const Chassis::WheelFactors f = Chassis::SimpleWheelFactors(s);
        EXPECT_NEAR(f.gripScale, c.grip, 1e-5f) << c.speed << " " << c.gear;
        EXPECT_NEAR(f.lateral, c.lateral, 1e-4f);
        EXPECT_NEAR(f.longitudinal, c.longitudinal, 1e-4f);
    }
    // Both tables are static state, so they are cleared for the tests that follow.
    Chassis::SetSimpleWheelTables(nullptr, nullptr);
}

// The state is computed once, yet the answer changes when the body's contact or the wheel count
// changes. RestTest therefore reads those two live and not from the snapshot.
TEST_F(ChassisBase, RestNeedsBrakesWheelsDownAndNoContact) {
    Rig r(7);
    r.Make();
    r.input.brake = 1.0f;
    Chassis::State s;
    r.chassis->ComputeState(0.02f, s);
    EXPECT_EQ(r.chassis->RestTest(s), 1);
    r.body.contact = true;
    EXPECT_EQ(r.chassis->RestTest(s), 0);
    r.body.contact = false;
    r.chassis->onGround = 3;
    EXPECT_EQ(r.chassis->RestTest(s), 0);
}

TEST_F(ChassisBase, WindStopsWhenItsMaximumIsCleared) {
    Rig r(7);
    r.Make();
    ChassisWind& w = r.chassis->GetWind();
    r.chassis->SetWind(5.0f, 10.0f, 90.0f);
    EXPECT_NEAR(w.direction.x, -1.0f, 1e-6f);
    r.chassis->SetWind(5.0f, 0.0f, 90.0f);
    // The callback returns a nonzero value, so a zero wind can only come from the cleared maximum.
    EXPECT_EQ(Vector3Length(w.Update(30.0f, 2.5f, [] { return 1.0f; })), 0.0f);
}

// Two cars on one straight: the follower sits 20 m behind the leader.
class DraftContacts : public ChassisBase {};

// The numbers given to the rigs are world ids, and GetDraftOn looks a leader up by that id; an id
// without a contact, such as 99, gives zero.
TEST_F(DraftContacts, AFollowerInTheZoneDraftsAndTheLeaderIsDrafted) {
    Rig lead(21), follow(22);
    lead.Make();
    follow.Make();
    lead.body.velocity = {0.0f, 0.0f, 25.0f};
    follow.body.velocity = {0.0f, 0.0f, 25.0f};
    follow.body.position = {0.0f, 0.0f, -20.0f};
    follow.input.gas = 1.0f;
    // The zones turn a little with each call, so this loop has to finish before ProcessContact; a
    // single update would not yet put the leader's zone over the follower.
    for (int step = 0; step < 40; ++step) { // the zones swing round behind
        lead.chassis->UpdateDraftZone();
        follow.chassis->UpdateDraftZone();
    }
    Chassis::State s;
    follow.chassis->ComputeState(0.02f, s);
    follow.chassis->ProcessContact(lead.chassis.get(), 0.02f);
    follow.chassis->ProcessContact(follow.chassis.get(), 0.02f); // itself: ignored
    follow.chassis->ComputeDraftAmount();
    ASSERT_TRUE(follow.chassis->IsDrafting());
    const DraftContact& c = follow.chassis->FindContact(lead.chassis.get());
    EXPECT_TRUE(c.inside);
    EXPECT_NEAR(c.distanceFraction, 30.0f / lead.chassis->GetDraftZone().longZone.length, 1e-3f);
    // Half the value a leader at 50 m/s would give.
    EXPECT_NEAR(follow.chassis->GetDraftAmount(),
                0.5f * DraftValue(c.lateralFraction, c.distanceFraction, 50.0f), 1e-5f);
    // Its draft on the leader is what the leader hears of as being drafted.
    EXPECT_NEAR(follow.chassis->GetDraftOn(21), DraftValue(c.lateralFraction, c.distanceFraction, 25.0f),
                1e-6f);
    EXPECT_EQ(follow.chassis->GetDraftOn(99), 0.0f);
    // This runs after the follower has processed its contact, because the leader's amount is a
    // tenth of the draft the follower holds on it. Nobody follows the second car, so its own
    // result stays off.
    lead.chassis->ComputeDraftedAmount(0.02f);
    follow.chassis->ComputeDraftedAmount(0.02f);
    EXPECT_NEAR(lead.chassis->GetDraftedAmount(), 0.1f * follow.chassis->GetDraftOn(21), 1e-6f);
    EXPECT_TRUE(lead.chassis->IsBeingDrafted());
    EXPECT_FALSE(follow.chassis->IsBeingDrafted());
}

TEST_F(DraftContacts, TheStepPassDraftsTheFollowerAndMarksTheLeader) {
    Rig lead(51), follow(52), aside(53);
    lead.Make();
    follow.Make();
    aside.Make();
    for (Rig* r : {&lead, &follow, &aside})
        r->body.velocity = {0.0f, 0.0f, 50.0f};
    follow.body.position = {0.0f, 0.0f, -20.0f};
    aside.body.position = {40.0f, 0.0f, 0.0f};
    // UpdateDrafters does the whole pass for every listed drafter, so the test calls no
    // per-chassis step itself. The third car, 40 m to the side, checks that neither role spreads
    // to a car outside the zones.
    for (int step = 0; step < 40; ++step)
        UpdateDrafters(1.0f / 60.0f);
    EXPECT_TRUE(follow.chassis->IsDrafting());
    EXPECT_TRUE(lead.chassis->IsBeingDrafted());
    EXPECT_FALSE(lead.chassis->IsDrafting());
    EXPECT_FALSE(aside.chassis->IsDrafting());
    EXPECT_FALSE(aside.chassis->IsBeingDrafted());
    EXPECT_NEAR(lead.chassis->GetDraftedAmount(), 0.1f * follow.chassis->GetDraftOn(51), 1e-6f);
}

TEST_F(DraftContacts, TheHoldTimerCarriesTheDraftBrieflyAfterLeavingTheZone) {
    Rig lead(31), follow(32);
    lead.Make();
    follow.Make();
    lead.body.velocity = {0.0f, 0.0f, 50.0f};
    follow.body.position = {0.0f, 0.0f, -20.0f};
    for (int step = 0; step < 40; ++step)
        lead.chassis->UpdateDraftZone();
    for (int step = 0; step < 30; ++step) // 0.6 s inside
        follow.chassis->ProcessContact(lead.chassis.get(), 0.02f);
    // Only the follower moves and the leader's zone is not updated again, so this step is judged
    // against the same zone as before.
    follow.body.position = {30.0f, 0.0f, -20.0f}; // out to the side
    follow.chassis->ProcessContact(lead.chassis.get(), 0.1f);
    follow.chassis->ComputeDraftAmount();
    // The expected 0.5 equals the 0.6 s spent inside minus the 0.1 s step outside. The tolerance
    // leaves room for the rounding of thirty small additions.
    EXPECT_NEAR(follow.chassis->GetDraftAmount(), 0.5f, 1e-4f);
    Vector3 push;
    follow.chassis->GetDraftForce(push);
    EXPECT_EQ(Vector3Length(push), 0.0f); // outside: no push
}

// The follower is declared outside the inner block so that it outlives the leader. The push is
// first shown to be nonzero, which gives the later zero its meaning.
TEST_F(DraftContacts, AGoneCarPushesNoMore) {
    Rig follow(42);
    follow.Make();
    follow.input.gas = 1.0f;
    {
        Rig lead(41);
        lead.Make();
        lead.body.velocity = {0.0f, 0.0f, 60.0f};
        follow.body.position = {0.5f, 0.0f, -20.0f};
        for (int step = 0; step < 40; ++step)
            lead.chassis->UpdateDraftZone();
        Chassis::State s;
        follow.chassis->ComputeState(0.02f, s);
        follow.chassis->ProcessContact(lead.chassis.get(), 0.02f);
        Vector3 push;
        follow.chassis->GetDraftForce(push);
        EXPECT_GT(Vector3Length(push), 0.0f);
    }
    Vector3 push;
    // No contact has been processed since the leader was destroyed, so its destruction alone has
    // to end the push; the follower must not go on using the dead car.
    follow.chassis->GetDraftForce(push);
    EXPECT_EQ(Vector3Length(push), 0.0f);
}

} // namespace
