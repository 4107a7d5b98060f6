/*
 * Runs the steering models against a small attribute vault built in memory, so that the expected
 * angles follow from a few round tuning numbers. The fixture writes and loads the vault before a
 * test and releases it after; Make then creates a model by driving mode, binds it to the vault's
 * default vehicle and gives it a straight response curve. Tests feed it SteeringInput records and
 * read back angles, limits and states. The models keep state between calls, so the order of
 * OnCollision, Update, GetMaxAngle and the getters is part of what is tested.
 */
#include "ChassisRig.h"

#include "ai/IVehicleAI.h"
#include "ai/roadnav/WRoadNav.h"
#include "attrib/Database.h"
#include "core/Math.h"
#include "game/events/Collision.h"
#include "vehicle/engine/EngineTuning.h"
#include "vehicle/engine/SteeringHuman.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"

#include "vehicle/behavior/tests/support/StubVehicleAI.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace ChassisRig;

// A straight response curve: y = 0.8 x.
Curve Response() {
    // Static because the curve is given the addresses of these arrays and is returned after the
    // function's own storage has gone. With x and y equal and y2 zero the line is straight, and
    // yMax gives the 0.8: an input of 0.5 reads 0.4.
    static float x[] = {0.0f, 1.0f}, y[] = {0.0f, 1.0f}, y2[] = {0.0f, 0.0f};
    Curve c;
    c.xMin = 0.0f;
    c.xMax = 1.0f;
    c.yMin = 0.0f;
    c.yMax = 0.8f;
    c.X = x;
    c.Y = y;
    c.Y2 = y2;
    c.xCount = c.yCount = c.y2Count = 2;
    return c;
}

// Supplies the drift assist with a road: the test pushes points into nav and the model reaches
// them through GetRoadNav. Lane offset and road radius stay 0, as no test here changes offset.
class Driver : public StubVehicleAI {
public:
    explicit Driver(UCOM::Object* owner) : StubVehicleAI(owner) {}
    float GetRoadRadiusAhead() const override { return offset; }
    float GetLaneOffset() const override { return 0.0f; }
    WRoadNav* GetRoadNav() const override { return &nav; }
    void OnChassisStep(const Attrib::Instance&, bool, float, float) override {}
    float offset = 0.0f;
    // Mutable because the const GetRoadNav has to hand out a non-const pointer to it.
    mutable WRoadNavWithCookies nav;
};

