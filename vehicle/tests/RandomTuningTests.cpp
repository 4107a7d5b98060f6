// Tuning comes from vaults: seeded random records (zeros, negatives, huge
// values) run for 600 steps through every model here, and every result must
// stay finite.
#include "vehicle/chassis/Aero.h"
#include "vehicle/chassis/DriveTorque.h"
#include "vehicle/chassis/Suspension.h"
#include "vehicle/chassis/Tire.h"
#include "vehicle/engine/Drivetrain.h"
#include "vehicle/engine/ForcedInduction.h"
#include "vehicle/engine/Throttle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Calls share one engine, so a record depends on its seed and on the draws made before it. Adding
// or moving a draw changes the values that follow in that seed. Where a check prints seed and
// step, the pair leads back to the failing record.
class Draw {
public:
    explicit Draw(uint32_t seed) : mRng(seed) {}
    float operator()() {
        // Edge values a uniform draw would hardly hit: dividing by 1e-7 makes huge quotients, 1e30
        // squared exceeds the float range, and 3.4e38 is so close to the largest float that
        // doubling it gives infinity.
        static const float kPicks[] = {0.0f, -1.0f, 1.0f, 1e-7f, -1e30f, 1e30f, 0.5f, 100.0f, -3.0f, 3.4e38f};
        // About a third of the draws come from the ten picks, so an entry turns up roughly once in
        // 30 draws; the others lie within 2000 of zero.
        if (mRng() % 3 == 0) {
            return kPicks[mRng() % (sizeof(kPicks) / sizeof(kPicks[0]))];
        }
        return std::uniform_real_distribution<float>(-2000.0f, 2000.0f)(mRng);
    }
    // Gives 0 to n - 1; n must not be 0, as it is the divisor.
    uint32_t Int(uint32_t n) { return mRng() % n; }
    float Real(float limit) { return std::uniform_real_distribution<float>(-limit, limit)(mRng); }

private:
    std::mt19937 mRng;
};

// False for NaN and for both infinities, so 0/0 and an overflow are caught alike.
bool Finite(float v) {
    return std::isfinite(v);
}
bool Finite(const Vector3& v) {
    return Finite(v.x) && Finite(v.y) && Finite(v.z);
}

} // namespace

TEST(RandomTuning, SuspensionDriveAndStabilityStayFinite) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        Draw d(seed);
        SuspensionInput s;
        for (SuspensionAxle& a : s.axle) {
            // A braced list is evaluated left to right, so the nine draws reach the fields in a
            // fixed order.
            a = {d(), d(), d(), d(), d(), d(), d(), d(), d()};
        }
        s.damperCap = d();
        s.up = {0, 1, 0};
        s.mass = d();
        s.dt = 1.0f / 60.0f;
        DriveState drive;
        for (float& l : drive.locks) {
            l = d();
        }
        drive.slipShape = d();
        drive.split = d();
        drive.dragFrontSpin = uint8_t(d.Int(2));
        StabilityInput st;
        st.level = int(d.Int(6));
        st.split = d();
        st.dt = 1.0f / 60.0f;
        for (int step = 0; step < 600; ++step) {
            // The ground stays flat and the heading straight. Probe, wheel speed, traction and
            // slip are redrawn for the step, while the tuning above is kept for the seed's 600
            // steps.
            for (int i = 0; i < 4; ++i) {
                s.groundNormal[i] = {0, 1, 0};
                s.heading[i] = {0, 0, 1};
                s.probe[i] = d();
                drive.onGround[i] = uint8_t(d.Int(2));
                drive.speedX[i] = d();
                drive.traction[i] = d();
                drive.slipRatio[i] = d();
            }
            SuspensionOutput out;
            SuspensionStep(s, out);
            for (int i = 0; i < 4; ++i) {
                ASSERT_TRUE(Finite(out.force[i]) && Finite(out.load[i]) && Finite(out.compression[i]))
                    << seed << " " << step;
                // The result goes back in as the previous compression, so the step works on its
                // own history and a bad value would carry on.
                s.previous[i] = out.compression[i];
            }
            ASSERT_TRUE(Finite(out.minRideGap) && Finite(out.rideGapRatio));
            drive.torque = d();
            drive.engineBraking = d();
            DriveOutput dout;
            DistributeDriveTorque(drive, dout);
            for (int i = 0; i < 4; ++i) {
                ASSERT_TRUE(Finite(dout.drive[i]) && Finite(dout.braking[i])) << seed << " " << step;
            }
            st.speed = d();
            st.acceleration = d();
            st.slipAngle = d();
            st.yawRate = d();
            st.steering = d();
            StabilityOutput sout;
            StabilityControl(st, sout);
            // The timer is state the caller keeps: without this the 600 steps would be unrelated
            // first steps.
            st.fullLockTimer = sout.fullLockTimer;
            ASSERT_TRUE(Finite(sout.fullLockTimer));
        }
        // Function arguments, unlike a braced list, have no fixed order of evaluation, so which
        // draw becomes the load may differ between compilers.
        EXPECT_TRUE(Finite(StaticCompression(d(), d(), d())));
    }
}

