/*
 * Tracks the clutch through a shift and works out what one step of coupling does to the engine's
 * speed and to the wheel torque. The clutch state chooses the coupling: engaged locks the engine
 * to the wheels, re-engaging passes a share, and disengaged passes nothing. The remaining
 * functions bring wheel speeds back under the engine's limit and time the drift kick.
 */
#include "vehicle/engine/Clutch.h"

#include "core/Math.h"

#include <algorithm>
#include <cmath>

void Clutch::StartReengage(float time) {
    // Calls in other states do nothing, so a caller may repeat this every step without restarting
    // the timer.
    if (state != DISENGAGED) return;
    if (time > 0.0f) {
        state = upshift ? REENGAGE_UP : REENGAGE_DOWN;
        timer = time;
    } else {
        state = ENGAGED;
        timer = 0.0f;
    }
}

float Clutch::Step(float dt) {
    if (timer > 0.0f) {
        timer -= dt;
        // A timer set on a disengaged clutch starts the re-engagement from here, without
        // StartReengage.
        if (state == DISENGAGED) state = upshift ? REENGAGE_UP : REENGAGE_DOWN;
    }
    if (!(timer > 0.0f) && (state == REENGAGE_UP || state == REENGAGE_DOWN)) state = ENGAGED;
    switch (state) {
    case ENGAGED:
        engagement = 1.0f;
        break;
    case DISENGAGED:
        engagement = 0.2f;
        break;
    default:
        engagement = 1.0f - slip;
        break;
    }
    return engagement;
}

CouplingResult CoupleEngine(const CouplingInput& in) {
    CouplingResult r;
    const float net = in.braking + in.drive;
    const float inertia = in.inertia > 0.0f ? in.inertia : 1.0f;
    float E = in.engineSpeed;
    if (!in.neutral) {
        if (in.clutchState == Clutch::ENGAGED) {
            r.positive = in.drive;
            r.negative = in.braking;
            r.feedback = -in.ground * net;
        } else if (in.clutchState != Clutch::DISENGAGED) {
            float c = in.drive * in.engagement;
            // An engine slower than the transmission passes a tenth of its torque until it has
            // caught up.
            if (E < in.transmissionSpeed) c *= 0.1f;
            r.rpmDifference = in.transmissionSpeed - E;
            r.feedback = -in.ground * c;
            (c > 0.0f ? r.positive : r.negative) = c;
        }
        if (in.clutchState == Clutch::ENGAGED) {
            // Lock-up: the engine follows the wheels; what the wheels cannot
            // take in braking goes back into the driven torque.
            const float x = ((r.feedback + net) / inertia - in.transmissionAccel) /
                            (1.0f / inertia + in.ratio * in.ratio);
            // Only a negative x reaches the wheels, lowering the driving torque; the feedback
            // takes x with either sign.
            r.positive += std::min(x, 0.0f);
            r.feedback -= x * in.ground;
            if (in.onGround) {
                if (in.throttle > 0.2f && in.drivenSlipSpeed > 0.1f) {
                    E = in.transmissionSpeed;
                } else {
                    const float pull = std::fabs(net);
                    // Pulls the engine towards the wheels with 20 N m per rad/s of difference, at
                    // most |net|: a gap of 3 asks for 60, but a net of 40 allows 40.
                    r.feedback += std::clamp(20.0f * (in.transmissionSpeed - E), -pull, pull);
                }
            }
        }
        if (in.throttle > 0.0f && in.launchGear && in.clutchState == Clutch::ENGAGED &&
            r.feedback * net < 0.0f) {
            const float m = RampFloat(in.rpm, in.idleRpm, in.peakTorqueRpm);
            // Weakening the feedback that opposes the net torque lets the engine spin up at
            // launch. With m = 0, full throttle and a factor of 0.5, x is 0.5 and a quarter of the
            // feedback stays.
            const float x = 1.0f - (1.0f - m * in.throttle) * in.throttle * in.launchSlipFactor;
            r.feedback *= x * x;
        }
    }
    E += in.shake * E;
    r.acceleration = (r.feedback + net) / inertia;
    // std::clamp needs ordered bounds, hence the max with the idle speed.
    r.engineSpeed =
        std::clamp(E + r.acceleration * in.dt, in.idleSpeed, std::max(in.idleSpeed, in.limitSpeed));
    return r;
}

void RevLimitAxle(float limitSpeed, float ratio, float drivenMean, const float (&w)[2],
                  const bool (&onGround)[2], float speedMph, float (&out)[2]) {
    // The change the driven mean needs: a limit of 800, ratio 10 and mean 90 give 80 - 90 = -10.
    const float s = ratio != 0.0f ? limitSpeed / ratio - drivenMean : 0.0f;
    if (speedMph < 40.0f || (!onGround[0] && !onGround[1])) {
        const float mean = 0.5f * (w[0] + w[1]);
        out[0] = out[1] = mean + s;
    } else {
        out[0] = w[0] + s;
        out[1] = w[1] + s;
    }
}

float AirborneWheelSpeed(float w, float limitSpeed, float ratio) {
    if (ratio == 0.0f) return w;
    const float limit = limitSpeed / ratio;
    // Opposite signs mean the wheel turns against the gear; the signed ratio makes this hold for
    // reverse too.
    if (w * limit < 0.0f) return 0.0f;
    return std::fabs(w) > std::fabs(limit) ? limit : w;
}

bool ClutchKick::Request(float amount, bool drift) {
    if (!drift) {
        state = IDLE;
        timer = 0.0f;
        return false;
    }
    // Requests between the two thresholds change nothing, so a half-pressed clutch neither starts
    // nor drops the kick.
    if (state == IDLE && amount > 0.999999f) {
        state = HELD;
    } else if (state == HELD && amount < 1e-6f) {
        state = RELEASED;
        timer = 1.0f;
    }
    return true;
}

ClutchKick::Step ClutchKick::Advance(float dt) {
    Step s;
    if (state == HELD) {
        s.active = true;
        s.engagement = 0.0f;
    } else if (state == RELEASED) {
        s.active = true;
        s.engagement = 1.0f;
        s.kicking = true;
        timer -= dt;
        if (timer > 0.0f) {
            s.chassisAmount = RampFloat(1.0f - timer, 0.0f, 1.0f);
        } else {
            s.chassisAmount = 0.0f;
            state = IDLE;
        }
    }
    return s;
}
