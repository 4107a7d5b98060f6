/*
 * Simulates a fixed-size pool of short-lived sparks and turns the live ones into quads. Requests
 * collect in shared state until UpdateSparks, which moves the existing sparks, emits new ones from
 * the queued requests, empties the queue and restates the quad batch. A spark's path is a
 * closed-form segment, so moving it only advances its time. The world is tested when a segment
 * begins, and the predicted impact shortens that segment; once its time runs past the end, the
 * spark bounces into a new segment or is dropped. The state has no locking, so calls must stay on
 * one thread.
 */
#include "render/frame/Sparks.h"

#include "attrib/Database.h"
#include "attrib/Types.h"
#include "core/Random.h"
#include "core/Vector.h"
#include "render/effects/Batches.h"
#include "render/frame/QuadRing.h"
#include "render/frame/ScreenPolygons.h"
#include "render/particles/EmitterSystem.h"
#include "world/collision/WCollisionMgr.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace render {
namespace {

// The collision world's axes are (-y, z, x) of the renderer's.
bool WorldHit(const float from[3], const float to[3], float hit[3], float normal[3]) {
    // Render (1, 2, 3) becomes world (-2, 3, 1); the lines that fill hit and normal apply the
    // inverse and give (1, 2, 3) back.
    bVector3 segment[2] = {{-from[1], from[2], from[0], 1}, {-to[1], to[2], to[0], 1}};
    WCollisionInfo info;
    info.Init();
    if (!WCollisionMgr(0).CheckHitWorld(segment, info,
                                        WCollisionMgr::kTestTriangles | WCollisionMgr::kTestBarriers))
        return false;
    hit[0] = info.point.z, hit[1] = -info.point.x, hit[2] = info.point.y;
    normal[0] = info.normal.z, normal[1] = -info.normal.x, normal[2] = info.normal.y;
    return true;
}

struct State {
    std::vector<SparkRequest> requests;
    Spark sparks[kMaxSparks];
    int count = 0;
    uint32_t random = kSparkRandomStart;
    uint32_t slot = 0;
    // Survives ResetSparks, because clearing the vector keeps its capacity.
    bool reserved = false;
    bool active = false;
    SparkWorldTest test = WorldHit;
};

State& S() {
    static State s;
    return s;
}

float Random(float range) {
    return RandomFloatWithState(range, S().random);
}

uint8_t ByteOf(float v) {
    // Written as a negated test so that NaN also gives 0; converting NaN to an integer would be
    // undefined.
    if (!(v > 0)) return 0;
    return v >= 255 ? 255 : uint8_t(v);
}

// Uses accel * t * t without a half, since accel already holds half the acceleration: -4.9 over 2
// s lowers the spark by 19.6. Speed derived from this path must therefore use 2 * accel.
void PositionAt(const Spark& s, float t, float out[3]) {
    out[0] = s.position[0] + s.velocity[0] * t;
    out[1] = s.position[1] + s.velocity[1] * t;
    out[2] = s.position[2] + s.velocity[2] * t + s.accel * t * t;
}

// Row vector times the row-major matrix (w = 1 adds the translation).
void Transform(const float m[16], const float v[3], float w, float out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = v[0] * m[i] + v[1] * m[4 + i] + v[2] * m[8 + i] + w * m[12 + i];
}

} // namespace

// Keeps the collection and group pointers as given, so both must stay valid until the next
// UpdateSparks. Requests past the limit are dropped silently.
void QueueSparkRequest(float intensity, const float velocity[4], const float matrix[16],
                       const Attrib::Collection* collection, EmitterGroup* group) {
    State& s = S();
    if (int(s.requests.size()) >= kMaxSparkRequests) return;
    SparkRequest r{};
    r.intensity = intensity;
    std::memcpy(r.velocity, velocity, sizeof r.velocity);
    std::memcpy(r.matrix, matrix, sizeof r.matrix);
    r.collection = collection;
    r.group = group;
    s.requests.push_back(r);
}

void InitSparks() {
    State& s = S();
    if (!s.reserved) s.requests.reserve(kMaxSparkRequests), s.reserved = true;
    s.requests.clear();
    s.active = true;
}

bool SparksActive() {
    return S().active;
}

