/*
 * Drives the one wheel kit and turns the car's feedback frame into forces on it. sBackend is the
 * kit handed in, and sKit is the same pointer once Create has succeeded, so a null sKit means
 * there is no wheel. UpdateForces reads a new frame on each call and picks spring, constant force,
 * vibration and damper from ground contact, speed and race state; without a frame it falls back to
 * ResetForces. Forces are clamped to 10000 units before they reach the kit, except the fixed
 * start-up spring.
 */
#include "input/SteeringWheel.h"

#include "core/Math.h"
#include "input/InputServices.h"
#include "input/WheelFeedback.h"

#include <cmath>

namespace {
platform::wheel::ISteeringWheelKit* sBackend = nullptr;
platform::wheel::ISteeringWheelKit* sKit = nullptr;
} // namespace

void SetSteeringWheelKitBackend(platform::wheel::ISteeringWheelKit* kit) {
    sBackend = kit;
}

platform::wheel::ISteeringWheelKit* GetSteeringWheelKit() {
    return sKit;
}

void InitSteeringWheelKit() {
    if (sKit != nullptr || sBackend == nullptr) return;
    if (!sBackend->Create(InputWindowService::Get().NativeHandle())) return;
    sKit = sBackend;
    sKit->Update();
    for (int channel = 0; channel < 2; ++channel)
        if (sKit->IsConnected(channel)) sKit->PlaySpring(channel, 0, 180, 180);
}

void ShutdownSteeringWheelKit() {
    // The kit object is not deleted; a later InitSteeringWheelKit calls Create on it again.
    sKit = nullptr;
}

void UpdateSteeringWheelKit() {
    if (sKit != nullptr) sKit->Update();
}

bool SteeringWheelDevice::IsConnected() const {
    return sKit != nullptr && sKit->IsConnected(mChannel);
}

// ---- the wheel's forces -------------------------------------------------------------------

namespace {

// A force in the kit's units: within [lo, hi], 0 for a value that is not a
// number.
int Units(float v, int lo, int hi) {
    // Infinity gives 0 as well, not a limit. The clamps come before the cast because converting an
    // out-of-range float to int is undefined.
    if (!std::isfinite(v)) return 0;
    if (v < float(lo)) return lo;
    if (v > float(hi)) return hi;
    return int(v);
}
int Magnitude(float v) {
    return Units(v, 0, 10000);
}
int Offset(float v) {
    return Units(v, -10000, 10000);
}
float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

} // namespace

int SteeringWheelDevice::QueryMode() const {
    if (!IsConnected()) return 0;
    return !sKit->ConstantForceBlocked(mChannel) && !sKit->QueryMode(mChannel, 2) ? 2 : 0;
}

void SteeringWheelDevice::ResetForces() {
    if (sKit == nullptr) return;
    sKit->StopConstantForce(mChannel);
    sKit->StopSurfaceEffect(mChannel);
    sKit->StopDamper(mChannel);
    sKit->RestoreFirst(mChannel);
    // 7764.7058 is 220 * 39.215687 * 0.9, so the idle spring matches the ForceScale(220) used
    // while driving. At strength 1 it is 7764 units.
    const int idle = Magnitude(GetForceFeedbackStrength() * 7764.7058f);
    sKit->PlaySpring(mChannel, 0, idle, idle);
    mVibrating = false;
}

// Callers must have checked that a kit exists. Each call restarts the hold time.
void SteeringWheelDevice::StartVibration(int wave, float magnitude, int period, float now) {
    sKit->PlaySurfaceEffect(mChannel, wave, Magnitude(ForceScale(magnitude)), period, -1);
    mVibrating = true;
    mVibrationStart = now;
}

