// The dynamometer behaviour on a car: the hold on the rollers, the player's
// input taken away and given back, the interfaces and player it needs, and
// the launch speed and top-speed rating it reads from the car's attributes.
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "physics/tests/support/PhysicsFixture.h"
#include "physics/vehicle/DynometerBehavior.h"
#include "physics/vehicle/RBVehicle.h"
#include "vehicle/tests/ChassisRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace PhysicsTest;
using Physics::DynoProgramme;

class Gearbox : public ChassisRig::Drivetrain {
public:
    // Gear 1 is neutral in these tests and gear 2 the first driving gear. Shift takes any gear at
    // once and reports success, so gear shows the last one asked for.
    explicit Gearbox(UCOM::Object* owner) : ChassisRig::Drivetrain(owner) { gear = 1; }
    bool Shift(int g) override {
        gear = g;
        return true;
    }
};

class InputSide final : public IInputPlayer {
public:
    explicit InputSide(UCOM::Object* owner) : IInputPlayer(owner) {}
    void SetInputDisabled(bool d) override { disabled = d; }
    bool IsInputDisabled() const override { return disabled; }
    void FetchInput() override {}
    void ClearInput() override {}
    bool disabled = false;
};

// A player's car on the rollers: its speed is scripted, placements move it.
class DynoCar : public CarOwner {
public:
    explicit DynoCar(const char* specs, bool withEngine = true) : CarOwner(specs) {
        player = true;
        BodySpec spec;
        spec.mass = 1400.0f;
        spec.half = Vector3{0.9f, 0.6f, 2.2f};
        spec.position = Vector3{5.0f, 0.5f, -3.0f};
        // A quarter turn: forward along +x.
        spec.orientation = Matrix4Identity();
        // Row 0 is the car's local x axis in world space and row 2 its forward axis. A local
        // offset of x 0.3 and z 0.4 becomes 0.3 * (0, 0, -1) + 0.4 * (1, 0, 0) = (0.4, 0, -0.3),
        // which the hold test counts on.
        spec.orientation.m[0][0] = 0.0f;
        spec.orientation.m[0][2] = -1.0f;
        spec.orientation.m[2][0] = 1.0f;
        spec.orientation.m[2][2] = 0.0f;
        LoadBody(*this, spec, "RBVehicle");
        if (withEngine) AddEngine();
    }
    void AddEngine() { gearbox = std::make_unique<Gearbox>(this); }
    Dynometer* LoadDyno() {
        return dynamic_cast<Dynometer*>(
            LoadBehavior(BEHAVIOR_MECHANIC_DYNOMETER, UCrc32("Dynometer"), Sim::Param()));
    }
    ICollisionBody* Collision() { return static_cast<UCOM::Object*>(this)->QueryInterface<ICollisionBody>(); }
    // The speed is just this field and never reaches the body, so it changes only when a test or
    // the dynamometer writes it.
    float GetSpeed() const override { return speed; }
    void SetSpeed(float s) override { speed = s; }
    bool Place(const Vector3& p, const Vector3& f, bool) override {
        placed.push_back(p);
        placedForward.push_back(f);
        GetRigidBody()->SetPosition(p);
        return true;
    }

    float speed = 0.0f;
    std::vector<Vector3> placed, placedForward;
    ChassisRig::Controls controls{this};
    InputSide input{this};
    std::unique_ptr<Gearbox> gearbox;
};

