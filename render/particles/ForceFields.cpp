/*
 * Keeps the list of registered force fields and implements the one that carries particles along a
 * polyline. The owner places the points, which grow a bounding box, and sets a strength above zero
 * to switch the field on. OverlappingForceFields picks fields by box, then Apply handles one
 * particle at a time. The particle's state word carries its progress between calls, from free, to
 * a point index, to released.
 */
#include "render/particles/ForceFields.h"

#include "core/Hash.h"
#include "render/device/RenderServices.h"
#include "render/handoff/ImmediateGeometry.h"
#include "render/particles/EmitterSystem.h"
#include "render/resources/Textures.h"
#include "render/resources/Views.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace render {
namespace {

constexpr float kBig = 3.4028235e38f;

// Holds plain pointers in the order added and does not own them.
std::vector<IAcidForceField*>& Fields() {
    static std::vector<IAcidForceField*> fields;
    return fields;
}

void Sub(const float a[3], const float b[3], float out[3]) {
    for (int k = 0; k < 3; ++k)
        out[k] = a[k] - b[k];
}
float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// A zero vector normalises to (1, 0, 0).
void Normalise(float v[3]) {
    const float l = std::sqrt(Dot(v, v));
    if (l > 0.0f) {
        for (int k = 0; k < 3; ++k)
            v[k] /= l;
    } else {
        v[0] = 1.0f, v[1] = v[2] = 0.0f;
    }
}
// The distance from p to the segment a-b: to the nearer end when p projects
// outside it.
float SegmentDistance(const float p[3], const float a[3], const float b[3]) {
    float ab[3], ap[3];
    Sub(b, a, ab);
    Sub(p, a, ap);
    const float len2 = Dot(ab, ab);
    // A zero-length segment gives t = 0, so the distance is to point a. For a = (0, 0, 0), b =
    // (10, 0, 0) and p = (3, 4, 0), t is 0.3 and the distance 4; with p = (-3, 4, 0), t is
    // negative and the distance to a is 5.
    const float t = len2 > 0.0f ? Dot(ap, ab) / len2 : 0.0f;
    float q[3];
    if (t <= 0.0f) {
        Sub(p, a, q);
    } else if (t >= 1.0f) {
        Sub(p, b, q);
    } else {
        for (int k = 0; k < 3; ++k)
            q[k] = p[k] - (a[k] + ab[k] * t);
    }
    return std::sqrt(Dot(q, q));
}

} // namespace

WheelWellForceField::WheelWellForceField(int pointCount, float radius)
    : pointCount_(std::clamp(pointCount, 0, kMaxPoints)), radius_(radius) {
    // An inside-out box overlaps nothing, so the field stays idle until a point is set, and the
    // first point replaces both extremes.
    for (int k = 0; k < 3; ++k)
        boundsMin_[k] = kBig, boundsMax_[k] = -kBig;
}

void WheelWellForceField::SetPoint(int index, const float p[3]) {
    if (index < 0 || index >= kMaxPoints) return;
    for (int k = 0; k < 3; ++k) {
        points_[index][k] = p[k];
        boundsMin_[k] = std::min(boundsMin_[k], p[k] - radius_);
        boundsMax_[k] = std::max(boundsMax_[k], p[k] + radius_);
    }
}

// Boxes that merely touch count as overlapping. A strength of zero or less switches the field off
// here; Apply does not test it.
bool WheelWellForceField::Overlaps(const float mn[3], const float mx[3]) const {
    if (!(strength_ > 0.0f)) return false;
    for (int k = 0; k < 3; ++k)
        if (mx[k] < boundsMin_[k] || mn[k] > boundsMax_[k]) return false;
    return true;
}

