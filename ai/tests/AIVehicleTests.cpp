/*
 * Loads AI drivers onto stub cars and checks what a driver registers, steps, controls and gives
 * back. The car is built first and LoadDriver puts the driver in it; Fixture::Tick then runs the
 * scheduled steps, while direct calls to Update or OnTaskSimulate run one part alone. Drivers
 * share state across cars, namely the solver heap, the live count, the task phase and the rising
 * cause handles, so several tests rely on a driver going away with its car. The closing tests
 * cover line blocking, the handicap, the tuning rows and reading the input profile.
 */
#include "ai/AIFactories.h"
#include "ai/AIVehicleController.h"
#include "ai/AIVehicleRacecar.h"
#include "ai/IAvoidable.h"
#include "ai/IRacer.h"
#include "ai/tests/DriverTestRig.h"
#include "core/Matrix.h"
#include "core/PrivateHeap.h"
#include "game/sim/SimClock.h"
#include "vehicle/performance/DrivetrainUtil.h"
#include "vehicle/performance/PerformanceTestDrive.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace DriverTest {
namespace {

// A controller that counts what it is asked.
struct ControllerLog {
    int made = 0;
    int resets = 0;
    int deleted = 0;
    int updates = 0;
};
// Global, so that the counts outlive the controllers they describe; a test must clear it before
// counting.
ControllerLog gControllerLog;

class TestController : public AIVehicleController {
public:
    explicit TestController(AIVehicle* owner) : AIVehicleController(owner) { ++gControllerLog.made; }
    ~TestController() override { ++gControllerLog.deleted; }
    UCrc32 GetKey() const override { return AI::ClassKey("AITestController"); }
    void Reset() override { ++gControllerLog.resets; }
    void Update(float) override { ++gControllerLog.updates; }
    static AIVehicleController* Construct(AIVehicle* owner) { return new TestController(owner); }
};
// Ties the class key to Construct at namespace scope, so SelectController can make this controller
// by name once the tests run.
AIVehicleControllerFactory::Prototype sController(AI::ClassKey("AITestController"),
                                                  &TestController::Construct);

// A turn about y. Row 2, the forward axis, is (sin h, 0, cos h), so heading 0 faces +z and a
// quarter turn faces +x.
Matrix4 Facing(float heading) {
    Matrix4 m = Matrix4Identity();
    m.m[0][0] = std::cos(heading);
    m.m[0][2] = -std::sin(heading);
    m.m[2][0] = std::sin(heading);
    m.m[2][2] = std::cos(heading);
    return m;
}

using DriverFixture = Fixture;

TEST_F(DriverFixture, DriverClassesRegisterTheirInterfacesAndStepBeforeTheOtherBehaviours) {
    struct Case {
        const char* name;
        bool racer;
    };
    for (const Case& c :
         {Case{"AIVehicle", false}, Case{"AIVehicleEmpty", false}, Case{"AIVehicleRacecar", true}}) {
        SCOPED_TRACE(c.name);
        auto car = std::make_unique<TestCar>();
        AIVehicle* driver = car->LoadDriver(c.name);
        ASSERT_NE(driver, nullptr);
        // The casts pick the driver's own interface subobjects, so equality shows that the driver
        // itself is registered and not some other behaviour.
        EXPECT_EQ(car->Find<IVehicleAI>(), static_cast<IVehicleAI*>(driver));
        EXPECT_EQ(car->Find<IInput>(), static_cast<IInput*>(driver));
        EXPECT_NE(car->Find<AI::IAvoidable>(), nullptr);
        EXPECT_EQ(car->Find<IPerpetrator>() != nullptr, c.racer);
        EXPECT_EQ(car->Find<ICause>() != nullptr, c.racer);
        EXPECT_EQ(car->Find<ICheater>() != nullptr, c.racer);
        EXPECT_EQ(car->Find<IRacer>() != nullptr, c.racer);
        // The order lists the driver last; it steps first all the same.
        EXPECT_EQ(car->GetInPriorityOrder(0), static_cast<Behavior*>(driver));
        EXPECT_EQ(driver->GetPriority(), -10);
        EXPECT_NE(driver->GetAITask(), nullptr);

        // Unloading the behaviour destroys the driver while the car lives on, so its interfaces
        // must leave the car's list as well. A live count of 0 also needs every driver of the
        // earlier cases to be gone.
        car->UnloadBehavior(BEHAVIOR_MECHANIC_AI);
        EXPECT_EQ(car->Find<IVehicleAI>(), nullptr);
        EXPECT_EQ(car->Find<IInput>(), nullptr);
        EXPECT_EQ(car->Find<ICause>(), nullptr);
        EXPECT_EQ(AIVehicle::GetLiveCount(), 0u);
    }
}

TEST_F(DriverFixture, AllDriversShareOneSolverHeapFreedWithTheLast) {
    EXPECT_EQ(AIVehicle::GetSolverHeap(), nullptr);
    auto a = std::make_unique<TestCar>();
    AIVehicle* first = a->LoadDriver("AIVehicle");
    // The first driver creates the heap; the second must find the same one rather than make its
    // own.
    PrivateHeap* heap = AIVehicle::GetSolverHeap();
    ASSERT_NE(heap, nullptr);
    auto b = std::make_unique<TestCar>();
    b->LoadDriver("AIVehicleRacecar");
    EXPECT_EQ(AIVehicle::GetSolverHeap(), heap);
    EXPECT_EQ(AIVehicle::GetLiveCount(), 2u);
    // Room for 20,480 bytes less the arena's own bookkeeping, no more.
    EXPECT_LE(heap->GetTotalFree(), AIVehicle::kSolverHeapSize);
    EXPECT_GE(heap->GetTotalFree(), AIVehicle::kSolverHeapSize - 256);

    // Traffic records come from the heap and go back when the list is cleared.
    ASSERT_NE(first->GetTrafficList()->Add(heap), nullptr);
    // One traffic record is one allocation, so the count shows directly whether ClearObstacles
    // returns the memory as well as emptying the list.
    EXPECT_EQ(heap->GetNumAllocations(), 1);
    first->ClearObstacles();
    EXPECT_EQ(heap->GetNumAllocations(), 0);
    EXPECT_EQ(first->GetTrafficList()->Size(), 0u);

    // The driver that created the heap goes first. The heap must stay, because the other driver
    // still uses it.
    a.reset();
    EXPECT_EQ(AIVehicle::GetSolverHeap(), heap);
    b.reset();
    EXPECT_EQ(AIVehicle::GetSolverHeap(), nullptr);
}

// Handles are compared by value through HandleValue, which takes an HSIMABLE, hence the casts.
TEST_F(DriverFixture, CauseHandlesRiseAreFoundAndAreNeverReused) {
    auto a = std::make_unique<TestCar>();
    auto* racerA = static_cast<AIVehicleRacecar*>(a->LoadDriver("AIVehicleRacecar"));
    auto b = std::make_unique<TestCar>();
    auto* racerB = static_cast<AIVehicleRacecar*>(b->LoadDriver("AIVehicleRacecar"));
    const HCAUSE ha = static_cast<ICause*>(racerA)->GetInstanceHandle();
    const HCAUSE hb = static_cast<ICause*>(racerB)->GetInstanceHandle();
    EXPECT_LT(ISimable::HandleValue(reinterpret_cast<HSIMABLE>(ha)),
              ISimable::HandleValue(reinterpret_cast<HSIMABLE>(hb)));
    EXPECT_EQ(ICause::FindByHandle(ha), static_cast<ICause*>(racerA));
    EXPECT_EQ(ICause::FindByHandle(hb), static_cast<ICause*>(racerB));
    // Each car starts stamped with its own driver's cause at time 0.
    EXPECT_EQ(a->cause, ha);
    EXPECT_EQ(a->causeTime, 0.0f);

    // Destroying the racer retires its handle. The next racer gets a value above hb rather than
    // the freed one, so a cause kept from a dead racer finds nothing instead of a stranger.
    a.reset();
    EXPECT_EQ(ICause::FindByHandle(ha), nullptr);
    auto c = std::make_unique<TestCar>();
    auto* racerC = static_cast<AIVehicleRacecar*>(c->LoadDriver("AIVehicleRacecar"));
    const HCAUSE hc = static_cast<ICause*>(racerC)->GetInstanceHandle();
    EXPECT_NE(hc, ha);
    EXPECT_LT(ISimable::HandleValue(reinterpret_cast<HSIMABLE>(hb)),
              ISimable::HandleValue(reinterpret_cast<HSIMABLE>(hc)));
    EXPECT_EQ(ICause::FindByHandle(hb), static_cast<ICause*>(racerB));
    EXPECT_EQ(ICause::FindByHandle(hc), static_cast<ICause*>(racerC));
}

TEST_F(DriverFixture, RacersTakeTheTaskPhasesInTurnAndStepOnAlternateTicks) {
    std::vector<std::unique_ptr<TestCar>> cars;
    std::vector<AIVehicle*> drivers;
    // The phase is read before each car is built, so it is the one the next racer will take: 0,
    // 0.5, 1, then 0 again. The test needs the cycle to stand at 0 when it begins.
    for (float phase : {0.0f, 0.5f, 1.0f, 0.0f, 0.5f}) {
        EXPECT_EQ(AIPerpVehicle::GetTaskPhase(), phase);
        cars.push_back(std::make_unique<TestCar>());
        drivers.push_back(cars.back()->LoadDriver("AIVehicleRacecar"));
    }
    // Offsets 0 and 0.5: the second steps on the first tick, the first on
    // the second. The AI step clears the control requests.
    for (int tick = 0; tick < 4; ++tick) {
        // Both requests are set again before each tick, so a zero afterwards means that driver
        // stepped in this very tick: drivers[1] on ticks 0 and 2, drivers[0] on ticks 1 and 3.
        drivers[0]->SetControlRequests(7);
        drivers[1]->SetControlRequests(7);
        Fixture::Tick();
        EXPECT_EQ(drivers[0]->GetControlRequests() == 0, tick % 2 == 1) << tick;
        EXPECT_EQ(drivers[1]->GetControlRequests() == 0, tick % 2 == 0) << tick;
    }
}

TEST_F(DriverFixture, AnExpiredCauseIsClearedByTheAIStep) {
    TestCar car;
    AIVehicle* driver = car.LoadDriver("AIVehicle");
    ASSERT_NE(driver, nullptr);
    // The handle belongs to no racer here; the test only needs a value that is neither null nor
    // the driver's own.
    const HCAUSE someone = reinterpret_cast<HCAUSE>(uintptr_t{5});
    car.SetCause(someone, 0.0f);
    Fixture::Tick(1.0f);
    EXPECT_EQ(car.cause, someone); // 1 s old
    // The cause was stamped at time 0 and is now 1 + 1.5 = 2.5 s old. It survived at 1 s, so the
    // limit lies between the two.
    Fixture::Tick(1.5f);
    EXPECT_EQ(car.cause, nullptr);
}

TEST_F(DriverFixture, ControllersFollowTheRaceModeAndAnEqualKeyOnlyResets) {
    gControllerLog = {};
    TestCar car;
    AIVehicle* driver = car.LoadDriver("AIVehicle");
    ASSERT_NE(driver, nullptr);
    struct Case {
        int mode;
        const char* controller;
    };
    // Modes 0 and 3 give the PID controller and 4 the simple one. Mode 5 and the negative mode
    // give the None controller, which is a real object, so GetController is not null even then.
    for (const Case& c : {Case{0, "AIVehicleControllerPid"}, Case{3, "AIVehicleControllerPid"},
                          Case{4, "AIVehicleControllerSimple"}, Case{5, "AIVehicleControllerNone"},
                          Case{-1, "AIVehicleControllerNone"}}) {
        driver->ApplyRaceMode(c.mode);
        EXPECT_EQ(driver->GetControllerKey(), AI::ClassKey(c.controller)) << c.mode;
        ASSERT_NE(driver->GetController(), nullptr) << c.mode;
        EXPECT_EQ(driver->GetController()->GetKey(), AI::ClassKey(c.controller)) << c.mode;
    }

    driver->SelectController("AITestController");
    AIVehicleController* controller = driver->GetController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(gControllerLog.made, 1);
    // Asking for the key already in use keeps the same object and calls Reset on it, so the
    // controller loses its state but pointers to it stay good.
    driver->SelectController("AITestController");
    EXPECT_EQ(driver->GetController(), controller);
    EXPECT_EQ(gControllerLog.made, 1);
    EXPECT_EQ(gControllerLog.resets, 1);
    EXPECT_EQ(gControllerLog.deleted, 0);

    // The controller runs in the vehicle's step only when a control is
    // requested, the vehicle is active and it does not use the player's
    // physics.
    struct Run {
        uint32_t requests;
        bool active;
        bool human;
        bool runs;
    };
    // Each refused row breaks just one condition: no request, an inactive vehicle, or the player's
    // physics. Requests of 1 and 4 are both non-zero, so the last row is refused for the physics
    // alone.
    for (const Run& r : {Run{0, true, false, false}, Run{1, true, false, true}, Run{2, false, false, false},
                         Run{4, true, true, false}}) {
        gControllerLog.updates = 0;
        car.activity = r.active ? IVehicle::STATE_ACTIVE : IVehicle::STATE_INACTIVE;
        car.humanPhysics = r.human;
        driver->SetControlRequests(r.requests);
        // Called directly, so no AI step comes between setting the requests and reading them.
        driver->OnTaskSimulate(1.0f / 60.0f);
        EXPECT_EQ(gControllerLog.updates, r.runs ? 1 : 0) << r.requests << r.active << r.human;
    }

    // A different key replaces the controller, and the driver deletes the old one, which the log
    // records.
    driver->SelectController("AIVehicleControllerNone");
    ASSERT_NE(driver->GetController(), nullptr);
    EXPECT_EQ(driver->GetController()->GetKey(), AI::ClassKey("AIVehicleControllerNone"));
    EXPECT_EQ(gControllerLog.deleted, 1);
}

TEST_F(DriverFixture, AnInactiveVehicleGetsNoUpdate) {
    TestCar car;
    AIVehicle* driver = car.LoadDriver("AIVehicle");
    car.Body()->spin = Vector3{0.0f, 1.0f, 0.0f};
    car.activity = IVehicle::STATE_INACTIVE;
    Fixture::Tick();
    EXPECT_EQ(car.Body()->spin.y, 1.0f);
    // The filter would have taken in the spin of 1 had Update run, so a value of 0 confirms that
    // the whole update was skipped and not just the damping.
    EXPECT_EQ(driver->GetYawRateFilter().value, 0.0f);
    car.activity = IVehicle::STATE_ACTIVE;
    Fixture::Tick();
    EXPECT_FLOAT_EQ(car.Body()->spin.y, 0.995f);
}

TEST_F(DriverFixture, BaseUpdateDampsTheSpinAndFiltersYawRate) {
    TestCar car;
    AIVehicle* driver = car.LoadDriver("AIVehicle");
    car.Body()->spin = Vector3{0.2f, 1.0f, -0.4f};
    // The spin is damped before the yaw filter reads it, which is why the first rate is built from
    // 0.995 and not from 1.
    driver->Update(0.1f);
    EXPECT_FLOAT_EQ(car.Body()->spin.x, 0.2f * 0.995f);
    EXPECT_FLOAT_EQ(car.Body()->spin.y, 0.995f);
    EXPECT_FLOAT_EQ(car.Body()->spin.z, -0.4f * 0.995f);
    // rate = 0.995 x 5.6 x 0.1; value = rate x 0.1.
    EXPECT_FLOAT_EQ(driver->GetYawRateFilter().rate, 0.995f * 5.6f * 0.1f);
    EXPECT_FLOAT_EQ(driver->GetYawRateFilter().value, 0.995f * 5.6f * 0.1f * 0.1f);
    driver->Update(0.1f);
    // Second step: the spin is now 0.995 x 0.995 = 0.990025 and the filter stands at 0.05572. The
    // rate gains 0.934305 x 0.56 = 0.5232 and loses 3 x 0.5572 x 0.1 = 0.1672, giving about
    // 0.9133. The loss term did not show in the first step because the rate began at 0.
    const float rate = 0.5572f + (0.990025f - 0.05572f) * 5.6f * 0.1f - 3.0f * 0.5572f * 0.1f;
    EXPECT_NEAR(driver->GetYawRateFilter().rate, rate, 1e-5f);
}

TEST_F(DriverFixture, HeadingFilterJumpsAcrossTheWrapAndSweepsOtherwise) {
    struct Case {
        float from;
        float to;
        bool jumps;
    };
    // From 3 to -3 the raw difference is 6, nearly a full turn, though the car barely turned;
    // sweeping would take the filter the long way round through 0. From 2 to -1.5 the difference
    // is 3.5, more than half a turn, and it is still swept, so half a turn is not the limit.
    for (const Case& c : {Case{3.0f, -3.0f, true}, Case{-3.0f, 3.0f, true}, Case{3.0f, 2.5f, false},
                          Case{1.0f, -1.0f, false}, Case{2.0f, -1.5f, false}}) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        TestCar car;
        AIVehicle* driver = car.LoadDriver("AIVehicle");
        car.Body()->matrix = Facing(c.from);
        // 600 updates of 0.05 s make 30 s, enough for the filter to settle on the starting heading
        // before the car is turned.
        for (int i = 0; i < 600; ++i)
            driver->Update(0.05f);
        ASSERT_NEAR(driver->GetHeadingFilter().value, c.from, 1e-3f);
        car.Body()->matrix = Facing(c.to);
        driver->Update(0.05f);
        if (c.jumps) {
            // A jump also clears the rate, so no leftover motion carries the filter past the new
            // heading.
            EXPECT_FLOAT_EQ(driver->GetHeadingFilter().value, c.to);
            EXPECT_EQ(driver->GetHeadingFilter().rate, 0.0f);
        } else {
            EXPECT_NEAR(driver->GetHeadingFilter().value, c.from, 0.2f);
        }
    }
}

