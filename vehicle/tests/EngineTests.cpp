// The engine behaviour on a car whose wheels are plain fields.
#include "EngineRig.h"

#include "core/Math.h"
#include "game/events/Events.h"
#include "game/sim/SimClock.h"
#include "vehicle/engine/EngineServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace EngineRig;

// Has to equal the default step of Rig::Step, which the tests below use without passing a time.
constexpr float kDt = 1.0f / 60.0f;

// Flat 300 lb ft over 1000..7000 rpm.
EngineSpec TestCar() {
    // Constant torque makes the expected figures independent of the rpm: 300 lb ft is about 406.7
    // N m anywhere in the range. The width of 400 puts the perfect shift window at 6600..7000 rpm.
    EngineSpec s = FiveSpeedCar();
    s.car.torque = {{1000.0f, 300.0f}, {7000.0f, 300.0f}};
    s.perfectWidth = std::vector<float>(5, 400.0f);
    return s;
}

// A copy of the event's fields, kept for checks made after the event has been handled.
struct ShiftSeen {
    HSIMABLE owner;
    int one;
    bool notify;
    int oldGear, newGear;
};
// At namespace scope because the event handlers are lambdas without captures. SetUp empties both
// lists for each test.
std::vector<HSIMABLE> gBlown;
std::vector<ShiftSeen> gShifts;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        ResetTimeCounters();
        gBlown.clear();
        gShifts.clear();
        // Events wait in the general queue, so a test has to pump it before it looks at gBlown or
        // gShifts.
        EEngineBlown::SetAction([](EEngineBlown& e) { gBlown.push_back(e.mOwner); });
        EPlayerShift::SetAction([](EPlayerShift& e) {
            gShifts.push_back({e.mOwner, e.mOne, e.mNotify, e.mOldGear, e.mNewGear});
        });
    }
    void TearDown() override {
        // The handlers are removed first, so the pump below drains leftover events without
        // recording them.
        EEngineBlown::SetAction(nullptr);
        EPlayerShift::SetAction(nullptr);
        EventSys::PumpGeneralQueue();
        // The engine refers to records in the vault, so the car goes first, its collected objects
        // next, and the vault and database entries last.
        rig.reset();
        PhysicsObject::CollectGarbage();
        vault.reset();
        Attrib::Database::Get().CollectGarbage();
    }
    Engine& Load(const EngineSpec& s) {
        // Taken down before the vault for the same reason as in TearDown. A second Load in one
        // test therefore invalidates the Engine reference returned by the first.
        rig.reset();
        vault.reset();
        vault = MakeVault(s);
        EXPECT_NE(vault, nullptr);
        rig = std::make_unique<Rig>();
        return *rig->engine;
    }
    // The road speed that turns the engine at `rpm` in `gear`.
    float SpeedForRpm(float rpm, int gear) const {
        const EngineTuning& t = rig->engine->GetTuning();
        // The reverse of TransmissionSpeed: the displayed rpm is idle + (redLine - idle) x speed /
        // redLine, solved for the speed. For 5600 rpm in first, 4600 x 7000 / 6000 is about 5367
        // rpm at the gearbox, or 562 rad/s, and x 0.3266 / 10.5 gives about 17.5 m/s. Neutral has
        // no ratio and cannot be asked for.
        const float wheel = (rpm - t.idle) * kRpmToRadPerSecond * t.redLine / (t.redLine - t.idle);
        return wheel * rig->wheels->radius / (t.ratio[gear] * t.finalDrive);
    }

    // Declared before the rig, so that it is also destroyed after it.
    std::unique_ptr<Attrib::Test::LoadedVault> vault;
    std::unique_ptr<Rig> rig;
};

TEST_F(EngineTest, RegisteredAsEngineWithItsSixInterfacesAndResetState) {
    Engine& e = Load(TestCar());
    ASSERT_NE(BehaviorFactory::Find(UCrc32("Engine")), nullptr);
    // The interfaces are looked up on the car and not on the engine, which shows that the engine
    // has attached them to its owner.
    const UCOM::Object* owner = &rig->car;
    EXPECT_EQ(owner->QueryInterface<ITransmission>(), static_cast<ITransmission*>(&e));
    EXPECT_EQ(owner->QueryInterface<IEngine>(), static_cast<IEngine*>(&e));
    EXPECT_EQ(owner->QueryInterface<IInductable>(), static_cast<IInductable*>(&e));
    EXPECT_EQ(owner->QueryInterface<ITiptronic>(), static_cast<ITiptronic*>(&e));
    EXPECT_EQ(owner->QueryInterface<IRaceEngine>(), static_cast<IRaceEngine*>(&e));
    EXPECT_EQ(owner->QueryInterface<IEngineDamage>(), static_cast<IEngineDamage*>(&e));

    // After construction the gearbox stands in first, with the clutch closed and the engine at
    // idle.
    EXPECT_EQ(e.GetGear(), 2);
    EXPECT_EQ(e.GetTopGear(), 6);
    EXPECT_FLOAT_EQ(e.GetRPM(), 1000.0f);
    EXPECT_FLOAT_EQ(e.GetMaxRPM(), 7500.0f);
    EXPECT_FLOAT_EQ(e.GetEngineHeat(), 200.0f);
    EXPECT_TRUE(e.IsClutchEngaged());
    EXPECT_FLOAT_EQ(e.GetClutchEngagement(), 1.0f);
    // Horsepower is rpm x lb ft / 5252, about 57 here.
    EXPECT_NEAR(e.GetIdleHorsepower(), 1000.0f * 300.0f / 5252.0f, 0.5f);

    // Shift points between gears: none toward neutral or reverse, or without
    // a change; up-rpm toward a higher gear, down-rpm toward a lower one.
    EXPECT_FLOAT_EQ(e.GetShiftPoint(3, 3), 0.0f);
    EXPECT_FLOAT_EQ(e.GetShiftPoint(3, 1), 0.0f);
    EXPECT_FLOAT_EQ(e.GetShiftPoint(0, 3), 0.0f);
    EXPECT_FLOAT_EQ(e.GetShiftPoint(2, 3), 6900.0f);
    // An upshift at 6900 rpm drops the revs by the ratio step 2.0 / 3.0 to 4600, and the downshift
    // point is 85% of that, 3910. The gap keeps the gearbox from shifting straight back.
    EXPECT_NEAR(e.GetShiftPoint(3, 2), 6900.0f * 2.0f / 3.0f * 0.85f, 0.1f);
    // The perfect window never passes the red line nor falls below idle.
    EXPECT_FLOAT_EQ(e.GetPerfectShiftHigh(2), 7000.0f);
    // The red line less the configured width of 400.
    EXPECT_FLOAT_EQ(e.GetPerfectShiftLow(2), 6600.0f);
}