class SteeringModel : public ::testing::Test {
protected:
    // Writes the tuning, then loads it. The tuning includes the fixture's speed as it stands at
    // this moment, so a test that changes speed has to tear down and set up again before a model
    // can see it.
    void SetUp() override {
        PerformanceTest::CarSpec car;
        car.layout = {{SteeringLayout::kCounterSteerBaseAngle, 0.0f},
                      {SteeringLayout::kCounterSteerHold, 0.5f},
                      {SteeringLayout::kYawFeedbackGain, 0.0f}};
        car.toe = {{0.0f, 0.0f}}; // the rear-steer pairs: no slip threshold
        PerformanceTest::PerformanceVault vault("steeringmodels");
        auto& w = vault.Writer();
        const uint32_t c = Physics::kVehicleClassKey;
        const uint32_t f = Attrib::StringToKey("QZ::Reflection::Float");
        // The six attributes are first defined on the vehicle class, then given one value apiece
        // in the default collection below.
        for (uint32_t key :
             {SteeringKey::kSteeringScale, SteeringKey::kSteeringSpeed, SteeringKey::kCounterSteerLow,
              SteeringKey::kCounterSteerMid, SteeringKey::kCounterSteerHigh, SteeringKey::kCounterSteerGas})
            w.Define(c, key, f, 4, true);
        const uint32_t k = Attrib::kDefaultCollectionKey;
        vault.AddVehicle(k, car);
        // The three counter-steer scales differ, so a result shows which was taken: 30 degrees of
        // slip gives 60 with the middle one and 69 once the gas term is added.
        const float one = 1.0f, low = 1.0f, mid = 2.0f, high = 3.0f, gas = 0.3f;
        w.SetArray(c, k, SteeringKey::kSteeringScale, 4, 1, &one);
        w.SetArray(c, k, SteeringKey::kSteeringSpeed, 4, 1, &speed);
        w.SetArray(c, k, SteeringKey::kCounterSteerLow, 4, 1, &low);
        w.SetArray(c, k, SteeringKey::kCounterSteerMid, 4, 1, &mid);
        w.SetArray(c, k, SteeringKey::kCounterSteerHigh, 4, 1, &high);
        w.SetArray(c, k, SteeringKey::kCounterSteerGas, 4, 1, &gas);
        // The steering tables read 1 everywhere, the input speed's 0.
        w.AddClass(kThrottleTableClassKey, 416);
        for (uint32_t key :
             {SteeringTables::kDigital, SteeringTables::kDigitalSpeedChallenge, SteeringTables::kDigitalDrift,
              SteeringTables::kInputSpeed, SteeringTables::kOutputRate}) {
            // Both points of a table carry the same value, so the reading does not depend on where
            // between 0 and 1 the lookup falls.
            const float value = key == SteeringTables::kInputSpeed ? 0.0f : 1.0f;
            const float values[2] = {value, value};
            w.AddCollection(kThrottleTableClassKey, key);
            // The layout starts with the number of points, then 0 and 1 as floats at offsets 4 and
            // 8, then the two values from offset 12. The count has to match the values written.
            w.SetLayout(kThrottleTableClassKey, key, 0, int32_t(2));
            w.SetLayout(kThrottleTableClassKey, key, 4, 0.0f);
            w.SetLayout(kThrottleTableClassKey, key, 8, 1.0f);
            w.SetLayoutBytes(kThrottleTableClassKey, key, 12, values, sizeof values);
        }
        mVault = vault.Load();
        // A fatal failure in SetUp makes the framework skip the test body, so tests need not check
        // the vault.
        ASSERT_NE(mVault, nullptr);
    }
    void TearDown() override {
        // The vault lets go of its data first, so that the collection which follows can find it
        // unused.
        mVault.reset();
        Attrib::Database::Get().CollectGarbage();
    }

    // The model gets plain pointers and the caller keeps ownership, so a body, car or driver has
    // to be declared before the model to outlive it. Null is allowed for the three, and most tests
    // here pass no more than the mode.
    std::unique_ptr<SteeringHuman> Make(int mode, IVehicleAI* ai = nullptr, ICollisionBody* body = nullptr,
                                        IVehicle* vehicle = nullptr) {
        auto m = SteeringHuman::Create(mode);
        m->Bind(body, vehicle, Physics::VehicleInstance(Attrib::kDefaultCollectionKey), ai);
        m->SetResponseCurve(Response());
        return m;
    }
    static SteeringInput Input(int kind, float steering, float speed) {
        SteeringInput in;
        in.controlKind = kind;
        in.steering = steering;
        in.speed = speed;
        // Motion is straight ahead with no slip, and the gas is full, so a test has to add slip
        // itself to get counter-steering and lift the gas to get the gas term.
        in.localVelocity = {0.0f, 0.0f, speed};
        in.dt = 1.0f / 60.0f;
        in.gas = 1.0f;
        return in;
    }

    float speed = 0.0f; // steering speed of the only band
    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
};

TEST_F(SteeringModel, EachDrivingModeHasItsModel) {
    // At 20 m/s the drift model has already narrowed from 45 to its own 30 degrees, while the
    // others keep 45. An unknown mode such as -1 gives the racing model.
    struct Case {
        int mode, kind;
        float maxAngle; // at 20 m/s without counter-steer
    } cases[] = {{0, SteeringHuman::kRacing, 45.0f},
                 {1, SteeringHuman::kDrag, 45.0f},
                 {2, SteeringHuman::kDrift, 30.0f},
                 {3, SteeringHuman::kSpeedChallenge, 45.0f},
                 {-1, SteeringHuman::kRacing, 45.0f}};
    for (const Case& c : cases) {
        auto m = SteeringHuman::Create(c.mode);
        EXPECT_EQ(m->GetKind(), c.kind) << c.mode;
        m->Bind(nullptr, nullptr, Physics::VehicleInstance(Attrib::kDefaultCollectionKey), nullptr);
        EXPECT_FLOAT_EQ(m->GetMaxAngle(Input(1, 0.0f, 20.0f)), c.maxAngle) << c.mode;
    }
}

