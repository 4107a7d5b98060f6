/*
 * Computes tyre forces and the new wheel spin for one step from torques, load and contact
 * velocity. TireStep first calls TireForces at a fixed slip to find the available traction,
 * expresses the net torque as a multiple of it, and lets AbsLimit and the traction limits trim
 * that. SlipCurve turns the multiple into a slip ratio, which sets the target spin and feeds a
 * second TireForces call for the final forces. The order matters, because the torque ratios depend
 * on the traction found first. The coefficients used last are handed back through writeBack.
 */
#include "vehicle/chassis/Tire.h"

#include "core/Math.h"

#include <cmath>

namespace {

using Q = TireCoefficients;

// a / b, or 0 when b is 0 (zero tuning must give inert forces, not NaN).
float SafeDiv(float a, float b) {
    return b != 0.0f ? a / b : 0.0f;
}

// Zero counts as negative here, so callers that need a zero result must test for it themselves, as
// TireForces does for slip.
float SignOrMinus(float x) {
    return x > 0.0f ? 1.0f : -1.0f;
}

// Maps the combined slip measure to the used share of the friction. It is 0 at zero slip with an
// initial slope of about 1.27, and tends to 1 for large slip when the cubic coefficient is
// nonzero, because both polynomials share that term.
float Saturation(const float* q, float sigma) {
    const float c1 = q[Q::kSaturationC1];
    const float s2 = sigma * sigma;
    const float s3 = s2 * sigma;
    const float num = c1 * s3 + q[Q::kSaturationC2] * s2 + 1.2732395f * sigma;
    const float den = c1 * s3 + q[Q::kSaturationC3] * s2 + q[Q::kSaturationC4] * sigma + 1.0f;
    return SafeDiv(num, den);
}

} // namespace

// Fills out with longitudinal force, lateral force and the longitudinal force at rated load. Until
// the end, out[2] serves as working storage for the stored load, which affects only the patch
// length. A rated load that is zero, negative or NaN gives three zeros, since later steps divide
// by it.
void TireForces(const TireCoefficients& coefficients, float out[3]) {
    const float* q = coefficients.q;
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = q[Q::kStoredLoad];
    const float rated = q[Q::kRatedLoad];
    if (!(rated > 0.0f)) {
        out[2] = 0.0f;
        return;
    }
    if (out[2] < 0.0f || out[2] > 5.0f * rated) {
        out[2] = 0.0f;
    }
    out[2] = MinFloat(out[2], 2.0f * rated);

    const float alpha = q[Q::kSlipAngle];
    // The magnitude is used from here on and the sign is put back when x is formed. Staying below
    // 1 marks a slip just short of a fully spinning or locked wheel.
    const float slip = ClampFloat(AbsFloat(q[Q::kSlipRatio]), 0.0f, 0.999999f);
    const float sinA = std::sin(alpha);
    const float cosA = std::cos(alpha);
    const float tanA = cosA != 0.0f ? sinA / cosA : 3.4028235e38f;

    // Contact patch length and its shortening under the stored load.
    const float patchDen = (q[Q::kPressure] + 5.0f) * q[Q::kTreadWidth];
    const float a = patchDen > 0.0f ? FiniteOrZero(0.0768f * rated / patchDen) : 0.0f;
    if (out[2] < 0.0f) {
        out[2] = 0.0f;
    } else if (out[2] > 1.2f * rated) {
        out[2] = 0.8f * rated;
    }
    const float aEff = (1.0f - q[Q::kPatchLoadFactor] * out[2] / rated) * a;

    float ks = 0.0f;
    float kc = 0.0f;
    // Without a patch length both stiffnesses stay 0, which avoids dividing by a squared and makes
    // h zero, so the stiffness-based force terms vanish.
    if (a != 0.0f) {
        const float a1 = q[Q::kLateralA1];
        const float curvature = SafeDiv(rated * rated * a1, q[Q::kLateralA2]);
        ks = FiniteOrZero((a1 * rated + q[Q::kLateralA0] - curvature) * 2.0f / (a * a));
        kc = FiniteOrZero(rated * 2.0f / (a * a) * q[Q::kLongitudinalStiffness]);
    }

    const float mu0 = q[Q::kGrip] * q[Q::kSurfaceFriction];
    float sigma = 0.0f;
    if (mu0 != 0.0f) {
        const float ratio = slip / MaxFloat(AbsFloat(1.0f - AbsFloat(q[Q::kSlipRatio])), 1e-20f);
        const float lon = ratio * kc;
        const float lat = tanA * ks;
        sigma = FiniteOrZero((kPi * aEff * aEff / (8.0f * rated * mu0)) * std::sqrt(lon * lon + lat * lat));
    }
    const float f = FiniteOrZero(Saturation(q, sigma));

    const float m = std::sqrt(cosA * cosA * slip * slip + sinA * sinA);
    // Blends from longitudinal to lateral stiffness as m goes from 0 with no slip to 1 when
    // sliding fully sideways.
    const float g = kc + (ks - kc) * m;
    const float latK = tanA * ks;
    const float lonG = slip * g;
    const float h = FiniteOrZero(std::sqrt(latK * latK + lonG * lonG));
    // Dividing by h splits f between the two directions, so that together they never use more than
    // f. With lonG = 4, latK = 3 and f = 1, nx is 0.8 and the lateral part is -0.6.
    const float nx = h != 0.0f ? slip * g * f / h : 0.0f;
    const float mu = mu0 * (1.0f - m * q[Q::kFrictionFalloff]);

    const float x = slip != 0.0f ? (sinA * slip * 0.2f + nx) * SignOrMinus(q[Q::kSlipRatio]) : 0.0f;
    const float y = ((alpha != 0.0f || q[Q::kCamber] != 0.0f) && h != 0.0f) ? -ks * f * tanA / h : 0.0f;

    out[2] = FiniteOrZero(rated * x * mu);
    out[0] = FiniteOrZero(x * mu * q[Q::kLoad]);
    out[1] = FiniteOrZero(mu * (y - 0.2f * q[Q::kCamber]) * q[Q::kLoad]);

    // At low lateral speed the force never exceeds what stops a quarter of
    // the car's lateral motion within the step.
    const float lateralSpeed = q[Q::kLateralSpeed];
    const float dt = q[Q::kDt];
    if (AbsFloat(lateralSpeed) < 0.5f && AbsFloat(dt) > 1e-6f) {
        // For example, 0.1 m/s with a step of 0.02 s and a mass of 1200 kg allows at most 1500 N.
        out[1] = ClampSymmetric(out[1], AbsFloat(lateralSpeed / dt * q[Q::kMass] * 0.25f));
    }
}