TEST_F(EngineTest, NeutralRevsFreelyAgainstAThirdOfTheInertiaAndDrivesNothing) {
    Engine& e = Load(TestCar());
    // An automatic gearbox would leave neutral for first by itself.
    rig->input.automatic = false;
    ASSERT_TRUE(e.Shift(1));
    rig->input.gas = 1.0f;
    // (0.25 + 0.25) x 0.35 = 0.175. At full throttle 406.7 N m then adds about 38.7 rad/s, or 370
    // rpm, in each step.
    const float inertia = (10.0f * 0.025f + 0.25f) * 0.35f;
    for (int i = 0; i < 20; ++i) {
        // Read before the step, because the step takes its torque at the speed it starts from.
        const float before = e.GetEngineSpeed();
        rig->Step();
        EXPECT_EQ(e.GetDriveTorque(), 0.0f);
        // One explicit step of speed + torque / inertia x time, cut at the maximum rpm. The
        // throttle is the one the step itself arrived at, so it is read afterwards.
        const float expected =
            std::min(before + e.GetTorqueAt(before * kRadPerSecondToRpm) * e.GetThrottle() / inertia * kDt,
                     7500.0f * kRpmToRadPerSecond);
        EXPECT_NEAR(e.GetEngineSpeed(), expected, 1e-3f * expected) << i;
    }
    EXPECT_GT(e.GetRPM(), 3000.0f);
}

// The limiter query follows the displayed rpm against the limit rpm (the
// maximum with a manual gearbox): off while revving up, on at the limit,
// off after a reset and below the limit.
TEST_F(EngineTest, LimiterQueryHoldsWhileTheRevsStandAtTheLimit) {
    Engine& e = Load(TestCar());
    rig->input.automatic = false;
    ASSERT_TRUE(e.Shift(1));
    EXPECT_FALSE(e.IsAtLimiter());
    rig->input.gas = 1.0f;
    int first = -1;
    // The bound of 600 steps only ends the loop if the limit is never reached; the assertion after
    // it then fails.
    for (int i = 0; i < 600 && first < 0; ++i) {
        rig->Step();
        if (e.IsAtLimiter())
            first = i;
        else
            EXPECT_LT(e.GetRPM(), 7499.0f) << i;
    }
    ASSERT_GE(first, 0);
    EXPECT_GE(e.GetRPM(), 7499.0f);
    // Another half second at full gas, after which the query still has to hold.
    for (int i = 0; i < 30; ++i)
        rig->Step();
    EXPECT_TRUE(e.IsAtLimiter());
    // The reset clears the query at once, without a step in between. It also puts the gearbox back
    // in first, so neutral has to be requested again below.
    e.Reset();
    EXPECT_FALSE(e.IsAtLimiter());
    // Back at idle with the gas off the next step reads below the limit.
    rig->input.gas = 0.0f;
    ASSERT_TRUE(e.Shift(1));
    rig->Step();
    EXPECT_LT(e.GetRPM(), 7499.0f);
    EXPECT_FALSE(e.IsAtLimiter());
}

TEST_F(EngineTest, LockedUpWheelTorqueIsEfficiencyTimesTorqueThrottleAndRatios) {
    Engine& e = Load(TestCar());
    rig->input.automatic = false;
    rig->Step(); // the transmission takes up idle speed
    rig->input.gas = 1.0f;
    for (int i = 0; i < 10; ++i) {
        // The torque is worked out at the speed before the step, so the rpm is taken here. At full
        // throttle the expected value is 0.9 x 406.7 x 10.5, about 3844 N m.
        const float rpm = e.GetEngineSpeed() * kRadPerSecondToRpm;
        rig->Step();
        ASSERT_EQ(e.GetClutchState(), Clutch::ENGAGED);
        EXPECT_NEAR(e.GetDriveTorque(), 0.9f * e.GetTorqueAt(rpm) * e.GetThrottle() * 3.0f * 3.5f, 0.01f)
            << i;
    }
    EXPECT_FLOAT_EQ(e.GetThrottle(), 1.0f);
}

