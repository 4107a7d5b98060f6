/*
 * Turns measured wheel compressions into vertical forces and tyre loads for one step, next to
 * small helpers for tuning lookup, resting compression and probe length. SuspensionStep clears its
 * output, takes anti-roll from the previous compressions, then limits each wheel's compression
 * before adding spring, damper and anti-roll. It keeps no state: damping speed and anti-roll rest
 * on the previous compressions passed in.
 */
#include "vehicle/chassis/Suspension.h"

#include "core/Math.h"

#include <cmath>

int SpeedBand(float speed, int count) {
    if (count <= 0) {
        return 0;
    }
    // Clamp in float before the conversion so huge or bad speeds stay in range.
    const float band = AbsFloat(speed) * kMetresPerSecondToMph / 20.0f;
    // The negated test also sends NaN to the last band. With five elements, 50 mph gives 2.5 and
    // so index 2; 80 mph and above give 4.
    if (!(band < float(count - 1))) {
        return count - 1;
    }
    return static_cast<int>(band);
}

float StaticCompression(float springRate, float progression, float load) {
    if (!(load < 0.0f)) {
        return 0.0f;
    }
    const float k = springRate * kLbPerInchToNPerMetre;
    if (k == 0.0f) {
        return 0.0f;
    }
    const float c = progression;
    if (c == 0.0f) {
        // A linear spring: the quadratic's root divides by zero here.
        const float y = -load / (4.0f * k);
        return FiniteOrZero(y);
    }
    // With k = 1000 N/m, c = 1 and load = -8000 N, y is (3000 - 1000) / 2000 = 1 m. A negative
    // progression can leave no real root, which yields 0.
    const float root = k * k - k * c * load;
    if (!(root >= 0.0f)) {
        return 0.0f;
    }
    const float y = (std::sqrt(root) - k) / (2.0f * k * c);
    return FiniteOrZero(y);
}

float WheelProbeLength(float bodyHeight, float dt, const Vector3& v, float radius) {
    const float horizontal = std::sqrt(v.x * v.x + v.z * v.z);
    return MinFloat(bodyHeight * 0.5f, dt * horizontal + radius + MaxFloat(-v.y * dt, 0.0f));
}

void SuspensionStep(const SuspensionInput& in, SuspensionOutput& out) {
    out = SuspensionOutput{};
    // Anti-roll works on the previous compressions, one step behind the springs.
    for (int a = 0; a < 2; ++a) {
        const float f = (in.previous[2 * a] - in.previous[2 * a + 1]) * in.axle[a].antiRoll;
        out.antiRoll[2 * a] = f;
        out.antiRoll[2 * a + 1] = -f;
    }
    const float cap = in.damperCap * 9.81f * in.mass;
    float gap[2] = {0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        const SuspensionAxle& ax = in.axle[i / 2];
        const Vector3& n = in.groundNormal[i];
        const float prev = in.previous[i];
        const float slope = ClampFloat(Vector3Dot(n, in.up), 0.0f, 1.0f);
        float u = ax.rideHeight * slope + in.probe[i];
        // A wheel that was fully extended records its overshoot here, before the hold smoothing
        // below can shrink it.
        if (prev == 0.0f) {
            out.overshoot = MaxFloat(out.overshoot, u - ax.travel);
        }
        u = MaxFloat(u, 0.0f);
        if (in.hold && in.dt > 0.0f) {
            u = prev + (u - prev) * 0.37f + (u - prev) * 0.001f / in.dt;
        }
        if (u > ax.travel) {
            out.overshoot = MaxFloat(out.overshoot, u - ax.travel);
            u = ax.travel;
        }
        if (u > 0.0f && slope > 0.2f) {
            ++out.onGround;
            float w = in.dt > 0.0f ? (u - prev) / in.dt : 0.0f;
            const float spring = ax.spring * u * (1.0f + ax.progression * u);
            if (ax.knee > 1e-6f && ax.exponent < 1.0f && AbsFloat(w) > ax.knee) {
                // Above the knee the damping speed grows by a power: knee 0.5, exponent 0.5 and 2
                // m/s give 1 m/s.
                const float soft = std::pow(AbsFloat(w) / ax.knee, ax.exponent) * ax.knee;
                w = w < 0.0f ? -soft : soft;
                out.overspeed[i] = w;
            }
            float damper = w > 0.0f ? ax.compressionDamping * w : ax.reboundDamping * w;
            if (in.hold) {
                damper *= 1.6f;
            }
            // Only compression damping can exceed the cap, since rebound forces are negative. The
            // spring and anti-roll still act.
            if (damper > cap) {
                damper = 0.0f;
            }
            const float f = MaxFloat(damper + spring + out.antiRoll[i], 0.0f);
            out.force[i] = FiniteOrZero(f);
            // Load on a slope along the wheel's heading: the normal dotted with
            // (heading x normal) x heading.
            const Vector3& h = in.heading[i];
            const Vector3 hxn{h.y * n.z - h.z * n.y, h.z * n.x - h.x * n.z, h.x * n.y - h.y * n.x};
            const Vector3 side{hxn.y * h.z - hxn.z * h.y, hxn.z * h.x - hxn.x * h.z,
                               hxn.x * h.y - hxn.y * h.x};
            // For unit vectors this is 1 minus the squared dot of heading and normal: 1 keeps the
            // full load, 0.9 keeps 0.6 of it, and the floor is 0.3.
            const float g = Vector3Dot(n, side);
            out.load[i] = out.force[i] * MaxFloat(4.0f * g - 3.0f, 0.3f);
        }
        out.compression[i] = u;
        gap[i / 2] += ClampFloat(AbsFloat(ax.rideHeight - u), 0.01f, 10.0f);
    }
    const float front = gap[0] * 0.5f;
    const float rear = gap[1] * 0.5f;
    out.minRideGap = MinFloat(front, rear);
    out.rideGapRatio = front / rear; // each mean is at least 0.01
}
