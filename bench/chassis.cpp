// Speed of the chassis models' share of one simulation step for a field of
// cars: suspension, stability control, drive split, four tyre steps and the
// air forces per car; and the tyre force law alone.
#include "vehicle/chassis/Aero.h"
#include "vehicle/chassis/DriveTorque.h"
#include "vehicle/chassis/Suspension.h"
#include "vehicle/chassis/Tire.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Times the chassis models on input that is made once per car and then stepped over and over. A
// Car keeps the input and output records of the models, and its Step hands one model's results to
// the next: wheel loads and torques go into the tyres, and the suspension's ride gap goes into the
// air forces. One benchmark steps the whole field per iteration, the other calls the tyre force
// law by itself over changing slip. Both take their tyre coefficients from Tuning.
constexpr int kCars = 12;
constexpr float kDt = 1.0f / 60.0f;

// Sets only the values that stay the same while a car runs. Load, grip, slip and the time step are
// left out, so BM_TireForces has to fill them in before it calls TireForces.
TireCoefficients Tuning() {
    TireCoefficients c;
    float* q = c.q;
    q[TireCoefficients::kRatedLoad] = 4000.0f;
    q[TireCoefficients::kTreadWidth] = 0.25f;
    q[TireCoefficients::kPressure] = 30.0f;
    q[TireCoefficients::kPatchLoadFactor] = 0.1f;
    q[TireCoefficients::kLateralA0] = 1000.0f;
    q[TireCoefficients::kLateralA1] = 20.0f;
    q[TireCoefficients::kLateralA2] = 8000.0f;
    q[TireCoefficients::kLongitudinalStiffness] = 15.0f;
    q[TireCoefficients::kSaturationC1] = 0.5f;
    q[TireCoefficients::kSaturationC2] = 1.0f;
    q[TireCoefficients::kSaturationC3] = 1.5f;
    q[TireCoefficients::kSaturationC4] = 0.8f;
    q[TireCoefficients::kFrictionFalloff] = 0.1f;
    q[TireCoefficients::kMass] = 1300.0f;
    return c;
}

struct Car {
    SuspensionInput suspension;
    SuspensionOutput suspensionOut;
    StabilityInput stability;
    StabilityOutput stabilityOut;
    DriveState drive;
    DriveOutput driveOut;
    TireState tire[4];
    TireCoefficients coefficients[4];
    TireOutput tireOut[4];
    AeroInput aero;
    AeroOutput aeroOut;

    explicit Car(int n) {
        // Speeds run from 20 for the first car to 31 for the twelfth, so no two cars feed the
        // models the same numbers.
        const float speed = 20.0f + float(n);
        for (int a = 0; a < 2; ++a) {
            SuspensionAxle& ax = suspension.axle[a];
            ax.rideHeight = 0.1f;
            ax.travel = 0.2f;
            ax.spring = 50000.0f;
            ax.progression = 2.0f;
            ax.antiRoll = 10000.0f;
            ax.compressionDamping = 3000.0f;
            ax.reboundDamping = 4000.0f;
            ax.knee = 0.5f;
            ax.exponent = 0.5f;
        }
        suspension.damperCap = 10.0f;
        suspension.up = {0, 1, 0};
        suspension.forward = {0, 0, 1};
        suspension.dt = kDt;
        suspension.mass = 1300.0f;
        for (int i = 0; i < 4; ++i) {
            suspension.groundNormal[i] = {0, 1, 0};
            suspension.heading[i] = {0, 0, 1};
            suspension.previous[i] = 0.05f;
            suspension.probe[i] = -0.05f + 0.001f * float(i);
            coefficients[i] = Tuning();
            TireState& t = tire[i];
            t.groundNormal = {0, 1, 0};
            t.forwardAxis = {0, 0, 1};
            t.sideAxis = {1, 0, 0};
            t.contactVelocity = {0.4f, 0, speed};
            // Spin that rolls without slip: at speed 20 and radius 0.33 it is about 60.6. The
            // radius is written out here and in the next line, and the two must agree.
            t.spin = speed / 0.33f;
            t.radius = 0.33f;
            t.grip = 1.1f;
            t.surfaceFriction = 1.0f;
            t.dt = kDt;
            t.mass = 1300.0f;
            t.speed = speed;
            t.gear = 4;
            t.clutchEngaged = 1;
            t.gas = 0.8f;
            t.slipShape = 0.3f;
            t.tractionTarget = 0.5f;
            drive.onGround[i] = 1;
            drive.speedX[i] = speed;
            drive.traction[i] = 1500.0f;
        }
        drive.locks[1] = 0.5f;
        drive.slipShape = 0.3f;
        drive.torque = 1200.0f;
        drive.engineBraking = -100.0f;
        stability.level = 2;
        stability.speed = speed;
        stability.slipAngle = 0.05f;
        stability.yawRate = 0.2f;
        stability.dt = kDt;
        aero.matrix = Matrix4Identity();
        aero.velocity = {0.4f, 0, speed};
        aero.speed = speed;
        aero.dimension = {2.0f, 1.4f, 4.5f};
        aero.drag = 0.4f;
        aero.base = 2.0f;
        aero.highRide = 3.0f;
        aero.noseUp = 1.0f;
        aero.balance = 40.0f;
        aero.highThreshold = 200.0f;
        aero.lowThreshold = 10.0f;
        aero.frontAxle = 1.4f;
        aero.wheelbase = 2.6f;
        aero.rideHeight = 0.1f;
        aero.spareTravel = 0.05f;
        aero.gas = 0.8f;
        aero.groundFraction = 1.0f;
        aero.dt = kDt;
    }