TEST_F(EngineTest, EngineBrakingByTableAndThrottleAgainstTheWheels) {
    // Each case is loaded as a new car, because the braking table is part of the tuning in the
    // vault.
    struct Case {
        std::vector<float> table;
        float spin; // driven wheels, rad/s
        float gas;
        float fraction; // of the torque, signed at the wheels
    } cases[] = {
        {{0.3f}, 50.0f, 0.0f, -0.3f}, // one entry brakes with it at any rpm
        {{0.3f}, -50.0f, 0.0f, 0.3f}, // wheels turning against the gear flip it
        {{0.3f}, 0.05f, 0.0f, -0.3f}, // a wheel speed below 0.1 counts as none
        {{0.3f}, 50.0f, 1.0f, 0.0f},  // none at full throttle
        {{1.5f}, 50.0f, 0.0f, -1.0f}, // capped at 1
        {{-0.2f}, 50.0f, 0.0f, 0.0f}, // negative brakes nothing
        {{}, 50.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EngineSpec s = TestCar();
        s.car.engineBraking = c.table;
        Engine& e = Load(s);
        rig->input.automatic = false;
        rig->input.gas = c.gas;
        // Only the rear axle is driven, so the front wheels can stay at rest.
        rig->wheels->spin[2] = rig->wheels->spin[3] = c.spin;
        const float rpm = e.GetEngineSpeed() * kRadPerSecondToRpm;
        rig->Step();
        const float q = e.GetTorqueAt(rpm);
        // For the first case this is 0.9 x -0.3 x 406.7 x 10.5, about -1153 N m. The value before
        // traction limiting is used, since the wheels here offer no traction.
        EXPECT_NEAR(e.GetUnlimitedDriveTorque(), 0.9f * c.fraction * q * 10.5f, 0.01f)
            << c.spin << " " << c.gas;
        // Only a negative torque counts as engine braking; the case that turns the sign does not.
        EXPECT_EQ(e.IsEngineBraking(), c.fraction < 0.0f) << c.spin;
    }
}

TEST_F(EngineTest, TractionControlLimitsTheDriveTorqueByLevel) {
    // Indexed by level, with 0 meaning off. A larger factor allows more torque before the limit
    // cuts in.
    const float factors[] = {0.0f, 2.0f, 1.5f, 1.0f, 0.8f, 2.0f};
    for (int level = 0; level <= 5; ++level) {
        Engine& e = Load(TestCar());
        rig->input.automatic = false;
        rig->Step(); // the transmission takes up idle speed
        rig->input.gas = 1.0f;
        // 200 N m over the driven axle limits the engine to 200 x 0.959 / 9.45, about 20 N m at
        // factor 1. That is far below what the engine gives, so every level except 0 can cut in.
        for (int i : {2, 3})
            rig->wheels->maxTraction[i] = 100.0f;
        e.SetTractionControl(level);
        const float rpm = e.GetEngineSpeed() * kRadPerSecondToRpm;
        rig->Step();
        const float du = e.GetTorqueAt(rpm) * e.GetThrottle();
        const float limit = TractionTorqueLimit(200.0f, factors[level], 0.0f, 0.9f, 10.5f);
        // Level 0 never limits, even though the torque is above the limit its factor would give.
        const bool limited = level != 0 && du > limit;
        EXPECT_EQ(e.IsTractionControlActive(), limited) << level;
        EXPECT_NEAR(e.GetDriveTorque(), 0.9f * (limited ? limit : du) * 10.5f, 0.05f) << level;
        // The ratio is measured against factor 1 at every level, so it tells how far the tyres are
        // overloaded and not how the control is set.
        EXPECT_NEAR(e.GetTractionRatio(), du / TractionTorqueLimit(200.0f, 1.0f, 0.0f, 0.9f, 10.5f), 1e-3f);
        // The cap goes to all four wheels while the control is on, including the front ones.
        for (float cap : rig->wheels->tractionCap)
            EXPECT_FLOAT_EQ(cap, factors[level]) << level;
    }
    // Switching it off clears the driven wheels' caps.
    rig->engine->SetTractionControl(0);
    EXPECT_FLOAT_EQ(rig->wheels->tractionCap[2], 0.0f);
    EXPECT_FLOAT_EQ(rig->wheels->tractionCap[0], 2.0f); // the front is not driven
}

TEST_F(EngineTest, UpshiftOutsideThePerfectWindowCostsShiftTime) {
    EngineSpec s = TestCar();
    s.penalty[0] = 0.001f; // s per rpm below
    s.penalty[1] = 0.5f;   // largest
    s.penalty[2] = 0.0001f;
    // Below the window the charge is 0.001 s per rpm: 200 rpm cost 0.2 s, and 1000 rpm would cost
    // 1.0 s but are capped at 0.5.
    struct Case {
        float rpm;
        bool kind7;
        float penalty;
    } cases[] = {
        {5600.0f, false, 0.5f}, // 1000 rpm below a 6600..7000 window
        {6400.0f, false, 0.2f}, // 200 below
        {6800.0f, false, 0.0f}, // inside
        {5600.0f, true, 0.0f},  // a kind-7 drag race charges nothing
    };
    // Stands in for the game around the engine. The race kind is the answer this test is about;
    // the other methods only have to return something because they are pure in the interface.
    struct Kind7 : EngineWorld {
        bool IsCurrentRaceKind7() const override { return true; }
        bool IsInRace() const override { return true; }
        bool IsCurrentRaceDrag() const override { return true; }
        int GetRaceType() const override { return 19; }
        int GetRacerState(const ISimable*) const override { return 8; }
        bool IsInCinematic(const IVehicle&) const override { return false; }
        int GetControlDeviceKind(const IPlayer&) const override { return 5; }
        bool IsDynamometerRunning() const override { return false; }
        bool IsCinematicRunning() const override { return false; }
        bool GetPlayerHandlingSetting(const ISimable&, int&) const override { return false; }
    } kind7;
    for (const Case& c : cases) {
        Engine& e = Load(s);
        // Puts the engine at the wanted rpm through the road speed. The gear is checked afterwards
        // because MatchSpeed picks it itself, and the window belongs to the gear.
        e.MatchSpeed(SpeedForRpm(c.rpm, 2));
        ASSERT_EQ(e.GetGear(), 2);
        ASSERT_NEAR(e.GetRPM(), c.rpm, 1.0f);
        // Replaces the world for the rest of this pass only and ends with it. `kind7` is declared
        // outside the loop and so outlives it.
        std::unique_ptr<EngineWorldService::Scoped> scoped;
        if (c.kind7) scoped = std::make_unique<EngineWorldService::Scoped>(kind7);
        ASSERT_TRUE(e.Shift(3));
        // The 0.5 s are the length of the upshift curve, and the penalty comes on top.
        EXPECT_NEAR(e.GetShiftTimer(), 0.5f + c.penalty, 1e-3f) << c.rpm;
        EXPECT_EQ(e.GetClutchState(), Clutch::DISENGAGED);
    }
}

TEST_F(EngineTest, ShiftRequestsAreCheckedAndAPlayersShiftIsPosted) {
    Engine& e = Load(TestCar());
    // Only needed for the event; the checks on the gear do not depend on it.
    rig->car.player = true;
    // The top gear is 6, so 7 is the first index past the end.
    EXPECT_FALSE(e.Shift(7));
    EXPECT_FALSE(e.Shift(-1));
    EXPECT_FALSE(e.Shift(2)); // the current gear
    ASSERT_TRUE(e.Shift(3));
    EXPECT_EQ(e.GetShiftConfirmation(), 1);
    // The shift posts its event to the queue, and the handler sees it only now.
    EventSys::PumpGeneralQueue();
    ASSERT_EQ(gShifts.size(), 1u);
    EXPECT_EQ(gShifts[0].owner, rig->car.GetInstanceHandle());
    EXPECT_EQ(gShifts[0].one, 1);
    EXPECT_FALSE(gShifts[0].notify);
    EXPECT_EQ(gShifts[0].oldGear, 2);
    EXPECT_EQ(gShifts[0].newGear, 3);

    // While staged for a drag start only first gear may be asked for.
    rig->car.staged = true;
    EXPECT_FALSE(e.Shift(4));
    // Accepted although the shift to 3 has not finished: a plain Shift does not wait for the
    // clutch, unlike the tiptronic one below.
    EXPECT_TRUE(e.Shift(2));

    // A tiptronic shift holds the automatic gearbox off for 1.25 s, and no
    // other goes in while the clutch is still re-engaging.
    rig->car.staged = false;
    EXPECT_FALSE(e.TiptronicShift(1));
    rig->Step();
    EXPECT_FALSE(e.TiptronicShift(3)); // still shifting
    // A full second, longer than the shift, so the clutch has closed again.
    rig->Step(60);
    ASSERT_FALSE(e.IsShifting());
    EXPECT_TRUE(e.TiptronicShift(3));
    EXPECT_FLOAT_EQ(e.GetTiptronicHold(), 1.25f);
}

// A shift lock of 1 keeps an automatic gearbox where it was put (a scene
// holding a car in neutral); any other value lets it pull away into first.
TEST_F(EngineTest, ShiftLockOneKeepsTheAutomaticGearboxInItsGear) {
    const struct {
        int lock;
        int gear;
    } cases[] = {{1, 1}, {3, 2}, {0, 2}};
    for (const auto& c : cases) {
        Engine& e = Load(TestCar());
        // The case depends on the automatic gearbox, which is the default of the controls.
        ASSERT_TRUE(rig->input.automatic);
        e.SetShiftLock(c.lock);
        EXPECT_EQ(e.GetShiftLock(), c.lock);
        ASSERT_TRUE(e.Shift(1));
        // One and a half seconds, long enough for the gearbox to leave neutral if nothing holds it
        // there.
        rig->Step(90);
        EXPECT_EQ(e.GetGear(), c.gear) << "lock " << c.lock;
    }
}

TEST_F(EngineTest, AutomaticUpshiftReEngagesThroughTheShiftCurves) {
    Engine& e = Load(TestCar());
    rig->input.automatic = false; // a sequential gearbox with an automatic clutch
    rig->input.gas = 1.0f;
    // The throttle needs a few steps to open fully. The curve scales it, so it has to stand at 1
    // for the 0.6 below to be exact.
    rig->Step(5);
    ASSERT_FLOAT_EQ(e.GetThrottle(), 1.0f);
    ASSERT_TRUE(e.Shift(3));
    // Shift has only opened the clutch; the first step moves it on to the re-engaging state and
    // sets the duration.
    rig->Step();
    EXPECT_EQ(e.GetClutchState(), Clutch::REENGAGE_UP);
    EXPECT_TRUE(e.IsShifting());
    EXPECT_FLOAT_EQ(e.GetShiftDuration(), 0.5f);
    rig->Step();
    EXPECT_FLOAT_EQ(e.GetThrottle(), 0.6f); // the upshift throttle curve
    rig->Step();
    EXPECT_FLOAT_EQ(e.GetClutchEngagement(), 1.0f - 0.3f); // its slip curve, a step later
    // Thirty steps cover the 0.5 s of the curve, after which the clutch, the throttle and the
    // duration return to normal.
    rig->Step(30);
    EXPECT_EQ(e.GetClutchState(), Clutch::ENGAGED);
    EXPECT_FLOAT_EQ(e.GetThrottle(), 1.0f);
    EXPECT_FLOAT_EQ(e.GetShiftDuration(), 0.0f);
}

TEST_F(EngineTest, DriftClutchKickDropsTheClutchAndKicksTheRearForASecond) {
    Engine& e = Load(TestCar());
    EXPECT_FALSE(e.ClutchKick(1.0f)); // only in drift mode
    rig->car.raceMode = IVehicle::RACE_MODE_DRIFT;
    rig->input.gas = 1.0f;
    // The engine takes up the drift mode in its step, so a kick before that would be refused as
    // above.
    rig->Step(2);
    // A value of 1 holds the clutch open for as long as it is held; the kick itself starts with
    // the release to 0.
    EXPECT_TRUE(e.ClutchKick(1.0f));
    rig->Step();
    EXPECT_FLOAT_EQ(e.GetClutchEngagement(), 0.0f);
    EXPECT_TRUE(e.ClutchKick(0.0f));
    rig->Step();
    EXPECT_FLOAT_EQ(e.GetClutchEngagement(), 1.0f);
    // The amount passed to the chassis is the time since the release in seconds: one step gives
    // 1/60.
    EXPECT_NEAR(rig->wheels->clutchKick, kDt, 1e-5f);
    rig->Step(29);
    EXPECT_NEAR(rig->wheels->clutchKick, 0.5f, 1e-4f);
    // Together 61 steps since the release, just over the second that the kick lasts, so the
    // chassis has been told 0.
    rig->Step(31);
    EXPECT_FLOAT_EQ(rig->wheels->clutchKick, 0.0f);
    EXPECT_TRUE(e.ClutchKick(0.0f)); // idle again: nothing starts
}

TEST_F(EngineTest, ManualClutchShiftGrindsAndIsRefusedWithoutEnoughPedal) {
    Engine& e = Load(TestCar());
    rig->input.manualClutch = true;
    rig->input.automatic = false;
    // Below the 0.2 that a shift needs at least, so the gear must stay where it was.
    rig->input.clutch = 0.1f;
    EXPECT_FALSE(e.Shift(3));
    EXPECT_EQ(e.GetGear(), 2);
    rig->input.clutch = 0.3f;
    ASSERT_TRUE(e.Shift(3));
    EXPECT_FLOAT_EQ(e.GetGearGrind(), 0.7f);
    // 1 - 0.3 from the pedal. The records charge no penalty in this car, so nothing is added.
    EXPECT_FLOAT_EQ(e.GetShiftTimer(), 0.7f);
    // The grind is held for four steps: it still stands after three and is gone after the fourth.
    rig->Step(3);
    EXPECT_FLOAT_EQ(e.GetGearGrind(), 0.7f);
    rig->Step();
    EXPECT_FLOAT_EQ(e.GetGearGrind(), 0.0f);
    // A full pedal shifts cleanly.
    rig->input.clutch = 1.0f;
    ASSERT_TRUE(e.Shift(4));
    EXPECT_FLOAT_EQ(e.GetGearGrind(), 0.0f);
}

TEST_F(EngineTest, ChooseGearAndMatchSpeed) {
    Engine& e = Load(TestCar());
    EXPECT_EQ(e.ChooseGear(0.0f), 2);
    EXPECT_EQ(e.ChooseGear(-1.0f), 0);
    // At this speed gear 3, with ratio 2.0 instead of 1.5, would show about 7667 rpm, past the red
    // line, so 4 is the lowest gear that fits.
    const float v = SpeedForRpm(6000.0f, 4);
    EXPECT_EQ(e.ChooseGear(v), 4);
    // Beyond what any gear can reach, so the choice ends at the top gear.
    EXPECT_EQ(e.ChooseGear(1000.0f), 6);
    // Sets the gear, the displayed rpm and the engine speed together and leaves the clutch closed,
    // without a step.
    e.MatchSpeed(v);
    EXPECT_EQ(e.GetGear(), 4);
    EXPECT_NEAR(e.GetRPM(), 6000.0f, 1.0f);
    EXPECT_NEAR(e.GetEngineSpeed(), 6000.0f * kRpmToRadPerSecond, 0.1f);
    EXPECT_TRUE(e.IsClutchEngaged());

    rig->car.raceMode = IVehicle::RACE_MODE_DRAG;
    rig->Step(); // the engine picks the drag mode up
    // In a drag race a standing car waits in neutral, not in first.
    EXPECT_EQ(e.ChooseGear(0.0f), 1);
}

TEST_F(EngineTest, DragLaunchQualityFromTheWindowAndClearedInSecond) {
    EngineSpec s = TestCar();
    s.car.torque = {{1000.0f, 250.0f}, {4000.0f, 350.0f}, {7000.0f, 280.0f}};
    Engine& e = Load(s);
    rig->input.automatic = false;
    rig->car.raceMode = IVehicle::RACE_MODE_DRAG;
    rig->Step();
    // The launch is judged on the shift from neutral to first, and the car starts in first, so it
    // has to go to neutral before.
    ASSERT_TRUE(e.Shift(1));
    ASSERT_TRUE(e.Shift(2)); // at idle, far below the window
    float width = 0.0f;
    const float low = e.GetPerfectLaunchRange(width);
    EXPECT_GT(width, 0.0f);
    // Recomputed from the same rpm and window. No step runs after the shift, so the rpm is still
    // the one the engine used.
    EXPECT_FLOAT_EQ(e.GetLaunchQuality(), LaunchQuality(e.GetRPM(), low, width));
    EXPECT_LT(e.GetLaunchQuality(), 0.0f);
    // Second gear ends the launch, so its quality no longer counts and the window is reported as
    // 0.
    ASSERT_TRUE(e.Shift(3));
    EXPECT_FLOAT_EQ(e.GetLaunchQuality(), 0.0f);
    EXPECT_FLOAT_EQ(e.GetPerfectLaunchRange(width), 0.0f); // outside neutral and first
    EXPECT_FLOAT_EQ(width, 0.0f);
}

TEST_F(EngineTest, DragEngineHeldAtItsLimitBlowsAfterAboutOnePointThreeSeconds) {
    Engine& e = Load(TestCar());
    rig->car.raceMode = IVehicle::RACE_MODE_DRAG;
    rig->input.gas = 1.0f;
    // 200 rad/s through the ratio of 10.5 is about 20000 rpm, far over the limit of 7000.
    rig->wheels->SetSpin(200.0f); // wheels spinning past the engine's limit
    for (float& s : rig->wheels->slipSpeed)
        s = 5.0f;
    int atLimit = -1, blown = -1;
    for (int i = 0; i < 300 && blown < 0; ++i) {
        rig->Step();
        // One rpm of tolerance, because the displayed value may settle just under the limit.
        if (atLimit < 0 && e.GetRPM() >= 6999.0f) atLimit = i;
        if (e.IsBlown()) blown = i;
    }
    ASSERT_GE(atLimit, 0);
    ASSERT_GE(blown, 0);
    // The rev limit holds the driven (rear) wheels at the engine's limit
    // through the gear; the front wheels are not driven.
    const float limit = 7000.0f * kRpmToRadPerSecond / 10.5f;
    for (int i : {2, 3}) {
        EXPECT_NEAR(rig->wheels->driveSpeed[i], limit, 1e-3f);
        EXPECT_NEAR(rig->wheels->speedLimit[i], limit, 1e-3f);
    }
    EXPECT_EQ(rig->wheels->driveSpeed[0], 0.0f);
    // About 77 steps, counted from the moment the limit was reached and not from the start of the
    // run.
    EXPECT_NEAR(float(blown - atLimit) * kDt, 1.29f, 0.04f);
    // A new engine starts at 200, so the heat has risen by 50 when it blows.
    EXPECT_FLOAT_EQ(e.GetEngineHeat(), 250.0f);
    EventSys::PumpGeneralQueue();
    ASSERT_EQ(gBlown.size(), 1u);
    EXPECT_EQ(gBlown[0], rig->car.GetInstanceHandle());
}

TEST_F(EngineTest, PendingBlowOutShakesThenBlowsOnceAndRepairClearsIt) {
    Engine& e = Load(TestCar());
    e.BlowIn(0.0f); // no time: nothing pending
    EXPECT_FALSE(e.IsBlowPending());
    e.BlowIn(0.5f);
    EXPECT_TRUE(e.IsBlowPending());
    int steps = 0;
    while (!e.IsBlown() && steps < 100) {
        // The pending time is measured on the simulation clock, which Step does not move. Without
        // this line the loop would run to its bound of 100 steps.
        Sim::AdvanceTime(kDt);
        rig->Step();
        ++steps;
    }
    EXPECT_NEAR(float(steps) * kDt, 0.5f, 2.0f * kDt);
    EXPECT_FALSE(e.IsBlowPending());
    // A second blow on an engine that is already blown must not post another event, which the
    // count below checks.
    e.Blow();
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gBlown.size(), 1u);
    e.Repair();
    EXPECT_FALSE(e.IsBlown());
}

