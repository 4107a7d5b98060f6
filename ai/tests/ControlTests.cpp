// The vehicle controllers and their controls: the simple steering and
// throttle, the throttle PID's speed loop, staging revs and drag shifts,
// the PID steering while reversing out, the look-ahead along the line, and
// the adaptive PID controllers.
#include "ai/AIVehicleControlThrottlePid.h"
#include "ai/AdaptivePID.h"
#include "ai/tests/DriverTestRig.h"
#include "ai/tests/support/DriveRig.h"
#include "ai/tests/support/HumanCar.h"
#include "game/main/StartupOptions.h"
#include "game/sim/SimClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace DriverTest {
namespace {

// An engine whose speeds a test sets.
class TestEngine : public IEngine {
public:
    explicit TestEngine(UCOM::Object* owner) : IEngine(owner) {}
    float GetRPM() const override { return rpm; }
    float GetBog() const override { return 0; }
    float GetRedline() const override { return redline; }
    float GetMaxRPM() const override { return maxRpm; }
    float GetIdleRPM() const override { return idle; }
    float GetPeakTorqueRPM() const override { return 0; }
    float GetPerfectShiftLow(int) const override { return 0; }
    float GetPerfectShiftHigh(int) const override { return 0; }
    float GetTractionRatio() const override { return 0; }
    void MatchSpeed(float) override {}
    float GetNOSCharge() const override { return 0; }
    bool IsNOSEngaged() const override { return false; }
    float GetNOSRecharge() const override { return 0; }
    float GetNOSValue() const override { return 0; }
    float GetNOSMultiplier() const override { return 0; }
    bool HasNOS() const override { return false; }
    void RefillNOS() override {}
    int GetNOSBottles() const override { return 0; }
    void Retune(uint32_t) override {}
    float GetPeakHorsepower() const override { return 0; }
    float GetIdleHorsepower() const override { return 0; }
    float GetHorsepower() const override { return 0; }
    float GetThrottle() const override { return 0; }
    bool IsTractionControlActive() const override { return false; }
    int GetTractionControl() const override { return 0; }
    void SetTractionControl(int) override {}
    float GetEngineHeat() const override { return 0; }

    float rpm = 1000.0f, redline = 7000.0f, maxRpm = 8000.0f, idle = 1000.0f;
};

// A gearbox whose shift points a test sets.
class TestGearbox : public HumanTest::Gearbox {
public:
    using HumanTest::Gearbox::Gearbox;
    float GetShiftPoint(int, int to) const override { return to > gear ? upAt : downAt; }
    float upAt = 5000.0f, downAt = 2000.0f;
};

// A chassis with its wheels on the ground (the front pair lifted when a
// test says so) and a slip ratio a test sets.
class GroundedChassis : public HumanTest::Chassis {
public:
    using HumanTest::Chassis::Chassis;
    bool IsWheelOnGround(int wheel) const override { return !(frontLifted && wheel < 2); }
    int GetNumWheelsOnGround() const override { return frontLifted ? 2 : 4; }
    float GetWheelSlip(int) const override { return slip; }

    bool frontLifted = false;
    float slip = 0.0f;
};

class ControlTest : public Fixture {
protected:
    // A driver with the controller of a race mode (4: the simple one).
    AIVehicle* Driver(int raceMode) {
        car = std::make_unique<TestCar>();
        gearbox = std::make_unique<TestGearbox>(car.get());
        chassis = std::make_unique<GroundedChassis>(car.get());
        engine = std::make_unique<TestEngine>(car.get());
        car->raceMode = raceMode;
        AIVehicle* driver = car->LoadDriver("AIVehicle");
        driver->SetControlRequests(7);
        return driver;
    }
    AIVehicleControlThrottlePid& Throttle(AIVehicle* driver) {
        return *dynamic_cast<AIVehicleControlThrottlePid*>(driver->GetController()->GetControl(1));
    }
    void TearDown() override {
        // The parts leave their owner before it goes.
        engine.reset();
        chassis.reset();
        gearbox.reset();
        car.reset();
        Fixture::TearDown();
    }

