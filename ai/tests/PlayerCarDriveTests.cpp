// A player's car driven headless: one 60 Hz step per frame, the controls
// read by the input system through the controller bindings into the
// driver's queue, the human driver turning them into the car's controls.
#include "ai/IInput.h"
#include "ai/tests/support/DriveRig.h"
#include "vehicle/chassis/ChassisHuman.h"
#include "vehicle/chassis/ChassisTuning.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/chassis/Tire.h"
#include "vehicle/engine/Drivetrain.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/performance/PerformanceTestDrive.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using DriveTest::Rig;
using DriveTest::Sample;

constexpr int kPerSecond = 60;
constexpr int kTopGear = 6; // reverse 0, neutral 1, first 2 .. top

TEST(PlayerCarDrive, TheFixtureCarIsCompleteAndStandsOnTheTrack) {
    Rig rig;
    EXPECT_TRUE(rig.Missing().empty()) << "missing: " << ::testing::PrintToString(rig.Missing());
    ASSERT_NE(rig.Car(), nullptr);
    EXPECT_FALSE(rig.Car()->IsOffWorld());
    Sample s;
    for (int i = 0; i < 2 * kPerSecond; ++i)
        s = rig.Frame();
    // At rest on its four wheels in first gear, the body above the road.
    EXPECT_EQ(s.gear, 2);
    EXPECT_LT(std::fabs(s.speed), 0.1f);
    ASSERT_NE(rig.Car()->GetChassis(), nullptr);
    EXPECT_EQ(rig.Car()->GetChassis()->GetNumWheelsOnGround(), 4);
    EXPECT_GT(s.position.y, 0.7f);
}

TEST(PlayerCarDrive, WithoutTheTractionCurveTheSelfTestNamesItAndTheCarCannotPullAway) {
    DriveTest::CarFigures figures;
    figures.tractionCurve = false;
    Rig rig(figures);
    EXPECT_EQ(rig.Missing(), std::vector<std::string>{"vehicle: traction-control curve"});
    ASSERT_NE(rig.Car(), nullptr);
    rig.Press(DriveTest::kGas, true);
    Sample s;
    for (int i = 0; i < 5 * kPerSecond; ++i)
        s = rig.Frame();
    EXPECT_LT(s.speed, 1.0f) << "a traction limit of 0 leaves the tyres no grip to drive with";
}

// Full gas from rest to the top speed: the automatic gearbox goes up one gear
// at a time, each at its shift point and each held long enough for the car
// to gain speed in it (a gear left again at once shows wheelspin read as
// speed, or no upshift condition on the wheels' speed at all), and the car
// settles at the red line in top gear.
TEST(PlayerCarDrive, FullGasFromRestHoldsEveryGearOnItsWayToTheRevLimit) {
    Rig rig;
    ASSERT_NE(rig.Car(), nullptr);
    for (int i = 0; i < kPerSecond; ++i)
        rig.Frame();

    float up[8] = {}, down[8] = {};
    ASSERT_TRUE(Physics::Info::ComputeShiftPoints(Rig::VehicleAttributes(), up, down, 8));
    rig.Press(DriveTest::kGas, true);
    Sample s = rig.Frame();
    int gear = s.gear;
    float rpm = s.rpm;
    int since = 0; // steps in the current gear
    float time100 = -1.0f;
    float speedAt55 = 0.0f;
    for (int i = 1; i < 60 * kPerSecond; ++i) {
        s = rig.Frame();
        ++since;
        ASSERT_TRUE(std::isfinite(s.speed) && std::isfinite(s.rpm)) << "step " << i;
        ASSERT_GE(s.gear, gear) << "downshift at step " << i;
        ASSERT_LE(s.gear, gear + 1) << "skipped a gear at step " << i;
        if (s.gear != gear) {
            // The engine had reached the gear's shift point (one step's rise
            // of slack).
            EXPECT_GE(rpm, up[gear] - 100.0f) << "an early upshift from gear " << gear << " at step " << i;
            EXPECT_GE(since, kPerSecond) << "gear " << gear << " held for only " << since << " steps";
            since = 0;
        }
        gear = s.gear;
        rpm = s.rpm;
        if (time100 < 0.0f && s.speed >= 100.0f / 3.6f) time100 = float(i) / kPerSecond;
        if (i == 55 * kPerSecond) speedAt55 = s.speed;
    }
    EXPECT_EQ(gear, kTopGear);
    EXPECT_GT(time100, 2.0f);
    EXPECT_LT(time100, 10.0f);
    // Settled: the last five seconds add under 1 %, at the red line.
    EXPECT_NEAR(s.speed, speedAt55, 0.01f * speedAt55);
    EXPECT_NEAR(s.rpm, 7000.0f, 50.0f);
    EXPECT_GT(s.position.z, 1500.0f);
    EXPECT_NEAR(s.position.x, 0.0f, 1.0f) << "ran off the straight";
}