TEST_F(EngineTest, NitrousBurnsABottleAndCoolsDown) {
    EngineSpec none = TestCar();
    // A burn time of 0 leaves the car without a nitrous record, so holding the button has no
    // effect.
    none.nosBurn = 0.0f;
    Engine& plain = Load(none);
    rig->input.nos = true;
    rig->input.gas = 1.0f;
    rig->Step(5);
    EXPECT_FALSE(plain.HasNOS());
    EXPECT_FLOAT_EQ(plain.GetNOSMultiplier(), 1.0f);

    EngineSpec s = TestCar();
    s.nosBoost = 0.5f;
    s.nosBurn = 1.0f;
    s.nosCooldown = 2.0f;
    s.nosBottles = 2;
    s.nosValue = 7.0f;
    Engine& e = Load(s);
    ASSERT_TRUE(e.HasNOS());
    EXPECT_EQ(e.GetNOSBottles(), 2);
    EXPECT_FLOAT_EQ(e.GetNOSValue(), 7.0f);
    rig->input.automatic = false;
    rig->input.gas = 1.0f;
    // The throttle is opened before the button is pressed, so the bottle opens on the next step.
    rig->Step(); // the throttle opens
    rig->input.nos = true;
    rig->Step(); // a bottle opens; the boost begins next step
    EXPECT_EQ(e.GetNOSBottles(), 1);
    EXPECT_FLOAT_EQ(e.GetNOSMultiplier(), 1.0f);
    rig->Step();
    EXPECT_FLOAT_EQ(e.GetNOSMultiplier(), 1.5f);
    EXPECT_TRUE(e.IsNOSEngaged());
    // Letting go of the button does not stop a bottle that is open; it burns to the end.
    rig->input.nos = false;
    // Starts at 1 for the step above that already ran with the boost on.
    int burning = 1;
    while (e.GetNOSCharge() > 0.0f && burning < 100) {
        rig->Step();
        ++burning;
    }
    EXPECT_NEAR(burning, 60, 1); // the bottle burns for a second once opened
    rig->Step();
    EXPECT_FLOAT_EQ(e.GetNOSMultiplier(), 1.0f);
    // The recharge grows by step / cool-down, here (1/60) / 2, and starts once the bottle is
    // empty.
    EXPECT_NEAR(e.GetNOSRecharge(), kDt / 2.0f, 1e-5f);
    e.RefillNOS();
    EXPECT_EQ(e.GetNOSBottles(), 2);
}