TEST_F(SteeringModel, ADigitalSteerMovesTheWheelsBetween15And250DegreesASecond) {
    // The tuned speeds 10 and 0 fall outside the allowed range on either side, so the limits show:
    // 250 / 60 = 4.1667 degrees and 15 / 60 = 0.25 degrees in one step.
    for (auto [steeringSpeed, perStep] : {std::pair{10.0f, 250.0f / 60.0f}, {0.0f, 15.0f / 60.0f}}) {
        speed = steeringSpeed;
        // The vault copies the speed when it is built, so the old one has to go and a new one be
        // made before Make.
        TearDown();
        SetUp();
        auto m = Make(0);
        m->Update(Input(SteeringInput::kDigital, 1.0f, 60.0f), 1.0f / 60.0f);
        EXPECT_NEAR(m->GetAngle(), perStep, 1e-4f) << steeringSpeed;
        // The output is the angle in turns: 4.1667 / 360 = 0.01157.
        EXPECT_NEAR(m->GetOutput(), perStep / 360.0f, 1e-6f);
    }
    // Released at a standstill the wheels centre at once.
    auto m = Make(0);
    m->Update(Input(SteeringInput::kDigital, 1.0f, 0.0f), 1.0f / 60.0f);
    // Without this the centring check below would also pass for wheels that had not moved.
    ASSERT_NE(m->GetAngle(), 0.0f);
    m->Update(Input(SteeringInput::kDigital, 0.0f, 0.0f), 1.0f / 60.0f);
    EXPECT_EQ(m->GetAngle(), 0.0f);
}

TEST_F(SteeringModel, AnalogueDirectAndWheelLikeControls) {
    // The curve works on the size of the input and the sign comes back after: -0.5 reads 0.4 and
    // gives -18 degrees. Direct control skips the curve, so 0.5 gives 22.5. A wheel-like 0.05 lies
    // in the dead zone; at full input racing gives 22.5 x 0.68 / 0.93 = 16.45, and the speed
    // challenge 0.65 x 45 x 0.8 = 23.4.
    struct Case {
        int mode, kind;
        float input, speed, angle;
    } cases[] = {
        {0, SteeringInput::kAnalogue, 1.0f, 20.0f, 0.8f * 45.0f},
        {0, SteeringInput::kAnalogue, -0.5f, 20.0f, -0.4f * 45.0f},
        {2, SteeringInput::kAnalogue, 1.0f, 20.0f, 0.8f * 45.0f}, // drift keeps the 45 scale unassisted
        {0, SteeringInput::kDirect, 0.5f, 20.0f, 22.5f},
        {2, SteeringInput::kDirect, 1.0f, 20.0f, 30.0f},
        {0, SteeringInput::kWheelLike, 0.05f, 60.0f, 0.0f},
        {0, SteeringInput::kWheelLike, 1.0f, 60.0f, 0.5f * 45.0f * RampFloat(0.75f, 0.07f, 1.0f)},
        {1, SteeringInput::kWheelLike, 1.0f, 60.0f, 3.6f},
        {3, SteeringInput::kWheelLike, 1.0f, 60.0f, 0.65f * 45.0f * 0.8f},
        {2, SteeringInput::kWheelLike, 0.5f, 20.0f, 30.0f * 0.4f},
    };
    for (const Case& c : cases) {
        auto m = Make(c.mode);
        // One update reaches the full angle for these three kinds of control, unlike the digital
        // one, which moves by a rate.
        m->Update(Input(c.kind, c.input, c.speed), 1.0f / 60.0f);
        EXPECT_NEAR(m->GetAngle(), c.angle, 1e-4f) << c.mode << " " << c.kind << " " << c.input;
    }
    // Without vehicle attributes nothing moves.
    auto bare = SteeringHuman::Create(0);
    // Bind was not called, so even full direct steering leaves the angle at 0.
    bare->Update(Input(SteeringInput::kDirect, 1.0f, 20.0f), 1.0f / 60.0f);
    EXPECT_EQ(bare->GetAngle(), 0.0f);
}