SparkDefinition ReadSparkDefinition(const Attrib::Collection* c) {
    SparkDefinition d{};
    if (c == nullptr) return d;
    const void* layout = c->GetLayout();
    const uint32_t size = c->GetClass() != nullptr ? c->GetClass()->GetLayoutSize() : 0;
    // The smaller size wins: a shorter class leaves the remaining fields zero, and a longer one
    // can't write past the fixed layout.
    if (layout != nullptr) std::memcpy(&d, layout, std::min(size, kSparkLayoutSize));
    // A value that is not a number would spread through every spark.
    float* f = reinterpret_cast<float*>(&d);
    // Covers the 29 floats before index, whose offset is 116 bytes.
    for (int i = 0; i < int(offsetof(SparkDefinition, index) / 4); ++i)
        if (!std::isfinite(f[i])) f[i] = 0;
    for (int i = 0; i < 3; ++i)
        if (const void* p = c->GetAttributePointer(kSparkByteKeys[i], 0))
            d.bytes[i] = *static_cast<const uint8_t*>(p);
    return d;
}

// Tests the straight line from the segment's start to its end, not the arc, then solves the arc
// for the time it reaches the hit's height. The caller must set duration first, because it fixes
// the end of the tested line. Without a hit, duration and flags stay as they were.
void PredictSparkImpact(Spark& s) {
    // The lift is permanent and keeps a spark that has just bounced off the surface it starts
    // from; the test itself begins another 0.15 higher.
    s.position[2] += 0.15f;
    const float from[3] = {s.position[0], s.position[1], s.position[2] + 0.15f};
    float to[3];
    PositionAt(s, s.duration, to);
    float hit[3], normal[3];
    if (S().test == nullptr || !S().test(from, to, hit, normal)) return;
    const float vz = s.velocity[2], a = s.accel, c = s.position[2] - hit[2];
    float t;
    if (a == 0) {
        // Without acceleration the path is a line: its one root, if falling.
        t = vz < 0 ? c / -vz : 0.0f;
    } else {
        // Roots of a t^2 + vz t + c = 0. With vz 0, a -4.9 and c 4.9, r is 9.8: the first root is
        // -1, so the second, 1, is taken.
        const float disc = vz * vz - 4 * a * c;
        if (disc <= 0) {
            // The arc never crosses the hit's height, so the impact counts as immediate.
            t = 0;
        } else {
            const float r = std::sqrt(disc);
            t = (r - vz) / (2 * a);
            if (t < 0) t = (-vz - r) / (2 * a);
        }
    }
    if (!std::isfinite(t) || t < 0) t = 0;
    // An impact after the spark's life ends it there, unbounced.
    s.duration = std::min(t, s.life);
    s.normal[0] = normal[0], s.normal[1] = normal[1], s.normal[2] = normal[2];
    s.flags |= kSparkImpact;
}

// Moves the spark to its impact point, mirrors its direction about the normal and scales the speed
// by elasticity / 255, so 51 keeps a fifth. Needs the normal and duration left by
// PredictSparkImpact.
void BounceSpark(Spark& s) {
    float p[3];
    PositionAt(s, s.duration, p);
    std::memcpy(s.position, p, sizeof p);
    const float v[3] = {s.velocity[0], s.velocity[1], s.velocity[2] + 2 * s.accel * s.duration};
    const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    float u[3] = {0, 0, 0};
    if (speed > 0)
        for (int i = 0; i < 3; ++i)
            u[i] = v[i] / speed;
    const float dot = u[0] * s.normal[0] + u[1] * s.normal[1] + u[2] * s.normal[2];
    const float keep = s.elasticity / 255.0f * speed;
    for (int i = 0; i < 3; ++i)
        s.velocity[i] = (u[i] - 2 * dot * s.normal[i]) * keep;
    s.time = 0;
    s.duration = s.life;
    // Drops the old impact flag, so only a new hit found by the prediction below allows another
    // bounce.
    s.flags = uint8_t((s.flags & kSparkIndexed) | kSparkBounced);
    PredictSparkImpact(s);
}

