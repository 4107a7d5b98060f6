/*
 * Compares the tyre model with formulas worked out again in double precision. The first tests call
 * TireForces with a coefficient record from Eval and check pure slip, slip angle, stored load,
 * camber and combined slip; SlipCurve and AbsLimit have tables of their own. The TireStep tests
 * start from a wheel rolling freely, change a few fields and look at one step. The last test feeds
 * random records through several steps, with results passed back in.
 */
#include "vehicle/chassis/Tire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using Q = TireCoefficients;

// Kept as doubles so that the expected values do not share the model's float rounding; Tuning
// narrows the same numbers for the code under test.
constexpr double kRated = 4000.0, kCs = 15.0, kA0 = 1000.0, kA1 = 20.0, kA2 = 8000.0, kKu = 0.1;
constexpr double kC1 = 0.5, kC2 = 1.0, kC3 = 1.5, kC4 = 0.8, kKa = 0.1;
constexpr double kPiD = 3.14159265358979323846;

// Entries not set here stay 0, among them camber and stored load, so the basic tests see neither
// effect.
TireCoefficients Tuning() {
    TireCoefficients c;
    c.q[Q::kRatedLoad] = float(kRated);
    c.q[Q::kTreadWidth] = 0.25f;
    c.q[Q::kPressure] = 30.0f;
    c.q[Q::kPatchLoadFactor] = float(kKa);
    c.q[Q::kLateralA0] = float(kA0);
    c.q[Q::kLateralA1] = float(kA1);
    c.q[Q::kLateralA2] = float(kA2);
    c.q[Q::kLongitudinalStiffness] = float(kCs);
    c.q[Q::kSaturationC1] = float(kC1);
    c.q[Q::kSaturationC2] = float(kC2);
    c.q[Q::kSaturationC3] = float(kC3);
    c.q[Q::kSaturationC4] = float(kC4);
    c.q[Q::kFrictionFalloff] = float(kKu);
    c.q[Q::kMass] = 1200.0f;
    return c;
}

// The saturation curve from 0 towards 1. Near 0 it rises by 4 / pi per unit, which cancels the pi
// / 4 in the arguments below: at small slip the force becomes load x stiffness x slip, whatever
// the friction. For large x the cubic terms win and the ratio tends to 1.
double Sat(double x) {
    return (kC1 * x * x * x + kC2 * x * x + 4.0 / kPiD * x) / (kC1 * x * x * x + kC3 * x * x + kC4 * x + 1.0);
}

// Puts the operating point of one case on top of Tuning. Arguments are slip ratio, slip angle in
// radians, load, tyre grip and surface friction; the model multiplies the last two.
TireCoefficients Eval(double slip, double alpha, double load, double muG, double muS) {
    TireCoefficients c = Tuning();
    c.q[Q::kSlipRatio] = float(slip);
    c.q[Q::kSlipAngle] = float(alpha);
    c.q[Q::kLoad] = float(load);
    c.q[Q::kGrip] = float(muG);
    c.q[Q::kSurfaceFriction] = float(muS);
    c.q[Q::kLateralSpeed] = 10.0f; // well above the low-speed clamp
    c.q[Q::kDt] = 1.0f / 60.0f;
    return c;
}

void ExpectNear(double expected, double actual, const char* what, double x) {
    // The tolerance is 0.02 percent of the expected value plus 0.001, so an expected 0 still
    // leaves some room.
    EXPECT_NEAR(actual, expected, 2e-4 * std::fabs(expected) + 1e-3) << what << " at " << x;
}

} // namespace