// The fixture car's tyres under the tyre step: a commanded slip s (the net
// torque over the tyre's traction torque) is read through the slip curve,
// and the force at that effective slip is at most s times the force at the
// peak (s = 1), on both axles, over the fixture's grips and a little beyond:
// a wheel delivers no more than its torque asks, and the force rises all
// the way to the peak.
TEST(PlayerCarDrive, TheFixtureTyresDeliverNoMoreThanTheTorqueAsksUpToThePeak) {
    Rig rig;
    const Attrib::Instance vehicle = Rig::VehicleAttributes();
    const float shape = Physics::VehicleView(vehicle).Float(HumanLayout::kSlipCurveShape);
    using Q = TireCoefficients;
    for (const bool rear : {false, true}) {
        for (const float grip : {0.9f, 1.0f, 1.1f, 1.2f}) {
            TireCoefficients q;
            FillTireCoefficients(vehicle, q, rear);
            q.q[Q::kLoad] = 3500.0f;
            q.q[Q::kSurfaceFriction] = 1.0f;
            q.q[Q::kGrip] = grip;
            const auto forceAt = [&](float slip) {
                q.q[Q::kSlipRatio] = slip;
                float f[3];
                TireForces(q, f);
                return f[0];
            };
            const float peak = forceAt(0.15f);
            ASSERT_GT(peak, 0.0f);
            float previous = 0.0f, worst = 0.0f, worstAt = 0.0f, fallsAt = -1.0f;
            for (int i = 1; i < 100; ++i) {
                const float commanded = float(i) / 100.0f;
                const float force = forceAt(SlipCurve(commanded, shape));
                if (force / (commanded * peak) > worst) {
                    worst = force / (commanded * peak);
                    worstAt = commanded;
                }
                if (force < previous && fallsAt < 0.0f) fallsAt = commanded;
                previous = force;
            }
            SCOPED_TRACE(::testing::Message() << (rear ? "rear" : "front") << " grip " << grip);
            EXPECT_LE(worst, 1.01f) << "delivered over commanded at slip " << worstAt;
            EXPECT_LT(fallsAt, 0.0f) << "the force falls before the peak at slip " << fallsAt;
        }
    }
}

// A sprint's energy: the work the tyres do on the car never comes to more
// than the engine delivers at the driven wheels (the slip between the two is
// lost), and the car tops out near the speed at which the engine's power at
// the wheels in top gear meets the drag. The final drive is taller than the
// fixture's, so that top gear reaches that speed below the red line.
TEST(PlayerCarDrive, ASprintSpendsNoMoreThanTheEngineGivesAndTopsOutWherePowerMeetsDrag) {
    DriveTest::CarFigures figures;
    figures.spec.finalDrive = 2.9f;
    Rig rig(figures);
    ASSERT_NE(rig.Car(), nullptr);
    const auto* chassis = dynamic_cast<const ChassisHuman*>(rig.Car()->GetChassis());
    ASSERT_NE(chassis, nullptr);
    const ITransmission* transmission = rig.Car()->GetTransmission();
    ASSERT_NE(transmission, nullptr);

    // The power at the wheels in top gear less the power the drag takes
    // (drag x v^3 under full gas), from the car's own figures.
    const PerformanceTestDrive model(Rig::VehicleAttributes());
    const auto surplus = [&](float v) {
        const float rpm = model.EngineRpm(v, kTopGear);
        return model.gearEfficiency[kTopGear] * model.TorqueAt(rpm) * Physics::kFootPoundsToNewtonMetres *
                   rpm * kRpmToRadPerSecond -
               model.drag * v * v * v;
    };
    float low = 10.0f, high = Physics::Info::GearTopSpeedAtRedline(Rig::VehicleAttributes(), kTopGear);
    ASSERT_GT(surplus(low), 0.0f);
    ASSERT_LT(surplus(high), 0.0f)
        << "top gear must reach the speed where power meets drag below the red line";
    for (int i = 0; i < 40; ++i)
        (surplus(0.5f * (low + high)) > 0.0f ? low : high) = 0.5f * (low + high);
    const float powerMeetsDrag = low;

    for (int i = 0; i < kPerSecond; ++i)
        rig.Frame();
    rig.Press(DriveTest::kGas, true);
    double tyreWork = 0.0, engineWork = 0.0;
    float top = 0.0f;
    for (int i = 0; i < 90 * kPerSecond; ++i) {
        const Sample s = rig.Frame();
        for (int w = 0; w < 4; ++w) {
            const TireOutput& o = chassis->GetTireOutput(w);
            tyreWork += double(o.forceX) * double(o.groundSpeedX) * Rig::kDt;
        }
        // The drive torque at the wheels, shared by the rear pair.
        const float spin = 0.5f * (chassis->GetWheelAngularVelocity(2) + chassis->GetWheelAngularVelocity(3));
        engineWork += double(transmission->GetDriveTorque()) * double(spin) * Rig::kDt;
        top = std::max(top, s.speed);
    }
    ASSERT_GT(engineWork, 0.0);
    EXPECT_LE(tyreWork, 1.02 * engineWork)
        << "tyres " << tyreWork / 1000.0 << " kJ, engine at the wheels " << engineWork / 1000.0 << " kJ";
    EXPECT_NEAR(top, powerMeetsDrag, 0.1f * powerMeetsDrag);
}