TEST_F(DriverFixture, KinematicModeHoldsTheCarUntilItIsPlaced) {
    TestCar car;
    AIVehicle* driver = car.LoadDriver("AIVehicle");
    // The places count shows that not even an attempt to place the car is made, although the call
    // is forced.
    driver->LeaveKinematicMode(true); // not kinematic: nothing
    EXPECT_EQ(car.places, 0);

    driver->EnterKinematicMode();
    EXPECT_TRUE(driver->IsKinematic());
    EXPECT_EQ(car.activity, IVehicle::STATE_HELD);

    car.placeSucceeds = false;
    // The car is tried once and cannot be placed, so the driver stays kinematic and the caller has
    // to ask again later.
    driver->LeaveKinematicMode(false);
    EXPECT_TRUE(driver->IsKinematic());
    EXPECT_EQ(car.places, 1);

    car.placeSucceeds = true;
    car.speed = 12.0f;
    car.Body()->spin = Vector3{0.0f, 0.3f, 0.0f};
    // Leaving hands the car back as it was moving: the speed and spin set just before must come
    // through the placement unchanged.
    driver->LeaveKinematicMode(false);
    EXPECT_FALSE(driver->IsKinematic());
    EXPECT_EQ(car.activity, IVehicle::STATE_ACTIVE);
    EXPECT_EQ(car.speed, 12.0f);
    EXPECT_EQ(car.Body()->spin.y, 0.3f);

    // Forced, it leaves even where the car cannot be placed.
    driver->EnterKinematicMode();
    car.placeSucceeds = false;
    driver->LeaveKinematicMode(true);
    EXPECT_FALSE(driver->IsKinematic());
    EXPECT_EQ(car.activity, IVehicle::STATE_ACTIVE);
}