TEST(TireForces, PureSlipAndPureSlipAngleFollowTheClosedForms) {
    const double muG = 1.1, muS = 0.9, mu0 = muG * muS, fz = 5000.0;
    for (double s : {0.02, 0.05, 0.1, 0.15, 0.3, 0.5, 0.9}) {
        for (double sign : {1.0, -1.0}) {
            float f[3];
            TireForces(Eval(sign * s, 0.0, fz, muG, muS), f);
            const double q = s / std::fabs(1.0 - s);
            // For s = 0.1, q is 0.111 and the argument 1.322, where the curve reads 0.786. The
            // force is then 5000 x 0.99 x 0.99 x 0.786, about 3852 N. The formula uses the size of
            // the slip, so braking mirrors driving.
            const double fx = fz * mu0 * (1.0 - s * kKu) * Sat(kPiD * q * kCs / (4.0 * mu0));
            ExpectNear(sign * fx, f[0], "Fx", sign * s);
            // The same force carried over to the rated load, here 4000 / 5000 = 0.8 of it.
            ExpectNear(sign * fx * kRated / fz, f[2], "rated Fx", sign * s);
            // With no slip angle and no camber there must be exactly no side force, not merely a
            // small one.
            EXPECT_EQ(f[1], 0.0f);
        }
    }
    for (double deg : {1.0, 2.0, 5.0, 10.0, 20.0, 40.0, 60.0}) {
        for (double sign : {1.0, -1.0}) {
            const double a = sign * deg * kPiD / 180.0;
            float f[3];
            TireForces(Eval(0.0, a, fz, muG, muS), f);
            // With this tuning 80000 + 1000 - 40000 = 41000. A2 is a divisor, which is why the
            // test of zero tuning sets it to 0.
            const double stiff = kA1 * kRated + kA0 - kRated * kRated * kA1 / kA2;
            const double sigma = kPiD * std::fabs(std::tan(a)) * stiff / (4.0 * kRated * mu0);
            // The side force opposes the slip angle, hence the minus sign.
            const double fy = -sign * fz * mu0 * (1.0 - std::fabs(std::sin(a)) * kKu) * Sat(sigma);
            ExpectNear(fy, f[1], "Fy", a);
            EXPECT_EQ(f[0], 0.0f);
        }
    }
}

TEST(TireForces, StoredLoadShortensThePatchAndCamberPushesSideways) {
    const double fz = 3000.0, s = 0.1, q = s / (1.0 - s);
    // Stored load: used as given, 0.8 F above 1.2 F, ignored above 5 F.
    const struct {
        double stored, used;
    } cases[] = {
        {0.5 * kRated, 0.5 * kRated}, {1.5 * kRated, 0.8 * kRated}, {6.0 * kRated, 0.0}, {-10.0, 0.0}};
    for (const auto& c : cases) {
        TireCoefficients coeff = Eval(s, 0.0, fz, 1.0, 1.0);
        coeff.q[Q::kStoredLoad] = float(c.stored);
        float f[3];
        TireForces(coeff, f);
        // Half the rated load shortens by 0.95 squared = 0.9025, and 1.5 times the rated load
        // counts as 0.8, giving 0.92 squared = 0.8464. A negative load or one above five times the
        // rated gives 1, no shortening.
        const double shorten = (1.0 - kKa * c.used / kRated) * (1.0 - kKa * c.used / kRated);
        ExpectNear(fz * (1.0 - s * kKu) * Sat(kPiD * q * kCs / 4.0 * shorten), f[0], "Fx stored", c.stored);
    }
    // Camber alone: -0.2 gamma mu0 Fz sideways.
    TireCoefficients coeff = Eval(0.0, 0.0, fz, 1.0, 0.8);
    // Expected -0.2 x 0.05 x 0.8 x 3000 = -24 N with both slips at 0, so camber is the one source
    // of force.
    coeff.q[Q::kCamber] = 0.05f;
    float f[3];
    TireForces(coeff, f);
    ExpectNear(-0.2 * 0.05 * 0.8 * fz, f[1], "camber Fy", 0.05);
    // Combined slip: each force falls below its pure-slip value.
    float pureX[3], pureY[3], both[3];
    TireForces(Eval(0.1, 0.0, fz, 1.0, 1.0), pureX);
    TireForces(Eval(0.0, 0.1, fz, 1.0, 1.0), pureY);
    TireForces(Eval(0.1, 0.1, fz, 1.0, 1.0), both);
    // Fx is positive and Fy negative here, so a weaker side force is the greater number and the
    // comparison for Fy turns round.
    EXPECT_GT(both[0], 0.0f);
    EXPECT_LT(both[0], pureX[0]);
    EXPECT_LT(both[1], 0.0f);
    EXPECT_GT(both[1], pureY[1]);
}

TEST(TireForces, LowLateralSpeedLimitsTheForceToAQuarterStop) {
    TireCoefficients c = Eval(0.0, 0.3, 5000.0, 1.0, 1.0);
    c.q[Q::kLateralSpeed] = 0.3f;
    c.q[Q::kMass] = 200.0f;
    float f[3];
    TireForces(c, f);
    // Stopping 200 kg from 0.3 m/s within 1/60 s takes 3600 N, and one wheel may use a quarter,
    // 900 N. The slip angle of 0.3 alone would give about four times that.
    EXPECT_FLOAT_EQ(std::fabs(f[1]), 0.3f * 60.0f * 200.0f * 0.25f);
}