// Compacts the pool in place: out never passes i, so survivors keep their order and no unread
// spark is overwritten. Pointers from SparkAt may refer to another spark afterwards.
void MoveSparks(float dt) {
    State& st = S();
    int out = 0;
    for (int i = 0; i < st.count; ++i) {
        Spark s = st.sparks[i];
        const float t = s.time + dt;
        if (t <= s.duration) {
            s.time = t;
        } else {
            if (!(s.flags & kSparkImpact)) continue;
            // The whole elapsed time is charged to the life, but the new segment starts at time 0,
            // so the overshoot past the impact isn't carried over. A spark whose duration was
            // capped at its life ends here.
            s.life -= t;
            if (!(s.life > dt)) continue;
            BounceSpark(s);
        }
        st.sparks[out++] = s;
    }
    st.count = out;
}

void EmitSparks(const SparkDefinition& d, const SparkRequest& r, float dt, float b, bool predict) {
    if (!(b > 0) || !(dt > 0)) return;
    State& st = S();
    uint32_t a = ByteOf(255 * d.colour[3]);
    // An intensity other than 1 replaces the definition's alpha: 0.5 gives 21, and 1 or more is
    // capped at 42. Above 1 it raises the count instead.
    if (b != 1) a = uint32_t(std::min(42 * b, 42.0f));
    const uint32_t colour = a << 24 | uint32_t(ByteOf(255 * d.colour[0])) << 16 |
                            uint32_t(ByteOf(255 * d.colour[1])) << 8 | ByteOf(255 * d.colour[2]);
    const float base = d.countBase * std::max(b, 1.0f);
    // With base 50 and fraction 0.002 this leaves 40; a fraction of 0.01 or more leaves nothing to
    // emit.
    float n = base - 100 * (base * d.countFraction);
    const float life = d.lifetime * (1 - d.lifetimeFraction);
    // Spreads the sparks' start offsets over the step. A count of 2.5 emits three, at 0, 0.4 and
    // 0.8 of dt.
    const float spacing = dt / n;
    const bool indexed = d.index != 0;
    float offset[3];
    Transform(r.matrix, d.velocityOffset, 0, offset);
    float s0 = 0;
    for (; n > 0 && st.count < kMaxSparks; n -= 1) {
        // The order of the random draws in this loop is part of the result: moving one changes
        // every later spark of the sequence.
        const float streak = d.streakBase + Random(d.streakRange);
        if (streak < 0) break;
        Spark s{};
        float j[3];
        for (int i = 0; i < 3; ++i)
            j[i] = 1 - (d.jitter[i] - 2 * Random(d.jitter[i]));
        for (int i = 0; i < 3; ++i)
            s.velocity[i] = (d.baseVelocity[i] * r.velocity[i] + offset[i]) * j[i];
        s.accel = d.accelBase - d.accelRange + 2 * Random(d.accelRange);
        float local[3];
        for (int i = 0; i < 3; ++i)
            local[i] = Random(d.offsetRange[i]) - d.offsetRange[i] / 2 + d.offsetCentre[i];
        Transform(r.matrix, local, 1, s.position);
        for (int i = 0; i < 3; ++i)
            s.position[i] += s.velocity[i] * s0;
        s.position[2] += s.accel * s0 * s0;
        s.time = s0;
        s.life = s.duration = life;
        s.elasticity = ByteOf(d.elasticity);
        s.width = ByteOf(d.width);
        s.colour = colour;
        s.streak = ByteOf(streak);
        s.rect[0] = 0, s.rect[1] = 0, s.rect[2] = 255, s.rect[3] = 255;
        if (indexed) {
            s.flags = kSparkIndexed;
            s.extra[0] = uint8_t(d.index - 1);
            s.extra[1] = uint8_t(RandomIntWithState(256, st.random));
            std::memcpy(s.attributes, d.bytes, sizeof s.attributes);
        }
        // Without prediction the spark never gets the impact flag, so it passes through the world
        // and ends with its duration.
        if (predict) PredictSparkImpact(s);
        st.sparks[st.count++] = s;
        s0 += spacing;
    }
}

