/*
 * Runs the simplified and the cinematic chassis against the rig's car on flat ground, with tuning
 * taken from a small attribute vault. The fixture sets up the scheduler, event queues, collision
 * listeners, wheel tables, vault and track, and takes them down again. A rig builds the chassis
 * through the behaviour factory, and Reset then puts the wheels on the ground before a test steps
 * it. The chassis reads the rig's fields and pushes the body through Resolve. The body moves only
 * where a test integrates that push or writes its fields, apart from what the cinematic chassis
 * sets directly.
 */
#include "ChassisRig.h"

#include "attrib/Database.h"
#include "core/Curve.h"
#include "core/Math.h"
#include "game/events/Collision.h"
#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/sim/Scheduler.h"
#include "vehicle/chassis/ChassisHuman.h"
#include "vehicle/chassis/ChassisSimple.h"
#include "vehicle/chassis/ChassisSpline.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"
#include "world/collision/tests/support/CollisionFixture.h"
#include "world/streaming/tests/support/TrackWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace ChassisRig;

const UCrc32 kSuspension = BEHAVIOR_MECHANIC_SUSPENSION;
const UCrc32 kSignature("ChassisSimple");
constexpr float kDt = 1.0f / 60.0f;

// A body that keeps the last push the chassis gave it.
class PushedBody : public Body {
public:
    using Body::Body;
    // Overwrites and does not add up: if a chassis pushed twice in one step, only the second push
    // would remain. The counter tells how many calls there were.
    void Resolve(const Vector3& f, const Vector3& t) override {
        force = f;
        torque = t;
        ++pushes;
    }
    Vector3 force{}, torque{};
    int pushes = 0;
};

// The order of the members matters. The car comes first because the parts attach to it, and the
// behaviour comes after them all, so it is destroyed first while the car and its parts still
// exist. The chassis pointer owns nothing and dangles once the behaviour is reset.
struct SimpleRig {
    explicit SimpleRig(uint32_t id) : car(Attrib::Instance(), id) {
        body.matrix = Matrix4Identity();
        engine.gear = 4;
    }
    // Creates the behaviour from a suspension record, or from a bare parameter when withRecord is
    // false, which the factory is expected to refuse. Both parameters live on the stack and are
    // gone when this returns. The cast of a null behaviour gives null, so a refusal simply returns
    // false.
    bool Make(bool withRecord = true) {
        SuspensionParams record;
        Sim::Param none;
        BehaviorParams p{withRecord ? static_cast<const Sim::Param*>(&record) : &none, &car, &kSignature,
                         &kSuspension};
        // The new behaviour is created before reset destroys the old one, so calling Make twice on
        // a rig would have two chassis on the car for a moment.
        behavior.reset(CreateBehavior(kSignature, p));
        chassis = dynamic_cast<ChassisSimple*>(behavior.get());
        return chassis != nullptr;
    }
    // The car's handle as a plain number. The same value names the car in a collision's owner
    // fields and in the count of its listeners.
    uint32_t Key() const {
        return ISimable::HandleValue(static_cast<const ISimable&>(car).GetInstanceHandle());
    }
    // One step, and the body moved by the push and gravity (no turning).
    void Step() {
        // Velocity is updated first and the position then moves by the new velocity. Gravity is
        // added here and is not part of the push: a car at rest needs 1400 x 9.81 = 13734 N upward
        // from its chassis, and with no push it gains about 0.16 m/s downward per step.
        chassis->OnTaskSimulate(kDt);
        const float m = body.mass;
        body.velocity = {body.velocity.x + body.force.x / m * kDt,
                         body.velocity.y + (body.force.y / m - 9.81f) * kDt,
                         body.velocity.z + body.force.z / m * kDt};
        body.position = {body.position.x + body.velocity.x * kDt, body.position.y + body.velocity.y * kDt,
                         body.position.z + body.velocity.z * kDt};
        // Cleared so that a step in which the chassis does not push leaves the body coasting, and
        // does not apply the last force again.
        body.force = Vector3{};
    }

    Car car;
    PushedBody body{&car};
    Controls input{&car};
    Drivetrain engine{&car};
    std::unique_ptr<Behavior> behavior;
    ChassisSimple* chassis = nullptr;
};

class ChassisSimpleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These three are shared by the whole process, so anything an earlier test left behind is
        // dropped before the rigs register themselves.
        Sim::ResetScheduler();
        EventSys::InitQueues();
        Sim::Collision::ResetListeners();
        // Paired entries hold the front axle's figure at the base offset and the rear axle's four
        // bytes on, one float each.
        spec.layout = {{ChassisLayout::kRideHeight, 4.0f},      {ChassisLayout::kRideHeight + 4, 4.0f},
                       {ChassisLayout::kTravel, 6.0f},          {ChassisLayout::kTravel + 4, 6.0f},
                       {ChassisLayout::kSpringRate, 500.0f},    {ChassisLayout::kSpringRate + 4, 500.0f},
                       {HumanLayout::kAntiRoll, 100.0f},        {HumanLayout::kAntiRoll + 4, 50.0f},
                       {HumanLayout::kTrackWidth, 1.6f},        {HumanLayout::kTrackWidth + 4, 1.6f},
                       {HumanLayout::kBrakeTorque, 400.0f},     {HumanLayout::kBrakeTorque + 4, 300.0f},
                       {HumanLayout::kHandbrakeTorque, 800.0f}, {HumanLayout::kDamperCap, 1.5f},
                       {ChassisLayout::kFrontAxle, 1.3f},       {ChassisLayout::kWheelbase, 2.6f}};
        // The sidewall is 50 % of 640 mm, or 320 mm, and with a rim of size 0 it makes up the
        // whole radius.
        spec.sectionWidth[0] = spec.sectionWidth[1] = 640.0f; // a 0.32 m tyre
        spec.aspectRatio[0] = spec.aspectRatio[1] = 50.0f;
        spec.rimSize[0] = spec.rimSize[1] = 0.0f;
        spec.frontDriveShare = 0.0f;
        PerformanceTest::PerformanceVault vault("chassissimple");
        auto& w = vault.Writer();
        const uint32_t c = Physics::kVehicleClassKey;
        // The figures go under the default collection. The rigs' cars are built with an empty
        // Attrib::Instance, which names no collection of its own.
        const uint32_t k = Attrib::kDefaultCollectionKey;
        const uint32_t pair = Attrib::StringToKey("AxlePair");
        // An axle pair is two floats, front then rear, which is why the size is 8 bytes here and
        // in the SetArray calls below.
        w.Define(c, SimpleKey::kCompressionDamping, pair, 8, true);
        w.Define(c, SimpleKey::kExtensionDamping, pair, 8, true);
        vault.AddVehicle(k, spec);
        const float compression[] = {40.0f, 40.0f};
        const float extension[] = {50.0f, 50.0f};
        w.SetArray(c, k, SimpleKey::kCompressionDamping, 8, 1, compression);
        w.SetArray(c, k, SimpleKey::kExtensionDamping, 8, 1, extension);
        mVault = vault.Load();
        // A fatal failure here leaves SetUp and skips the test body, but TearDown still runs, so
        // it has to cope with a track that was never made.
        ASSERT_NE(mVault, nullptr);
        lateral.InitStepFactor();
        longitudinal.InitStepFactor();
        // Hands over pointers to members of this fixture. TearDown must take them back, or the
        // chassis code would keep pointers into a destroyed object.
        Chassis::SetSimpleWheelTables(&lateral, &longitudinal);
        track = std::make_unique<WorldTest::Track>(
            WorldTest::GridSpec{}, std::vector<WorldTest::PackSpec>{TrackTest::FlatGround(0)});
    }
    void TearDown() override {
        Chassis::SetSimpleWheelTables(nullptr, nullptr);
        track.reset();
        PhysicsObject::CollectGarbage();
        Sim::ResetScheduler();
        Sim::Collision::ResetListeners();
        // The vault is let go before the database collects, so that its collections are no longer
        // held at that point.
        mVault.reset();
        Attrib::Database::Get().CollectGarbage();
    }

    // Both wheel tables are flat at 1, so they scale nothing and the expected forces can be worked
    // out without them.
    static constexpr float kOnes[2] = {1.0f, 1.0f};
    UniformTable lateral{2, 0.0f, 1.0f, 0.0f, kOnes};
    UniformTable longitudinal{2, 0.0f, 1.0f, 0.0f, kOnes};
    PerformanceTest::CarSpec spec;
    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
    std::unique_ptr<WorldTest::Track> track;
};

// A global because the handler is a plain function and can capture nothing. Tests clear it before
// each hit.
std::vector<uint32_t> gHeard;
// Copies the size and the first three payload words, so the check does not depend on the message
// outliving the call. The payload must be at least 12 bytes long.
void HearCollision(const Hermes::Message& m) {
    const uint32_t* words = reinterpret_cast<const uint32_t*>(m.GetPayload());
    gHeard = {m.GetSize(), words[0], words[1], words[2]};
}