TEST_F(SteeringModel, AHardHitNarrowsTheLockWhileTheHoldDecays) {
    Car car(Attrib::Instance(), 3);
    Body body(&car);
    auto m = Make(0, nullptr, &body, &car);
    Sim::Collision::Info hit{};
    hit.firstSpeedChange = 60.0f;
    // The car is the first party here; with the immovable flag even a change of 60 must not raise
    // the hold.
    hit.flags = uint32_t(Sim::Collision::Info::kBodyAgainstBody) | Sim::Collision::Info::kFirstImmovable;
    m->OnCollision(hit);
    EXPECT_EQ(m->GetImpactHold(), 0.0f); // an immovable first party takes no speed change
    hit.flags = Sim::Collision::Info::kBodyAgainstBody;
    hit.normal[1] = 1.0f;
    m->OnCollision(hit);
    EXPECT_EQ(m->GetImpactHold(), 1.0f);

    const SteeringInput fast = Input(SteeringInput::kDirect, 0.0f, 60.0f);
    // The hold falls by one a second and follows the step passed to Update, not the 1/60 in the
    // input: 1 - 0.5 = 0.5. At that hold the lock scale is 0.7, so 45 degrees become 31.5.
    m->Update(fast, 0.5f);
    EXPECT_FLOAT_EQ(m->GetImpactHold(), 0.5f);
    EXPECT_NEAR(m->GetMaxAngle(fast), 45.0f * 0.7f, 1e-4f);
    m->Update(fast, 0.5f);
    EXPECT_EQ(m->GetImpactHold(), 0.0f);
    EXPECT_FLOAT_EQ(m->GetMaxAngle(fast), 45.0f);
}

TEST_F(SteeringModel, ASlowFrontalWallContactIsRememberedForOneStep) {
    Car car(Attrib::Instance(), 3);
    Body body(&car);
    auto m = Make(0, nullptr, &body, &car);
    Sim::Collision::Info wall{};
    wall.flags = Sim::Collision::Info::kWorldObject;
    wall.point[0] = 0.3f;
    wall.point[2] = 2.0f; // ahead of 0.75 x the half length 2.2
    wall.normal[0] = -0.6f;
    wall.normal[2] = -0.8f;
    wall.firstVelocity[2] = 1.0f;
    m->OnCollision(wall);
    // The sign follows the side of the contact and the size is 1 less the normal's sideways part:
    // 1 - 0.6 = 0.4.
    EXPECT_FLOAT_EQ(m->GetFrontWall(), -1.0f + 0.6f);
    // Update uses up the remembered contact. The value must be back at 0 here, or the check after
    // the harder hit would prove nothing.
    m->Update(Input(SteeringInput::kDirect, 0.0f, 1.0f), 1.0f / 60.0f);
    EXPECT_EQ(m->GetFrontWall(), 0.0f);
    wall.normalRelativeVelocity[2] = 8.0f; // too hard to be a wall scrape
    m->OnCollision(wall);
    EXPECT_EQ(m->GetFrontWall(), 0.0f);
}