TEST_F(DriverFixture, KinematicDriveCarriesTheCarAlongItsHeading) {
    TestCar car;
    AIVehicle* driver = car.LoadDriver("AIVehicle");
    car.offWorld = true;
    car.speed = 20.0f;
    car.Body()->matrix = Facing(0.0f);
    driver->EnterKinematicMode();
    driver->Update(0.5f);
    const StubRigidBody& body = *car.Body();
    // 20 m/s for 0.5 s is 10 m along +z; the bound of 9 leaves room for how the step integrates.
    EXPECT_GT(body.position.z, 9.0f);
    EXPECT_NEAR(body.position.x, 0.0f, 1e-4f);
    EXPECT_GT(body.velocity.z, 19.0f);
    EXPECT_EQ(body.spin.y, 0.0f);
    EXPECT_TRUE(std::isfinite(body.position.y));
}

TEST_F(DriverFixture, DeactivateAndResetVehicleClearTheDriversState) {
    TestCar car;
    auto* racer = static_cast<AIVehicleRacecar*>(car.LoadDriver("AIVehicleRacecar"));
    racer->EnterKinematicMode();
    // Deactivating ends kinematic mode and drops the goal, leaving an empty goal key, so a later
    // Activate does not resume either.
    racer->Deactivate();
    EXPECT_FALSE(racer->IsKinematic());
    EXPECT_EQ(racer->GetGoalKey(), UCrc32());
    EXPECT_FALSE(car.IsActive());

    // A car stuck past 8 s after one plain ask answers stuck until reset.
    car.Activate();
    for (int i = 0; i < 9 * 60; ++i)
        Fixture::Tick(); // the racer counts stuck time on its steps
    // 9 x 60 ticks come to 9 s at 60 ticks a second, a margin over the 8 s limit. The racer steps
    // only on alternate ticks, yet its stuck time must still follow the full time.
    EXPECT_GT(racer->GetStuckTime(), 8.0f);
    EXPECT_TRUE(racer->IsStuck(false));
    // Set so that the clearing by ResetVehicle can be seen.
    racer->SetHoldFlag(true);
    racer->ResetVehicle();
    EXPECT_EQ(racer->GetStuckTime(), 0.0f);
    EXPECT_FALSE(racer->GetHoldFlag());
    EXPECT_FALSE(racer->IsStuck(true));
}