TEST_F(ChassisSimpleTest, TheFactoryMakesItAndItsMountsComeFromTheTuning) {
    ASSERT_NE(BehaviorFactory::Find(kSignature), nullptr);
    SimpleRig refused(7);
    // The bare parameter is no suspension record, so no chassis comes out.
    EXPECT_FALSE(refused.Make(false));
    SimpleRig r(8);
    ASSERT_TRUE(r.Make());
    // The chassis registers one listener under the car's key when it is made. The last lines of
    // this test check that destroying it removes that listener.
    EXPECT_EQ(Sim::Collision::CountListeners(r.Key()), 1u);
    // Its owner finds it as the owner of its attributes.
    EXPECT_EQ(static_cast<UCOM::Object&>(r.car).QueryInterface<IAttributeable>(),
              static_cast<IAttributeable*>(r.chassis));
    EXPECT_EQ(r.chassis->GetNumWheels(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(r.chassis->GetWheelRadius(i), 0.32f, 1e-4f);
        EXPECT_FLOAT_EQ(r.chassis->GetWheelSkidFactor(i), 0.5f);
        const Vector3& m = r.chassis->GetWheelLocalPosition(i);
        // Odd wheels are on the +x side. The mount is half the track less the tyre width.
        EXPECT_NEAR(m.x, (i & 1) ? 0.48f : -0.48f, 1e-5f) << i; // (1.6 - 0.64) / 2
        EXPECT_FLOAT_EQ(m.y, -0.6f);
        // Wheels 0 and 1 are at the front axle, 1.3 ahead; the rear pair is a wheelbase behind it,
        // at 1.3 - 2.6 = -1.3.
        EXPECT_NEAR(m.z, i < 2 ? 1.3f : -1.3f, 1e-5f);
    }
    // No steering model: no steering feel for a wheel to play.
    SteeringInfo feel;
    EXPECT_FALSE(r.chassis->GetSteeringFeel(feel));
    r.behavior.reset();
    EXPECT_EQ(Sim::Collision::CountListeners(r.Key()), 0u);
}

TEST_F(ChassisSimpleTest, EveryHitIsReportedAndOnlyASlowFrontalWallHitTurnsTheCar) {
    SimpleRig r(9);
    ASSERT_TRUE(r.Make());
    // The message has to arrive inside OnCollision, since the test compares what was heard
    // straight after that call.
    const uint32_t id = Hermes::Handler::Subscribe(
        Hermes::Handler::ForFunction(HearCollision, Hermes::Kinds::kMNotifyCollision),
        Hermes::Ports::kGameplay);
    // The expected wall values fit 1 less the size of the sideways normal, with the sign of its
    // side: 0.6 gives 0.4 and -0.6 gives -0.4. Head on, the sideways part is 0, which counts as
    // the left and gives -1. Each later row fails one condition and expects 0.
    const struct {
        uint32_t kind;
        float speed, normalX, normalZ, pointZ;
        float wall;
    } cases[] = {
        {2, 5.0f, 0.0f, -1.0f, 2.0f, -1.0f},  // head on: f = 0
        {2, 5.0f, 0.6f, -0.8f, 2.0f, 0.4f},   // glancing from the right
        {2, 5.0f, -0.6f, -0.8f, 2.0f, -0.4f}, // from the left
        {2, 8.0f, 0.0f, -1.0f, 2.0f, 0.0f},   // too fast
        {2, 5.0f, 0.0f, -1.0f, 1.0f, 0.0f},   // not far enough ahead (0.75 x 2.2)
        {2, 5.0f, 0.0f, 1.0f, 2.0f, 0.0f},    // facing along the car
        {1, 5.0f, 0.0f, -1.0f, 2.0f, 0.0f},   // another car
    };
    for (const auto& c : cases) {
        Sim::Collision::Info hit{};
        hit.firstOwner = r.Key();
        hit.secondOwner = 77u;
        // The sliding bit is set on every hit, yet the report must carry the bare kind, so the
        // chassis has to strip it.
        hit.flags = c.kind | Sim::Collision::Info::kSliding;
        hit.normal[0] = c.normalX;
        hit.normal[2] = c.normalZ;
        hit.normalRelativeVelocity[2] = c.speed;
        hit.point[2] = c.pointZ;
        gHeard.clear();
        r.chassis->OnCollision(hit);
        EXPECT_EQ(gHeard, (std::vector<uint32_t>{28u, c.kind, r.Key(), 77u}));
        EXPECT_NEAR(r.chassis->GetWallValue(), c.wall, 1e-5f)
            << c.speed << " " << c.normalX << " " << c.pointZ;
        // Clears the wall value, so a row that expects 0 cannot be upset by the row before it.
        r.chassis->Reset();
    }
    Hermes::Handler::Unsubscribe(id);

    // On the ground with gas, steering toward the wall's side turns the car.
    r.body.position = {50.0f, 1.62f, 50.0f};
    // The body was moved by hand, so the chassis is reset to take up the new place before it is
    // hit and stepped.
    r.chassis->Reset();
    Sim::Collision::Info hit{};
    hit.flags = 2;
    hit.normal[0] = 0.6f;
    hit.normal[2] = -0.8f;
    hit.normalRelativeVelocity[2] = 5.0f;
    hit.point[0] = 50.0f;
    hit.point[1] = 1.62f;
    // The point is in world space: 52 is 2 m ahead of the body at 50, beyond the 1.65 m that a
    // wall hit needs.
    hit.point[2] = 52.0f;
    r.chassis->OnCollision(hit);
    r.input.gas = 1.0f;
    r.input.steering = 1.0f;
    r.chassis->OnTaskSimulate(kDt);
    // The wall value of 0.4 from this hit times 0.125 gives 0.05.
    EXPECT_NEAR(r.body.spin.y, 0.125f * 0.4f, 1e-5f);
    EXPECT_EQ(r.chassis->GetWallValue(), 0.0f); // cleared every step
}

TEST_F(ChassisSimpleTest, SteeringLockOpensWithoutGasAndTheRearLocksUnderTheHandbrake) {
    SimpleRig r(10);
    r.body.position = {50.0f, 1.62f, 50.0f};
    r.body.velocity = {0.0f, 0.0f, 15.0f};
    ASSERT_TRUE(r.Make());
    // Reset alone has to find the ground, because the wheel count is checked before any step is
    // run.
    r.chassis->Reset();
    ASSERT_EQ(r.chassis->GetNumWheelsOnGround(), 4);
    // Brings the wheels up to road speed first, so that they roll and do not start the step with a
    // large slip.
    r.chassis->MatchSpeed(15.0f);
    r.chassis->OnTaskSimulate(kDt);
    // In turns: 60 degrees is about 0.167 and 45 degrees is 0.125. The steering input is still 0
    // here, so this is the lock available and not the present angle.
    EXPECT_FLOAT_EQ(r.chassis->GetSteeringWheelAngle(), 60.0f / 360.0f);
    r.input.gas = 1.0f;
    r.chassis->OnTaskSimulate(kDt);
    EXPECT_FLOAT_EQ(r.chassis->GetSteeringWheelAngle(), 45.0f / 360.0f);
    r.input.steering = 1.0f;
    r.chassis->OnTaskSimulate(kDt);
    EXPECT_GT(r.chassis->GetWheelSteer(0), 0.0f);
    EXPECT_EQ(r.chassis->GetWheelSteer(2), 0.0f);

    // Drops the gas and the full steering left from above, so that only the handbrake acts in the
    // next step.
    r.input.ClearInput();
    r.input.handbrake = 1.0f;
    r.chassis->OnTaskSimulate(kDt);
    // The front wheels keep rolling at about 15 / 0.32 = 46.9 rad/s, with some room for the change
    // within one step. The locked rear pair must read exactly 0.
    for (int i = 0; i < 4; ++i)
        if (i < 2)
            EXPECT_NEAR(r.chassis->GetWheelAngularVelocity(i), 15.0f / 0.32f, 0.5f) << i;
        else
            EXPECT_EQ(r.chassis->GetWheelAngularVelocity(i), 0.0f) << i;
    EXPECT_LT(r.body.force.z, 0.0f); // the locked rear drags the car back
}

// The rear's extra grip reads the vehicle's slip, which holds in reverse as
// well as forward; a remote car's rear never gets it.
TEST_F(ChassisSimpleTest, TheRearGripsHarderWhileTheTailSlidesEitherWay) {
    // One row: how the car moves, the slip it reports, who drives it, and the friction expected on
    // both rear wheels.
    struct Case {
        float forward; // m/s
        float slip;    // turns
        DriverClass driver;
        float rear;
    };
    // 0.0972223 turns is 35 degrees. A slip of 0.09 is about 0.926 of the way up the ramp, so the
    // expected friction is 1 + 0.075 x 0.926, or about 1.069.
    const float tail = 1.0f + 0.15f * 0.5f * RampFloat(0.09f, 0.0f, 0.0972223f);
    const Case cases[] = {
        {10.0f, 0.09f, DRIVER_HUMAN, tail},
        {-10.0f, 0.09f, DRIVER_HUMAN, tail},
        {-10.0f, 0.0f, DRIVER_HUMAN, 1.0f},
        {10.0f, 0.09f, DRIVER_REMOTE, 1.0f},
    };
    for (const Case& c : cases) {
        SimpleRig r(11);
        r.body.position = {50.0f, 1.62f, 50.0f};
        r.body.velocity = {0.0f, 0.0f, c.forward};
        // The body itself moves straight along z with no sideways speed, so any extra friction can
        // come only from the slip the vehicle reports.
        r.car.slip = c.slip;
        r.car.driverClass = c.driver;
        ASSERT_TRUE(r.Make());
        r.chassis->Reset();
        r.chassis->OnTaskSimulate(kDt);
        for (int i = 2; i < 4; ++i)
            EXPECT_NEAR(r.chassis->GetWheel(i).friction, c.rear, 1e-4f)
                << c.forward << " " << c.slip << " " << i;
        r.behavior.reset();
    }
}

TEST(ChassisSimpleSuspension, SpringKneeAndADamperAboveItsLimitAddsNothing) {
    // One set of figures serves all the loads below. At a compression of 0.1 the progression makes
    // the spring 1 + 2 x 0.1 = 1.2 times stiffer, so the spring alone gives 120.
    SimpleAxle a;
    a.spring = 1000.0f;
    a.progression = 2.0f;
    a.compressionDamping = 100.0f;
    a.extensionDamping = 50.0f;
    a.knee = 1.0f;
    a.exponent = 0.5f;
    float v = 4.0f; // past the knee: 1 x (4 / 1)^0.5
    EXPECT_FLOAT_EQ(SimpleSuspensionLoad(a, 0.1f, v, 10.0f, 1e6f), 1.2f * 0.1f * 1000.0f + 200.0f + 10.0f);
    // The velocity is passed by reference and comes back reduced by the knee, from 4 to 2. That is
    // why v is set again before each call.
    EXPECT_FLOAT_EQ(v, 2.0f);
    v = 4.0f;
    // The damper's 2 x 100 = 200 is above the limit of 150. It is left out whole and not cut to
    // 150, which leaves the spring's 120.
    EXPECT_FLOAT_EQ(SimpleSuspensionLoad(a, 0.1f, v, 0.0f, 150.0f), 120.0f); // damper dropped
    v = -4.0f;
    EXPECT_FLOAT_EQ(SimpleSuspensionLoad(a, 0.1f, v, 0.0f, 150.0f), 20.0f); // extension: 120 - 100
    v = -40.0f;
    // The spring gives 1.02 x 0.01 x 1000 = 10.2, while the damper pulls with about 6.3 x 50 =
    // 316. The sum is negative and the load is held at 0.
    EXPECT_EQ(SimpleSuspensionLoad(a, 0.01f, v, 0.0f, 1e6f), 0.0f); // never pulls
}

TEST(ChassisSimpleTyre, DriveBrakeAndLockedSlides) {
    SimpleAxle axle;
    axle.brakeTorque = 400.0f;
    SimpleWheel w;
    w.radius = 0.3f;
    w.axle = 1;
    // The wheel keeps only a pointer to the axle, so the axle must outlive it.
    w.axleFigures = &axle;
    w.load = 1.0f;
    w.forwardSpeed = 20.0f;
    // Matched to the road speed, about 66.7 rad/s, so the wheel starts without slip.
    w.angularVelocity = 20.0f / 0.3f;

    // Rolling with drive: the force is the drive torque over the radius.
    w.driveTorque = 300.0f;
    w.ComputeForces(0.0f, 20.0f, 20.0f, 4000.0f, kDt, 0.5f);
    // 300 / 0.3 = 1000, well below the 4000 passed in, so nothing is cut.
    EXPECT_FLOAT_EQ(w.longitudinalForce, 1000.0f);
    EXPECT_FLOAT_EQ(w.lateralForce, 0.0f);
    EXPECT_FLOAT_EQ(w.angularVelocity, 20.0f / 0.3f);

    // A slip angle beyond 12 degrees gives the full side force, against it,
    // and the cornering drag takes from the forward force.
    w.driveTorque = 300.0f;
    w.ComputeForces(5.0f, 20.0f, 20.0f, 1000.0f, kDt, 0.5f);
    // The side force asks for 1540 and the drive for 1000, about 1836 together. Scaled down to the
    // 1000 available, the side keeps about 839 and the drive at most 545.
    EXPECT_FLOAT_EQ(w.lateralForce, -1000.0f * 1.54f * 1000.0f / std::hypot(1540.0f, 1000.0f));
    EXPECT_LT(w.longitudinalForce, 1000.0f * 1000.0f / std::hypot(1540.0f, 1000.0f));

    // Braking at speed opposes the spin, held inside the friction circle.
    w.driveTorque = 0.0f;
    // The same wheel runs through all these cases, so its spin and other state carry over from one
    // call to the next and the order matters.
    w.brake = 1.0f;
    w.ComputeForces(0.0f, 20.0f, 20.0f, 4000.0f, kDt, 0.5f);
    EXPECT_FLOAT_EQ(w.longitudinalForce, -4000.0f * 3.5f);
    EXPECT_LT(w.traction, 1.0f);

    // The handbrake locks a rear wheel: it stops and slides.
    w.brake = 0.0f;
    w.handbrake = 1.0f;
    w.driveTorque = 0.0f;
    w.ComputeForces(0.0f, 20.0f, 20.0f, 4000.0f, kDt, 0.5f);
    EXPECT_EQ(w.locked, 1);
    EXPECT_EQ(w.angularVelocity, 0.0f);
    w.driveTorque = 0.0f;
    // The first call stopped the wheel, and this one sees it standing still while the road passes
    // at 20, so the slip speed is 0 - 20 = -20.
    w.ComputeForces(0.0f, 20.0f, 20.0f, 4000.0f, kDt, 0.5f);
    EXPECT_EQ(w.angularVelocity, 0.0f);
    EXPECT_FLOAT_EQ(w.slipSpeed, -20.0f);
    // Sliding leaves 4000 / 1.5, about 2667, pointing against the motion.
    EXPECT_FLOAT_EQ(w.longitudinalForce, -4000.0f / 1.5f);
}

// A car whose attributes name the simplified chassis drives a straight on
// the gas and stops under the brake.
TEST_F(ChassisSimpleTest, ACarDrivesTheStraightAndStopsUnderTheBrake) {
    SimpleRig r(11);
    r.body.position = {50.0f, 1.62f, 5.0f};
    ASSERT_TRUE(r.Make());
    r.chassis->Reset();
    r.engine.driveTorque = 1500.0f;
    r.input.gas = 1.0f;
    // 180 steps of 1/60 s make three seconds.
    for (int n = 0; n < 180; ++n) {
        r.Step();
        // Cuts the torque above 25 m/s. It is set after the step, so it takes effect in the next
        // one.
        r.engine.driveTorque = r.body.velocity.z < 25.0f ? 1500.0f : 0.0f;
    }
    EXPECT_GT(r.body.velocity.z, 7.0f);
    EXPECT_GT(r.body.position.z, 15.0f);
    EXPECT_NEAR(r.body.position.y, 1.6f, 0.1f); // held up by its springs
    EXPECT_NEAR(r.body.velocity.x, 0.0f, 1e-3f);
    EXPECT_EQ(r.chassis->GetNumWheelsOnGround(), 4);

    r.engine.driveTorque = 0.0f;
    r.input.gas = 0.0f;
    r.input.brake = 1.0f;
    int steps = 0;
    // The cap of 600 steps ends the loop even if the car never stops, so the test fails on the
    // check below and does not hang.
    while (r.body.velocity.z > 0.05f && steps < 600) {
        r.Step();
        ++steps;
    }
    EXPECT_LT(steps, 300); // a few seconds
    // Four more seconds on the brake let the car settle. Only then are the rest timer and the
    // stopped wheel checked, which shows that the car stays put.
    for (int n = 0; n < 240; ++n)
        r.Step();
    EXPECT_LT(std::fabs(r.body.velocity.z), 0.1f);
    EXPECT_GT(r.chassis->GetRestTime(), 0.0f);
    EXPECT_EQ(r.chassis->GetWheelAngularVelocity(2), 0.0f);
}

// ---- the cinematic chassis

struct SplineRig {
    // Like the rig above but with no engine or transmission attached, so the cinematic chassis has
    // to work without either. The members are in the same order for the same reason.
    explicit SplineRig(uint32_t id) : car(Attrib::Instance(), id) { body.matrix = Matrix4Identity(); }
    bool Make() {
        SuspensionParams record;
        const UCrc32 signature("ChassisSpline");
        BehaviorParams p{&record, &car, &signature, &kSuspension};
        behavior.reset(CreateBehavior(signature, p));
        chassis = dynamic_cast<ChassisSpline*>(behavior.get());
        return chassis != nullptr;
    }
    Car car;
    PushedBody body{&car};
    Controls input{&car};
    std::unique_ptr<Behavior> behavior;
    ChassisSpline* chassis = nullptr;
};

// A transform facing `turns` about the up axis (from +z toward +x), at p.
Matrix4 Facing(float turns, const Vector3& p) {
    // The rows are the right, up and forward axes and then the position. For a quarter turn the
    // forward row is (1,0,0) and the right row is (0,0,-1).
    const float a = turns * 6.2831855f;
    Matrix4 m = Matrix4Identity();
    m.m[0][0] = std::cos(a);
    m.m[0][2] = -std::sin(a);
    m.m[2][0] = std::sin(a);
    m.m[2][2] = std::cos(a);
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    return m;
}

float Degrees(const Vector3& a, const Vector3& b) {
    // Rounding can push the cosine of two parallel vectors just past 1, where acos gives NaN,
    // hence the clamp. The angle has no sign, and neither vector may have zero length.
    return std::acos(ClampFloat(Vector3Dot(a, b) / (Vector3Length(a) * Vector3Length(b)), -1.0f, 1.0f)) *
           57.29578f;
}

TEST_F(ChassisSimpleTest, TheCinematicPinsTheCarOrSetsItsTrackAndHeading) {
    SplineRig r(20);
    ASSERT_TRUE(r.Make());
    // Asks through the owner object, which shows that the chassis registered its control interface
    // with the car.
    INISCarControl* control = static_cast<UCOM::Object&>(r.car).QueryInterface<INISCarControl>();
    ASSERT_EQ(control, static_cast<INISCarControl*>(r.chassis));
    EXPECT_EQ(static_cast<UCOM::Object&>(r.car).QueryInterface<IAttributeable>(),
              static_cast<IAttributeable*>(r.chassis));

    // Fully animated: exactly on the transform, at rest.
    r.body.velocity = {3.0f, -2.0f, 1.0f};
    // The body starts with speed and spin, so that the zeros checked below prove they were
    // cleared.
    r.body.spin = {0.5f, 0.5f, 0.5f};
    control->SetAnimationMode(INISCarControl::kFullyAnimated);
    EXPECT_TRUE(control->IsFullyAnimated());
    const Matrix4 pinned = Facing(0.1f, {10.0f, 2.0f, 20.0f});
    EXPECT_TRUE(control->SetTransform(pinned, false, kDt));
    EXPECT_EQ(r.body.position.x, 10.0f);
    EXPECT_EQ(r.body.position.y, 2.0f);
    EXPECT_EQ(r.body.position.z, 20.0f);
    EXPECT_EQ(r.body.matrix.m[2][0], pinned.m[2][0]);
    EXPECT_EQ(Vector3Length(r.body.velocity), 0.0f);
    EXPECT_EQ(Vector3Length(r.body.spin), 0.0f);

    // Re-placed: the stub vehicle finds no ground; the control is reset.
    control->SetAnimationMode(INISCarControl::kReplace);
    control->SetMaxTilt(20.0f);
    // The tilt and the burnout are moved off their defaults first. Otherwise the later checks for
    // 60 and 0 would pass without any reset.
    control->SetBurnout(3.0f);
    EXPECT_FALSE(control->SetTransform(Facing(0.0f, {0.0f, 0.0f, 0.0f}), false, kDt));
    EXPECT_FALSE(control->IsFullyAnimated());
    EXPECT_EQ(control->GetBurnout(), 0.0f);
    EXPECT_EQ(r.chassis->GetMaxTilt(), 60.0f);
    r.body.matrix = Matrix4Identity();
    r.body.position = {0.0f, 1.5f, 0.0f};

    // Followed: a turn of 350 degrees is one of -10; the x and z come from
    // the transform, the height stays the body's own.
    EXPECT_TRUE(control->SetTransform(Facing(350.0f / 360.0f, {1.0f, 9.0f, 2.0f}), false, 0.5f));
    // -10 degrees is -0.1745 rad, covered in half a second, so the spin is about -0.349 rad/s. In
    // the same way 1 m and 2 m become 2 and 4 m/s. The transform's height of 9 must not show up
    // anywhere.
    EXPECT_NEAR(r.body.spin.y * 0.5f, -10.0f / 57.29578f, 1e-4f);
    EXPECT_NEAR(r.body.velocity.x, 2.0f, 1e-5f);
    EXPECT_NEAR(r.body.velocity.z, 4.0f, 1e-5f);
    EXPECT_EQ(r.body.position.y, 1.5f);
    // No step has moved the body, so the call itself must have turned the matrix to the new
    // heading.
    EXPECT_NEAR(Degrees(Vector3{r.body.matrix.m[2][0], 0.0f, r.body.matrix.m[2][2]},
                        Vector3{std::sin(-0.17453f), 0.0f, std::cos(-0.17453f)}),
                0.0f, 0.05f);
    // With a time step of 0 the spin must come out as 0 and not as the result of a division by
    // zero.
    EXPECT_TRUE(control->SetTransform(Facing(350.0f / 360.0f, {1.0f, 9.0f, 2.0f}), false, 0.0f));
    EXPECT_EQ(r.body.spin.y, 0.0f);
}

TEST_F(ChassisSimpleTest, TheCinematicLimitsTheTiltFromItsUpAxis) {
    SplineRig r(21);
    ASSERT_TRUE(r.Make());
    r.chassis->SetMaxTilt(100.0f);
    // A request for 100 is held to 80.
    EXPECT_EQ(r.chassis->GetMaxTilt(), 80.0f);
    r.chassis->SetMaxTilt(60.0f);
    for (int axis = 0; axis < 2; ++axis) {
        // The body rolled (or pitched) by 45 degrees from the transform's up.
        const float a = 45.0f / 57.29578f;
        Matrix4 tilted = Matrix4Identity();
        if (axis == 0) {
            // A roll turns the first two rows about z; the other branch turns the last two about
            // x. Both keep the rows at right angles and lean the up axis by 45 degrees.
            tilted.m[0][0] = std::cos(a), tilted.m[0][1] = std::sin(a);
            tilted.m[1][0] = -std::sin(a), tilted.m[1][1] = std::cos(a);
        } else {
            tilted.m[1][1] = std::cos(a), tilted.m[1][2] = std::sin(a);
            tilted.m[2][1] = -std::sin(a), tilted.m[2][2] = std::cos(a);
        }
        r.body.matrix = tilted;
        ASSERT_TRUE(r.chassis->SetTransform(Matrix4Identity(), false, kDt));
        const Vector3 up{r.body.matrix.m[1][0], r.body.matrix.m[1][1], r.body.matrix.m[1][2]};
        // With the setting at 60, the lean of 45 degrees comes back as 30 on either axis.
        EXPECT_NEAR(Degrees(up, Vector3{0.0f, 1.0f, 0.0f}), 30.0f, 0.1f) << axis;
        // Within the limit the tilt is left alone.
        r.body.matrix = Facing(0.0f, {});
        ASSERT_TRUE(r.chassis->SetTransform(Matrix4Identity(), false, kDt));
        EXPECT_NEAR(r.body.matrix.m[1][1], 1.0f, 1e-6f);
    }
}

TEST_F(ChassisSimpleTest, TheCinematicSteersByWeightAndItsEffectsRunTheirCourse) {
    SplineRig r(22);
    r.body.position = {50.0f, 1.62f, 50.0f};
    ASSERT_TRUE(r.Make());
    r.chassis->Reset();
    EXPECT_EQ(r.chassis->GetNumWheelsOnGround(), 4);

    // Weight 1: the commanded angle (held to the 0.125-turn maximum).
    r.chassis->SetSteering(0.5f, 1.0f);
    r.chassis->OnTaskSimulate(kDt);
    // The command of 0.5 turns is far beyond the maximum, so this checks the clamp as well as the
    // weight.
    EXPECT_FLOAT_EQ(r.chassis->GetWheelSteer(0), 0.125f);
    EXPECT_EQ(r.chassis->GetWheelSteer(2), 0.0f);
    // Weight 0: the heading slip, scaled down with the forward speed.
    r.chassis->SetSteering(0.05f, 0.0f);
    r.body.velocity = {5.0f, 0.0f, 50.0f};
    r.chassis->OnTaskSimulate(kDt);
    // atan2(5, 50) is about 0.0997 rad or 0.0159 turns; a fifth of that is about 0.0032. The
    // commanded 0.05 has no share at weight 0.
    EXPECT_NEAR(r.chassis->GetWheelSteer(1), 0.2f * std::atan2(5.0f, 50.0f) / 6.2831855f, 1e-5f);
    // Only vertical force and no yaw torque reach the body.
    EXPECT_EQ(r.body.force.x, 0.0f);
    EXPECT_EQ(r.body.force.z, 0.0f);
    EXPECT_EQ(r.body.torque.y, 0.0f);
    EXPECT_GT(r.body.force.y, 0.0f);
    // The test never set the gas: the chassis writes the car's controls itself.
    EXPECT_EQ(r.input.gas, 0.5f);

    // A burnout spins the driven rear wheels; the locks pick the brakes.
    r.chassis->SetBurnout(10.0f);
    r.chassis->SetBrakeLock(true, false);
    r.chassis->OnTaskSimulate(kDt);
    EXPECT_EQ(r.input.gas, 1.0f);
    EXPECT_EQ(r.input.brake, 0.0f);
    // The front lock holds the front wheels although the brake input stays 0. The rear wheels
    // remain free to spin up close to the 10 asked for.
    EXPECT_EQ(r.chassis->GetWheelAngularVelocity(0), 0.0f);
    EXPECT_EQ(r.chassis->GetWheelTraction(0), 0.0f);
    EXPECT_GT(r.chassis->GetWheelSlipSpeed(2), 9.0f);
    r.chassis->SetBrakeLock(false, true);
    r.chassis->OnTaskSimulate(kDt);
    EXPECT_EQ(r.input.handbrake, 1.0f);

    // A 2 s pitch: half its amplitude at 1 s, none at 2 s.
    r.chassis->StartPitch(0.55f, 2.0f); // atan2(0.55, 1.1): 26.6 degrees
    // Four updates of 0.25 s bring the effect to 1 s, the middle of its run.
    for (int n = 0; n < 4; ++n)
        r.chassis->UpdateEffects(0.25f);
    // Angles are kept in half turns, so 26.565 degrees is about 0.148 and half of it 0.074. The
    // 1.1 above is half the body's length figure of 2.2, and the roll's 0.45 is half of 0.9.
    EXPECT_NEAR(r.chassis->GetPitch(), 0.5f * 26.565f / 180.0f, 1e-4f);
    for (int n = 0; n < 4; ++n)
        r.chassis->UpdateEffects(0.25f);
    EXPECT_EQ(r.chassis->GetPitch(), 0.0f);
    r.chassis->StartRoll(-0.45f, 1.0f);
    r.chassis->UpdateEffects(0.25f);
    EXPECT_NEAR(r.chassis->GetRoll(), -0.25f * 0.25f, 1e-4f); // atan2(0.45, 0.45): a quarter half-turn
    // A shake ramps in over its first period and out over its last.
    r.chassis->StartShake(0.45f, 0.5f, 0.5f, 2.0f);
    r.chassis->UpdateEffects(0.25f);
    EXPECT_EQ(r.chassis->GetShake(), 0.0f);
    r.chassis->UpdateEffects(0.5f); // second period, phase 0.25 of 0.5: cos(pi) = -1
    EXPECT_NEAR(r.chassis->GetShake(), -0.25f, 1e-3f);
    float values[3];
    r.chassis->GetControlValues(values);
    // The third of the three control values is the shake.
    EXPECT_EQ(values[2], r.chassis->GetShake());
    // This brings the total to 2.75 s, past the shake's 2 s, so it has to end at exactly 0.
    r.chassis->UpdateEffects(2.0f);
    EXPECT_EQ(r.chassis->GetShake(), 0.0f);
}

} // namespace
