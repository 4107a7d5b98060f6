/*
 * Holds the engine and gearbox arithmetic as functions of plain numbers, with small state kept
 * only by the drag heat and the nitrous. Shift points and rpm for a speed feed the choice of gear,
 * and the perfect-shift window gives the limits against which a shift penalty is measured. Speeds
 * are in m/s and engine speeds in rpm unless a name or conversion says otherwise.
 */
#include "vehicle/engine/Drivetrain.h"

#include "core/Math.h"

#include <cmath>

float ShiftPointOf(const float (&points)[kShiftPointGears], int gear) {
    return gear >= 0 && gear < kShiftPointGears ? points[gear] : 0.0f;
}

float EngineBrakingFraction(const float* table, int count, float rpm, float idle, float redLine, float maxRpm,
                            bool neutral, float neutralValue) {
    float f;
    if (neutral) {
        f = neutralValue;
    } else if (count <= 0 || !table) {
        f = 0.0f;
    } else if (count < 2) {
        f = table[0];
    } else {
        const float r = ClampFloat(rpm, idle, redLine);
        const float span = maxRpm - idle;
        // A red line above the maximum rpm would index past the table: clamp.
        float pos = span > 0.0f ? (r - idle) * float(count - 1) / span : 0.0f;
        // For 5 entries, idle 1000 and maximum 9000, an rpm of 4000 gives 3000 * 4 / 8000 = 1.5,
        // halfway between entries 1 and 2.
        pos = ClampFloat(FiniteOrZero(pos), 0.0f, float(count - 1));
        const int i = static_cast<int>(pos);
        const int j = i + 1 < count ? i + 1 : count - 1;
        f = table[i] + (table[j] - table[i]) * (pos - float(i));
    }
    // Written as a negation so that NaN also ends as 0.
    if (!(f > 0.0f)) {
        return 0.0f;
    }
    return MinFloat(f, 1.0f);
}

float EngineBrakingTorque(float fraction, float torque, float throttle) {
    const float open = 1.0f - throttle;
    // The cube makes braking fade quickly: fraction 0.4 and torque 200 give -80 with the throttle
    // closed, but -10 at half throttle.
    return -fraction * torque * open * open * open;
}

float TractionControlFactor(int level, bool forced) {
    if (forced) {
        return 1000.0f;
    }
    switch (level) {
    case 1:
    case 5:
        return 2.0f;
    case 2:
        return 1.5f;
    case 3:
        return 1.0f;
    case 4:
        return 0.8f;
    default:
        return 0.0f;
    }
}

int DecideShift(const ShiftDecisionInput& in) {
    if (in.gear <= 1) {
        return 0;
    }
    // Braking raises the downshift point by up to an eighth: 4000 rpm becomes 4500 under full
    // brake.
    const float down = in.down * (1.0f + 0.125f * in.brake);
    // Both the engine's rpm and the rpm implied by road speed must pass, so spinning wheels alone
    // do not cause an upshift.
    if (in.rpm >= in.up && in.speedRpm >= in.up * in.upshiftFactor && in.gear < in.topGear &&
        in.brake < 1e-6f) {
        return 2;
    }
    if (in.rpm <= down && in.speedRpm <= down && in.gear > 2) {
        return 1;
    }
    return 0;
}

float ShiftPenalty(float rpm, float low, float high, float belowFactor, float aboveFactor, float largest,
                   bool noPenaltyRace) {
    if (noPenaltyRace) {
        return 0.0f;
    }
    if (rpm < low) {
        return MinFloat((low - rpm) * belowFactor, largest);
    }
    if (rpm > high) {
        return MinFloat((rpm - high) * aboveFactor, largest);
    }
    return 0.0f;
}

float PerfectShiftHigh(float shiftUp, float width, float redLine) {
    return MinFloat(shiftUp + width * 0.5f, redLine);
}

float PerfectShiftLow(float shiftUp, float width, float redLine, float idle) {
    return MaxFloat(PerfectShiftHigh(shiftUp, width, redLine) - width, idle);
}

float RpmForSpeed(float speed, float gearRatio, float finalDrive, float radius, float idle, float redLine) {
    if (!(radius > 0.0f) || !(redLine > 0.0f)) {
        return idle;
    }
    const float idleRad = idle * kRpmToRadPerSecond;
    const float redRad = redLine * kRpmToRadPerSecond;
    const float wheel = gearRatio * finalDrive * (AbsFloat(speed) / radius);
    const float e = idleRad + wheel * (redRad - idleRad) / redRad;
    const float rpm = e * kRadPerSecondToRpm;
    return std::isfinite(rpm) ? ClampFloat(rpm, idle, redLine) : redLine;
}