TEST_F(DriverFixture, PerformanceFiguresComeFromTheCarsPhysicsAttributes) {
    PerformanceTest::PerformanceVault vault("driverperformance");
    const uint32_t physics = Attrib::StringToKey("driver_physics");
    const uint32_t car = Attrib::StringToKey("driver_car");
    vault.AddVehicle(physics, PerformanceTest::CarSpec{});
    vault.AddPVehicle(car, {physics});
    // Declared before testCar and so destroyed after it, which keeps the loaded data in place
    // while the driver uses it.
    auto loaded = vault.Load();
    ASSERT_NE(loaded, nullptr);

    TestCar testCar;
    testCar.vehicleAttributes = PerformanceTest::PVehicle(car); // refers to its physics
    // The grip further down is looked up at this same speed; the two must agree for the corner
    // speeds to match.
    testCar.speed = 20.0f;
    AIVehicle* driver = testCar.LoadDriver("AIVehicle");
    const Attrib::Instance vehicle = PerformanceTest::Vehicle(physics);
    float top = 0.0f;
    float curve[10] = {};
    ASSERT_TRUE(Physics::Info::GetAccelerationTable(vehicle, &top, curve, 10));
    EXPECT_EQ(driver->GetTopSpeed(), top);
    EXPECT_EQ(driver->LookupSpeedCurve(0.0f), curve[0]);
    // The curve's ten samples run from standstill to top speed. A negative speed is read by its
    // size, so -top gives the last sample.
    EXPECT_EQ(driver->LookupSpeedCurve(-top), curve[9]);
    float rpm = 0.0f;
    // The speed model: power per mass from the torque peak, friction from
    // the tyres (none without grip bands), no chassis to give drag.
    const float torque = Physics::Info::GetPeakTorque(vehicle, &rpm) * 1.3558f;
    const AISpeedModel& model = driver->GetSpeedModel();
    // 0.10471976 is 2 pi / 60, which turns rpm into radians per second, so torque times it is a
    // power. Dividing by the mass makes the figure comparable between cars.
    EXPECT_FLOAT_EQ(model.power, torque * rpm * 0.10471976f * 0.8f / PerformanceTest::CarSpec{}.mass);
    EXPECT_FLOAT_EQ(model.nitrousPower, model.power);
    EXPECT_EQ(model.curveFactor, 2.25f);
    EXPECT_EQ(model.gravity, 9.8f);
    EXPECT_EQ(model.drag, 0.0f);
    const float grip = Physics::Info::LateralGripAt(vehicle, 20.0f);
    EXPECT_GT(grip, 0.0f);
    // Corner speed is sqrt(grip x g x radius), and the radius's sign, the side of the turn, is
    // ignored. The safe speed uses 0.65 of the grip, about 0.81 of the full speed. Both use 9.81,
    // not the speed model's 9.8.
    EXPECT_FLOAT_EQ(driver->GetCornerSpeed(-50.0f), std::sqrt(grip * 9.81f * 50.0f));
    EXPECT_FLOAT_EQ(driver->GetSafeCornerSpeed(50.0f), std::sqrt(grip * 9.81f * 0.65f * 50.0f));
    EXPECT_EQ(driver->CornerSpeedAhead(), 0.0f); // no path, no corner

    // A car without physics attributes has no speed curve.
    TestCar bare;
    EXPECT_EQ(bare.LoadDriver("AIVehicle")->LookupSpeedCurve(10.0f), 0.0f);
}