    std::unique_ptr<TestCar> car;
    std::unique_ptr<TestGearbox> gearbox;
    std::unique_ptr<GroundedChassis> chassis;
    std::unique_ptr<TestEngine> engine;
};

constexpr float kDt = 1.0f / 60.0f;

TEST_F(ControlTest, TheSimpleControlsTurnHardForATargetBehindAndKeepTheSpeedBand) {
    AIVehicle* driver = Driver(4);
    ASSERT_EQ(driver->GetController()->GetKey(), AI::ClassKey("AIVehicleControllerSimple"));
    // Behind and a little to the left: full lock left, gas and handbrake.
    driver->SetHomePosition(Vector3{-1.0f, 0.0f, -10.0f});
    driver->SetSeekValue(10.0f);
    driver->RunController(kDt);
    EXPECT_EQ(driver->GetSteering(), -1.0f);
    EXPECT_TRUE(driver->IsHardTurn());
    EXPECT_EQ(driver->GetGas(), 1.0f);
    EXPECT_EQ(driver->GetHandbrake(), 1.0f);

    driver->SetHomePosition(Vector3{0.0f, 0.0f, 50.0f});
    struct Row {
        float desired, speed, gas, brake;
    } rows[] = {{10.0f, 8.0f, 1.0f, 0.0f}, {10.0f, 12.0f, 0.0f, 0.0f}, {10.0f, 13.0f, 0.0f, 1.0f},
                {4.0f, 5.0f, 0.0f, 1.0f},  {0.2f, 0.0f, 0.0f, 1.0f},   {10.0f, -2.0f, 0.0f, 1.0f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.desired << " at " << r.speed);
        driver->SetSeekValue(r.desired);
        car->speed = r.speed;
        driver->RunController(kDt);
        EXPECT_EQ(driver->GetGas(), r.gas);
        EXPECT_EQ(driver->GetBrake(), r.brake);
        EXPECT_EQ(driver->GetHandbrake(), 0.0f);
    }
    // In reverse: brake while still rolling back, else gas.
    gearbox->gear = 0;
    car->speed = 2.0f;
    driver->RunController(kDt);
    EXPECT_EQ(driver->GetBrake(), 1.0f);
    car->speed = 0.5f;
    driver->RunController(kDt);
    EXPECT_EQ(driver->GetGas(), 1.0f);
}

TEST_F(ControlTest, TheThrottlePidStepsProportionallyAtLowSpeedAndBrakesForAStop) {
    TheGameSwitches.bootToRace = false;
    AIVehicle* driver = Driver(0);
    ASSERT_EQ(driver->GetController()->GetKey(), AI::ClassKey("AIVehicleControllerPid"));
    AIVehicleControlThrottlePid& throttle = Throttle(driver);
    driver->SetLaneChangeAllowed(true);
    driver->SetHomePosition(Vector3{0.0f, 0.0f, 50.0f});
    car->speed = 7.0f;
    driver->SetSeekValue(7.5f);
    driver->RunController(kDt);
    EXPECT_EQ(throttle.pid.gain[0], -1.0f);
    EXPECT_EQ(throttle.pid.gain[1], 0.0f);
    EXPECT_EQ(throttle.pid.gain[2], 0.0f);
    EXPECT_NEAR(throttle.command, 0.5f, 1e-4f) << "a step of the speed error";
    EXPECT_NEAR(driver->GetGas(), 0.5f, 1e-4f);
    // Desired 0: full braking, at the cap.
    driver->SetSeekValue(0.0f);
    driver->RunController(kDt);
    EXPECT_EQ(driver->GetBrake(), 0.8f);
    EXPECT_EQ(driver->GetGas(), 0.0f);
    // Before the start the car holds neutral with the brake on, revving.
    driver->SetLaneChangeAllowed(false);
    driver->SetSeekValue(10.0f);
    driver->RunController(kDt);
    EXPECT_EQ(gearbox->gear, 1);
    EXPECT_EQ(driver->GetBrake(), 1.0f);
    EXPECT_GT(driver->GetGas(), 0.4f) << "the first rev pattern's throttle";
}

TEST_F(ControlTest, StagedTheEngineIsHeldInTheLaunchWindow) {
    AIVehicle* driver = Driver(1);
    AIVehicleControlThrottlePid& throttle = Throttle(driver);
    throttle.HoldStagingRevs(1.0f); // the first second only counts
    // Level 0, idle 1,000, maximum 8,000: the window is 6,530 to 7,370.
    struct Row {
        float rpm, command;
    } rows[] = {{6000.0f, 1.0f}, {6529.0f, 1.0f}, {7000.0f, 1.0f}, {7371.0f, 0.15f}, {6000.0f, 1.0f}};
    for (const Row& r : rows) {
        engine->rpm = r.rpm;
        throttle.HoldStagingRevs(kDt);
        EXPECT_EQ(throttle.command, r.command) << r.rpm;
    }
    EXPECT_TRUE(throttle.launchReached);
    ASSERT_FALSE(car->aids.empty());
    EXPECT_EQ(car->aids.back()[0], 0) << "traction control off";
    EXPECT_EQ(car->aids.back()[1], 0);
}

TEST_F(ControlTest, ADragShiftWaitsItsDelayAndNoOtherFollowsWithinASecond) {
    AIVehicle* driver = Driver(1);
    AIVehicleControlThrottlePid& throttle = Throttle(driver);
    driver->SetPendingFlag(true);
    driver->SetUsesRaceLine(true);
    driver->SetLaneChangeAllowed(true);
    driver->SetSeekValue(50.0f);
    gearbox->gear = 2;
    engine->rpm = 6000.0f; // past the shift point of 5,000
    std::vector<int> shiftedAt;
    for (int i = 0; i < 150; ++i) {
        const int before = gearbox->gear;
        driver->RunController(kDt);
        if (gearbox->gear != before) {
            EXPECT_EQ(gearbox->gear, before + 1);
            EXPECT_EQ(throttle.throttleScale, 0.65f);
            shiftedAt.push_back(i);
        }
    }
    // Each delay is drawn below a bound between the tuning's 0.3 and 0.5 s
    // (so it can be short: how many shifts fit in the run depends on the
    // draws); every later shift waits a second on top of its own delay.
    ASSERT_GE(shiftedAt.size(), 2u);
    EXPECT_LT(float(shiftedAt[0]) * kDt, 0.55f);
    for (size_t k = 1; k < shiftedAt.size(); ++k) {
        EXPECT_GE(shiftedAt[k] - shiftedAt[k - 1], 60) << "shift " << k;
        EXPECT_LT(float(shiftedAt[k] - shiftedAt[k - 1]) * kDt, 1.55f) << "shift " << k;
    }
}

TEST_F(ControlTest, AfterADragStartTheThrottleFollowsTheDrivenWheelsGrip) {
    AIVehicle* driver = Driver(1);
    AIVehicleControlThrottlePid& throttle = Throttle(driver);
    driver->SetPendingFlag(true);
    driver->SetUsesRaceLine(true);
    driver->SetLaneChangeAllowed(true);
    driver->SetSeekValue(50.0f);
    gearbox->gear = 2;
    engine->rpm = 3000.0f; // no reason to shift
    throttle.fullThrottleLowGears = false;
    throttle.earlyShift = false;
    struct Row {
        const char* name;
        float slip;
        bool frontLifted;
        float from, to;
    } rows[] = {
        {"gripping: 15 % more", 0.0f, false, 0.5f, 0.575f},
        {"gripping: capped at full", 0.1f, false, 0.95f, 1.0f},
        {"spinning: 5 % less", 0.3f, false, 0.8f, 0.76f},
        {"front wheels up outside a wheelie race", 0.0f, true, 0.8f, 0.5f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        chassis->slip = r.slip;
        chassis->frontLifted = r.frontLifted;
        throttle.throttleScale = r.from;
        driver->RunController(kDt);
        EXPECT_NEAR(throttle.throttleScale, r.to, 1e-5f);
        EXPECT_NEAR(throttle.command, r.to, 1e-5f);
        EXPECT_EQ(gearbox->gear, 2);
    }
}

TEST_F(ControlTest, AResetThrottleKeepsItsRevTablesAndWeightsAndStartsItsPatternAgain) {
    AIVehicle* driver = Driver(0);
    AIVehicleControlThrottlePid& throttle = Throttle(driver);
    const std::vector<float> tables{throttle.revLow[2], throttle.revHigh[2], throttle.revThrottle[2]};
    throttle.revIndex = 2;
    throttle.revRising = false;
    throttle.pid.gain[0] = -0.3f;
    throttle.shiftTimer = 0.5f;
    throttle.throttleScale = 0.7f;
    throttle.downshiftsLeft = 0;
    throttle.command = 0.4f;
    driver->GetController()->Reset();
    EXPECT_EQ(throttle.revIndex, 0);
    EXPECT_TRUE(throttle.revRising);
    EXPECT_EQ((std::vector<float>{throttle.revLow[2], throttle.revHigh[2], throttle.revThrottle[2]}), tables);
    EXPECT_EQ(throttle.pid.gain[0], -0.3f) << "the learnt weights stay";
    EXPECT_EQ(throttle.shiftTimer, -1.0f);
    EXPECT_EQ(throttle.throttleScale, -1.0f);
    EXPECT_EQ(throttle.downshiftsLeft, 1);
    EXPECT_EQ(throttle.command, 0.0f);
    EXPECT_EQ(throttle.pid.period, 0.1f);
    EXPECT_EQ(throttle.pid.gainMin[1], -0.6f);
    EXPECT_EQ(throttle.pid.gainMax[1], 0.0f);
}

TEST_F(ControlTest, AManualBoxShiftsUpPastTheShiftPointAndDownBelowItThenWaitsASecond) {
    AIVehicle* driver = Driver(0);
    AIVehicleControlThrottlePid& throttle = Throttle(driver);
    gearbox->top = 7;
    // Up at 5,000 (the redline 7,000), down at 2,000; the engine's speed
    // moves by 1 rpm a look.
    struct Row {
        const char* name;
        int gear;
        float from, step;
        int to; // the gear shifted to, -1 none
    } rows[] = {
        {"rising well short of the shift point", 3, 3000.0f, 1.0f, -1},
        {"rising past the shift point", 3, 4800.0f, 1.0f, 4},
        {"rising in top gear", 7, 4800.0f, 1.0f, -1},
        {"falling toward the down point", 4, 2400.0f, -1.0f, 3},
        {"falling well above the down point", 4, 3000.0f, -1.0f, -1},
        {"falling in first gear", 2, 2400.0f, -1.0f, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        gearbox->gear = r.gear;
        throttle.shiftTimer = -1.0f;
        throttle.shiftVotes = 0;
        throttle.lastRpm = r.from - r.step;
        int to = -1;
        for (int look = 0; look < 400 && to < 0; ++look) {
            engine->rpm = r.from + r.step * float(look);
            throttle.ShiftByRpm();
            if (gearbox->gear != r.gear) to = gearbox->gear;
        }
        EXPECT_EQ(to, r.to);
        if (to < 0) continue;
        EXPECT_EQ(throttle.shiftTimer, 1.0f);
        EXPECT_EQ(throttle.shiftVotes, 0);
        // No other shift while the timer runs.
        for (int look = 0; look < 100; ++look) {
            engine->rpm += r.step * 50.0f;
            throttle.ShiftByRpm();
        }
        EXPECT_EQ(gearbox->gear, to);
    }
}

TEST_F(ControlTest, ReversingOutThePidSteeringLocksTowardTheTargetsSide) {
    AIVehicle* driver = Driver(0);
    driver->StartReverseTimer(1.5f);
    ASSERT_TRUE(driver->IsReverseTimerRunning());
    for (float side : {1.0f, -1.0f}) {
        driver->SetHomePosition(Vector3{side, 0.0f, 0.0f});
        driver->RunController(kDt);
        EXPECT_EQ(driver->GetSteering(), side);
    }
}

TEST_F(ControlTest, InAGripRaceOrADriftTheTractionControlFollowsThePidSteering) {
    struct Row {
        const char* name;
        bool race;
        int raceState, raceMode, carMode;
        bool reversing;
        int level; // the traction control set, -1 none
    } rows[] = {
        {"a grip race, straight on", true, 1, 1, 0, false, 1},
        {"a grip race before it is under way", true, 0, 1, 0, false, 1},
        {"a grip race, reversing out on full lock", true, 1, 1, 0, true, 4},
        {"a drag race", true, 1, 3, 0, false, -1},
        {"drifting without a race", false, 0, 0, 2, false, 1},
        {"no race", false, 0, 0, 0, false, -1},
    };
    AIVehicle* driver = Driver(0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ScriptedRace status;
        status.exists = r.race;
        status.state = r.raceState;
        status.raceMode = r.raceMode;
        AI::RaceStatusService::Scoped installed(status);
        car->raceMode = r.carMode;
        car->Body()->velocity = Vector3{0.0f, 0.0f, 10.0f};
        driver->SetHomePosition(Vector3{1.0f, 0.0f, 0.0f});
        driver->StartReverseTimer(r.reversing ? 1.5f : 0.0f);
        car->aids.clear();
        driver->RunController(kDt);
        int level = -1;
        for (const auto& aid : car->aids)
            if (aid[0] == 0) level = aid[1];
        EXPECT_EQ(level, r.level);
        if (r.level >= 0) {
            EXPECT_EQ(car->aids.back()[2], 1) << "remembered";
        }
    }
}

TEST(PidSteering, AfterTheStartALineOfOneNodeIsSteeredAtNotTheWorldsAxis) {
    DriveTest::Rig rig(DriveTest::CarFigures{}, DriveTest::kPedals, false);
    // Heading along +x, so that the world's +z axis lies square to its left.
    PVehicle* car = rig.AddRacer(Vector3{0.0f, 1.0f, 0.0f}, Vector3{1.0f, 0.0f, 0.0f});
    ASSERT_NE(car, nullptr);
    for (int i = 0; i < 60; ++i)
        rig.Frame(); // on its wheels
    auto* driver = dynamic_cast<AIVehicle*>(car->GetAI());
    ASSERT_NE(driver, nullptr);
    ScriptedRace status;
    status.masterTime = 6.0f; // the race under way
    AI::RaceStatusService::Scoped installed(status);
    IRigidBody* body = car->GetRigidBody();
    const Vector3 at = body->GetPosition();
    // The one node 30 m ahead, straight on or 10 m to either side.
    float steer[3] = {};
    const float side[3] = {0.0f, 10.0f, -10.0f};
    for (int k = 0; k < 3; ++k) {
        PathRing* ring = driver->GetPathRing();
        ring->Clear();
        PathNode node;
        node.baseX = at.x + 30.0f;
        node.baseZ = at.z + side[k];
        node.height = at.y;
        ring->Append(node);
        body->SetLinearVelocity(Vector3{10.0f, 0.0f, 0.0f});
        driver->SetControlRequests(1);
        driver->RunController(kDt);
        steer[k] = driver->GetSteering();
    }
    EXPECT_NEAR(steer[0], 0.0f, 0.02f) << "straight on";
    EXPECT_GT(std::fabs(steer[1]), 0.05f);
    EXPECT_LT(steer[1] * steer[2], 0.0f) << "toward the node's side: " << steer[1] << " " << steer[2];
}

TEST(LookAhead, ADistanceAlongTheLineEndsOnItWithItsDirection) {
    // Nodes every 5 m along +z, then the ring's end.
    PathRing ring;
    for (int k = 0; k < 6; ++k) {
        PathNode node;
        node.baseZ = 5.0f * float(k + 1);
        ring.Append(node);
    }
    AILookAhead out;
    LookAheadOnPath(ring, Vector3{0.0f, 1.0f, 0.0f}, 12.5f, out);
    EXPECT_NEAR(out.point.z, 12.5f, 1e-4f);
    EXPECT_EQ(out.point.y, 1.0f);
    EXPECT_NEAR(out.direction.z, 1.0f, 1e-5f);
    // Past the end: the last node.
    LookAheadOnPath(ring, Vector3{}, 100.0f, out);
    EXPECT_EQ(out.point.z, 30.0f);
    // On the first segment of a bend: on the circle through the car and the
    // first two nodes, with its curvature.
    PathRing bend;
    for (float a : {0.1f, 0.2f, 0.3f}) {
        PathNode node;
        node.baseX = 50.0f - 50.0f * std::cos(a);
        node.baseZ = 50.0f * std::sin(a);
        bend.Append(node);
    }
    LookAheadOnPath(bend, Vector3{}, 2.5f, out);
    EXPECT_NEAR(out.curvature, 1.0f / 50.0f, 1e-4f);
    EXPECT_NEAR(std::hypot(out.point.x - 50.0f, out.point.z), 50.0f, 1e-3f);
    EXPECT_GT(out.point.x, 0.0f) << "round the bend, not off it";
    // Fewer than two nodes: straight on.
    PathRing one;
    one.Append(PathNode{});
    AILookAhead keep;
    keep.point = Vector3{7.0f, 0.0f, 7.0f};
    LookAheadOnPath(one, Vector3{}, 10.0f, keep);
    EXPECT_EQ(keep.point.x, 7.0f);
    EXPECT_EQ(keep.direction.z, 1.0f);
}

// ---- adaptive PID controllers ---------------------------------------------------------

class AdaptiveTest : public Fixture {};

TEST_F(AdaptiveTest, EachWeightAdaptsInItsTurnOfTheTimePeriod) {
    AdaptivePIDControllerComplicated pid(0.1f);
    pid.terms[0] = pid.terms[1] = pid.terms[2] = 1.0f;
    pid.gainMin[0] = pid.gainMin[1] = pid.gainMin[2] = -1.0f;
    pid.learningRate[0] = pid.learningRate[1] = pid.learningRate[2] = 0.1f;
    float input = 0.0f;
    // The weights in turn, one a step, each for 0.2 s (12 steps).
    std::vector<int> turns;
    for (int step = 0; step < 48; ++step) {
        Sim::AdvanceTime(kDt);
        const float before[3] = {pid.gain[0], pid.gain[1], pid.gain[2]};
        input += 0.5f; // a rising error
        pid.Adapt(input, kDt, 0.0f);
        int changed = -1;
        for (int g = 0; g < 3; ++g) {
            if (pid.gain[g] == before[g]) continue;
            EXPECT_EQ(changed, -1) << "two weights at step " << step;
            changed = g;
        }
        if (step == 0) continue; // no rate of the input yet: no sensitivity
        ASSERT_NE(changed, -1) << "step " << step;
        if (turns.empty() || turns.back() != changed) turns.push_back(changed);
    }
    ASSERT_GE(turns.size(), 4u);
    for (size_t i = 1; i < turns.size(); ++i)
        EXPECT_EQ(turns[i], (turns[i - 1] + 1) % 3) << "turn " << i;
}

TEST_F(AdaptiveTest, TermsAreBoundedAndTheSensitivityFollowsTheInputsChange) {
    AdaptivePIDControllerComplicated pid(0.1f);
    pid.terms[0] = 200000.0f;
    pid.gain[0] = 0.5f;
    EXPECT_EQ(pid.GetOutput(), 99999.0f * 0.5f);
    // No weight step yet: the sign of the input's rate, or 0 for none.
    EXPECT_EQ(pid.GetSensitivity(0.0f), 0.0f);
    Sim::AdvanceTime(kDt);
    pid.Adapt(1.0f, 0.0f, 0.0f); // a step of 0 s counts as 0.001 s
    EXPECT_EQ(pid.GetSensitivity(0.0f), 1.0f);
    EXPECT_EQ(pid.GetSensitivity(1e-6f), 1000.0f) << "cut to the bound";
    // A term below its threshold leaves its weight as it is.
    pid.terms[0] = 0.001f;
    const float gain = pid.gain[0];
    pid.Adapt(5.0f, kDt, 0.0f);
    EXPECT_EQ(pid.gain[0], gain);
    // The simple controller's integral is 0 before its first sample.
    AdaptivePIDControllerSimple simple(4, 4, 0.1f);
    EXPECT_EQ(simple.GetTerm(1), 0.0f);
    simple.Update(0, 1.0f, 3.0f, 0.0f, kDt);
    EXPECT_EQ(simple.GetTerm(0), 2.0f);
    // Kind 3 keeps neither an integral nor a rate sample of its step; the
    // proportional term still follows b - a.
    const float integral = simple.GetTerm(1);
    const float rates = simple.tracker.GetRateSamples().GetSum();
    simple.Update(3, 1.0f, 9.0f, 0.0f, kDt);
    EXPECT_EQ(simple.GetTerm(0), 8.0f);
    EXPECT_EQ(simple.tracker.GetRateSamples().GetSum(), rates) << "no rate of the jump";
    EXPECT_FLOAT_EQ(simple.GetTerm(1), integral) << "no integral of the jump";
}

} // namespace
} // namespace DriverTest