TEST_F(SteeringModel, CounterSteerTakesTheGasTermOnlyOffTheGas) {
    // 30 degrees of rear-right slip steering right: the middle scale (2) and
    // the gas term 0.3; racing caps at 45, drift at 75.
    struct Case {
        // Drift off the gas takes 30 x (2 + 0.3) = 69 degrees. Gas or handbrake removes the 0.3
        // and leaves 60, which racing cuts to 45.
        int mode;
        float gas, handbrake, angle;
    } cases[] = {{2, 0.0f, 0.0f, 30.0f * 2.3f},
                 {2, 1.0f, 0.0f, 60.0f},
                 {2, 0.0f, 1.0f, 60.0f},
                 {0, 1.0f, 0.0f, 45.0f},
                 {0, 0.0f, 1.0f, 45.0f}};
    for (const Case& c : cases) {
        auto m = Make(c.mode);
        SteeringInput in = Input(SteeringInput::kDirect, 1.0f, 20.0f);
        in.slipAngle[1] = 30.0f;
        in.gas = c.gas;
        in.handbrake = c.handbrake;
        // GetMaxAngle is more than a query: it also settles the counter-steering state that
        // IsCounterSteering and GetInfo report, so it has to be called first.
        EXPECT_NEAR(m->GetMaxAngle(in), c.angle, 1e-4f) << c.mode << " " << c.gas;
        EXPECT_TRUE(m->IsCounterSteering());
        SteeringInfo info;
        m->GetInfo(info);
        EXPECT_EQ(info.counterSteerActive, 1);
        // The lock as a fraction of a turn: about 75 / 360 for drift and 45 / 360 for racing.
        EXPECT_FLOAT_EQ(info.lockConstant, c.mode == 2 ? 0.20833349f : 0.1250001f);
        // The display lock reads the limit back through the inverse curve
        // (x = y / 0.8): drift takes 0.7 of it against 75 degrees.
        const float shown = c.mode == 2 ? (c.angle * 0.7f / 75.0f) / 0.8f * 75.0f : 45.0f;
        // For 69 degrees, 69 x 0.7 / 75 = 0.644, and 0.644 / 0.8 = 0.805 of 75 gives 60.4 degrees,
        // or 0.168 of a turn.
        EXPECT_NEAR(info.displayLock, MinFloat(shown, c.mode == 2 ? 75.0f : 45.0f) / 360.0f, 1e-5f) << c.mode;
    }
    // Below 1 m/s the drift model never counter-steers.
    auto m = Make(2);
    SteeringInput slow = Input(SteeringInput::kDirect, 1.0f, 0.5f);
    slow.slipAngle[1] = 30.0f;
    // Called for the state it sets; the angle itself is not needed.
    m->GetMaxAngle(slow);
    EXPECT_FALSE(m->IsCounterSteering());
    SteeringInfo info;
    m->GetInfo(info);
    EXPECT_FLOAT_EQ(info.displayLock, 45.0f / 360.0f);
}

// Walks the assist through its states with one model: 1 on the first step, 3 while the gas is
// held, 2 once it is lifted, and 0 after a longer step off the gas. The steps build on one
// another, so their order matters.
TEST_F(SteeringModel, TheDriftAssistTakesOverAndHandsBack) {
    Car car(Attrib::Instance(), 3);
    Driver driver(&car);
    // Four points of the road ahead 10 m apart, the first 10 m wide.
    for (int k = 0; k < 4; ++k) {
        const float z = 10.0f * float(k);
        const float half = k == 0 ? 5.0f : 0.0f;
        driver.nav.trail->Push(TrailSample({0.0f, 0.0f, z}, {-half, 0.0f, z}, {half, 0.0f, z}));
    }
    auto m = Make(2, &driver, nullptr, &car);
    // The cast is unchecked and relies on mode 2 creating a SteeringDrift. The unique_ptr keeps
    // ownership.
    auto* drift = static_cast<SteeringDrift*>(m.get());

    SteeringInput in = Input(SteeringInput::kAnalogue, 1.0f, 20.0f);
    in.slipAngle[1] = 30.0f; // counter-steering to the right
    // In turns, like the steering output. The velocity below agrees with it: 0.34 across and 0.94
    // ahead is close to 20 degrees from the forward axis.
    in.headingSlip = 20.0f / 360.0f;
    in.velocity = {0.34f, 0.0f, 0.94f};
    in.forward = {0.0f, 0.0f, 1.0f};
    in.assist[0] = 10;
    struct Step {
        float gas;
        int state;
    } steps[] = {{0.5f, 1}, {0.5f, 3}, {0.5f, 3}, {0.0f, 2}, {0.0f, 2}};
    for (const Step& s : steps) {
        in.gas = s.gas;
        m->Update(in, in.dt);
        EXPECT_EQ(m->GetAssistState(), s.state);
        EXPECT_GE(m->GetAngle(), 0.0f); // it keeps the driver's side
        EXPECT_LE(m->GetAngle(), 75.0f);
    }
    EXPECT_NE(drift->GetLastControllerOutput(), 0.0f);
    // A quarter of a second in one step, with the gas still at 0 from the last row, is enough for
    // the assist to hand back.
    in.dt = 0.25f;
    m->Update(in, in.dt);
    EXPECT_EQ(m->GetAssistState(), 0);
    m->Reset();
    EXPECT_FLOAT_EQ(drift->GetTargetDriftAngle(), 30.0f);
    EXPECT_EQ(m->GetAssistState(), 0);
}

} // namespace