void WheelWellForceField::Apply(const EmitterData& data, float position[3], float velocity[3], float[3],
                                float& life, uint16_t& state, float dt) {
    // Written as a negated range test so that a NaN coordinate is rejected too.
    for (int k = 0; k < 3; ++k)
        if (!(position[k] >= boundsMin_[k] && position[k] <= boundsMax_[k])) return;
    if (state == kFieldReleased || pointCount_ < 1) return;
    const float lifetime = data.F(236) * 1024.0f;
    // Age fraction from remaining life: a 2 s lifetime is 2048 units, so 1536 left gives t = 0.25.
    // A lifetime of zero counts as fully aged.
    const float t = lifetime > 0.0f ? 1.0f - std::max(life, 0.0f) / lifetime : 1.0f;
    // Tested on every call, so a particle already being carried is let go once its half-size
    // passes 0.2.
    if (data.HalfSize(t) > 0.2f) return;

    int i = 0;
    float nearest = 9e9f;
    for (int n = 0; n < pointCount_; ++n) {
        float q[3];
        Sub(position, points_[n], q);
        const float d2 = Dot(q, q);
        if (d2 < nearest) nearest = d2, i = n;
    }
    // Only the segments meeting at the nearest point are measured. A single point has none, so d
    // stays huge and the particle is left alone.
    float d = 9e9f;
    if (i < pointCount_ - 1) d = SegmentDistance(position, points_[i + 1], points_[i]);
    if (i > 0) d = std::min(d, SegmentDistance(position, points_[i], points_[i - 1]));
    // Life arrives already aged, so adding the step back in whole units holds the particle's age
    // while it is carried: dt = 1/60 gives 17.
    const float kept = std::trunc(dt * 1024.0f);

    // The catch reaches twice the radius but takes only free particles in the first fifth of their
    // life, and moves them straight to the first point.
    if (state == kFieldFree && t < 0.2f && d < 2.0f * radius_) {
        for (int k = 0; k < 3; ++k)
            position[k] = points_[0][k];
        life += kept;
        state = 0;
        return;
    }
    // The state is not tested from here on, so an older free particle within the radius is carried
    // as well.
    if (!(d <= radius_)) return;
    // Heads for the point after the nearest one, at strength units per second: strength 6 and dt =
    // 1/60 move it 0.1.
    if (i < pointCount_ - 1) {
        float to[3];
        Sub(points_[i + 1], position, to);
        Normalise(to);
        for (int k = 0; k < 3; ++k)
            position[k] += to[k] * strength_ * dt;
        life += kept;
        state = uint16_t(i);
        return;
    }
    // At the last point: thrown out beside the start, along the first
    // segment, and never taken again.
    float h[3];
    Sub(points_[0], points_[pointCount_ - 1], h);
    h[2] = 0.0f;
    Normalise(h);
    float e[3] = {0, 0, 0};
    if (pointCount_ > 1) Sub(points_[1], points_[0], e);
    e[2] = 0.0f;
    Normalise(e);
    for (int k = 0; k < 3; ++k) {
        // The push is a tenth of the strength. Life is not topped up on this path, so ageing
        // resumes.
        e[k] *= strength_ * 0.1f;
        position[k] = points_[0][k] + h[k] * (-2.0f * radius_);
        velocity[k] += e[k];
        position[k] += e[k] * dt;
    }
    state = kFieldReleased;
}

void WheelWellForceField::DebugDraw(const eView& view) {
    const int n = pointCount_;
    // Also protects the last point's look back at points_[i - 1].
    if (n < 2) return;
    TextureInfo* texture = GetTextureInfo(StringHash("GREYMAP"), 1);
    if (!BeginBatch(texture, uint32_t(2 * n), nullptr)) return;
    float eye[3], forward[3];
    ViewCamerasService::Get().EyeAndForward(view.camera, eye, forward);
    // The fraction is dropped before scaling: strength 5.9 gives 5 * 255 / 10 = 127, and 10 or
    // more gives 255.
    const uint32_t c = uint32_t(std::clamp(int(std::trunc(strength_)) * 255 / 10, 0, 255));
    int alpha = 255;
    // Four points give a step of 31, so the values run 255, 224, 193, 162 and do not reach zero.
    const int step = 255 / (2 * n);
    for (int i = 0; i < n; ++i) {
        float dir[3], e[3];
        if (i + 1 < n)
            Sub(points_[i + 1], points_[i], dir);
        else
            Sub(points_[i], points_[i - 1], dir);
        Normalise(dir);
        Sub(points_[i], eye, e);
        Normalise(e);
        // The cross product of the path direction and the view direction turns the ribbon's width
        // towards the camera. Looking straight along the path gives zero, which Normalise turns
        // into the x axis.
        float s[3] = {dir[1] * e[2] - dir[2] * e[1], dir[2] * e[0] - dir[0] * e[2],
                      dir[0] * e[1] - dir[1] * e[0]};
        Normalise(s);
        const float u = float(i % 2);
        const uint32_t colour = (c / 2) << 24 | uint32_t(std::max(alpha, 0)) << 16;
        const float* p = points_[i];
        AddVertex(p[0] + s[0] * radius_, p[1] + s[1] * radius_, p[2] + s[2] * radius_);
        AddTexCoord(u, 0.0f);
        AddColour(colour);
        AddVertex(p[0] - s[0] * radius_, p[1] - s[1] * radius_, p[2] - s[2] * radius_);
        AddTexCoord(u, 1.0f);
        AddColour(colour);
        alpha -= step;
    }
    EndBatch();
}

namespace EmitterSystem {

// Duplicates are not filtered: a field added twice is listed twice, and RemoveForceField takes out
// both.
void AddForceField(IAcidForceField* field) {
    if (field != nullptr) Fields().push_back(field);
}

void RemoveForceField(IAcidForceField* field) {
    auto& f = Fields();
    f.erase(std::remove(f.begin(), f.end(), field), f.end());
}

int ForceFieldCount() {
    return int(Fields().size());
}

int OverlappingForceFields(const float mn[3], const float mx[3], IAcidForceField** out, int max) {
    int n = 0;
    // When more than max fields overlap, the earliest registered win and the returned count stops
    // at max.
    for (IAcidForceField* f : Fields())
        if (n < max && f->Overlaps(mn, mx)) out[n++] = f;
    return n;
}

} // namespace EmitterSystem
} // namespace render
