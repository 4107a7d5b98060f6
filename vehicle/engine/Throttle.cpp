/*
 * Maps gas to engine throttle through one of three models picked by CreateThrottle. Drag is a
 * plain table lookup and drift adds the downshift blip to it. Racing holds speed at part throttle
 * and otherwise uses a table for two of the gears. Its latch and tracker carry over between calls,
 * so a result depends on the steps before it.
 */
#include "vehicle/engine/Throttle.h"

#include "core/Math.h"

#include <cmath>

namespace Physics {
namespace Core {

float ThrottleTable::Lookup(float x) const {
    if (count <= 0 || !values) {
        return 0.0f;
    }
    const float span = highest - lowest;
    // Entries sit span / count apart, so the last one is reached before the highest input. With 10
    // values over 0 to 1, x = 0.25 gives c = 2.5, midway between values[2] and values[3], and 0.9
    // upward gives values[9].
    float c = span != 0.0f ? float(count) * (x - lowest) / span : 0.0f;
    if (!std::isfinite(c)) {
        c = 0.0f;
    }
    if (c <= 0.0f) {
        return values[0];
    }
    if (c >= float(count - 1)) {
        return values[count - 1];
    }
    const int i = static_cast<int>(c);
    return values[i] + (values[i + 1] - values[i]) * (c - float(i));
}

float DownshiftBlip(const ThrottleInput& in, float throttle) {
    if (in.sinceDownshift < 0.2f && in.gear >= 3) {
        const float a = RampFloat(in.speed, 0.0f, 10.0f);
        return MaxFloat(throttle, a + (1.0f - a) * throttle);
    }
    return throttle;
}

float ThrottleDrag::Shape(const ThrottleInput& in, float, bool) {
    return mTables.dragDrift.Lookup(in.gas);
}

float ThrottleDrift::Shape(const ThrottleInput& in, float, bool) {
    return DownshiftBlip(in, mTables.dragDrift.Lookup(in.gas));
}

float ThrottleRacing::Shape(const ThrottleInput& in, float dt, bool record) {
    const float gas = in.gas;
    if (gas > 0.22f && gas < 0.48f && in.traction > 0.98f && in.gear >= 3 && !in.nitrous) {
        // Part throttle on a straight holds the speed it was entered at.
        if (!mLatched) {
            mLatched = 1;
            mLatchedSpeed = in.speed;
        }
        const float e = mLatchedSpeed - in.speed;
        if (record) {
            mTracker.Record(e, dt);
        }
        float c = ClampFloat(0.5f * mTracker.GetIntegral() + e + 0.1f * mTracker.GetRate(), 0.0f, 1.0f);
        // Towards either end of the gas band the speed hold fades into plain gas, so crossing the
        // edge causes no jump.
        if (gas < 0.3f) {
            const float g = RampFloat(gas, 0.22f, 0.3f);
            c = gas * (1.0f - g) + g * c;
        } else if (gas > 0.41f) {
            const float g = RampFloat(gas, 0.41f, 0.48f);
            c = (1.0f - g) * c + gas * g;
        }
        const float g = RampFloat(in.speed, 13.0f, 18.0f);
        return ClampFloat(gas * (1.0f - g) + g * c, 0.0f, 1.0f);
    }
    // Dropping the latch makes the next entry into the band capture a fresh speed.
    mLatched = 0;
    float throttle = gas;
    if (in.gear == 2) {
        throttle = mTables.racingFirst.Lookup(gas);
    } else if (in.gear == 3) {
        throttle = mTables.racingSecond.Lookup(gas);
    }
    return DownshiftBlip(in, throttle);
}

std::unique_ptr<Throttle> CreateThrottle(int drivingMode, const ThrottleTables& tables) {
    switch (drivingMode) {
    case 1:
        return std::make_unique<ThrottleDrag>(tables);
    case 2:
        return std::make_unique<ThrottleDrift>(tables);
    case -1:
        return nullptr;
    default:
        return std::make_unique<ThrottleRacing>(tables);
    }
}

} // namespace Core
} // namespace Physics