TEST(TireForces, ZeroTuningIsInert) {
    TireCoefficients c; // everything zero
    // Filled with ones so that the zeros below show the results were written, not left alone.
    float f[3] = {1, 1, 1};
    TireForces(c, f);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_EQ(f[2], 0.0f);
    c = Eval(0.2, 0.2, 3000.0, 1.0, 1.0);
    // Now the load and slip are real but two coefficients are missing, one of them a divisor in
    // the lateral stiffness.
    c.q[Q::kTreadWidth] = 0.0f;
    c.q[Q::kLateralA2] = 0.0f;
    TireForces(c, f);
    EXPECT_TRUE(std::isfinite(f[0]) && std::isfinite(f[1]) && std::isfinite(f[2]));
}

TEST(SlipCurve, MapsCommandedSlipToEffectiveSlip) {
    // Up to a size of 1 the curve reaches 0.15 whatever the shape, and beyond that it runs on
    // towards 1: an input of 2 gives about 0.72. It stops at 0.999999, which keeps 1 - slip above
    // 0 for a caller that divides by it. Shape 0 bends the middle down to 0.0125, against 0.075 on
    // the straight line.
    const struct {
        float x, shape, expected;
    } cases[] = {
        {0.0f, 0.3f, 0.0f},
        {1.0f, 0.3f, 0.15f},
        {-1.0f, 0.7f, -0.15f},
        {0.5f, 0.5f, 0.075f},                                  // straight line when the shape is 0.5
        {0.5f, 0.0f, 0.5f * ((0.15f - 0.25f) + 0.5f * 0.25f)}, // bent below it
        {2.0f, 0.3f, 0.15f + (1.0f - std::exp(-1.1111112f)) * 0.85f},
        {10.0f, 0.3f, 0.999999f},
        {-10.0f, 0.3f, -0.999999f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(SlipCurve(c.x, c.shape), c.expected, 1e-6f) << c.x << " " << c.shape;
    }
}

TEST(AbsLimit, LimitsByLevelAboveTheSpeedFloor) {
    // Levels 1, 2 and 3 hold 100, 86 and 70 percent of the traction torque. A ratio of -0.9 is
    // past the limit of level 2 but not of level 1. Level 0, a speed of 0.2 and a positive ratio,
    // which is driving, leave it off and the torque at 0.
    const struct {
        uint32_t level;
        float ratio, speed;
        bool active;
        float torque;
    } cases[] = {
        {1, -1.5f, 10.0f, true, 1.0f * 800.0f},  {2, -1.5f, 10.0f, true, 0.86f * 800.0f},
        {3, -1.5f, 10.0f, true, 0.70f * 800.0f}, {1, -0.9f, 10.0f, false, 0.0f},
        {2, -0.9f, 10.0f, true, 0.86f * 800.0f}, {1, -1.5f, 0.2f, false, 0.0f},
        {0, -1.5f, 10.0f, false, 0.0f},          {3, 1.5f, 10.0f, false, 0.0f},
    };
    for (const auto& c : cases) {
        const AbsResult r = AbsLimit({800.0f, c.ratio, c.level, c.speed});
        EXPECT_EQ(r.active, c.active) << c.level << " " << c.ratio << " " << c.speed;
        EXPECT_NEAR(r.torque, c.torque, 1e-3f) << c.level;
    }
}

namespace {

// Spin equals speed over radius, so the wheel starts without slip, and the load is the rated one.
// A test that changes speed alone leaves the contact velocity as it was, and the two feed
// different rules.
TireState Rolling(float vx) {
    TireState s;
    s.groundNormal = {0, 1, 0};
    s.forwardAxis = {0, 0, 1};
    s.sideAxis = {1, 0, 0};
    s.contactVelocity = {0, 0, vx};
    s.radius = 0.33f;
    s.spin = vx / 0.33f;
    s.load = 4000.0f;
    s.grip = 1.0f;
    s.surfaceFriction = 1.0f;
    s.dt = 1.0f / 60.0f;
    s.mass = 1200.0f;
    s.speed = std::fabs(vx);
    s.gear = 3;
    s.clutchEngaged = 1;
    s.slipShape = 0.3f;
    return s;
}

// The output is taken by value because it also carries state from the step before, such as the
// brake total. The coefficients are both input and result of TireStep; this copy is dropped
// afterwards.
TireOutput Step(const TireState& s, TireOutput o = {}) {
    TireCoefficients c = Tuning();
    TireStep(s, c, o, c);
    return o;
}

} // namespace

TEST(TireStep, WheelInTheAirSpinsUpAndKeepsAddingBrake) {
    TireState s = Rolling(20.0f);
    // A load below 0 marks a wheel off the ground.
    s.load = -1.0f;
    s.spin = 10.0f;
    s.driveTorque = 600.0f;
    s.brakeFraction = 1.0f;
    s.brakeTorque = 300.0f;
    s.handbrakeFraction = 0.5f;
    s.handbrakeTorque = 100.0f;
    TireOutput prev;
    prev.brakeTotal = 50.0f;
    prev.forceX = 7.0f;
    const TireOutput o = Step(s, prev);
    // The old total of 50 is kept, and 300 from the brake and half of 100 from the handbrake come
    // off it: -300.
    EXPECT_FLOAT_EQ(o.brakeTotal, 50.0f - 300.0f - 50.0f);
    // A torque of 600 speeds the wheel up by 60 rad/s squared, so by 1 rad/s in this step.
    EXPECT_FLOAT_EQ(o.spin, 10.0f + 60.0f / 60.0f);
    // The 7 from the step before must not survive, as a wheel in the air pushes nothing.
    EXPECT_EQ(o.forceX, 0.0f);
    EXPECT_EQ(o.forceY, 0.0f);
}

TEST(TireStep, BrakesAndAbs) {
    const struct {
        const char* name;
        float pedal;
        uint32_t abs;
        float speed;
        float share; // brake total over the traction torque
        bool active;
    } cases[] = {
        {"half pedal", 0.5f, 0, 20.0f, -0.50234375f, false},
        {"abs 1", 1.0f, 1, 20.0f, -1.0f, true},
        {"abs 2", 1.0f, 2, 20.0f, -0.86f, true},
        {"abs 3", 1.0f, 3, 20.0f, -0.70f, true},
        {"abs at 0.2 m/s", 1.0f, 1, 0.2f, -20000.0f, false}, // torque as given
    };
    for (const auto& c : cases) {
        TireState s = Rolling(20.0f);
        // Changes the speed used by the ABS floor while the wheel itself still rolls at 20 m/s, so
        // the last case differs from abs 1 in that alone.
        s.speed = c.speed;
        s.brake = c.pedal;
        s.brakeFraction = 1.0f;
        s.brakeTorque = 20000.0f;
        s.absLevel = c.abs;
        const TireOutput o = Step(s);
        // One column serves two units: a share below -10 is a torque as it stands, the others are
        // multiplied by the traction of this step.
        const float expected = c.share < -10.0f ? c.share : c.share * o.maxTraction;
        EXPECT_NEAR(o.brakeTotal, expected, 1e-3f * std::fabs(expected)) << c.name;
        EXPECT_EQ(o.absActive, c.active ? 1.0f : 0.0f) << c.name;
    }
}

TEST(TireStep, BrakesHoldACreepingCarWhateverTheDrive) {
    TireState s = Rolling(0.5f);
    s.brake = 1.0f;
    s.brakeFraction = 1.0f;
    s.brakeTorque = 5000.0f;
    s.driveTorque = 100.0f;
    const TireOutput o = Step(s);
    // The holding torque is 6061, more than the 5000 of the brake, and the drive torque of 100
    // does not lower it.
    const float w = 0.5f * 4000.0f / 0.33f;
    EXPECT_NEAR(o.brakeTotal, -w, 1e-2f);
    // Commanded slip is torque over traction, limited at -3.
    EXPECT_NEAR(o.targetSlip, std::max(-3.0f, -w / o.maxTraction), 1e-5f); // the drive no longer counts
}

// A held brake at a creep stops at most the wheel's quarter of the car's
// motion within the step, so the car comes to rest instead of being pushed
// back past it.
TEST(TireStep, HeldBrakeStopsNoMoreThanTheCreep) {
    // The mass comes from the coefficients Step uses, so the expected force stays right if Tuning
    // changes.
    const float mass = Tuning().q[Q::kMass];
    for (float vx : {0.08f, -0.06f, 0.5f, -0.9f, 3.0f}) { // the last above the hold
        TireState s = Rolling(vx);
        s.brake = 1.0f;
        s.brakeFraction = 1.0f;
        s.brakeTorque = 5000.0f;
        s.driveTorque = 343.0f;
        const TireOutput o = Step(s);
        // At 0.5 m/s this is 0.5 x 60 x 1200 / 4 = 9000 N.
        const float stop = std::fabs(vx) / s.dt * mass * 0.25f;
        // A negative product means opposite signs, which covers rolling forwards and backwards in
        // one check.
        EXPECT_LT(o.forceX * vx, 0.0f) << vx << ": the brake acts against the motion";
        // At 3 m/s the limit no longer applies, so the direction alone is checked there. The
        // factor 1.0001 leaves room for float rounding.
        if (std::fabs(vx) < 1.0f) {
            EXPECT_LE(std::fabs(o.forceX), stop * 1.0001f) << vx;
        }
    }
    // The unlimited hold at 0.08 m/s would reverse the car's quarter within
    // the step: the limit is what holds it.
    TireState s = Rolling(0.08f);
    s.brake = 1.0f;
    s.brakeFraction = 1.0f;
    s.brakeTorque = 5000.0f;
    // Equality, not just a bound, shows that the limit is at work: 0.08 x 60 x 1200 / 4 = 1440 N.
    EXPECT_FLOAT_EQ(Step(s).forceX, -0.08f / s.dt * mass * 0.25f);
}

TEST(TireStep, SlipAngleIsLimitedAtLowSpeed) {
    // The two speeds lie on either side of 0.5 m/s. Equal motion sideways and ahead is 45 degrees,
    // 0.785 rad, and below 0.5 the angle is held to 0.1.
    for (float speed : {0.4f, 0.6f}) {
        TireState s = Rolling(0.1f);
        s.contactVelocity = {0.1f, 0, 0.1f};
        s.speed = speed;
        EXPECT_NEAR(Step(s).slipAngle, speed < 0.5f ? 0.1f : 0.785398f, 1e-5f) << speed;
    }
}

TEST(TireStep, NothingActingKeepsTheSlipSmall) {
    // Drive and engine braking cancel and nothing brakes: the effective slip
    // stays within 0.05 however large the commanded slip is.
    TireState s = Rolling(1.0f);
    // So small a load leaves hardly any traction, which drives the commanded slip up to its limit
    // of 3.
    s.load = 1.0f;
    s.driveTorque = 5.0f;
    s.resistTorque = 5.0f;
    const TireOutput o = Step(s);
    EXPECT_FLOAT_EQ(o.targetSlip, 3.0f);
    // The spin follows from the effective slip: 1 m/s less 5 percent, over the radius, is 2.88
    // rad/s.
    EXPECT_NEAR(o.spin, 1.0f * 0.95f / 0.33f, 1e-4f);
}

TEST(TireStep, LaunchAimsTheSpinAtTheCommandedSlip) {
    TireState s = Rolling(0.0f);
    s.gear = 2;
    s.gas = 1.0f;
    s.driveTorque = 900.0f;
    s.tractionTarget = 3.0f;
    // The aimed spin is far beyond what the clamp lets one step add: a slip of 0.5 already asks
    // for more than 22 rad/s, the clamp allows 100 / 60 = 1.67.
    s.noClamp = 1;
    const TireOutput o = Step(s);
    const float slip = o.targetSlip;
    EXPECT_NEAR(slip, 900.0f / o.maxTraction, 1e-5f);
    // The car stands still, so the slip cannot be turned into a spin through the road speed; 15
    // m/s times the slip takes its place.
    EXPECT_NEAR(o.spin, slip * 15.0f / (0.33f * (1.0f - SlipCurve(slip, 0.3f))), 1e-3f);
}

TEST(TireStep, TractionControlLetsGoInADrift) {
    // Both modes see the same 20 degrees of car slip and a target of 0.1. Mode 0 holds the slip at
    // the target, mode 2 ignores it and lets the torque spin the wheel.
    for (int16_t mode : {0, 2}) {
        TireState s = Rolling(20.0f);
        s.drivingMode = mode;
        s.carSlipAngle = 20.0f * 0.017453f;
        s.gas = 1.0f;
        s.driveTorque = 3000.0f;
        s.tractionTarget = 0.1f;
        const TireOutput o = Step(s);
        if (mode == 2) {
            EXPECT_GT(o.targetSlip, 1.0f);
        } else {
            EXPECT_FLOAT_EQ(o.targetSlip, 0.1f);
        }
    }
}

TEST(TireStep, SpinAccelerationIsClamped) {
    TireState up = Rolling(20.0f);
    up.driveTorque = 5000.0f;
    up.spin = 0.0f;
    // Free rolling would be 60.6 rad/s, but a step may add no more than 100 / 60 = 1.67. Slowing
    // down has its own limit, 150 / 60 = 2.5.
    EXPECT_NEAR(Step(up).spin, 100.0f / 60.0f, 1e-4f);
    TireState down = Rolling(20.0f);
    down.spin = 200.0f;
    EXPECT_NEAR(Step(down).spin, 200.0f - 150.0f / 60.0f, 1e-4f);
}

TEST(TireStep, WritesTheWorkingCoefficientsBack) {
    TireState s = Rolling(20.0f);
    s.storedLoad = 1234.0f;
    s.contactVelocity = {1.0f, 0, 20.0f};
    TireCoefficients c = Tuning();
    TireOutput o;
    // The same record is passed as input and as result, as Step does, so the model has to cope
    // with the two being one object.
    TireStep(s, c, o, c);
    EXPECT_FLOAT_EQ(c.q[Q::kStoredLoad], 1234.0f);
    EXPECT_FLOAT_EQ(c.q[Q::kLoad], 4000.0f);
    EXPECT_FLOAT_EQ(c.q[Q::kSlipAngle], o.slipAngle);
    EXPECT_FLOAT_EQ(c.q[Q::kLateralSpeed], 1.0f);
    // Tuning entries must come back unchanged, or the next step would start from different tuning.
    EXPECT_FLOAT_EQ(c.q[Q::kRatedLoad], float(kRated));
}

TEST(TireStep, RandomRecordsGiveFiniteResults) {
    // A fixed seed, so the record number in a failure message is enough to find the case again.
    std::mt19937 rng(24);
    const float picks[] = {0.0f, -1.0f, 1.0f, 1e-7f, -1e30f, 1e30f, 0.33f, 4000.0f, -4000.0f, 3.4e38f};
    auto draw = [&]() -> float {
        if (rng() % 3 == 0) {
            return picks[rng() % (sizeof(picks) / sizeof(picks[0]))];
        }
        return std::uniform_real_distribution<float>(-5000.0f, 5000.0f)(rng);
    };
    for (int rec = 0; rec < 200; ++rec) {
        TireCoefficients c;
        for (float& v : c.q) {
            v = draw();
        }
        TireState s;
        float* fields = &s.spin;
        // TireState is treated as a run of floats from spin to clutchKick, so a member declared
        // between the two has to be a float. The fields set below this loop are filled one by one.
        for (float* p = fields; p <= &s.clutchKick; ++p) {
            *p = draw();
        }
        s.contactVelocity = {draw(), draw(), draw()};
        s.forwardAxis = {0, 0, 1};
        s.sideAxis = {1, 0, 0};
        // Runs from 0 to 5, so levels beyond the tested 1 to 3 occur as well.
        s.absLevel = rng() % 6;
        s.drivingMode = int16_t(rng() % 4);
        s.gear = int16_t(rng() % 8);
        s.clutchEngaged = uint8_t(rng() % 2);
        s.gas = draw();
        s.carSlipAngle = draw();
        s.launchBonus = draw();
        TireOutput o;
        // Three steps, because the coefficients, the output, the spin and the stored load of one
        // step go into the next, where a value near overflow can do its harm later.
        for (int step = 0; step < 3; ++step) {
            TireStep(s, c, o, c);
            for (float v : {o.spin, o.forceX, o.forceY, o.targetSlip, o.slipRatio, o.maxTraction, o.slipSpeed,
                            o.brakeTotal, o.ratedForceX}) {
                ASSERT_TRUE(std::isfinite(v)) << "record " << rec;
            }
            s.spin = o.spin;
            s.storedLoad = o.ratedForceX;
        }
    }
}
