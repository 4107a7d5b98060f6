/*
 * Stateless chassis arithmetic: slide and counter-steer ratios, a throttle-driven shake value,
 * steering angles for the left and right wheels, a standstill test and a centre-of-mass position.
 * The functions keep no state between calls, so results depend on the arguments alone. The two
 * steering functions share one path: the simple one converts its units, calls the full one, then
 * applies toe itself.
 */
#include "vehicle/chassis/ChassisShared.h"

#include "core/Math.h"
#include "vehicle/chassis/Suspension.h"

#include <cmath>

float CounterSteer(float forwardSpeed, float bodySpeed, float lateral, float steer) {
    // Steer and lateral must have opposite signs; the speed floor also keeps the division away
    // from zero.
    if (forwardSpeed > 0.0f && bodySpeed > 1.0f && steer * lateral < 0.0f) {
        return MinFloat(AbsFloat(lateral) / bodySpeed, 1.0f);
    }
    return 0.0f;
}

float RearSlide(float forwardSpeed, float bodySpeed, float lateral) {
    if (forwardSpeed > 0.0f && bodySpeed > 1.0f) {
        return MinFloat(AbsFloat(lateral) / bodySpeed, 1.0f);
    }
    return 0.0f;
}

float EngineShake(const EngineShakeInput& in) {
    if (in.driveSplit > 0.0f || in.throttle < 0.7f || (in.driverClass != 0 && in.drivingMode != 1)) {
        return 0.0f;
    }
    const float a = in.amplitude != 0.0f ? in.amplitude : 0.15f;
    const float b = in.limit != 0.0f ? in.limit : 0.013f;
    int w = 0;
    for (int i = 1; i < 4; ++i) {
        // The strict comparison leaves the lowest index in place when slips tie.
        if (AbsFloat(in.slip[i]) > AbsFloat(in.slip[w])) {
            w = i;
        }
    }
    const float s = AbsFloat(in.slip[w]);
    const float f = in.skidFactor[w];
    float shape = f <= s ? 1.0f - RampFloat(s, f, 2.0f * f) : RampFloat(s, 0.0f, f);
    if (in.forwardSpeed < 5.0f && in.throttle > 0.5f && (in.gear == 2 || in.gear == 0)) {
        const float launch =
            RampFloat(in.throttle, 0.5f, 1.0f) * (1.0f - RampFloat(in.forwardSpeed, 0.0f, 7.0f)) * a;
        shape = MaxFloat(shape, launch);
    }
    float shake = RampFloat(in.throttle, 0.7f, 1.0f) * shape * a;
    if (in.gear == 0) {
        shake *= -0.5f;
    }
    // The clamp comes last, so the limit also bounds the launch term and the reversed, halved
    // value of gear 0.
    return ClampFloat(shake, -b, b);
}

namespace {

Vector3 Heading(float angle, const Matrix4& body) {
    const Vector3 local{std::sin(angle), 0.0f, std::cos(angle)};
    Vector3 out;
    Vector3Rotate(local, body, out);
    return out;
}

float InnerAngle(float a, float wheelbase, float track) {
    // For positive inputs the result is smaller than a: 0.5 with wheelbase 2.5 and track 1.5 gives
    // 1.25 / 3.25, about 0.385.
    const float den = wheelbase + a * track;
    return den != 0.0f ? a * wheelbase / den : 0.0f;
}

} // namespace

AckermannResult AckermannSteer(float a, float wheelbase, float track, float toe, const Matrix4& body) {
    // Wraps once, so 6.0 becomes about -0.283 and takes the negative branch.
    if (a > kPi) {
        a -= kTwoPi;
    }
    AckermannResult r;
    if (a >= 0.0f) {
        r.left = a - toe;
        r.right = toe + InnerAngle(a, wheelbase, track);
    } else {
        r.left = -InnerAngle(AbsFloat(a), wheelbase, track) - toe;
        r.right = a + toe;
    }
    r.leftHeading = Heading(r.left, body);
    r.rightHeading = Heading(r.right, body);
    return r;
}

float AckermannSteerSimple(float turns, float wheelbase, float track, float toeDegrees, const Matrix4& body,
                           AckermannResult& out) {
    float a = turns * kTwoPi;
    out = AckermannSteer(a, wheelbase, track, 0.0f, body);
    const float toe = toeDegrees * 0.017453f;
    out.right += toe;
    out.left -= toe;
    // The headings from the call above were built without toe, so they must be rebuilt.
    out.leftHeading = Heading(out.left, body);
    out.rightHeading = Heading(out.right, body);
    if (a > kPi) {
        a -= kTwoPi;
    }
    // The returned angle is wrapped and excludes toe: 0.9 turns gives about -0.628.
    return a;
}

int RestTest(const RestInput& in) {
    if (in.staging) {
        return 0;
    }
    return in.speed < 0.5f && in.allWheelsDown && in.handbrake + in.brake > 0.0f && in.gas == 0.0f &&
                   in.angularSpeed < 0.25f && !in.bodyContact
               ? 1
               : 0;
}

Vector3 CentreOfMass(const CentreOfMassInput& in) {
    const float share = in.anyWheelDown ? (in.frontWeight + in.a + in.launchTerm) / 100.0f : 0.5f;
    float clearance = in.groundClearance * kInchToMetre;
    if (in.counterSteer) {
        clearance = MaxFloat(clearance - 0.01f, 1e-6f);
    }
    const float front = in.frontRide * kInchToMetre;
    const float rear = (in.rearRide + in.b) * kInchToMetre;
    const float ride = MaxFloat(front, rear);
    const float rearAxle = in.frontAxle - in.wheelbase;
    return {in.c, in.b - (ride + in.dimensionY) + clearance,
            rearAxle + share * (in.frontAxle - rearAxle) + in.d};
}
