#pragma once
// Camera shake: four global slots, each playing a decaying, chopped
// amplitude curve along a direction. The drive action starts impact shakes,
// the shake event a fixed one; the camera update advances the slots once a
// frame; the driving and mirror cameras turn the shake of their slot into a
// small rotation of the view, and the race HUD reads its strength.
//
// Slot use: the drive action of view 1 uses slot 0, that of view 2 slot 1,
// the shake event slot 0; view kinds 1 (player 1) and 3 (the rear-view
// mirror) read slot 0, kind 2 (player 2) slot 1. Slots 2 and 3 are advanced
// and reset but nobody starts them.
#include "core/Matrix.h"
#include "core/Vector.h"

// A piecewise-linear function of points in increasing x.
struct ShakeCurve {
    struct Point {
        float x, y;
    };
    const Point* points;
    int count;

    // i − 1 for the first point i with x below point i's x (0 when that is
    // the first point); count − 1 beyond the last point.
    int FindSegment(float x) const;
    // 0 before the first x and from the last x on; else the line through the
    // segment's points (a flat 0 slope past the last segment).
    float Evaluate(float x) const;
};

// (0, 1), (0.1, 0.7), (0.3, 0.5), (0.5, 0.4), (1, 0).
const ShakeCurve& ImpactShakeCurve();

struct ShakeSlot {
    bVector3 direction; // stored negated
    const ShakeCurve* curve;
    float time;      // normalised time on the curve
    float duration;  // seconds for the whole curve
    float frequency; // chop frequency per unit of normalised time
};

constexpr int kNumShakeSlots = 4;
constexpr float kShakeChopFrequency = 11.74265f;

// The slot (slots outside 0..3 read slot 0), for tests and the HUD.
const ShakeSlot& GetShakeSlot(int slot);

void StartShake(int slot, const bVector3& v, float duration, float frequency);
// StartShake (slot, v, 0.6, 11.74265).
void StartFixedShake(int slot, const bVector3& v);
// An impact vector weighted (0.7, 0.7, 1.0): below 100 nothing; otherwise a
// shake of peak 0.1 to 0.4 lasting 0.3 to 0.7 s for 100 to 600 and above,
// unless the slot's running shake is stronger at present.
void StartImpactShake(int slot, const bVector3& v);
// Once per frame: every running slot moves on; a curve that has run out
// leaves its slot idle.
void AdvanceShakes(float dt);
// Every slot back to rest.
void ResetShakes();
// The slot's current shake: zero while idle or in an odd interval of the
// chop, else the direction times the curve's value.
bVector3 GetShakeVector(int slot);
// The shake of the view kind's slot as a small rotation of the view matrix
// (M = M × R); nothing in slow motion or for another kind than 1, 2 or 3.
void ApplyCameraShake(int viewKind, Matrix4& M);
// Writes the length of the kind's shake; writes nothing in slow motion,
// without a simulation, or for another kind than 1, 2 or 3.
void GetCameraShakeStrength(int viewKind, float& out);
// The shake event's action: the fixed shake (0.2, 0, 0.3) in slot 0 when at
// most one player and a local player exist.
void OnCameraShakeEvent();