TEST_F(DriverFixture, AttributesStoredTooShortAreNotRead) {
    TestCar plain;
    EXPECT_EQ(plain.LoadDriver("AIVehicle")->GetSteeringExponent(), 0.9f);
    TestCar car(DRIVER_RACER, kDamagedCarCollection);
    // The driver still loads from the damaged collection, but its attributes are invalid and the
    // exponent reads 0.1, where the plain driver reads 0.9.
    AIVehicle* driver = car.LoadDriver("AIVehicleRacecar");
    ASSERT_NE(driver, nullptr);
    EXPECT_FALSE(driver->GetAIAttributes().IsValid());
    EXPECT_EQ(driver->GetSteeringExponent(), 0.1f);
}

TEST(AIVehicleLines, FarPointsAreBlockedAndAnEmptyWorldBlocksNothing) {
    const Vector3 origin{0.0f, 0.0f, 0.0f};
    // The pair brackets a reach of 200: beyond it the answer is blocked with no obstacle needed,
    // while just inside it a line with nothing in its way is clear.
    EXPECT_TRUE(AIVehicle::LineBlocked(origin, Vector3{200.1f, 0.0f, 0.0f}, 0.5f, 0.5f));
    EXPECT_FALSE(AIVehicle::LineBlocked(origin, Vector3{199.9f, 0.0f, 0.0f}, 0.5f, 0.5f));
    EXPECT_FALSE(AIVehicle::LineBlocked(origin, Vector3{0.0f, 0.0f, 50.0f}, 1.5f, 9.0f));
}

