// The engine on a flat rig: a point mass pushed by the drive torque at the
// tyre radius against the air drag, its wheels rolling at v / r, stepped at
// 60 Hz from rest at full gas.
#include "EngineRig.h"

#include "game/events/EventSys.h"
#include "game/sim/SimClock.h"
#include "vehicle/chassis/Aero.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace EngineRig;

constexpr float kDt = 1.0f / 60.0f;
constexpr float kMass = 1400.0f;
constexpr float kDrag = 0.8f; // kd

// The test car: a straight torque line 250 -> 350 lb ft over 1000..7000 rpm.
EngineSpec TestCar() {
    EngineSpec s = FiveSpeedCar();
    s.torqueLine[0] = 1000.0f;
    s.torqueLine[1] = 250.0f;
    s.torqueLine[2] = 7000.0f;
    s.torqueLine[3] = 350.0f;
    return s;
}

struct Shift {
    float time;
    int from, to;
    float engineRpm; // before the step that shifted
};

struct RigRun {
    std::vector<Shift> shifts;
    float speed = 0.0f;
    int gear = 0;
};

RigRun Drive(Rig& rig, float seconds) {
    RigRun run;
    rig.input.gas = 1.0f;
    const float r = rig.wheels->radius;
    float v = 0.0f;
    for (int i = 0; i < int(seconds / kDt); ++i) {
        rig.wheels->SetSpin(v / r);
        rig.car.forwardSpeed = v;
        rig.body.velocity = Vector3{0.0f, 0.0f, v};
        const int gear = rig.engine->GetGear();
        const float rpm = rig.engine->GetEngineSpeed() * kRadPerSecondToRpm;
        rig.engine->OnTaskSimulate(kDt);
        if (rig.engine->GetGear() != gear)
            run.shifts.push_back({float(i) * kDt, gear, rig.engine->GetGear(), rpm});

        AeroInput air;
        air.matrix = Matrix4Identity();
        air.velocity = Vector3{0.0f, 0.0f, v};
        air.speed = v;
        air.drag = kDrag;
        air.gas = rig.input.gas;
        air.groundFraction = 1.0f;
        AeroOutput out;
        AeroForces(air, out);
        v += (rig.engine->GetDriveTorque() / r + out.dragForce.z) / kMass * kDt;
        v = std::max(v, 0.0f);
    }
    run.speed = v;
    run.gear = rig.engine->GetGear();
    return run;
}

// Torque (N m) of the straight line at an rpm.
float LineTorque(float rpm) {
    const float x = std::clamp((rpm - 1000.0f) / 6000.0f, 0.0f, 1.0f);
    return (250.0f + 100.0f * x) * 1.3558f;
}

// The speed where the wheel force of a gear meets the drag, the engine
// turning at the transmission speed the wheels impose (idle plus the wheel
// rpm scaled into idle..red line).
double Balance(const Rig& rig, int gear, double lo, double hi, double (*throttleAt)(double)) {
    const EngineTuning& t = rig.engine->GetTuning();
    const double H = double(t.finalDrive) * t.ratio[gear], r = rig.wheels->radius;
    for (int i = 0; i < 100; ++i) {
        const double v = 0.5 * (lo + hi);
        const double wheelRpm = H * v / r * 60.0 / (2.0 * M_PI);
        const double rpm = 1000.0 + 6000.0 * wheelRpm / 7000.0;
        const double force = 0.9 * LineTorque(float(rpm)) * throttleAt(v) * H / r;
        (force > kDrag * v * v ? lo : hi) = v;
    }
    return 0.5 * (lo + hi);
}

class EngineTopSpeed : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        ResetTimeCounters();
    }
    void TearDown() override {
        PhysicsObject::CollectGarbage();
        mVault.reset();
        Attrib::Database::Get().CollectGarbage();
    }
    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
};

TEST_F(EngineTopSpeed, ShiftsUpThroughEveryGearAtItsShiftPointsAndSettlesWhereTorqueMeetsDrag) {
    mVault = MakeVault(TestCar(), "topspeed");
    ASSERT_NE(mVault, nullptr);
    Rig rig;
    ASSERT_NE(rig.engine, nullptr);
    const RigRun run = Drive(rig, 150.0f);

    ASSERT_EQ(run.shifts.size(), 4u);
    for (size_t i = 0; i < run.shifts.size(); ++i) {
        const Shift& s = run.shifts[i];
        EXPECT_EQ(s.from, int(i) + 2);
        EXPECT_EQ(s.to, int(i) + 3);
        // Every upshift waits for the gear's shift point (red line - 100 on
        // a rising torque line).
        EXPECT_GE(s.engineRpm, rig.engine->GetShiftPoint(s.from, s.to) - 1.0f);
        EXPECT_FLOAT_EQ(rig.engine->GetShiftPoint(s.from, s.to), 6900.0f);
        if (i > 0) {
            EXPECT_GE(s.time - run.shifts[i - 1].time, 0.5f);
        }
    }
    EXPECT_EQ(run.gear, 6);
    const double top = Balance(rig, 6, 10.0, 120.0, [](double) { return 1.0; });
    EXPECT_NEAR(run.speed, top, 0.005 * top);
    // The engine sits below its red line there, so the balance is the
    // torque's and not the rev limit's.
    EXPECT_LT(rig.engine->GetRPM(), 6900.0f);
}

TEST_F(EngineTopSpeed, SpeedLimiterBalancesTheDragWithItsLimitedThrottle) {
    EngineSpec s = TestCar();
    s.car.speedLimiter = {100.0f, 110.0f};
    mVault = MakeVault(s, "limited");
    ASSERT_NE(mVault, nullptr);
    Rig rig;
    const RigRun run = Drive(rig, 150.0f);
    const double start = 100.0 * 0.44703, end = 110.0 * 0.44703;
    EXPECT_GT(run.speed, start);
    EXPECT_LT(run.speed, end);
    static double s0, s1;
    s0 = start;
    s1 = end;
    const double limited = Balance(rig, run.gear, start, end,
                                   [](double v) { return 1.0 - std::clamp((v - s0) / (s1 - s0), 0.0, 1.0); });
    EXPECT_NEAR(run.speed, limited, 0.005 * limited);
    EXPECT_LT(rig.engine->GetThrottle(), 1.0f);
    // The top speed the gearbox reports stops at the limiter's start.
    EXPECT_FLOAT_EQ(rig.engine->GetMaxSpeed(), 100.0f * 0.44703f);
}

} // namespace
