/*
 * Plays decaying shakes from a small shared table of slots and turns them into view rotations. A
 * measured impact and the fixed event both end in StartShake, which rewinds the slot to time 0.
 * AdvanceShakes then moves the time on, and a null curve pointer marks a slot as idle. Rotation
 * and reported strength both come from GetShakeVector, so they agree as long as no start or
 * advance falls between them.
 */
#include "camera/CameraShake.h"

#include "camera/CameraMath.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"

#include <cmath>

namespace {

constexpr ShakeCurve::Point kImpactPoints[] = {
    {0.0f, 1.0f}, {0.1f, 0.7f}, {0.3f, 0.5f}, {0.5f, 0.4f}, {1.0f, 0.0f}};
constexpr ShakeCurve kImpactCurve{kImpactPoints, 5};

// Per-axis weights of an impact before its strength is measured, and the
// factors that turn a shake vector into rotations about x, y and z.
constexpr float kImpactWeights[3] = {0.7f, 0.7f, 1.0f};
constexpr float kAngleFactors[3] = {-1200.0f, 2000.0f, 0.0f};

ShakeSlot gSlots[kNumShakeSlots];
bool gSlotsReady = false;

constexpr ShakeSlot kRest{bVector3{0.0f, 0.0f, 0.0f, 0.0f}, nullptr, 0.0f, 1.0f, kShakeChopFrequency};

// The table fills itself on first use, so no start-up call is needed. A number outside the table
// lands on slot 0 for writing too: starting slot 7 replaces the shake of slot 0.
ShakeSlot& Slot(int slot) {
    if (!gSlotsReady) {
        for (ShakeSlot& s : gSlots)
            s = kRest;
        gSlotsReady = true;
    }
    return gSlots[slot >= 0 && slot < kNumShakeSlots ? slot : 0];
}

// Slow motion (the simulation's time scale below 1, also without one) and
// view kinds without a slot leave the camera alone.
int SlotOfKind(int viewKind) {
    if (Sim::GetTimeScale() < 1.0f) return -1;
    if (viewKind == 1 || viewKind == 3) return 0;
    if (viewKind == 2) return 1;
    return -1;
}

} // namespace

int ShakeCurve::FindSegment(float x) const {
    for (int i = 0; i < count; ++i)
        if (x < points[i].x) return i > 0 ? i - 1 : 0;
    return count - 1;
}

float ShakeCurve::Evaluate(float x) const {
    // Written as a negated comparison so that NaN also gives 0. Within the range, x = 0.2 on the
    // impact curve falls in segment 1, and 0.7 + 0.1 * (0.5 - 0.7) / 0.2 gives 0.6.
    if (count <= 0 || !(x >= points[0].x) || x >= points[count - 1].x) return 0.0f;
    const int i = FindSegment(x);
    float slope = 0.0f;
    if (i >= 0 && i <= count - 2) {
        const float dx = points[i + 1].x - points[i].x;
        slope = dx != 0.0f ? (points[i + 1].y - points[i].y) / dx : 0.0f;
    }
    return points[i].y + (x - points[i].x) * slope;
}

const ShakeCurve& ImpactShakeCurve() {
    return kImpactCurve;
}

const ShakeSlot& GetShakeSlot(int slot) {
    return Slot(slot);
}

void StartShake(int slot, const bVector3& v, float duration, float frequency) {
    ShakeSlot& s = Slot(slot);
    s.direction = CameraMath::V(-v.x, -v.y, -v.z);
    s.curve = &kImpactCurve;
    s.time = 0.0f;
    s.duration = duration;
    s.frequency = frequency;
}

void StartFixedShake(int slot, const bVector3& v) {
    StartShake(slot, v, 0.6f, kShakeChopFrequency);
}

void StartImpactShake(int slot, const bVector3& v) {
    const bVector3 w =
        CameraMath::V(kImpactWeights[0] * v.x, kImpactWeights[1] * v.y, kImpactWeights[2] * v.z);
    float m = CameraMath::Length(w);
    if (!(m >= 100.0f)) return; // NaN starts nothing either
    if (m > 600.0f) m = 600.0f;
    // The range 100 to 600 becomes 0 to 1: m = 350 gives e = 0.5, so a peak of 0.25 and a duration
    // of 0.5 s.
    const float e = (m - 100.0f) / 500.0f;
    const float a = 0.3f * e + 0.1f;
    const ShakeSlot& s = Slot(slot);
    const float c = s.curve != nullptr ? s.curve->Evaluate(s.time) : 0.0f;
    // An idle slot counts as 0 and lets the impact through. A running one counts by its curve
    // value alone: the largest a is 0.4, so a new impact cannot replace it in the first half of
    // its curve.
    if (a > c) {
        bVector3 scaled = CameraMath::Scale(CameraMath::Normalise(w), a);
        // The clamp to 600 hides an infinite length, so the vector itself is tested before it
        // reaches the slot.
        if (!CameraMath::IsFinite(scaled)) return;
        StartShake(slot, scaled, 0.4f * e + 0.3f, kShakeChopFrequency);
    }
}

void AdvanceShakes(float dt) {
    for (int i = 0; i < kNumShakeSlots; ++i) {
        ShakeSlot& s = Slot(i);
        if (s.curve == nullptr) continue;
        // A duration of 0 or less ends the shake in this one step.
        s.time += s.duration > 0.0f ? dt / s.duration : 1.0f;
        const ShakeCurve& c = *s.curve;
        if (!(s.time >= c.points[0].x) || s.time >= c.points[c.count - 1].x) s.curve = nullptr;
    }
}

void ResetShakes() {
    for (int i = 0; i < kNumShakeSlots; ++i)
        Slot(i) = kRest;
}

bVector3 GetShakeVector(int slot) {
    const ShakeSlot& s = Slot(slot);
    float amplitude = 0.0f;
    if (s.curve != nullptr) {
        // Even intervals show the shake and odd ones blank it: time 0.1 gives floor(1.17) = 1 and
        // no shake, time 0.2 gives floor(2.35) = 2 and the full curve value.
        const float chop = std::floor(s.time * s.frequency);
        const bool odd = std::isfinite(chop) && std::fmod(std::fabs(chop), 2.0f) == 1.0f;
        if (!odd) amplitude = s.curve->Evaluate(s.time);
    }
    return CameraMath::Scale(s.direction, amplitude);
}

void ApplyCameraShake(int viewKind, Matrix4& M) {
    const int slot = SlotOfKind(viewKind);
    if (slot < 0) return;
    const bVector3 u = CameraMath::Rotate(GetShakeVector(slot), M);
    const Angle16 ax = CameraMath::UnitsToAngle((u.y + u.z) * kAngleFactors[0]);
    const Angle16 ay = CameraMath::UnitsToAngle(u.x * kAngleFactors[1]);
    const Angle16 az = CameraMath::UnitsToAngle((u.x + u.y) * kAngleFactors[2]);
    Matrix4 R = Matrix4Identity();
    eMatrixRotateX(R, ax);
    eMatrixRotateY(R, ay);
    eMatrixRotateZ(R, az);
    eMatrixMultiply(M, M, R);
}

void GetCameraShakeStrength(int viewKind, float& out) {
    const int slot = SlotOfKind(viewKind);
    if (slot < 0) return;
    out = CameraMath::Length(GetShakeVector(slot));
}

void OnCameraShakeEvent() {
    if (Sim::CountPlayers() > 1 || IPlayer::GetFirst(PLAYER_LOCAL) == nullptr) return;
    StartFixedShake(0, CameraMath::V(0.2f, 0.0f, 0.3f));
}