TEST(AIVehicleHandicap, FollowsInputProfileAndLevel) {
    struct Row {
        int profile;
        int level;
        float term;
        float handicap;
    };
    // An unknown level still gets a value within its profile, as level 0 does in profile 1 with
    // 0.7. Profile 5 at level 9 reads 0.9, the same as profile 0 at level 1. The last row has that
    // 0.9 and a term of 0.5, and the result stops at 1.
    const Row rows[] = {
        {1, 1, 0.0f, 0.6f}, {1, 2, 0.0f, 0.5f}, {1, 3, 0.0f, 0.4f},   {1, 0, 0.0f, 0.7f},
        {2, 1, 0.1f, 0.3f}, {2, 2, 0.5f, 0.1f}, {2, 3, 0.5f, 0.0f},   {2, 7, 0.0f, 0.475f},
        {0, 1, 0.0f, 0.9f}, {0, 2, 0.0f, 0.8f}, {0, 3, 0.05f, 0.75f}, {5, 9, 0.0f, 0.9f},
        {0, 1, 0.5f, 1.0f}, // clamped
    };
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(AIVehicle::HandicapFor(r.profile, r.level, r.term), r.handicap)
            << r.profile << " " << r.level << " " << r.term;
}

TEST_F(DriverFixture, HandicapNeedsARaceStatus) {
    TestCar car;
    AIVehicle* driver = car.LoadDriver("AIVehicle");
    // With no race status installed the update leaves the handicap at 0 instead of working one
    // out.
    driver->Update(0.1f);
    EXPECT_EQ(driver->GetHandicap(), 0.0f);
    ScriptedRace race;
    race.level = 2;
    // The status stays installed until this object leaves scope; race is declared first, so it
    // outlives the installation.
    AI::RaceStatusService::Scoped installed(race);
    driver->Update(0.1f);
    EXPECT_FLOAT_EQ(driver->GetHandicap(), 0.8f); // no player's profile: the default row
}