// Converts torque, as a signed multiple of the tyre's maximum traction, into a slip ratio. Both
// branches meet at 0.15 when the multiple is 1, whatever the shape; a shape of 0.5 makes the lower
// branch linear. Beyond 1 the slip climbs quickly: a multiple of 2 gives about 0.72.
float SlipCurve(float x, float shape) {
    const float ax = AbsFloat(x);
    float g;
    if (ax < 1.0f) {
        const float l = (0.5f - shape) * 0.5f;
        g = ax * ((0.15f - l) + ax * l);
    } else {
        const float d = ax - 1.0f;
        g = 0.15f + (1.0f - std::exp(-1.1111112f * d * d)) * 0.85f;
    }
    // Keeps the result short of 1, because TireStep divides by 1 minus this value.
    g = MinFloat(g, 0.999999f);
    const float r = x < 0.0f ? -g : g;
    return FiniteOrZero(MaxFloat(r, -1.0f));
}

// Limits the brake torque to the middle of the chosen band: 1.0, 0.86 or 0.70 of the maximum
// traction for levels 1 to 3. The ratio must be negative, as it is when braking a forward-turning
// wheel. At level 3 with a traction of 1000, a brake torque of -900 is past -0.68 and yields 700.
AbsResult AbsLimit(const AbsInput& in) {
    static const float kThreshold[3] = {0.98f, 0.84f, 0.68f};
    static const float kUpper[3] = {1.02f, 0.88f, 0.72f};
    AbsResult r;
    if (in.level == 0) {
        return r;
    }
    // Levels above the three settings act as the strongest one.
    const int idx = in.level > 3 ? 2 : static_cast<int>(in.level) - 1;
    if (-kThreshold[idx] > in.brakeRatio && in.speed > 0.2f) {
        r.active = true;
        r.torque = (kThreshold[idx] + kUpper[idx]) * in.maxTraction * 0.5f;
    }
    return r;
}