void SteeringWheelDevice::UpdateForces() {
    if (!IsConnected()) return;
    WheelFeedbackSource& source = WheelFeedbackService::Get();
    WheelFeedbackFrame f;
    if (!source.Read(f) || f.inputPaused) {
        ResetForces();
        return;
    }
    const int c = mChannel;
    const float speed = Finite(f.speed);
    // 3 m/s gives 0.5; from 6 m/s on the factor stays 1.
    const float speedFactor = std::fmin(std::fabs(speed) / 6.0f, 1.0f);
    if (!f.frontContact[0] && !f.frontContact[1]) {
        sKit->StopSpring(c);
        sKit->StopConstantForce(c);
        sKit->StopSurfaceEffect(c);
        sKit->StopDamper(c);
        mVibrating = false;
        return;
    }
    const float now = Finite(source.GetTime());
    if (std::fabs(speed) <= 1.0f) {
        sKit->StopConstantForce(c);
        sKit->StopSurfaceEffect(c);
        sKit->StopSpring(c);
        mVibrating = false;
    } else {
        // The steering force.
        const float side = Finite(f.side), amount = Finite(f.amount);
        const float spring = ForceScale(220.0f);
        if (f.springMode) {
            const float s = side > 0.0f ? 1.0f : -1.0f;
            sKit->PlaySpring(c, Offset(s * RampFloat(amount, 0.0f, Finite(f.range)) * 255.0f * 39.215687f),
                             Magnitude(spring), Magnitude(spring * speedFactor));
        } else {
            // Two front forces of 3000 give t = -0.4. With extra 0 and scale 1, m is then -80,
            // which ForceScale at strength 1 turns into -2823 units.
            const float t = -(Finite(f.frontForce[0]) + Finite(f.frontForce[1])) / 15000.0f;
            float extra = 0.0f, scale = 1.0f;
            // With |amount| above |side| a centred spring plays and extra adds to the force;
            // otherwise the spring stops and scale adjusts the force instead.
            if (std::fabs(amount) > std::fabs(side)) {
                sKit->PlaySpring(c, 0, Magnitude(spring), Magnitude(spring * speedFactor));
                const float e = RampFloat(std::fabs(side), 0.0f, std::fmax(std::fabs(amount) - 0.02f, 0.0f));
                extra = e > 1e-6f ? e : 0.0f;
            } else {
                sKit->StopSpring(c);
                scale = 1.0f - RampFloat(std::fabs(side), std::fabs(amount), std::fabs(amount) + 0.05f);
            }
            const float m = (std::fabs(t) * 200.0f + extra * 55.0f) * scale * (t > 0.0f ? 1.0f : -1.0f);
            if (!sKit->QueryMode(c, 2))
                sKit->PlayConstantForce(c, Offset(ForceScale(std::fmax(-255.0f, std::fmin(m, 255.0f)))), 270);
        }
        // The road's vibration under each front wheel.
        for (int i = 0; i < 2; ++i) {
            const WheelSurfaceFeel& s = f.surface[i];
            if (!f.frontContact[i] || !s.present) continue;
            const float v = Finite(f.surfaceSpeed[i]);
            const float threshold = Finite(s.threshold);
            if (!(v > threshold)) continue;
            const int wave = s.effectKind == 2 ? 2 : s.effectKind == 1 ? 1 : 0;
            const float k = std::fmax(0.0f, std::fmin(Finite(s.scale) * v, 1.0f));
            const float r = RampFloat(k, threshold, 1.0f);
            // With base 55 and r 0.5 the magnitude is 55 + 200 * 0.5 = 155.
            StartVibration(wave, float(s.base) + (255.0f - float(s.base)) * r, s.period, now);
        }
        // The engine's buzz.
        if (f.hasEngine && f.engineBuzz) StartVibration(0, 150.0f, 100, now);
        // When nothing restarts the vibration it plays on until 0.3 s after its last start, so
        // shorter gaps do not cut it.
        if (mVibrating && now - mVibrationStart > kVibrationHold) {
            sKit->StopSurfaceEffect(c);
            mVibrating = false;
        }
    }
    // Damping that fades in as the car slows.
    sKit->PlayDamper(c, Magnitude(ForceScale(50.0f) * (1.0f - speedFactor)));
    // A drag race's engine rumble.
    if (f.raceMode == 1) {
        // The rumble is played directly and not through StartVibration, so the hold time does not
        // govern it.
        if (f.staged) {
            if (f.hasEngine)
                sKit->PlaySurfaceEffect(c, 0,
                                        Magnitude(ForceScale(100.0f * RampFloat(Finite(f.engineSpeed), 0.0f,
                                                                                Finite(f.engineSpeedLimit)))),
                                        60, -1);
        } else if (f.raceActive) {
            const float s = 0.5f * (Finite(f.rearSkid[0]) + Finite(f.rearSkid[1]));
            // An average skid up to 0.5 leaves the magnitude at 55. Above that g sets how far it
            // rises towards 255, from a lower base of 45 once the skid passes 1.
            float base = 55.0f, g = 0.0f;
            if (s > 1.0f) {
                base = 45.0f;
                g = 1.0f - RampFloat(s, 1.0f, 3.0f);
            } else if (s > 0.5f) {
                g = RampFloat(s, 0.5f, 1.0f);
            }
            sKit->PlaySurfaceEffect(c, 0, Magnitude(ForceScale(base + (255.0f - base) * g)), 60, -1);
        }
    }
}