// Parking stops the car on the ground: its velocity after the step has no
// part along the road (the reported speed keeps only the suspension's
// settling along the pitched body, a few millimetres per second about a
// centre of mass at its height over the road, far below a creep).
TEST(PlayerCarDrive, FullBrakeStopsAtExactlyZeroThenASecondPressReverses) {
    Rig rig;
    ASSERT_NE(rig.Car(), nullptr);
    for (int i = 0; i < kPerSecond; ++i)
        rig.Frame();
    rig.Press(DriveTest::kGas, true);
    for (int i = 0; i < 10 * kPerSecond; ++i)
        rig.Frame();
    rig.Press(DriveTest::kGas, false);
    rig.Press(DriveTest::kBrake, true);
    int stopped = -1;
    for (int i = 0; i < 30 * kPerSecond && stopped < 0; ++i) {
        const Sample s = rig.Frame();
        if (s.velocity.x == 0.0f && s.velocity.z == 0.0f) stopped = i;
    }
    ASSERT_GE(stopped, 0) << "never came to rest";
    ASSERT_GT(rig.Frame().position.z, 100.0f) << "the car never drove off";
    const Sample rest = rig.Frame();
    Sample s;
    for (int i = 0; i < 5 * kPerSecond; ++i) {
        s = rig.Frame();
        ASSERT_EQ(s.velocity.x, 0.0f) << "creeps at step " << i;
        ASSERT_EQ(s.velocity.z, 0.0f) << "creeps at step " << i;
        ASSERT_LT(std::fabs(s.speed), 5e-3f) << "step " << i;
        EXPECT_GE(s.gear, 1) << "the held brake must not reverse";
    }
    // No creep; the body still settles in pitch about its centre of mass,
    // which moves its origin by millimetres.
    EXPECT_NEAR(s.position.z, rest.position.z, 0.01f);

    rig.Press(DriveTest::kBrake, false);
    rig.Frame();
    rig.Press(DriveTest::kBrake, true);
    for (int i = 0; i < 3 * kPerSecond; ++i)
        s = rig.Frame();
    EXPECT_EQ(s.gear, 0);
    EXPECT_LT(s.speed, -1.0f);
    EXPECT_LT(s.position.z, rest.position.z - 1.0f);
}

} // namespace