class DynoBehaviour : public ::testing::Test {
protected:
    // The dyno settings and time counters are global, so they are put back before and after each
    // test; otherwise a testKind set in one test would carry over into the next.
    void SetUp() override {
        ResetTimeCounters();
        Physics::GetDynoSettings() = Physics::DynoSettings{};
        Specs free;
        free.gravity = 0.0f;
        world.vault.AddSpecs("free", free);
        world.vault.AddSpecs("rated", free);
        world.vault.SetOwnerValue("rated", Dynometer::kLaunchRpmKey, 4000.0f);
        world.vault.SetOwnerValue("rated", Dynometer::kTopSpeedRatingKey, 180.0f);
        world.vault.AddSpecs("broken", free);
        // Neither number can be used: the launch test expects the NaN and the negative rating both
        // to read as 0.
        world.vault.SetOwnerValue("broken", Dynometer::kLaunchRpmKey, NAN);
        world.vault.SetOwnerValue("broken", Dynometer::kTopSpeedRatingKey, -20.0f);
        ASSERT_TRUE(world.vault.Load());
    }
    void TearDown() override {
        Physics::GetDynoSettings() = Physics::DynoSettings{};
        ResetTimeCounters();
    }
    // Calls the behaviour's task directly and then moves the clock, in that order, so the first
    // call sees the time SetUp left. The world is never stepped, so the body moves only when the
    // test or the dynamometer moves it.
    static void Step(Dynometer& dyno, int steps = 1) {
        for (int i = 0; i < steps; ++i) {
            dyno.OnTaskSimulate(1.0f / 60.0f);
            Sim::AdvanceTime(1.0f / 60.0f);
        }
    }
    World world;
};

TEST_F(DynoBehaviour, HoldsTheCentreOfMassOverTheAnchorWithoutYawAndRestoresTheCar) {
    DynoCar car("free");
    // The centre has to be set before loading: the anchor is checked below before any step has
    // run, so it is already fixed at load.
    car.Collision()->SetCenterOfMass(Vector3{0.3f, -0.1f, 0.4f});
    Dynometer* dyno = car.LoadDyno();
    ASSERT_NE(dyno, nullptr);
    EXPECT_TRUE(car.input.disabled) << "the player's input is taken at once";
    EXPECT_TRUE(dyno->IsPlayerInputDisabled());
    // The body is turned a quarter: the local offset (0.3, 0.4) lies at
    // world (+0.4, -0.3) from the body's position.
    EXPECT_NEAR(dyno->GetAnchor().x, 5.4f, 1e-5f);
    EXPECT_NEAR(dyno->GetAnchor().z, -3.3f, 1e-5f);
    IRigidBody& body = *car.GetRigidBody();
    Step(*dyno); // set-up: placed at the start
    for (int i = 0; i < 90; ++i) {
        // Whatever pushes and turns the car between steps...
        const Vector3 p = body.GetPosition();
        body.SetPosition(Vector3{p.x + 0.7f, p.y + 0.01f, p.z - 0.4f});
        body.SetAngularVelocity(Vector3{0.2f, 1.5f, -0.1f});
        // Read after the push, so the check below compares with the raised height. The body climbs
        // 0.01 m a round, about 0.9 m in all, and the hold must leave that alone.
        const float height = body.GetPosition().y;
        Step(*dyno);
        // ...it ends every step back on the anchor, at its height, not yawing.
        Vector3 centre = car.Collision()->GetCenterOfMass();
        // The false asks for rotation without the body's position, which is why the two checks add
        // GetPosition themselves.
        body.ConvertLocalToWorld(centre, false);
        ASSERT_NEAR(body.GetPosition().x + centre.x, dyno->GetAnchor().x, 1e-4f) << i;
        ASSERT_NEAR(body.GetPosition().z + centre.z, dyno->GetAnchor().z, 1e-4f) << i;
        ASSERT_EQ(body.GetPosition().y, height) << i;
        ASSERT_EQ(body.GetAngularVelocity().y, 0.0f) << i;
        ASSERT_EQ(body.GetAngularVelocity().x, 0.2f) << "only the yaw is taken";
    }
    EXPECT_EQ(car.controls.steering, 0.0f);
    const size_t placedBefore = car.placed.size();
    car.UnloadBehavior(BEHAVIOR_MECHANIC_DYNOMETER);
    EXPECT_FALSE(car.input.disabled) << "input given back";
    // Unloading makes exactly one more placement, to the body's own start position of (5, -3) and
    // not to the anchor at (5.4, -3.3).
    ASSERT_EQ(car.placed.size(), placedBefore + 1);
    EXPECT_EQ(car.placed.back().x, 5.0f);
    EXPECT_EQ(car.placed.back().z, -3.0f);
    EXPECT_NEAR(car.placedForward.back().x, 1.0f, 1e-6f) << "facing the start direction";
}

