/*
 * These functions turn plain figures into the engine step's speeds, torques and shift verdicts.
 * None keeps state between calls except AutoShiftTimers, and random draws come in from the caller,
 * so equal inputs give equal results. Results chain through the caller: a bog computed by Bog is
 * what BoggedTorque takes, and a total ratio feeds both the input speed and the traction limit.
 */
#include "vehicle/engine/EngineStep.h"

#include "core/Math.h"

#include <algorithm>
#include <cmath>

DrivenWheels DrivenWheelSpeeds(const float (&ws)[4], float split, int gear) {
    DrivenWheels d;
    const bool front = split > 0.0f, rear = split < 1.0f;
    const float mf = front ? 0.5f * (ws[0] + ws[1]) : 0.0f;
    const float mr = rear ? 0.5f * (ws[2] + ws[3]) : 0.0f;
    if (gear == 0) {
        // The 0 in the list clamps wheels turning the wrong way: in reverse, axle means of 5 and 3
        // give 0.
        d.w = std::min({0.0f, front ? mf : 0.0f, rear ? mr : 0.0f});
    } else {
        d.w = std::max({0.0f, front ? mf : 0.0f, rear ? mr : 0.0f});
    }
    if (front && rear) {
        // Unlike w, this mean is not clamped and keeps its sign.
        d.w0 = std::fabs(mr) > std::fabs(mf) ? mr : mf;
    } else {
        d.w0 = front ? mf : mr;
    }
    return d;
}

float TotalRatio(float finalDrive, float gearRatio, int gear) {
    return finalDrive * gearRatio * (gear == 0 ? -1.0f : 1.0f);
}

float TransmissionSpeed(float idle, float limit, float ratio, float w) {
    if (std::fabs(w) < 0.01f) w = 0.0f;
    if (!(limit > 0.0f)) return idle;
    // Standing wheels give idle and ratio * w equal to the limit gives the limit. With idle 100,
    // limit 800 and ratio * w 400 the result is 450.
    return idle + (limit - idle) * (ratio * w) / limit;
}

float TractionTorqueLimit(float maxTraction, float factor, float brakeTorque, float efficiency, float ratio) {
    const float d = efficiency * std::fabs(ratio);
    // The negated test also catches a NaN divisor.
    if (!(d > 1e-6f)) return 0.0f;
    return (maxTraction * factor * 0.959f - brakeTorque) / d;
}

float Bog(const BogInput& in) {
    if (!in.drag || !in.clutchEngaged) return 0.0f;
    if (in.gear > 2 && in.idleRpm > in.speedRpm) return in.idleRpm - in.speedRpm;
    if (in.gear == 2 && in.launchQuality < -1e-6f) {
        const float ramp = RampFloat(in.displayedRpm, in.launchLow, in.launchLow + in.launchWidth);
        return -(1.0f - ramp) * in.launchQuality * 150.0f;
    }
    return 0.0f;
}

float BoggedTorque(float torque, float bog, float idleRpm, bool neutral) {
    if (neutral || !(bog > 1e-6f)) return torque;
    return torque * ((1.0f - RampFloat(bog, 0.0f, idleRpm)) * 0.5f + 0.5f);
}

GrindResult ShiftGrind(const GrindInput& in) {
    GrindResult r;
    // A pedal at 0.3 grinds at 0.7, holds 4 steps and adds 0.7 s to the penalty, but still shifts;
    // at 0.1 the shift is refused unless deviceKind3 is set.
    if (in.manualClutch && in.pedal < 0.5f && !in.reverseInvolved) {
        r.grind = 1.0f - in.pedal;
        if (r.grind > 1e-6f) r.holdSteps = 4;
        r.manualShiftTime = in.penalty + (1.0f - in.pedal);
        r.refused = in.pedal < 0.2f && !in.deviceKind3;
        return r;
    }
    if (!in.manualClutch && in.largestPenalty > 0.0f && in.penalty == in.largestPenalty &&
        in.random10 <= 3.0f) {
        r.grind = 1.0f;
        r.holdSteps = 4;
    }
    return r;
}

void AutoShiftTimers::Advance(float dt) {
    if (sinceUp < 0.5f) sinceUp += dt;
    if (sinceDown < 0.5f) sinceDown += dt;
}

float EngineTorque(float curveLbFt, const TorqueScaling& s) {
    float q = curveLbFt * 1.3558f * (1.0f + s.inductionGain);
    if (!s.nosExempt) q *= s.nosMultiplier;
    // The scale acts after the conversion to N m, so with no gain or nitrous the peak comes out at
    // 600 lb ft, about 813 N m.
    if (s.cinematicNeutral && s.peakLbFt > 1e-6f) q *= 600.0f / s.peakLbFt;
    return q;
}

bool ShiftRequestAllowed(int gear, int topGear, bool dragStaging) {
    if (gear > topGear || gear < 0) return false;
    return !(dragStaging && gear != 2);
}

bool TiptronicAllowed(int current, int gear, bool shifting, int decision) {
    if (gear == current || gear <= 1 || shifting) return false;
    if (gear > current && decision == 1) return false;
    if (gear < current && decision == 2) return false;
    return true;
}

float ShiftDuration(bool shifting, bool upshift, float upDuration, float penalty, float downDuration) {
    if (!shifting) return 0.0f;
    return upshift ? upDuration + penalty : downDuration;
}

float TransmissionShiftPoint(int gear, int toGear, const float (&up)[10], const float (&down)[10]) {
    // Neutral is accepted as the starting gear, so 1 to 2 reads up[1].
    if (gear <= 0 || toGear <= 1 || gear == toGear) return 0.0f;
    const float(&points)[10] = gear < toGear ? up : down;
    return gear < 10 ? points[gear] : 0.0f;
}