namespace {

using DriveTest::Bindings;

// A control held before the driver's queue is bound: the queue's first look
// at it has no known earlier value, and its plug-in flush forgets values.
// A pedal (analog binding) is reported with its value all the same; a button
// binding reports only a press from a known release, so the held button
// counts once it is released and pressed again.
TEST(PlayerCarDrive, GasHeldFromTheFirstFrameDrivesOnAPedalBindingAndOnAButtonOnlyWhenPressedAgain) {
    struct Row {
        Bindings bindings;
        bool drivesWhileHeld;
    };
    for (const Row row : {Row{DriveTest::kPedals, true}, Row{DriveTest::kButtons, false}}) {
        SCOPED_TRACE(row.bindings == DriveTest::kPedals ? "pedals" : "buttons");
        Rig rig(DriveTest::CarFigures{}, row.bindings);
        ASSERT_NE(rig.Car(), nullptr);
        rig.Press(DriveTest::kGas, true);
        Sample s;
        for (int i = 0; i < 5 * kPerSecond; ++i)
            s = rig.Frame();
        if (row.drivesWhileHeld) {
            EXPECT_GT(s.speed, 10.0f);
            continue;
        }
        EXPECT_LT(std::fabs(s.speed), 1.0f) << "at most the idle's creep";
        rig.Press(DriveTest::kGas, false);
        rig.Frame();
        rig.Press(DriveTest::kGas, true);
        for (int i = 0; i < 5 * kPerSecond; ++i)
            s = rig.Frame();
        EXPECT_GT(s.speed, 10.0f);
    }
}

// The start lock clears the driver's input and flushes its queue every step;
// a pedal held through it drives off as soon as the lock lifts.
TEST(PlayerCarDrive, GasHeldThroughTheStartLockDrivesOffWhenTheLockLifts) {
    Rig rig;
    ASSERT_NE(rig.Car(), nullptr);
    rig.Car()->SetLockMask(0x01);
    rig.Press(DriveTest::kGas, true);
    Sample s;
    for (int i = 0; i < 3 * kPerSecond; ++i)
        s = rig.Frame();
    EXPECT_LT(std::fabs(s.speed), 0.1f) << "the lock holds the brake";
    rig.Car()->ClearLockMask(0x01);
    for (int i = 0; i < 5 * kPerSecond; ++i)
        s = rig.Frame();
    EXPECT_GT(s.speed, 10.0f);
}

} // namespace

namespace {

// Full gas from rest, timed to 100 km/h; the speed once settled.
struct SprintRun {
    float time100 = -1.0f;
    float settled = 0.0f;
    float lastSpread = 0.0f; // of the speed over the last five seconds
};

SprintRun FullGas(Rig& rig, int seconds) {
    for (int i = 0; i < kPerSecond; ++i)
        rig.Frame();
    rig.Press(DriveTest::kGas, true);
    SprintRun run;
    float low = 1e9f, high = -1e9f;
    for (int i = 0; i < seconds * kPerSecond; ++i) {
        const Sample s = rig.Frame();
        if (run.time100 < 0.0f && s.speed >= 100.0f / 3.6f) run.time100 = float(i + 1) / kPerSecond;
        if (i >= (seconds - 5) * kPerSecond) {
            low = std::fmin(low, s.speed);
            high = std::fmax(high, s.speed);
        }
        run.settled = s.speed;
    }
    run.lastSpread = high - low;
    return run;
}

// The one-dimensional test drive of the same car's figures predicts the
// sprint; the driven car, with its tyres, suspension and shift times, comes
// within a fifth of it. The test drive takes the whole car's weight as the
// driven wheels' load, so the car here drives all four wheels, and its
// engine's torque, not its tyres, holds it back.
TEST(PlayerCarDrive, ZeroToHundredMatchesThePerformanceTestDrive) {
    DriveTest::CarFigures figures;
    figures.spec.torque = {{1000.0f, 100.0f}, {4000.0f, 140.0f}, {7000.0f, 110.0f}}; // ft-lb
    figures.spec.frontDriveShare = 0.5f;
    Rig rig(figures);
    ASSERT_NE(rig.Car(), nullptr);
    PerformanceTestDrive model(Rig::VehicleAttributes());
    PerformanceTestDrive::Marks speedMarks, distanceMarks;
    const float mph100 = 100.0f / 3.6f * Physics::kMpsToMph;
    speedMarks[mph100] = {};
    model.Accelerate(0.0f, speedMarks, distanceMarks, false, false);
    const float predicted = speedMarks[mph100].first;
    ASSERT_GT(predicted, 0.0f);
    const SprintRun run = FullGas(rig, 15);
    ASSERT_GT(run.time100, 0.0f) << "never reached 100 km/h";
    EXPECT_NEAR(run.time100, predicted, 0.2f * predicted);
}

// A speed limiter set below the top gear's red line: the throttle fades over
// its band and the speed settles inside it.
TEST(PlayerCarDrive, TheSpeedLimiterHoldsTheSpeedInsideItsBand) {
    DriveTest::CarFigures figures;
    figures.spec.speedLimiter = {90.0f, 95.0f}; // mph
    Rig rig(figures);
    ASSERT_NE(rig.Car(), nullptr);
    const float start = 90.0f * Physics::kMphToMps, end = 95.0f * Physics::kMphToMps;
    const PerformanceTestDrive model(Rig::VehicleAttributes());
    ASSERT_LT(model.EngineRpm(end, kTopGear), model.maxRpm - 100.0f)
        << "the band must lie below the red line in top gear";
    const SprintRun run = FullGas(rig, 40);
    EXPECT_GE(run.settled, start);
    EXPECT_LE(run.settled, end);
    EXPECT_LT(run.lastSpread, 0.5f) << "not settled";
}

} // namespace