int ChooseGear(float speed, bool drag, const float* ratios, int ratioCount, float finalDrive, float radius,
               float idle, float redLine, const float (&shiftUp)[kShiftPointGears]) {
    if (speed < 0.0f) {
        return 0;
    }
    if (drag || ratioCount < 3 || !ratios) {
        return 1; // drag starts in neutral; without forward gears there is no other
    }
    const int top = ratioCount - 1;
    int gear = 2;
    while (gear < top && RpmForSpeed(speed, ratios[gear], finalDrive, radius, idle, redLine) >
                             ShiftPointOf(shiftUp, gear)) {
        ++gear;
    }
    return gear;
}

float PerfectLaunchRange(int gear, float idle, float redLine, float peakTorqueRpm, float readiness,
                         float& width) {
    if (gear != 1 && gear != 2) {
        width = 0.0f;
        return 0.0f;
    }
    width = (redLine - idle) * (0.15f + 0.25f * readiness);
    return MinFloat(peakTorqueRpm + width, redLine - 500.0f) - width;
}

float LaunchQuality(float rpm, float low, float width) {
    if (rpm < low) {
        return MaxFloat((rpm - low) * 0.0005f, -1.0f);
    }
    if (rpm > low + width) {
        return MinFloat((rpm - low - width) * 0.0005f, 1.0f);
    }
    return 0.0f;
}

float DisplayedRpm(float old, float engineRpm, float inertia, bool freeRevving, float dt) {
    float e = engineRpm;
    const float rate = inertia > 0.0f ? (freeRevving ? 15.0f : 2.5f) * 1000.0f / inertia : 0.0f;
    // Limits falling only. Inertia 0.25 under load gives 10000 rpm per second, or 100 rpm in 0.01
    // s, of which the blend below shows 55.
    if (e < old - rate * dt) {
        e = old - rate * dt;
    }
    return 0.55f * e + 0.45f * old;
}

bool DragHeat::Update(float dt, bool atLimit) {
    // From 200 to 250 takes about 0.29 s at the limit. One step off it drops the heat below 250
    // and restarts the second at full heat.
    heat += atLimit ? 175.0f * dt : -30.0f * dt;
    if (heat >= 250.0f) {
        heat = 250.0f;
        fullTime += dt;
        return fullTime > 1.0f;
    }
    fullTime = 0.0f;
    heat = MaxFloat(heat, 200.0f);
    return false;
}

bool HasNitrous(const NitrousParams& p) {
    return p.burnTime > 0.0f && p.boost > 0.0f;
}

float Nitrous::Update(const NitrousParams& p, float dt, bool wanted, float burnScale) {
    if (!HasNitrous(p)) {
        return 1.0f;
    }
    if (wanted && cooldown < 1e-6f && bottles > 0 && charge < 1e-6f) {
        charge = 1.0f;
        --bottles;
        return 1.0f; // the boost begins next step
    }
    // Once lit, a charge burns to its end whether or not it is still wanted. The cool-down is held
    // at 1 meanwhile, so the next bottle waits for the whole cool-down.
    if (charge > 0.0f) {
        charge = MaxFloat(charge - (dt / p.burnTime) * burnScale, 0.0f);
        cooldown = 1.0f;
        return 1.0f + p.boost;
    }
    cooldown = p.cooldownTime > 0.0f ? MaxFloat(cooldown - dt / p.cooldownTime, 0.0f) : 0.0f;
    return 1.0f;
}

void SpeedLimiterRange(float startMph, float endMph, float& start, float& end) {
    start = startMph * 0.44703f;
    end = endMph * 0.44703f;
    // Unset limits of 0 and 0 become -0.1 and 0.1, and LimitThrottle ignores a start that is not
    // positive.
    if (start == end) {
        start -= 0.1f;
        end += 0.1f;
    }
}

float LimitThrottle(float throttle, float speed, float start, float end, bool forwardGear) {
    if (forwardGear && start > 0.0f && end >= start && speed > start) {
        return throttle * (1.0f - RampFloat(speed, start, end));
    }
    return throttle;
}

ShiftCurvePoint ShiftCurveTimes(float d, float ds, float left, float penalty, bool penaltyForm) {
    if (penaltyForm && penalty >= 1e-6f) {
        // On the throttle curve, duration 0.4 with penalty 0.1 starts at 0 with 0.5 s left and
        // reaches 0.2 with 0.25 s left.
        return {d - d * left / (d + penalty), ds - d * left / (penalty + ds)};
    }
    return {d - left, ds - left};
}