TEST(RandomTuning, AirInductionAndThrottleStayFinite) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        Draw d(seed);
        AeroInput a;
        a.matrix = Matrix4Identity();
        a.dimension = {2.0f, 1.4f, 4.5f}; // the body's, not tuning
        a.drag = d();
        a.base = d();
        a.highRide = d();
        a.noseUp = d();
        a.sideslip = d();
        a.balance = d();
        a.highThreshold = d();
        a.lowThreshold = d();
        a.frontAxle = d();
        a.wheelbase = d();
        // Runs from -1 to 3, so a negative mode is covered too.
        a.drivingMode = int16_t(d.Int(5)) - 1;
        ForcedInductionParams fp{int32_t(d.Int(6)), d(), d(), uint8_t(d.Int(2)),
                                 uint8_t(d.Int(2)), d(), d(), d()};
        const InductionEngine fe{d(), d(), d(), d()};
        // Declared outside the step loop, so its state builds up over 600 updates under one set of
        // parameters.
        ForcedInduction fi;
        const float values[] = {d(), d(), d()};
        // The first field runs from 0 to 3 and so does not exceed the three values. The array is
        // declared before the throttle and outlives it.
        const Physics::Core::ThrottleTable table{int(d.Int(4)), d(), d(), values};
        auto throttle = Physics::Core::CreateThrottle(int(d.Int(4)), {table, table, table});
        for (int step = 0; step < 600; ++step) {
            a.velocity = {d.Real(100.0f), d.Real(100.0f), d.Real(100.0f)};
            // Taken from the velocity so that the two agree. Motion is bounded at 100 per
            // component, a length of at most about 173.
            a.speed = Vector3Length(a.velocity);
            a.localAngularVelocity = {d.Real(10.0f), d.Real(10.0f), d.Real(10.0f)};
            a.gas = d();
            a.groundFraction = d.Int(2) ? 1.0f : 0.0f;
            a.rideGap = d();
            a.rideGapRatio = d();
            a.spareTravel = d();
            a.rideHeight = d();
            a.slipAngle = d();
            a.dt = 1.0f / 60.0f;
            AeroOutput out;
            AeroForces(a, out);
            a.timer = out.timer;
            ASSERT_TRUE(Finite(out.dragForce) && Finite(out.downforce) && Finite(out.yawForce) &&
                        Finite(out.angularDrag) && Finite(out.downforcePoint))
                << seed << " " << step;
            fi.Update(fp, fe, d(), d(), 1.0f / 60.0f);
            ASSERT_TRUE(Finite(fi.GetInductionGain()) && Finite(fi.GetSpool()) && Finite(fi.GetBoostGauge()))
                << seed << " " << step;
            Physics::Core::ThrottleInput in;
            in.gas = d();
            in.gear = int32_t(d.Int(8));
            in.speed = d();
            in.sinceDownshift = d();
            // Half the draws give exactly 1, which a random float would hardly hit.
            in.traction = d.Int(2) ? 1.0f : d();
            // A null throttle passes without a call, since || stops at the first true operand.
            ASSERT_TRUE(!throttle || Finite(throttle->Shape(in, 1.0f / 60.0f, true))) << seed << " " << step;
            ASSERT_TRUE(Finite(EngineBrakingFraction(values, 3, d(), d(), d(), d(), false, 0.0f)));
            ASSERT_TRUE(Finite(RpmForSpeed(d(), d(), d(), d(), d(), d())));
        }
    }
}