TEST_F(EngineTest, AirborneCarSwitchesItsAssistsOffUntilItLands) {
    Load(TestCar());
    for (bool& g : rig->wheels->onGround)
        g = false;
    // Three steps in the air, but each assist is switched off once and not once per step.
    rig->Step(3);
    EXPECT_EQ(rig->car.aidsOff, IVehicle::kNumAids);
    EXPECT_EQ(rig->car.aidsRestored, 0);
    // A single wheel on the ground is enough to count as landed.
    rig->wheels->onGround[0] = true;
    rig->Step();
    EXPECT_EQ(rig->car.aidsRestored, 1);
}

TEST_F(EngineTest, ThrottleModelFollowsTheDrivingMode) {
    Engine& e = Load(TestCar());
    // The model is chosen during the step, so each change of race mode needs one before it can be
    // seen.
    rig->Step();
    const Physics::Core::Throttle* racing = e.GetThrottleModel();
    EXPECT_NE(dynamic_cast<const Physics::Core::ThrottleRacing*>(racing), nullptr);
    rig->car.raceMode = IVehicle::RACE_MODE_DRIFT;
    rig->Step();
    EXPECT_NE(dynamic_cast<const Physics::Core::ThrottleDrift*>(e.GetThrottleModel()), nullptr);
    // No driving mode, which leaves the engine without a throttle model.
    rig->car.raceMode = -1;
    rig->Step();
    EXPECT_EQ(e.GetThrottleModel(), nullptr);
    // Without a model the gas passes through.
    rig->input.gas = 1.0f;
    rig->Step();
    // One step after the gas goes from 0 to 1 the throttle reads half of it.
    EXPECT_FLOAT_EQ(e.GetThrottle(), 0.5f);
}