TEST_F(DriverFixture, TuningBindsTheRaceRowOrDefault) {
    TestCar car;
    AIVehicle* driver = car.LoadDriver("AIVehicle");
    EXPECT_EQ(driver->GetTuningA().GetCollectionKey(), AIVehicle::kDefaultTuning);
    EXPECT_EQ(driver->GetTuningB().GetCollectionKey(), AIVehicle::kDefaultTuning);
    EXPECT_EQ(driver->GetTuningColumn(), 1);

    ScriptedRace race;
    AI::RaceStatusService::Scoped installed(race);
    race.raceMode = 1; // row 0
    driver->ApplyRaceMode(0);
    // The second index is the tuning column, which was 1 above.
    EXPECT_EQ(driver->GetTuningA().GetCollectionKey(), AIVehicle::kTuningA[0][1]);
    EXPECT_EQ(driver->GetTuningB().GetCollectionKey(), AIVehicle::kTuningB[0][1]);
    // The change is made after installing and takes effect at the next ApplyRaceMode. A mode
    // without a row must put the default back, or the previous race's tuning would linger.
    race.raceMode = 5; // no row
    driver->ApplyRaceMode(2);
    EXPECT_EQ(driver->GetTuningA().GetCollectionKey(), AIVehicle::kDefaultTuning);
}

} // namespace
} // namespace DriverTest

namespace DriverTest {
namespace {

// A data-access manager that answers the input profile of settings index 1.
struct ProfileManager {
    static ProfileManager& Get() {
        static ProfileManager manager;
        return manager;
    }
    // Answers for one exact set of arguments and otherwise returns false without writing to out. A
    // successful read therefore proves that the access class passed the index as a and -1 for both
    // b and c.
    bool GetInt(int item, int* out, int a, int b, int c) {
        if (item != AI::kInputProfileItem || a != 1 || b != -1 || c != -1) return false;
        *out = 2;
        return true;
    }
};

TEST(AIDataAccess, ReadsThroughTheManagerForAPlayersIndex) {
    AI::DataAccessOver<ProfileManager> access;
    int32_t value = 7;
    EXPECT_TRUE(access.GetInt(AI::kInputProfileItem, 1, value));
    EXPECT_EQ(value, 2);
    value = 7;
    // Index 0 gets no answer. The value is set back to 7 beforehand so that a stale 2 cannot hide
    // a write.
    EXPECT_FALSE(access.GetInt(AI::kInputProfileItem, 0, value));
    EXPECT_EQ(value, 7); // a failed read leaves the value
}

} // namespace
} // namespace DriverTest