    // The suspension and the drive split must run before the tyre loop, which reads their outputs
    // by wheel index; AeroForces needs the suspension's ride gaps. A consumer moved ahead of its
    // source would work on the previous step's values.
    void Step() {
        SuspensionStep(suspension, suspensionOut);
        StabilityControl(stability, stabilityOut);
        DistributeDriveTorque(drive, driveOut);
        for (int i = 0; i < 4; ++i) {
            tire[i].load = suspensionOut.load[i];
            tire[i].driveTorque = driveOut.drive[i];
            tire[i].resistTorque = driveOut.braking[i];
            TireStep(tire[i], coefficients[i], tireOut[i], coefficients[i]);
            // Feeds this step's force into the tyre's next step, so successive steps of a car
            // depend on each other.
            tire[i].storedLoad = tireOut[i].ratedForceX;
        }
        aero.rideGap = suspensionOut.minRideGap;
        aero.rideGapRatio = suspensionOut.rideGapRatio;
        AeroForces(aero, aeroOut);
    }
};

void BM_ChassisStepTwelveCars(benchmark::State& state) {
    static Car* cars[kCars];
    for (int n = 0; n < kCars; ++n) {
        // Built outside the timed loop and on each call, because the library may call this
        // function several times to settle its iteration count; each call then starts from the
        // same state.
        cars[n] = new Car(n);
    }
    for (auto _ : state) {
        for (Car* car : cars) {
            car->Step();
            benchmark::DoNotOptimize(car->aeroOut);
        }
    }
    for (Car* car : cars) {
        delete car;
    }
}
BENCHMARK(BM_ChassisStepTwelveCars);

void BM_TireForces(benchmark::State& state) {
    TireCoefficients c = Tuning();
    c.q[TireCoefficients::kLoad] = 4000.0f;
    c.q[TireCoefficients::kGrip] = 1.1f;
    c.q[TireCoefficients::kSurfaceFriction] = 1.0f;
    c.q[TireCoefficients::kLateralSpeed] = 2.0f;
    c.q[TireCoefficients::kDt] = kDt;
    float slip = 0.0f;
    for (auto _ : state) {
        // Slip climbs by 0.01 per iteration to about 0.9, then jumps to -0.9, so both signs are
        // covered and the arguments never stay constant. The slip angle follows at 0.3 of it,
        // within about 0.27 either way.
        slip = slip < 0.9f ? slip + 0.01f : -0.9f;
        c.q[TireCoefficients::kSlipRatio] = slip;
        c.q[TireCoefficients::kSlipAngle] = slip * 0.3f;
        float f[3];
        TireForces(c, f);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_TireForces);

} // namespace