void TireStep(const TireState& s, const TireCoefficients& coefficients, TireOutput& o,
              TireCoefficients& writeBack) {
    const float omega = s.spin;
    const float turnSign = omega > 0.0f ? 1.0f : -1.0f;

    // In the air: no force; the drive spins the wheel up and the brakes add up.
    if (s.load < 0.0f) {
        o.slipAngle = 0.0f;
        o.slipSpeed = 0.0f;
        o.absActive = 0.0f;
        // This adds to the value already in o, so the caller must keep the same output between
        // steps.
        o.brakeTotal = FiniteOrZero(o.brakeTotal - turnSign * s.brakeFraction * s.brakeTorque -
                                    turnSign * s.handbrakeFraction * s.handbrakeTorque);
        o.spin = FiniteOrZero(omega + (s.driveTorque / 10.0f) * s.dt);
        o.forceX = 0.0f;
        o.forceY = 0.0f;
        // Leaves writeBack and the remaining outputs, such as slipRatio and maxTraction, at their
        // earlier values.
        return;
    }

    const float vx = Vector3Dot(s.contactVelocity, s.forwardAxis);
    const float vy = Vector3Dot(s.contactVelocity, s.sideAxis);
    float alpha = 0.0f;
    if (std::sqrt(vx * vx + vy * vy) > 1e-6f) {
        // Taking the magnitude of vx keeps the angle within a quarter turn either way, also when
        // rolling backwards.
        alpha = UMath::Atan2Turns(vy, AbsFloat(vx)) * kTwoPi;
        if (s.speed < 0.5f) {
            alpha = ClampSymmetric(alpha, 0.1f);
        }
    }
    o.slipAngle = alpha;
    o.groundSpeedX = vx;
    o.groundSpeedY = vy;

    // First evaluation at the peak slip gives the friction the tyre has.
    TireCoefficients q = coefficients;
    q.q[Q::kSlipAngle] = alpha;
    q.q[Q::kSlipRatio] = 0.15f;
    q.q[Q::kCamber] = s.camber;
    q.q[Q::kLoad] = s.load;
    q.q[Q::kLateralSpeed] = vy;
    q.q[Q::kDt] = s.dt;
    q.q[Q::kSpeed] = s.speed;
    q.q[Q::kSurfaceFriction] = s.surfaceFriction;
    q.q[Q::kGrip] = s.grip;
    float f[3];
    TireForces(q, f);
    float mu = s.grip;
    if (s.load > 0.0f) {
        // The measured friction is accepted only between almost zero and the nominal grip;
        // otherwise the nominal grip stands.
        const float measured = f[0] / s.load;
        if (measured >= 1e-6f && measured <= s.grip) {
            mu = measured;
        }
    }
    // The floor matters because several torques are divided by this value below.
    float maxTraction = MaxFloat(FiniteOrZero(s.load * mu * s.radius), 1e-6f);

    float drive = s.driveTorque;
    float resist = s.resistTorque;
    if (AbsFloat(drive) > 1e-6f) {
        const float sinSlope = std::sin(AbsFloat(s.slope));
        maxTraction =
            s.slope > 0.0f ? maxTraction * (1.0f + 1.5f * sinSlope) : maxTraction / (1.0f + sinSlope);
        maxTraction = std::isfinite(maxTraction) ? maxTraction : 3.4028235e38f;
    }

    // Brakes act against the spin; near a standstill they hold the car in
    // proportion to its creeping speed.
    float brake = s.brakeFraction * s.brakeTorque;
    float handbrake = s.handbrakeFraction * s.handbrakeTorque;
    // A wheel at exactly zero spin counts as turning forwards, so its brake torque is negative.
    const bool againstPositive = AbsFloat(omega) > 1e-6f ? omega > 0.0f : omega >= 0.0f;
    if (againstPositive) {
        brake = -brake;
        handbrake = -handbrake;
    }
    const bool hold = AbsFloat(vx) < 1.0f && AbsFloat(brake + handbrake) > AbsFloat(drive - resist);
    if (hold) {
        drive = 0.0f;
        resist = 0.0f;
        // The holding torque follows the sign and size of vx, so it opposes the creep and fades to
        // nothing at rest.
        const float w = SafeDiv(vx * s.load, s.radius);
        brake = -s.brakeFraction * w;
        handbrake = -s.handbrakeFraction * w;
    }

    // A part-pressed pedal brakes less than the tyre could take.
    float ratio = brake / maxTraction;
    if (ratio < -0.35f && s.brake > 1e-6f && s.brake < 0.99f) {
        ratio = MaxFloat(ratio, -(RampFloat(s.brake, 0.35f, 0.99f) * 0.65f + 0.35f));
        // The ratio applies to the traction left after the resisting torque: with 1000 available,
        // 100 resisting and a ratio of -0.5, the brake becomes -450.
        brake = ClampFloat(maxTraction - AbsFloat(resist), 0.0f, maxTraction) * ratio;
    }

    // Only the foot brake is tested and replaced here. The handbrake is added afterwards, so it
    // can still lock a wheel with ABS active.
    const AbsResult abs = AbsLimit({maxTraction, brake / maxTraction, s.absLevel, s.speed});
    o.absActive = abs.active ? 1.0f : 0.0f;
    float brakeTotal;
    if (!abs.active) {
        brakeTotal = handbrake + brake;
    } else {
        const float k = MaxFloat(abs.torque - AbsFloat(resist), 0.0f);
        brakeTotal = brake > 0.0f ? handbrake + k : handbrake - k;
    }
    const float absOmega = AbsFloat(omega);
    // Rolling resistance starts above 30 rad/s and stops growing at 120. At 80 rad/s it is -0.15
    // times coefficient and load, with the sign opposing the spin.
    brakeTotal +=
        s.rollingCoefficient * s.load *
        (MinFloat(MaxFloat(absOmega - 30.0f, 0.0f), 90.0f) * -0.003f * omega / MaxFloat(absOmega, 1e-6f));
    brakeTotal = FiniteOrZero(brakeTotal);

    float net = brakeTotal + drive;
    if (s.launchBonus > 1e-6f && net < maxTraction) {
        net *= 1.0f + 0.1f * s.launchBonus;
    }
    float slip = ClampFloat(FiniteOrZero(net / maxTraction), -3.0f, 3.0f);

    // A wheel without load rolls at the ground speed.
    const float baseSpin = s.load > 0.0f ? omega : SafeDiv(vx, s.radius);

    bool tractionApplied = false;
    if (s.gas > 1e-6f) {
        float limit = s.tractionTarget;
        bool skip = false;
        if (s.drivingMode == 2) {
            // The drift threshold grows with speed from 7 degrees towards 15. At or beyond it the
            // traction limit is left out, so the wheels may spin through the slide.
            const float drift = (RampFloat(s.speed, 0.0f, 40.0f) * 8.0f + 7.0f) * 0.017453f;
            if (AbsFloat(s.carSlipAngle) >= drift) {
                skip = true;
            } else {
                if (s.gas > 0.9f) {
                    // At nearly full gas the limit opens up to the demanded slip at low speed and
                    // returns to the target between 9 and 15.
                    limit += (AbsFloat(slip) - limit) * (1.0f - RampFloat(AbsFloat(s.speed), 9.0f, 15.0f));
                }
                if (s.clutchKick > 1e-6f && limit < AbsFloat(slip)) {
                    limit += (AbsFloat(slip) - limit) * s.clutchKick;
                }
            }
        }
        if (!skip) {
            // Only the upper side is limited; negative slip from braking passes through.
            slip = ClampFloat(slip, -3.0f, limit);
            tractionApplied = true;
        }
    }
    if (s.tractionCap > 0.0f) {
        slip = MinFloat(slip, s.tractionCap);
    }
    o.targetSlip = slip;

    float sigma = SlipCurve(slip, s.slipShape);
    const float driveNet = AbsFloat(drive - resist);
    if (driveNet + AbsFloat(brakeTotal) < 1e-6f) {
        sigma = ClampSymmetric(sigma, 0.05f);
    }

    const float brakeNet = AbsFloat(resist + brakeTotal);
    const bool driveDominates = brakeNet <= driveNet;
    const bool launch = driveNet > 0.1f && s.gas >= 0.7f && s.gear == 2 && brakeNet < driveNet;
    float target;
    if (launch) {
        // At rest, vx divided by 1 - sigma would be zero whatever the torque, so a launch derives
        // the wheel speed from the slip instead. A slip of 1 asks for 15 m/s before the sigma
        // correction, blending into vx by 5 m/s. Rolling against the drive keeps the slip-based
        // speed in full.
        float k = RampFloat(vx, 0.0f, 5.0f);
        if ((vx > 0.0f && drive - resist < 0.0f) || (vx < 0.0f && drive - resist > 0.0f)) {
            k = 0.0f;
        }
        target = SafeDiv(slip * (1.0f - k) * 15.0f + vx * k, s.radius * (1.0f - sigma));
    } else if (driveDominates) {
        // Driving slip is relative to the wheel speed and braking slip to the ground speed. At 17
        // m/s and a slip of 0.15, driving targets 20 m/s at the tread and braking 14.45.
        target = SafeDiv(vx, s.radius * (1.0f - AbsFloat(sigma)));
    } else {
        target = SafeDiv(vx * (1.0f - AbsFloat(sigma)), s.radius);
    }

    // The engine's spin limit holds the wheel while the clutch is engaged.
    const float lim = s.spinLimit;
    if (s.clutchEngaged && s.gear != 1 &&
        ((lim > 1e-6f && target > lim) || (lim < -1e-6f && target < lim) || launch)) {
        if (!launch) {
            target = lim;
        }
        const float c = target * s.radius;
        // The target may have changed, so the slip is worked out again from it to keep force and
        // spin consistent. For vx = 10, a tread speed of 12.5 gives 0.2 and one of 8 gives -0.2.
        sigma = vx <= c ? 1.0f - SafeDiv(vx, c) : SafeDiv(c, vx) - 1.0f;
        sigma = ClampFloat(sigma, -1.0f, 0.99f);
        if (!launch && lim < -1e-6f) {
            sigma *= slip > 0.0f ? 1.0f : (slip < 0.0f ? -1.0f : 0.0f);
        }
        if (tractionApplied) {
            sigma = MinFloat(sigma, SlipCurve(s.tractionTarget, s.slipShape));
        }
    }

    // Just short of a quarter turn, so the tangent in TireForces stays finite and keeps its sign.
    q.q[Q::kSlipAngle] = ClampSymmetric(alpha, 1.57077f);
    q.q[Q::kSlipRatio] = sigma;
    q.q[Q::kLateralSpeed] = vy;
    q.q[Q::kStoredLoad] = s.storedLoad;
    if (AbsFloat(s.launchBonus) > 1e-6f) {
        q.q[Q::kGrip] *= 1.0f + 0.2f * s.launchBonus;
    }
    TireForces(q, f);
    o.forceX = f[0];
    // A holding brake stops at most a quarter of the car's creep within the
    // step, as the lateral force does: more would push the car back past
    // rest and it would rock forth and back instead of coming to a stop.
    if (hold && s.dt > 0.0f) {
        o.forceX = ClampSymmetric(o.forceX, AbsFloat(FiniteOrZero(vx / s.dt * q.q[Q::kMass] * 0.25f)));
    }
    o.forceY = f[1];
    o.ratedForceX = f[2];

    float accel = s.dt > 0.0f ? FiniteOrZero((target - baseSpin) / s.dt) : 0.0f;
    if (!s.noClamp) {
        // With a step of 0.02 s the spin can rise by at most 2 rad/s or fall by 3. The forces
        // above already used the unclamped target's slip, while slipSpeed and slipRatio below
        // follow the clamped spin.
        accel = ClampFloat(accel, -150.0f, 100.0f);
    }
    o.spin = FiniteOrZero(baseSpin + accel * s.dt);
    o.slipSpeed = FiniteOrZero(o.spin * s.radius - vx);
    o.slipRatio = 0.0f;
    // Near standstill the ratio stays 0, because dividing by a tiny vx would give large, jumping
    // values.
    if (AbsFloat(o.spin) >= 0.7f || AbsFloat(vx) >= 0.3f) {
        // A wheel spinning on the spot reads the largest slip.
        o.slipRatio = vx != 0.0f ? ClampFloat(FiniteOrZero(o.slipSpeed / vx), -5.0f, 5.0f)
                                 : (o.slipSpeed > 0.0f ? 5.0f : (o.slipSpeed < 0.0f ? -5.0f : 0.0f));
    }
    o.maxTraction = maxTraction;
    o.brakeTotal = brakeTotal;

    writeBack = q;
}