void WriteSparkQuads() {
    State& st = S();
    QuadBatch& batch = MainQuadBatch();
    if (batch.staging == nullptr) return;
    uint32_t written = 0;
    auto* v = reinterpret_cast<QuadVertex*>(batch.staging);
    // Sparks beyond the batch's capacity go on moving but aren't drawn.
    for (int i = 0; i < st.count && written < batch.quadCapacity; ++i, ++written) {
        const Spark& s = st.sparks[i];
        const float w = s.width / 2048.0f, e = s.streak / 2048.0f;
        float p0[3], p1[3];
        PositionAt(s, s.time, p0);
        // The far edge is the spark's own path slightly ahead: a streak of 64 looks 0.03125 s
        // forward. The width is always added along z.
        PositionAt(s, s.time + e, p1);
        const float uL = s.rect[0] / 255.0f, vT = s.rect[1] / 255.0f, uR = s.rect[2] / 255.0f,
                    vB = s.rect[3] / 255.0f;
        QuadVertex* q = v + size_t(written) * 4;
        q[0] = {p0[0], p0[1], p0[2], s.colour, uL, vT, 0, 0};
        q[1] = {p0[0], p0[1], p0[2] + w, s.colour, uR, vT, 0, 0};
        q[2] = {p1[0], p1[1], p1[2] + w, s.colour, uR, vB, 0, 0};
        q[3] = {p1[0], p1[1], p1[2], s.colour, uL, vB, 0, 0};
    }
    batch.quadCount = written;
    st.slot = (st.slot + 1) % kQuadBatchSlots;
}

void UpdateSparks(float dt) {
    State& st = S();
    // Moving comes first, so new sparks aren't advanced in the step that emits them.
    MoveSparks(dt);
    for (const SparkRequest& r : st.requests) {
        if (r.group != nullptr && !(r.group->flags & kGroupEnabled)) continue;
        if (r.collection == nullptr) continue;
        const Attrib::Collection* owner = nullptr;
        const Attrib::Node* node = r.collection->Find(kSparkListKey, &owner);
        const Attrib::Array* list = node != nullptr && owner != nullptr ? owner->ArrayBlock(node) : nullptr;
        // Each element is read as two 32-bit words, so a smaller element would be read past its
        // end.
        if (list == nullptr || list->GetElementSize() < sizeof(uint32_t) * 2) continue;
        for (uint32_t i = 0; i < list->GetLength(); ++i) {
            uint32_t ref[2];
            std::memcpy(ref, list->GetElement(i), sizeof ref);
            const Attrib::RefSpec spec(ref[0], ref[1]);
            const SparkDefinition d = ReadSparkDefinition(spec.GetCollectionOrDefault());
            // Requests without a group use their own intensity and skip the world test; grouped
            // ones ignore the intensity and are predicted.
            if (r.group == nullptr)
                EmitSparks(d, r, dt, r.intensity, false);
            else
                EmitSparks(d, r, dt, 1.0f, true);
        }
    }
    // Skipped requests are discarded too, and so are all of them when dt is 0, as nothing is
    // emitted then.
    st.requests.clear();
    // Every update restates the batch, so sparks gone are not drawn again.
    if (st.count > 0)
        WriteSparkQuads();
    else if (MainQuadBatch().staging != nullptr)
        MainQuadBatch().quadCount = 0;
}

void UpdateSparksForView() {
    // Returns before the step is taken, so an inactive system leaves it stored.
    if (!SparksActive()) return;
    UpdateSparks(EmitterSystem::TakeParticleTimeStep());
}

int SparkCount() {
    return S().count;
}

Spark* SparkAt(int i) {
    return i >= 0 && i < S().count ? &S().sparks[i] : nullptr;
}

// Runs no impact prediction; the caller supplies duration, normal and flags.
bool AddSpark(const Spark& s) {
    State& st = S();
    if (st.count >= kMaxSparks) return false;
    st.sparks[st.count++] = s;
    return true;
}

int SparkRequestCount() {
    return int(S().requests.size());
}

uint32_t SparkBatchSlot() {
    return S().slot;
}

uint32_t SparkRandomState() {
    return S().random;
}

void ResetSparks() {
    State& st = S();
    st.requests.clear();
    st.count = 0;
    st.random = kSparkRandomStart;
    st.slot = 0;
    st.active = false;
    st.test = WorldHit;
}

SparkWorldTest SetSparkWorldTest(SparkWorldTest test) {
    SparkWorldTest old = S().test;
    S().test = test != nullptr ? test : WorldHit;
    return old;
}

} // namespace render