TEST_F(EngineTest, TurboGainRaisesTheTorqueAndRetuneRebindsTheRecords) {
    EngineSpec s = TestCar();
    // The same gain at both ends makes it independent of the rpm, so 0.4 is expected wherever the
    // engine stands.
    s.car.gainLow = 0.4f;
    s.car.gainHigh = 0.4f;
    s.induction.type = 2; // roots blower: full spool at once
    s.induction.maxBoost = 10.0f;
    s.induction.throttleLow = 0.1f;
    s.induction.throttleHigh = 0.9f;
    s.induction.lowRpmFraction = 0.5f;
    Engine& e = Load(s);
    EXPECT_EQ(e.GetInductionType(), 0); // read on the first step
    rig->input.automatic = false;
    rig->input.gas = 1.0f;
    rig->Step(3);
    EXPECT_EQ(e.GetInductionType(), 2);
    EXPECT_FLOAT_EQ(e.GetSpool(), 1.0f);
    EXPECT_FLOAT_EQ(e.GetMaxBoost(), 10.0f);
    EXPECT_NEAR(e.GetInductionGain(), 0.4f, 1e-6f);
    // The curve's 300 lb ft become N m and are raised by the gain, about 569 N m, so GetTorqueAt
    // already includes the induction.
    EXPECT_NEAR(e.GetTorqueAt(3000.0f), 300.0f * 1.3558f * 1.4f, 0.01f);

    // The figures checked afterwards have to be those loaded before, not defaults.
    e.Retune(0x0BADu); // no such collection: the same record stays
    EXPECT_FLOAT_EQ(e.GetRedline(), 7000.0f);
    EXPECT_EQ(e.GetTopGear(), 6);
}