TEST_F(DynoBehaviour, RunsOnlyForAPlayerWithEveryInterfaceAndRefindsThemOnAChange) {
    DynoCar car("free", false);
    car.player = false;
    Dynometer* dyno = car.LoadDyno();
    ASSERT_NE(dyno, nullptr);
    EXPECT_FALSE(dyno->HasInterfaces()) << "no engine or gearbox";
    car.player = true;
    Step(*dyno, 5);
    EXPECT_EQ(dyno->GetProgramme().GetState(), DynoProgramme::kSetup) << "left alone without an engine";
    EXPECT_TRUE(car.placed.empty());
    car.AddEngine();
    // The gearbox was built directly and not through LoadBehavior, so the test has to announce the
    // change itself for the dynamometer to look for its interfaces again.
    dyno->OnBehaviorChange(BEHAVIOR_MECHANIC_ENGINE);
    EXPECT_TRUE(dyno->HasInterfaces());
    car.player = false;
    Step(*dyno, 5);
    EXPECT_EQ(dyno->GetProgramme().GetState(), DynoProgramme::kSetup) << "left alone without a player";
    car.player = true;
    Step(*dyno);
    EXPECT_EQ(dyno->GetProgramme().GetState(), DynoProgramme::kSettle);
    EXPECT_EQ(car.placed.size(), 1u) << "set up at the start position";
    EXPECT_TRUE(dyno->IsHolding());
}

TEST_F(DynoBehaviour, LaunchesAtTheCarsLaunchSpeedAndPutsAQuickTopSpeedRunAtItsRating) {
    Physics::GetDynoSettings().testKind = 3;
    DynoCar car("rated");
    Dynometer* dyno = car.LoadDyno();
    ASSERT_NE(dyno, nullptr);
    Step(*dyno, 3); // set-up, no settling under kind 3, first acceleration frame
    ASSERT_EQ(dyno->GetProgramme().GetState(), DynoProgramme::kAcceleration);
    // One below the launch speed of 4000, held for ten steps: waiting alone does not launch the
    // car. At exactly 4000 a single step does, so the limit itself counts as reached.
    car.gearbox->rpm = 3999.0f;
    Step(*dyno, 10);
    EXPECT_FALSE(dyno->GetProgramme().IsLaunched());
    EXPECT_TRUE(dyno->IsHolding());
    EXPECT_EQ(car.controls.gas, 0.75f);
    EXPECT_EQ(car.gearbox->gear, 1) << "neutral while the engine comes up";
    car.gearbox->rpm = 4000.0f;
    Step(*dyno);
    EXPECT_TRUE(dyno->GetProgramme().IsLaunched());
    EXPECT_FALSE(dyno->IsHolding());
    EXPECT_EQ(car.gearbox->gear, 2);
    EXPECT_EQ(car.controls.gas, 1.0f);
    // Past 150 mph the quick test jumps to the rating (180 mph).
    car.speed = 151.0f * DynoProgramme::kFromMph;
    Step(*dyno);
    EXPECT_EQ(dyno->GetProgramme().GetState(), DynoProgramme::kTopSpeed);
    EXPECT_FLOAT_EQ(car.speed, 180.0f * DynoProgramme::kFromMph);

    // Unusable values read 0: the launch comes at once, no jump.
    Physics::GetDynoSettings().testKind = 3;
    DynoCar broken("broken");
    Dynometer* other = broken.LoadDyno();
    ASSERT_NE(other, nullptr);
    Step(*other, 3);
    // No engine speed is set here, yet the car has launched after the same three steps that left
    // the rated car waiting: a launch speed of 0 is reached straight away.
    EXPECT_TRUE(other->GetProgramme().IsLaunched());
    broken.speed = 151.0f * DynoProgramme::kFromMph;
    Step(*other);
    EXPECT_EQ(other->GetProgramme().GetState(), DynoProgramme::kTopSpeed);
    // The run still moves on to top speed, but with a rating of 0 there is no jump, so the speed
    // stays at the scripted 151 mph.
    EXPECT_FLOAT_EQ(broken.speed, 151.0f * DynoProgramme::kFromMph);
}

} // namespace