namespace {

// The driver's controls after a few frames of keys held through the
// bindings, the queue and the human driver. The players' input is fetched
// after the physics objects' step in a frame, so this is what the car's next
// step starts from (the driver's own step then applies the lock's brakes).
TEST(PlayerCarDrive, HeldKeysReachTheCarsControlsAsTheDriverShapesThem) {
    using DriveTest::Control;
    struct Row {
        const char* what;
        std::vector<Control> held;
        uint8_t lockMask;
        float steering, gas, brake, handbrake;
    };
    const Row rows[] = {
        {"left", {DriveTest::kSteerLeft}, 0, -1.0f, 0.0f, 0.0f, 0.0f},
        {"right", {DriveTest::kSteerRight}, 0, 1.0f, 0.0f, 0.0f, 0.0f},
        {"left and right cancel", {DriveTest::kSteerLeft, DriveTest::kSteerRight}, 0, 0.0f, 0.0f, 0.0f, 0.0f},
        {"gas", {DriveTest::kGas}, 0, 0.0f, 1.0f, 0.0f, 0.0f},
        {"the handbrake releases the brake",
         {DriveTest::kBrake, DriveTest::kHandbrake},
         0,
         0.0f,
         0.0f,
         0.0f,
         1.0f},
        {"a start lock drops the gas and brakes fully", {DriveTest::kGas}, 0x01, 0.0f, 0.0f, 1.0f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig;
        ASSERT_NE(rig.Car(), nullptr);
        ASSERT_NE(rig.Car()->GetInput(), nullptr);
        rig.Frame();
        if (row.lockMask != 0) rig.Car()->SetLockMask(row.lockMask);
        for (Control c : row.held)
            rig.Press(c, true);
        for (int i = 0; i < 3; ++i)
            rig.Frame();
        const IInput& input = *rig.Car()->GetInput();
        EXPECT_EQ(input.GetSteering(), row.steering);
        EXPECT_EQ(input.GetGas(), row.gas);
        EXPECT_EQ(input.GetBrake(), row.brake);
        EXPECT_EQ(input.GetHandbrake(), row.handbrake);
    }
}

// With the manual gearbox a press of the shift keys moves one gear; holding
// the key shifts once.
TEST(PlayerCarDrive, ShiftKeysMoveTheManualGearboxOneGearPerPress) {
    Rig rig;
    ASSERT_NE(rig.Car(), nullptr);
    rig.Data().options[HumanDriverData::kTransmission] = 1;
    Sample s;
    for (int i = 0; i < kPerSecond; ++i)
        s = rig.Frame();
    ASSERT_EQ(s.gear, 2);
    rig.Press(DriveTest::kShiftUp, true);
    for (int i = 0; i < kPerSecond; ++i)
        s = rig.Frame();
    EXPECT_EQ(s.gear, 3) << "held: one shift";
    rig.Press(DriveTest::kShiftUp, false);
    rig.Frame();
    rig.Press(DriveTest::kShiftDown, true);
    for (int i = 0; i < kPerSecond; ++i)
        s = rig.Frame();
    EXPECT_EQ(s.gear, 2);
}

} // namespace

namespace {

// The steering model's angle (degrees), read back by the driving law.
float SteeringAngle(PVehicle& car) {
    auto* chassis = dynamic_cast<ChassisHuman*>(car.GetChassis());
    const SteeringHuman* model = chassis != nullptr ? chassis->GetSteeringModel() : nullptr;
    return model != nullptr ? model->GetAngle() : 0.0f;
}

// A held steering key turns the wheels through the player's steering model,
// and the car leans out of the turn: its outer wheels carry more load.
TEST(PlayerCarDrive, AHeldSteeringKeyTurnsTheWheelsAndTheBodyLeansOutOfTheTurn) {
    Rig rig;
    ASSERT_NE(rig.Car(), nullptr);
    EXPECT_TRUE(rig.Missing().empty()) << "missing: " << ::testing::PrintToString(rig.Missing());
    for (int i = 0; i < kPerSecond; ++i)
        rig.Frame();
    rig.Press(DriveTest::kGas, true);
    Sample s;
    for (int i = 0; i < 10 * kPerSecond && s.speed < 10.0f; ++i)
        s = rig.Frame();
    rig.Press(DriveTest::kGas, false);
    rig.Press(DriveTest::kSteerRight, true);
    for (int i = 0; i < kPerSecond / 2; ++i)
        s = rig.Frame();
    EXPECT_GT(SteeringAngle(*rig.Car()), 5.0f);
    const IChassis& chassis = *rig.Car()->GetChassis();
    // Right is +x: the wheels on the left (0 and 2) are on the outside.
    EXPECT_GT(chassis.GetWheelLoad(0), chassis.GetWheelLoad(1));
    EXPECT_GT(chassis.GetWheelLoad(2), chassis.GetWheelLoad(3));
    EXPECT_GT(rig.Car()->GetRigidBody()->GetAngularVelocity().y, 0.3f) << "turns right";
}

// A turn of constant radius at a steady speed: a driving law presses the
// steering key while the wheels are turned less than it asks (the path's
// curvature plus corrections for the distance off the circle and the
// heading off its tangent) and the gas while the car is below the speed.
// Once settled the car keeps to the circle and turns at speed / radius.
TEST(PlayerCarDrive, AConstantRadiusTurnAtSteadySpeedYawsAtSpeedOverRadius) {
    DriveTest::CarFigures figures;
    for (float& rate : figures.steeringSpeed)
        rate = 0.2f; // 36 degrees per second: fine steps for the law's key presses
    Rig rig(figures);
    ASSERT_NE(rig.Car(), nullptr);
    constexpr float kRadius = 40.0f, kSpeed = 12.0f, kWheelbase = 2.6f, kEntry = 60.0f;
    const Vector3 centre{kRadius, 0.0f, kEntry};
    for (int i = 0; i < kPerSecond; ++i)
        rig.Frame();

    Sample s = rig.Frame();
    bool turning = false;
    float worstOff = 0.0f, yawSum = 0.0f, rateSum = 0.0f, offSum = 0.0f;
    int counted = 0, onGround = 0, steps = 0;
    for (int i = 0; i < 30 * kPerSecond; ++i) {
        rig.Press(DriveTest::kGas, s.speed < kSpeed);
        turning = turning || s.position.z >= kEntry;
        if (turning) {
            const float dx = s.position.x - centre.x, dz = s.position.z - centre.z;
            const float dist = std::sqrt(dx * dx + dz * dz);
            const float off = dist - kRadius; // outside the circle: more lock
            // The circle's tangent (clockwise seen from above, right being
            // +x) and the heading, and the tangent's angle to the right of it.
            const float tx = dz / dist, tz = -dx / dist;
            const float speed = std::hypot(s.velocity.x, s.velocity.z);
            const float hx = speed > 0.1f ? s.velocity.x / speed : 0.0f;
            const float hz = speed > 0.1f ? s.velocity.z / speed : 1.0f;
            const float heading = std::atan2(tx * hz - tz * hx, tx * hx + tz * hz) * 57.29578f;
            offSum += off * Rig::kDt;
            const float wanted =
                std::atan(kWheelbase / kRadius) * 57.29578f + 0.4f * off + 0.1f * offSum + 1.0f * heading;
            rig.Press(DriveTest::kSteerRight, wanted > SteeringAngle(*rig.Car()));
            if (i >= 15 * kPerSecond) {
                worstOff = std::fmax(worstOff, std::fabs(off));
                yawSum += rig.Car()->GetRigidBody()->GetAngularVelocity().y;
                rateSum += speed / kRadius;
                onGround += rig.Car()->GetChassis()->GetNumWheelsOnGround() == 4 ? 1 : 0;
                ++counted;
            }
        }
        s = rig.Frame();
        ASSERT_TRUE(std::isfinite(s.position.x) && std::isfinite(s.position.z)) << "step " << i;
        ++steps;
    }
    ASSERT_GT(counted, 10 * kPerSecond) << "never reached the circle";
    const float yaw = yawSum / float(counted), expected = rateSum / float(counted);
    EXPECT_NEAR(expected, kSpeed / kRadius, 0.05f * kSpeed / kRadius) << "the speed was not held";
    EXPECT_NEAR(yaw, expected, 0.1f * expected);
    EXPECT_LT(worstOff, 2.5f) << "left the circle";
    EXPECT_EQ(onGround, counted) << "a wheel left the road";
}

} // namespace