TEST_F(EngineTest, WithoutInputOrChassisTheStepDoesNothing) {
    Engine& e = Load(TestCar());
    // With three wheels reported the step leaves everything as it was: after ten steps at full gas
    // the throttle is still shut and the engine still at idle.
    rig->wheels->wheels = 3;
    rig->input.gas = 1.0f;
    rig->Step(10);
    EXPECT_FLOAT_EQ(e.GetThrottle(), 0.0f);
    EXPECT_FLOAT_EQ(e.GetRPM(), 1000.0f);
}

// Tuning comes from vaults: seeded random records run 600 steps and every
// output stays finite.
TEST_F(EngineTest, RandomTuningKeepsEveryOutputFinite) {
    // Fixed seeds make a failing run repeatable on the same build. The values depend on the order
    // of the draws, so adding or moving one changes all that follow it.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        auto draw = [&rng]() {
            // One draw in three comes from this list of awkward values: zero, signs that make no
            // sense, a number near zero for divisions, and sizes close to the largest float that
            // overflow when multiplied.
            static const float kPicks[] = {0.0f,  -1.0f, 1.0f,    1e-7f, -1e30f,
                                           1e30f, 0.5f,  7000.0f, -3.0f, 3.4e38f};
            if (rng() % 3 == 0) return kPicks[rng() % 10];
            return std::uniform_real_distribution<float>(-2000.0f, 8000.0f)(rng);
        };
        // Starts from the plain defaults and not from the five-speed car, so nothing about the
        // gearbox can be relied on.
        EngineSpec s;
        // From none to eight entries, so there are cars without a forward gear and cars with gears
        // that have no efficiency of their own.
        s.car.gears.resize(rng() % 9);
        for (float& g : s.car.gears)
            g = draw();
        s.car.efficiency.resize(rng() % 9);
        for (float& g : s.car.efficiency)
            g = draw();
        s.car.engineBraking.resize(rng() % 4);
        for (float& g : s.car.engineBraking)
            g = draw();
        s.car.minRpm = draw();
        s.car.redLine = draw();
        s.maxRpm = draw();
        s.car.finalDrive = draw();
        s.car.gainLow = draw();
        s.car.gainHigh = draw();
        s.flywheel = draw();
        s.launchSlip = draw();
        s.upshiftFactor = draw();
        s.firstGearUpshiftFactor = draw();
        s.car.frontDriveShare = draw();
        if (rng() % 2) s.car.speedLimiter = {draw(), draw()};
        // C++ does not fix the order in which the two arguments are drawn, so the same seed can
        // give different curves with another compiler.
        for (Curve& c : s.shift)
            c = FlatCurve(draw(), draw());
        s.nosBoost = draw();
        s.nosBurn = draw();
        s.nosCooldown = draw();
        // Cut to one byte, so any count from 0 to 255 can occur.
        s.nosBottles = uint8_t(rng());
        for (float& p : s.penalty)
            p = draw();
        s.induction.type = int32_t(rng() % 6);
        s.induction.spoolTime = draw();
        s.induction.maxBoost = draw();
        s.induction.lowRpmFraction = draw();
        s.induction.throttleLow = draw();
        s.induction.throttleHigh = draw();
        s.induction.blowOffValve = uint8_t(rng() % 2);
        // May be empty, in which case the vault holds a count of 0 and no values.
        s.table.resize(rng() % 5);
        for (float& t : s.table)
            t = draw();
        Engine& e = Load(s);
        // From -1, which has no throttle model, up to 3.
        rig->car.raceMode = int(rng() % 5) - 1;
        rig->input.automatic = rng() % 2;
        rig->input.manualClutch = rng() % 2;
        for (int i = 0; i < 600; ++i) {
            rig->input.gas = float(rng() % 3) * 0.5f;
            rig->input.brake = float(rng() % 2);
            rig->input.clutch = float(rng() % 3) * 0.5f;
            rig->input.nos = rng() % 2;
            // New every step, so the wheels jump between directions far more abruptly than a real
            // car's would.
            rig->wheels->SetSpin(std::uniform_real_distribution<float>(-300.0f, 300.0f)(rng));
            for (int w = 0; w < 4; ++w) {
                rig->wheels->onGround[w] = rng() % 4 != 0;
                rig->wheels->maxTraction[w] = draw();
                rig->wheels->brakeTorque[w] = draw();
            }
            // Gears from -1 to 7 include requests that have to be refused; the result is ignored
            // because only the outputs matter here.
            if (rng() % 50 == 0) e.Shift(int(rng() % 9) - 1);
            if (rng() % 200 == 0) e.MatchSpeed(draw());
            // Called in every mode, although only drift acts on it, and with hold and release
            // mixed at random.
            e.ClutchKick(float(rng() % 2));
            rig->Step();
            // Checked after every step, not only at the end, so the message names the first step
            // at which a value stops being finite. The two chassis values show what the engine
            // passed on to the wheels.
            for (float v : {e.GetRPM(), e.GetDriveTorque(), e.GetEngineTorque(), e.GetUnlimitedDriveTorque(),
                            e.GetThrottle(), e.GetEngineSpeed(), e.GetTractionRatio(), e.GetBoostGauge(),
                            e.GetHorsepower(), e.GetDriveSpeed(), e.GetMaxSpeed(), rig->wheels->speedLimit[2],
                            rig->wheels->driveSpeed[2]})
                ASSERT_TRUE(std::isfinite(v)) << "seed " << seed << " step " << i;
        }
    }
}

} // namespace
