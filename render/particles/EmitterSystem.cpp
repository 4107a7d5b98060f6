/*
 * Runs the particle effects: creates groups of emitters from a spec, spawns particles into pooled
 * clouds, and ages and moves those particles. Update simulates the clouds, then advances the
 * groups; an emitter steps its phase and may spawn into a cloud it holds through a user count. A
 * cloud outlives its emitter and is recycled once it has neither particles nor users. Shared state
 * sits in one System object reached through S(). Init must come before groups can be created, and
 * Shutdown puts that state back to its defaults.
 */
#include "render/particles/EmitterSystem.h"
#include "render/particles/Emitters.h"
#include "render/particles/ForceFields.h"

#include "attrib/Types.h"
#include "core/Random.h"
#include "core/SlotPool.h"
#include "render/frame/Sparks.h"
#include "render/handoff/RenderOptions.h"
#include "render/particles/EffectPlacements.h"
#include "render/resources/RenderUtility.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace render {
namespace {

// A float truncated into [lo, hi], NaN giving 0: the tuning comes from
// outside data, and a value past an integer's range must not wrap.
int64_t Saturate(float v, int64_t lo, int64_t hi) {
    if (std::isnan(v)) return 0;
    if (v <= float(lo)) return lo;
    // The test is >= because float(hi) can round up: 0xFFFFFFFF becomes 4294967296, and a float
    // equal to that would overflow the cast below.
    if (v >= float(hi)) return hi;
    return int64_t(v);
}

// State shared by the functions here. A null emitterPool means not initialised, and Shutdown
// assigns a fresh System, which also resets the seeds, the cameras and the impact test.
struct System {
    SlotPool* emitterPool = nullptr;
    SlotPool* groupPool = nullptr;
    SlotPool* cloudPool = nullptr;
    ParticleCloud* clouds[kCloudCount] = {};
    // Cloud lists: 0 free, 1 sprite, 2 trail, 3 shared; singly linked, front first.
    ParticleCloud* lists[4] = {};
    // Points at the front group, whose prev is the last one. Update moves it to the group nearest
    // the first camera.
    EmitterGroup* head = nullptr; // circular list
    int groupCount = 0;
    // Emitters in listed groups, which is why EmitterGroup::Update lowers it only when its group
    // is listed.
    int emitterCount = 0;
    float cameraPosition[2][3] = {};
    float cameraForward[2][3] = {};
    bool secondCamera = false;
    bool cinematic = false;
    float lastDt = 0;
    // Advanced once per emitter built, so the seed an emitter gets depends on the order in which
    // groups are created.
    uint32_t emitterSeedState = 0x1234567;
    // Drawn on by the on and off times of every emitter, so their lengths depend on the order in
    // which emitters are updated.
    uint32_t phaseState = 0x7654321;
    EmitterSystem::ImpactTest impactTest = nullptr;
};

System& S() {
    static System system;
    return system;
}

// The cloud must already be off its old list, because listNext is overwritten here and the rest of
// that list would be lost.
void PushFront(int list, ParticleCloud* c) {
    c->listId = list;
    c->listNext = S().lists[list];
    S().lists[list] = c;
}

// Finds the cloud through listId, so that field must name the list it is really on. Walking by
// pointer to pointer makes the front cloud no special case. listId keeps its old value until
// PushFront sets a new one.
void Unlink(ParticleCloud* c) {
    ParticleCloud** at = &S().lists[c->listId];
    while (*at && *at != c)
        at = &(*at)->listNext;
    if (*at) *at = c->listNext;
    c->listNext = nullptr;
}

// Cubic Bezier basis, one row per power of t from t cubed down to 1, one column per control value.
// At t = 0 only the last row counts, which gives control 0; at t = 1 the rows add up to control 3.
constexpr float kBezier[4][4] = {{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}};

constexpr float kDegrees = 0.017453292f;

// Row vector v times the rotation about the given axis (0 x, 1 y, 2 z).
void RotateRow(const float v[3], int axis, float angle, float out[3]) {
    const float c = std::cos(angle), sn = std::sin(angle);
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    out[axis] = v[axis];
    out[i] = v[i] * c - v[j] * sn;
    out[j] = v[i] * sn + v[j] * c;
}

float Dist(const float a[3], const float b[3]) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Uniform between base*(1-f) and base on the emitter's seed.
float Fraction(float base, float f, uint32_t& seed) {
    return base * (1 - f) + RandomFloatWithState(base * f, seed);
}

// A random multiplier about 1 (spread v), packed into a field of the bits.
uint32_t Multiplier(uint32_t bits, float v, int field) {
    return ePackScale8(bits, PresentationRandomFloat(2 * v) - v + 1, field);
}

// Starts the box inside out at the float limits, so that the first GrowBounds sets both corners to
// its point.
void EmptyBounds(ParticleCloud& c) {
    for (int i = 0; i < 3; ++i) {
        c.boundsMin[i] = 3.4028235e38f;
        c.boundsMax[i] = -3.4028235e38f;
    }
}

void GrowBounds(ParticleCloud& c, const float p[3]) {
    for (int i = 0; i < 3; ++i) {
        c.boundsMin[i] = std::min(c.boundsMin[i], p[i]);
        c.boundsMax[i] = std::max(c.boundsMax[i], p[i]);
    }
}

// The emitter must be unlinked from its group first. Its cloud only loses a user, so particles
// already spawned live out their time.
void FreeEmitter(Emitter* e) {
    e->DropCloud();
    S().emitterPool->Free(e);
}

// Updates the group's own count only; a caller whose group is listed has to lower the system's
// count itself.
void UnlinkEmitter(EmitterGroup& g, Emitter* e) {
    if (e->next == e) {
        g.emitters = nullptr;
    } else {
        e->prev->next = e->next;
        e->next->prev = e->prev;
        if (g.emitters == e) g.emitters = e->next;
    }
    --g.emitterCount;
}

// Builds the emitters of the group's description; false when a slot ran out.
bool BuildEmitters(EmitterGroup& g) {
    const EmitterGroupSpec& spec = *g.spec;
    if (spec.referenceCount <= 0) return false;
    // Ranges apply only when there is one per reference, so that index i is valid in both arrays.
    const bool useRanges = spec.ranges && spec.rangeCount == spec.referenceCount;
    for (int i = 0; i < spec.referenceCount; ++i) {
        const EmitterData* data = spec.references[i];
        if (!data) continue;
        void* slot = S().emitterPool->Malloc();
        if (!slot) return false;
        Emitter* e = new (slot) Emitter{};
        // Phase 1 is the start state of StepPhase, where the delay and on time are chosen at the
        // first update.
        e->phase = 1;
        e->seed = RandomIntWithState(0x7fffffff, S().emitterSeedState);
        e->flags = g.flags & 0xFFFF0000u;
        e->data = data;
        e->group = &g;
        e->intensityMin = 0;
        e->intensityMax = 999999.0f;
        e->textureRect[0] = e->textureRect[2] = 0;
        e->textureRect[1] = e->textureRect[3] = 1;
        if (useRanges) {
            e->intensityMin = spec.ranges[i][0];
            e->intensityMax = spec.ranges[i][1];
            // An empty or reversed range would let no intensity through in Spawn, so it is
            // replaced by 0 to 1.
            if (e->intensityMin >= e->intensityMax) {
                e->intensityMin = 0;
                e->intensityMax = 1;
            }
        }
        if (!g.emitters) {
            e->next = e->prev = e;
            g.emitters = e;
        } else {
            e->prev = g.emitters->prev;
            e->next = g.emitters;
            g.emitters->prev->next = e;
            g.emitters->prev = e;
        }
        ++g.emitterCount;
    }
    g.radius = spec.radius;
    return true;
}

bool Evictable(const EmitterGroup& g) {
    return (g.flags & kGroupEvictable) && !(g.flags & (kGroupMayEvict | kGroupNeverEvicted));
}

void Evict(int n) {
    System& s = S();
    int excess = s.emitterCount + n - kMaxEmitters;
    // Counts down to require at least one destroyed group, even when excess is already zero or
    // less because the group limit was the one reached.
    int kills = 1;
    EmitterGroup* g = s.head;
    int remaining = s.groupCount;
    while (g && remaining-- > 0) {
        // Read before g can be destroyed. A group alone in the ring points to itself, which has to
        // end the walk.
        EmitterGroup* next = g->next == g ? nullptr : g->next;
        if (next == s.head) next = nullptr;
        if (Evictable(*g)) {
            // Example: with excess 10 and evictable groups of 4 and 8 emitters, the excess goes to
            // 6 and then -2, and the walk stops after the second.
            excess -= g->emitterCount;
            --kills;
            EmitterSystem::DestroyGroup(g);
            if (excess <= 0 && kills <= 0) return;
        }
        g = next;
    }
    for (g = s.head; g; g = (g->next == s.head ? nullptr : g->next)) {
        if (!(g->flags & kGroupMayEvict)) {
            EmitterSystem::DestroyGroup(g);
            return;
        }
    }
}

} // namespace

// offset is in bytes from the start of layout, and four bytes must fit there. The copy avoids any
// demand on alignment or type.
float EmitterData::F(int offset) const {
    float v;
    std::memcpy(&v, layout + offset, 4);
    return v;
}
int32_t EmitterData::I(int offset) const {
    int32_t v;
    std::memcpy(&v, layout + offset, 4);
    return v;
}
void EmitterData::SetF(int offset, float v) {
    std::memcpy(layout + offset, &v, 4);
}
void EmitterData::SetI(int offset, int32_t v) {
    std::memcpy(layout + offset, &v, 4);
}

// Turns the four size and four colour controls into polynomial coefficients. HalfSize and Colour
// read only these, so call it again after changing the controls in the layout.
void EmitterData::ComputeCurves() {
    float colours[4][4];
    // Control 0 lies at the highest offset, so the colour words are read from 280 downwards while
    // the sizes are read upwards from 64.
    const int colourAt[4] = {280, 276, 272, 268};
    float sizes[4];
    for (int i = 0; i < 4; ++i) {
        const uint32_t w = static_cast<uint32_t>(I(colourAt[i]));
        // The top byte is channel 0. The word 0xFF800000 gives 1, about 0.502, 0 and 0.
        colours[i][0] = ((w >> 24) & 0xFF) / 255.0f;
        colours[i][1] = ((w >> 16) & 0xFF) / 255.0f;
        colours[i][2] = ((w >> 8) & 0xFF) / 255.0f;
        colours[i][3] = (w & 0xFF) / 255.0f;
        // Halved here, so the curve yields half sizes. Four sizes of 2 give the coefficients 0, 0,
        // 0, 1, and HalfSize is 1 at any t.
        sizes[i] = F(64 + 4 * i) * 0.5f;
    }
    for (int r = 0; r < 4; ++r) {
        sizeCurve[r] = 0;
        for (int k = 0; k < 4; ++k)
            sizeCurve[r] += kBezier[r][k] * sizes[k];
        for (int c = 0; c < 4; ++c) {
            colourCurve[r][c] = 0;
            for (int k = 0; k < 4; ++k)
                colourCurve[r][c] += kBezier[r][k] * colours[k][c];
        }
    }
}

float EmitterData::HalfSize(float t) const {
    return t * t * t * sizeCurve[0] + t * t * sizeCurve[1] + t * sizeCurve[2] + sizeCurve[3];
}

void EmitterData::Colour(float t, float out[4]) const {
    const float w[4] = {t * t * t, t * t, t, 1};
    for (int c = 0; c < 4; ++c) {
        out[c] = 0;
        for (int r = 0; r < 4; ++r)
            out[c] += w[r] * colourCurve[r][c];
    }
}

// rect holds u0, u1, v0, v1. The result packs u in the high and v in the low 16 bits. With n 4, k
// 5 and a rect of 0 to 1, the cell is column 1, row 1, from 0.25 to 0.5, so start is 0x3FFF3FFF
// and end is 0x7FFF7FFF.
void ParticleTextureWords(const float rect[4], int n, int k, uint32_t& start, uint32_t& end) {
    float u0 = rect[0], u1 = rect[1], v0 = rect[2], v1 = rect[3];
    if (n > 0) {
        // Square cells sized by the rectangle's width.
        const float d = (rect[1] - rect[0]) / n;
        const int c = k % n, r = k / n;
        u0 = rect[0] + c * d;
        u1 = rect[0] + (c + 1) * d;
        v0 = rect[2] + r * d;
        v1 = rect[2] + (r + 1) * d;
    }
    const auto word = [](float u, float v) {
        return (uint32_t(Saturate(u * 65535, 0, 0xFFFFFFFF)) & 0xFFFF) << 16 |
               (uint32_t(Saturate(v * 65535, 0, 0xFFFFFFFF)) & 0xFFFF);
    };
    start = word(u0, v0);
    end = word(u1, v1);
}

// The phase covers the whole n by n sheet in 16 bits, and rate is in frames per second. n must be
// above zero, as frames is a divisor.
uint16_t AdvanceAnimationPhase(uint16_t phase, int n, float rate, float dt, int& frame) {
    const int frames = n * n;
    const uint32_t inc = uint32_t(Saturate(rate * dt / frames * 65535, 0, 65535));
    const uint32_t wrap = (phase + 2 * inc > 65535) ? 65535 : 0;
    const uint16_t next = static_cast<uint16_t>((phase + inc - wrap) & 0xFFFF);
    // With n 4 and a next phase of 32768 the frame is 16 * 32768 / 65536 = 8. As next stays below
    // 65536, the frame stays below frames. The product needs 64 bits when n is 256.
    frame = static_cast<int>(static_cast<int64_t>(frames) * next / 65536);
    return next;
}

// Leaves listId and listNext as they are, so clearing does not take a cloud off its list.
void ParticleCloud::Clear() {
    std::memset(particles, 0, sizeof(particles));
    std::memset(impactNormal, 0, sizeof(impactNormal));
    std::fill(impactLife, impactLife + kCloudParticles, uint16_t{0xFFFF});
    EmptyBounds(*this);
    count = 0;
    data = nullptr;
    users = 0;
}

// A full cloud drops the particle without a sign, so Spawn changes clouds before it gets here. The
// impact is predicted once, at spawn, and SimulateClouds later compares the particle's life with
// it.
void ParticleCloud::Push(const Particle& p) {
    if (count >= kCloudParticles) return;
    particles[count] = p;
    GrowBounds(*this, p.position);
    impactLife[count] = 0xFFFF;
    impactNormal[count] = 0;
    if (data && data->collision && S().impactTest) {
        // Life counts in units of 1/1024 second, so a life of 2048 gives T = 2.
        const float T = p.life / 1024.0f, g = data->F(248);
        const float acc[3] = {p.acceleration[0], p.acceleration[1], p.acceleration[2] - g};
        float from[3], to[3], hit[3], normal[3];
        for (int i = 0; i < 3; ++i) {
            from[i] = p.position[i];
            // End point of the path under constant acceleration, p + vT + aT²/2, with the z
            // acceleration lowered by g.
            to[i] = p.position[i] + T * (p.velocity[i] + T / 2 * acc[i]);
        }
        from[2] += 0.15f;
        // A hit at or above the start height is ignored; the raised start of the tested line could
        // otherwise report one.
        if (S().impactTest(from, to, hit, normal) && hit[2] < p.position[2]) {
            const float t = EmitterSystem::ImpactTime(acc[2] / 2, p.velocity[2], p.position[2] - hit[2]);
            // A time past the particle's life (or none) means no impact, so
            // a wrapped 16-bit life never comes from it.
            if (t >= 0 && t * 1024 <= p.life) {
                // Stored as the life left at the moment of impact: a life of 2048 and a hit after
                // 0.5 seconds give 2048 - 512 = 1536.
                impactLife[count] = static_cast<uint16_t>(p.life - static_cast<uint32_t>(t * 1024));
                uint8_t nx, ny;
                eEncodeNormal2(normal, nx, ny);
                impactNormal[count] = static_cast<uint16_t>(nx << 8 | ny);
            }
        }
    }
    ++count;
}

// Gives up the emitter's claim on the cloud. SimulateClouds frees the cloud later, when its
// particles are gone as well.
void Emitter::DropCloud() {
    if (cloud) --cloud->users;
    cloud = nullptr;
}

// Advances the emitter's timing and returns whether it emits now. Phases: 1 start, 2 initial
// delay, 3 on, 4 off, 5 on without end, 6 finished. EmitterGroup::Update removes an emitter that
// reaches phase 6.
bool Emitter::StepPhase(float dt, float& offset) {
    offset = 0;
    const EmitterData& d = *data;
    const bool hasOn = d.F(200) != 0 || d.F(196) != 0;
    const bool hasOff = d.F(208) != 0 || d.F(204) != 0;
    const bool once = d.B(240) != 0 || (flags & kGroupOneShot);
    // A repeating emitter with an on time but no off time has nothing to switch to, so it counts
    // as untimed and goes to phase 5.
    const bool timed = hasOn && (once || hasOff);
    uint32_t& st = S().phaseState;
    auto on = [&] { return RandomFloatWithState(d.F(196), st) + d.F(200); };
    auto off = [&] { return RandomFloatWithState(d.F(204), st) + d.F(208); };
    switch (phase) {
    case 1: {
        const float delay = d.B(148) ? PresentationRandomFloat(d.F(152)) : d.F(152);
        if (delay != 0) {
            phase = 2;
            phaseTimer = delay - dt;
            return false;
        }
        if (timed) {
            phase = 3;
            phaseTimer = std::max(on() - dt, 0.0f);
            return true;
        }
        phase = 5;
        phaseTimer = 0;
        return true;
    }
    case 2:
        phaseTimer -= dt;
        if (phaseTimer > 0) return false;
        offset = phaseTimer;
        if (timed) {
            phase = 3;
            // The overshoot is negative and shortens the new phase, so the timing does not drift.
            // A timer of 0.01 with dt 0.03 ends at -0.02, and an on time of 1 becomes 0.98.
            phaseTimer = on() + offset;
        } else {
            phase = 5;
            phaseTimer = 0;
        }
        return true;
    case 3: {
        const float t = phaseTimer;
        phaseTimer -= dt;
        if (phaseTimer > 0) return true;
        offset = t;
        if (once) {
            phase = 6;
            phaseTimer = 0;
        } else {
            phase = 4;
            // t - dt is the same overshoot as in the other phases, taken off the off time.
            phaseTimer = off() + (t - dt);
        }
        return true;
    }
    case 4:
        phaseTimer -= dt;
        if (phaseTimer > 0) return false;
        offset = phaseTimer;
        phase = 3;
        phaseTimer = on() + offset;
        return true;
    case 5:
        return true;
    default:
        return false;
    }
}

void Emitter::Update(float dt, bool visible, float intensity, const float world[16], const float motion[7]) {
    if (!(flags & kGroupEnabled)) return;
    float offset = 0;
    // The phase is stepped even when the group is not visible, so delays and on and off times keep
    // running off screen.
    const bool emit = StepPhase(dt, offset);
    if (emit && visible) {
        const float time = offset + dt;
        if (time > 0) Spawn(time, intensity, world, motion);
    }
    // The newest particle of a trail is moved to the emitter at each update, so the trail's end
    // stays attached to it.
    if (data->trail && cloud && cloud->count > 0) {
        float* p = cloud->particles[cloud->count - 1].position;
        p[0] = world[12];
        p[1] = world[13];
        p[2] = world[14];
    }
}

void Emitter::Spawn(float time, float intensity, const float world[16], const float motion[7]) {
    // Written so that a NaN intensity also fails. Both ends of the range are included, so a
    // group's intensity selects which of its emitters spawn.
    if (!(intensity > 0 && intensity <= intensityMax && intensity >= intensityMin)) return;
    const EmitterData& d = *data;
    // Work on a copy of the seed; it is stored back at the end. The order of the draws below is
    // part of an effect's look, since moving one changes what later draws give for the same seed.
    uint32_t s = seed;
    const float base = intensity * d.F(216);
    const float rate = Fraction(base, d.F(212), s);
    const bool hasOn = d.F(200) != 0 || d.F(196) != 0;
    float span = time;
    // Without an on time, a one-shot or stopping emitter counts over its shortest lifetime and not
    // the frame. With F(236) 2 and F(232) 0.25 the span is 1.5 seconds, so a rate of 20 gives 30.
    if ((flags & (kEmitterStopping | kGroupOneShot)) && !hasOn) span = d.F(236) * (1 - d.F(232));
    float count = span * rate;
    const float moved = motion[6];
    // Keeps a minimum density along the path. With a minimum of 2, a move of 10 and a count of 5,
    // the density is about 0.5 and the count becomes 20. The small addend avoids dividing by zero
    // when the emitter stands still.
    if (d.minPerDistance > 0 && count / (moved + 0.0001f) < d.minPerDistance)
        count = d.minPerDistance * moved;
    // A count of one or more drops its fraction; only smaller counts carry
    // over between updates (tuned effects rely on this).
    // No update can keep more than every cloud holds.
    int n = int(Saturate(count, 0, kCloudCount * kCloudParticles));
    if (n == 0) {
        // At 0.4 per update the remainder goes 0.4, 0.8, 1.2, so the third update emits one
        // particle and leaves 0.2.
        spawnRemainder += count;
        if (spawnRemainder > 1) {
            n = 1;
            spawnRemainder -= 1;
        }
    }
    // A copy, because its translation is moved along the path for each particle.
    float m[16];
    std::memcpy(m, world, sizeof(m));
    float step[3] = {0, 0, 0};
    if (n >= 1)
        for (int i = 0; i < 3; ++i)
            step[i] = motion[3 + i] * (moved / n);
    for (int k = 0; k < n; ++k) {
        if (!cloud) cloud = EmitterSystem::AcquireCloud(*this);
        if (cloud && cloud->count >= kCloudParticles) {
            Particle kept{};
            float before[3] = {0, 0, 0};
            const bool trail = d.trail;
            if (trail) {
                // Taken while cloud still points at the full one, since the new cloud has to
                // continue from these points.
                kept = cloud->particles[cloud->count - 1];
                std::memcpy(before, cloud->particles[cloud->count - 2].position, sizeof(before));
            }
            DropCloud();
            cloud = EmitterSystem::AcquireCloud(*this);
            if (trail && cloud) {
                cloud->Push(kept);
                Particle join = kept;
                float dir[3] = {kept.position[0] - before[0], kept.position[1] - before[1],
                                kept.position[2] - before[2]};
                const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
                // The second point lies 0.001 further along the old trail's direction. If its last
                // two particles coincide there is no direction, and the point stays where it is.
                if (len > 0)
                    for (int i = 0; i < 3; ++i)
                        join.position[i] += dir[i] / len * 0.001f;
                cloud->Push(join);
            }
        }
        if (!cloud) return; // no cloud: the pass stops and the seed stays
        for (int i = 0; i < 3; ++i)
            m[12 + i] += step[i];
        const float speed = Fraction(d.F(168), d.F(164), s);
        Particle p{};
        // Tests the lowest speed that can be drawn. If that is zero, the velocity comes from the
        // ranges at 32 and 48, even when F(168) is not zero.
        if (d.F(168) * (1 - d.F(164)) != 0) {
            const float spread = d.F(160);
            float dir[3];
            if (d.I(156) != 0) {
                // A heading in the local XY plane, tilted about Y within the spread.
                const uint32_t a = RandomIntWithState(0xFFFFFFFFu, s);
                const uint32_t b = RandomIntWithState(0xFFFFFFFFu, s);
                const float heading = (b / 4294967296.0f * 360.0f - 180.0f) * kDegrees;
                const float tilt = (spread * ((a % 0x7fffffffu) / 2147483648.0f) - spread / 2) * kDegrees;
                const float flat[3] = {std::cos(heading), std::sin(heading), 0};
                float local[3];
                RotateRow(flat, 1, tilt, local);
                for (int i = 0; i < 3; ++i)
                    dir[i] = local[0] * m[i] + local[1] * m[4 + i] + local[2] * m[8 + i];
            } else {
                // A cone around the emitter's z axis: z row x Rx Ry Rz.
                float ang[3];
                // Three draws of up to half the spread to either side. v and t take turns as
                // source and target, because RotateRow cannot work in place.
                for (float& x : ang)
                    x = (RandomFloatWithState(spread, s) - spread / 2) * kDegrees;
                float v[3] = {m[8], m[9], m[10]}, t[3];
                RotateRow(v, 0, ang[0], t);
                RotateRow(t, 1, ang[1], v);
                RotateRow(v, 2, ang[2], dir);
            }
            for (int i = 0; i < 3; ++i)
                p.velocity[i] = dir[i] * speed;
        } else if (d.B(256)) {
            // One-sided ranges on the world axes: a base of 5 with a range of 2 gives 5 to 7.
            for (int i = 0; i < 3; ++i) {
                p.velocity[i] = RandomFloatWithState(d.F(48 + 4 * i), s) + d.F(32 + 4 * i);
                p.acceleration[i] = RandomFloatWithState(d.F(112 + 4 * i), s) + d.F(96 + 4 * i);
            }
        } else {
            // Ranges centred on the base: a base of 5 with a range of 2 gives 3 to 7. The velocity
            // follows the emitter's axes, while the acceleration below stays on the world axes.
            for (int axis = 2; axis >= 0; --axis) {
                const float r = d.F(48 + 4 * axis);
                const float v = 2 * RandomFloatWithState(r, s) + d.F(32 + 4 * axis) - r;
                for (int i = 0; i < 3; ++i)
                    p.velocity[i] += world[axis * 4 + i] * v;
            }
            for (int i = 0; i < 3; ++i) {
                const float r = d.F(112 + 4 * i);
                p.acceleration[i] = 2 * RandomFloatWithState(r, s) + d.F(96 + 4 * i) - r;
            }
        }
        float local[3];
        // A box given by full width and centre: a width of 4 about 1 gives -1 to 3.
        for (int i = 0; i < 3; ++i)
            local[i] = RandomFloatWithState(d.F(4 * i), s) - d.F(4 * i) / 2 + d.F(16 + 4 * i);
        for (int i = 0; i < 3; ++i)
            p.position[i] = local[0] * m[i] + local[1] * m[4 + i] + local[2] * m[8 + i] + m[12 + i];
        // The cap of 60 seconds is 61440 life units, which fits the 16-bit life.
        const float lifetime = std::min(Fraction(d.F(236), d.F(232), s), 60.0f);
        // Angles use 65536 steps per full turn. For 90 degrees a is 16384, and the draw lies
        // within 8192 steps, or 45 degrees, to either side.
        const float a = d.F(244) * 65536.0f / 360.0f;
        p.angle = static_cast<int16_t>(
            int32_t(Saturate(RandomFloatWithState(a, s) - a / 2, INT32_MIN, INT32_MAX)) & ~1);
        const float inherit = d.F(228) * (1 - d.F(224));
        if (inherit != 0) {
            // Drawn even when I(220) then blocks its use, so that setting does not shift the
            // random sequence.
            const float f = std::clamp(Fraction(d.F(228), d.F(224), s), 0.0f, 1.0f);
            if (!d.I(220))
                for (int i = 0; i < 3; ++i)
                    p.velocity[i] += velocity[i] * f;
        }
        // Past the cap the particle is dropped but the loop goes on, so the draws made so far
        // still advance the seed. Cinematic mode has no such cap.
        if (!EmitterSystem::InCinematicMode() && EmitterSystem::TotalParticles() >= kParticleCap) continue;
        p.life = static_cast<uint16_t>(Saturate(lifetime * 1024, 0, 65535));
        p.fieldState = 0xFFFF;
        uint32_t bits = (s & 7) << 1;
        // Bit 0 makes SimulateClouds turn the particle the other way, so without I(188) the
        // particles share one direction.
        if (d.I(188)) bits |= s & 1;
        // The result is not needed; the call moves the seed on, since its low bits have just been
        // used.
        RandomIntWithState(1, s);
        bits = Multiplier(bits, d.F(172), 1);
        bits = Multiplier(bits, d.F(264), 2);
        bits = Multiplier(bits, d.F(176), 3);
        p.bits = bits;
        const int grid = d.I(132);
        if (grid > 0 && grid <= 256) {
            const int frames = grid * grid;
            const float start = d.B(137) ? PresentationRandomFloat(float(frames - 1)) : 0.0f;
            // Spreads the start frame over the 16-bit phase. With grid 2 there are 4 frames, and a
            // start of 1.5 gives 32767, which is frame 1. A single frame would divide by zero.
            p.animPhase = frames == 1 ? 0 : static_cast<uint16_t>(start / (frames - 1) * 65535);
            ParticleTextureWords(textureRect, grid, static_cast<int>(start), p.texStart, p.texEnd);
        } else {
            ParticleTextureWords(textureRect, 0, 0, p.texStart, p.texEnd);
        }
        ++spawned;
        cloud->Push(p);
    }
    // Runs once per call and not per particle, also when n was zero.
    if (RenderPlatform::GetOption(12) != 0) {
        const float v[4] = {velocity[0], velocity[1], velocity[2], 0};
        for (int i = 0; i < d.sparkRefCount; ++i)
            if (const Attrib::Collection* c =
                    Attrib::RefSpec(d.sparkRefs[i][0], d.sparkRefs[i][1]).GetCollection())
                QueueSparkRequest(1.0f, v, world, c, group);
    }
    seed = s;
}

// The flag is kept on both the group and its emitters, because both Update methods test their own
// copy.
void EmitterGroup::Enable() {
    flags |= kGroupEnabled;
    if (Emitter* e = emitters) do {
            e->flags |= kGroupEnabled;
            e = e->next;
        } while (e != emitters);
}

void EmitterGroup::Disable() {
    flags &= ~kGroupEnabled;
    if (Emitter* e = emitters) do {
            e->flags &= ~kGroupEnabled;
            // Releases the cloud so that it can be recycled once empty; after Enable, Spawn
            // acquires another when it needs one.
            e->DropCloud();
            e = e->next;
        } while (e != emitters);
}

// Sets the flag that Spawn reads when choosing its time span. Without all, only emitters with a
// nonzero B(240) get it. With all the result is true even for a group without emitters.
bool EmitterGroup::StopEmitting(bool all) {
    bool any = false;
    if (Emitter* e = emitters) do {
            if (all || e->data->B(240)) {
                e->flags |= kEmitterStopping;
                any = true;
            }
            e = e->next;
        } while (e != emitters);
    return all || any;
}

// Makes the previous position equal to the new one, so placing a group does not count as movement
// and leaves no row of particles.
void EmitterGroup::SetLocalWorldInitial(const float m[16]) {
    std::memcpy(world, m, sizeof(world));
    std::memcpy(previousPosition, m + 12, sizeof(previousPosition));
}

// Saves the old position first, so the next Update sees the distance covered. A second call before
// that update replaces the earlier start point.
void EmitterGroup::SetLocalWorld(const float m[16]) {
    std::memcpy(previousPosition, world + 12, sizeof(previousPosition));
    std::memcpy(world, m, sizeof(world));
}

// Reaches the emitters that exist now. Spawn uses the value for inherited velocity and for spark
// requests.
void EmitterGroup::SetVelocity(const float v[3]) {
    if (Emitter* e = emitters) do {
            std::memcpy(e->velocity, v, sizeof(e->velocity));
            e = e->next;
        } while (e != emitters);
}

void EmitterGroup::Update(float dt) {
    if (!(flags & kGroupEnabled)) return;
    // Groups flagged kGroupMayEvict are tested by distance alone; others must also lie within
    // about 45 degrees of a camera's forward direction, unless they are close.
    const bool visible = (flags & kGroupAlwaysVisible) ||
                         EmitterSystem::IsVisible(world + 12, radius, !(flags & kGroupMayEvict), 0.7f);
    Emitter* e = emitters;
    int left = emitterCount;
    while (e && left-- > 0) {
        Emitter* next = e->next;
        float motion[7] = {world[12], world[13], world[14], 0, 0, 0, 0};
        const float dist = Dist(world + 12, previousPosition);
        motion[6] = dist;
        if (dist > 0)
            for (int i = 0; i < 3; ++i)
                motion[3 + i] = (previousPosition[i] - world[12 + i]) / dist;
        e->Update(dt, visible, intensity, world, motion);
        std::memcpy(previousPosition, world + 12, sizeof(previousPosition));
        if (e->phase == 6 || (flags & kGroupKill)) {
            // Has to be worked out before e is unlinked and freed.
            const bool last = next == e;
            UnlinkEmitter(*this, e);
            if (listed) --S().emitterCount;
            FreeEmitter(e);
            if (last) break;
        }
        e = next;
    }
}

namespace EmitterSystem {

// A second call does nothing. Clouds are taken from their pool here and kept until Shutdown, so at
// run time they only move between lists.
void Init() {
    System& s = S();
    if (s.emitterPool) return;
    s.emitterPool = NewSlotPool(sizeof(Emitter), kMaxEmitters, "EmitterSlotPool", 0);
    s.groupPool = NewSlotPool(sizeof(EmitterGroup), kMaxGroups, "AcidEffectSlotPool", 0);
    s.cloudPool = NewSlotPool(sizeof(ParticleCloud), kCloudCount, "ParticleCloudSlotPool", 0);
    for (SlotPool* p : {s.emitterPool, s.groupPool, s.cloudPool})
        p->ClearFlags(SlotPool::kGrow | SlotPool::kClear);
    for (auto& l : s.lists)
        l = nullptr;
    // Runs backwards because PushFront reverses the order, which leaves clouds[0] at the front of
    // the free list.
    for (int i = kCloudCount - 1; i >= 0; --i) {
        ParticleCloud* c = static_cast<ParticleCloud*>(s.cloudPool->Malloc());
        c->Clear();
        s.clouds[i] = c;
        PushFront(0, c);
    }
}

bool IsInitialised() {
    return S().emitterPool != nullptr;
}

void Shutdown() {
    System& s = S();
    if (!s.emitterPool) return;
    // Groups go first, because freeing an emitter still writes to its cloud's user count.
    while (s.head)
        DestroyGroup(s.head);
    for (ParticleCloud*& c : s.clouds) {
        s.cloudPool->Free(c);
        c = nullptr;
    }
    DeleteSlotPool(s.cloudPool);
    DeleteSlotPool(s.groupPool);
    DeleteSlotPool(s.emitterPool);
    s = System{};
    ResetParticleModels();
}

// Returns null for a missing or unkeyed spec, a null reference or a lack of room. The group keeps
// pointers to the spec and its EmitterData, so both must outlive it.
EmitterGroup* CreateEmitterGroup(const EmitterGroupSpec* spec, uint32_t flags) {
    System& s = S();
    if (!spec || !s.groupPool) return nullptr;
    if (spec->key == kDefaultCollectionKey || spec->key == 0) return nullptr;
    const int n = spec->referenceCount;
    for (int i = 0; i < n; ++i)
        if (!spec->references[i]) return nullptr;
    const bool over = s.emitterCount + n > kMaxEmitters || s.groupCount >= kMaxGroups;
    // Only a new group flagged kGroupMayEvict may push out others. The limits are tested again
    // afterwards, as eviction may not have made enough room.
    if (over && (flags & kGroupMayEvict)) Evict(n);
    if (!s.cinematic && !(s.emitterCount + n <= kMaxEmitters && s.groupCount < kMaxGroups)) return nullptr;
    void* slot = s.groupPool->Malloc();
    if (!slot) return nullptr;
    EmitterGroup* g = new (slot) EmitterGroup{};
    g->spec = spec;
    g->intensity = 1.0f;
    // Set before BuildEmitters, which copies the upper 16 flag bits into the emitters.
    g->flags = flags | kGroupEnabled;
    for (int i = 0; i < 16; ++i)
        g->world[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    // A failed build still yields a listed group, without kGroupBuilt. If it has no emitters, the
    // next Update destroys it unless it is persistent.
    if (BuildEmitters(*g))
        g->flags |= kGroupBuilt;
    else
        g->flags &= ~kGroupBuilt;
    g->Enable();
    const float zero[3] = {0, 0, 0};
    g->SetVelocity(zero);
    if (const float* m = FindPlacementMatrix(spec->key)) g->SetLocalWorldInitial(m);
    AddGroup(g);
    return g;
}

// Adds at the tail, just before the head of the ring. The listed flag makes a second call harmless
// to the counts.
void AddGroup(EmitterGroup* g) {
    System& s = S();
    if (!g || g->listed) return;
    if (!s.head) {
        g->next = g->prev = g;
        s.head = g;
    } else {
        g->prev = s.head->prev;
        g->next = s.head;
        s.head->prev->next = g;
        s.head->prev = g;
    }
    g->listed = true;
    ++s.groupCount;
    s.emitterCount += g->emitterCount; // its own emitters, so the counts stay equal to the list
}

// Subtracts the emitters the group has now, so any removed earlier while listed must already be
// off the system's count.
void RemoveGroup(EmitterGroup* g) {
    System& s = S();
    if (!g || !g->listed) return;
    if (g->next == g) {
        s.head = nullptr;
    } else {
        g->prev->next = g->next;
        g->next->prev = g->prev;
        if (s.head == g) s.head = g->next;
    }
    g->next = g->prev = nullptr;
    g->listed = false;
    --s.groupCount;
    s.emitterCount -= g->emitterCount;
}

void DestroyGroup(EmitterGroup* g) {
    if (!g) return;
    // Must come before the emitters are unlinked: it lowers the system's count by g->emitterCount,
    // which is zero after the loop.
    RemoveGroup(g);
    while (Emitter* e = g->emitters) {
        UnlinkEmitter(*g, e);
        FreeEmitter(e);
    }
    // The owner is told while g is still allocated, but its emitters are gone and it is off the
    // list.
    if (g->owner && g->onDestroy) g->onDestroy(g->owner, g);
    S().groupPool->Free(g);
}

// Walks by moving the head: a persistent group is stepped over, any other is destroyed, which
// moves the head as well. The walk ends when the head is back at the first persistent group or the
// ring is empty.
void KillNonPersistentGroups() {
    System& s = S();
    EmitterGroup* keep = nullptr;
    while (s.head && s.head != keep) {
        EmitterGroup* g = s.head;
        if (g->flags & kGroupPersistent) {
            if (!keep) keep = g;
            s.head = g->next;
            continue;
        }
        DestroyGroup(g);
    }
    if (keep) s.head = keep;
    for (int list = 1; list <= 3; ++list)
        while (ParticleCloud* c = s.lists[list]) {
            Unlink(c);
            PushFront(0, c);
        }
}

bool InCinematicMode() {
    return S().cinematic;
}

void BeginCinematicEffects() {
    System& s = S();
    if (s.cinematic || !s.emitterPool) return;
    KillNonPersistentGroups();
    // The cloud pool is left out, so the number of clouds stays fixed in cinematic mode too.
    for (SlotPool* p : {s.emitterPool, s.groupPool}) {
        p->SetFlags(SlotPool::kGrow);
        p->ClearFlags(SlotPool::kCinematic);
    }
    RespawnPlacedEffects();
    // Set last, so the placed effects above are still created under the ordinary group and emitter
    // limits.
    s.cinematic = true;
}

void EndCinematicEffects() {
    System& s = S();
    if (!s.cinematic) return;
    KillNonPersistentGroups();
    for (SlotPool* p : {s.emitterPool, s.groupPool}) {
        p->ClearFlags(SlotPool::kGrow);
        p->SetFlags(SlotPool::kCinematic);
        // Comes after the groups have been destroyed, since their slots may be in the extra
        // blocks.
        if (p->GetNumSlots() != p->InitialCount) p->FreeEmptyOverflowBlocks();
    }
    RespawnPlacedEffects();
    s.cinematic = false;
}

// Gives the emitter a cloud with its user already counted, to be released with DropCloud. Trails
// and sprites get a cloud of their own, while emitters with a model share one per EmitterData
// until it is full. Returns null when no cloud is free.
ParticleCloud* AcquireCloud(Emitter& e) {
    System& s = S();
    int list = 1;
    if (e.data->trail) {
        list = 2;
    } else if (e.data->modelHash != 0) {
        list = 3;
        for (ParticleCloud* c = s.lists[3]; c; c = c->listNext)
            if (c->data == e.data && c->count < kCloudParticles) {
                ++c->users;
                return c;
            }
    }
    ParticleCloud* c = s.lists[0];
    if (!c) return nullptr;
    Unlink(c);
    ++c->users;
    c->count = 0;
    c->data = e.data;
    std::memcpy(c->textureRect, e.textureRect, sizeof(c->textureRect));
    EmptyBounds(*c);
    PushFront(list, c);
    return c;
}

ParticleCloud* FirstCloud(int listId) {
    return listId >= 1 && listId <= 3 ? S().lists[listId] : nullptr;
}

// Walks the clouds in use at every call, and Spawn calls it for each particle outside cinematic
// mode.
int TotalParticles() {
    int total = 0;
    for (int list = 1; list <= 3; ++list)
        for (ParticleCloud* c = S().lists[list]; c; c = c->listNext)
            total += c->count;
    return total;
}

constexpr int kMaxFieldsPerCloud = 32;

// listId must be 1 to 3, where clouds have had their data set by AcquireCloud. Survivors are
// packed towards the front in order, which trails need because their last particle is the newest.
void SimulateClouds(float dt, int listId) {
    System& s = S();
    // Whole life units: a dt of 1/60 gives 17.
    const uint32_t decrement = static_cast<uint32_t>(dt * 1024);
    ParticleCloud* c = s.lists[listId];
    while (c) {
        // Read first, because recycling the cloud rewrites its listNext.
        ParticleCloud* next = c->listNext;
        if (c->count == 0 && c->users == 0) {
            Unlink(c);
            PushFront(0, c);
            c = next;
            continue;
        }
        const EmitterData& d = *c->data;
        const bool collide = d.collision;
        const float g = d.F(248), drag = d.F(260);
        // The shared clouds feel the fields their last bounds overlap.
        IAcidForceField* fields[kMaxFieldsPerCloud];
        const int fieldCount =
            !collide && listId == 3 && c->count > 0
                ? OverlappingForceFields(c->boundsMin, c->boundsMax, fields, kMaxFieldsPerCloud)
                : 0;
        // Must follow the force field query, which uses the bounds of the previous step. The loop
        // then rebuilds them from the surviving particles.
        if (!collide) EmptyBounds(*c);
        int out = 0;
        for (int i = 0; i < c->count; ++i) {
            Particle p = c->particles[i];
            // Dropped before the subtraction, which would otherwise wrap the unsigned life.
            if (p.life <= decrement) continue;
            const uint32_t oldLife = p.life;
            const int grid = d.I(132);
            if (grid > 0 && grid <= 256) {
                int frame = 0;
                p.animPhase = AdvanceAnimationPhase(p.animPhase, grid, d.B(136), dt, frame);
                ParticleTextureWords(c->textureRect, grid, frame, p.texStart, p.texEnd);
            }
            uint32_t life = oldLife - decrement;
            if (fieldCount > 0) {
                float l = float(life);
                for (int f = 0; f < fieldCount; ++f)
                    fields[f]->Apply(d, p.position, p.velocity, p.acceleration, l, p.fieldState, dt);
                // A life held back past the 16-bit range stays at its top.
                life = uint32_t(std::clamp(l, 0.0f, 65535.0f));
            }
            float v[3];
            if (!collide && drag > 0) {
                const float speed = std::sqrt(p.velocity[0] * p.velocity[0] + p.velocity[1] * p.velocity[1] +
                                              p.velocity[2] * p.velocity[2]);
                // The limit of -1 lets drag stop a particle but not reverse it. With dt 0.1, drag
                // 0.5 and speed 4, k is -0.2 and the particle loses a fifth of its speed.
                const float k = std::max(-dt * drag * speed, -1.0f);
                for (float& x : p.velocity)
                    x += x * k;
            }
            for (int a = 0; a < 3; ++a)
                v[a] = p.velocity[a] + p.acceleration[a] * dt;
            v[2] -= g * dt;
            // Moves by the velocity that already includes this step's acceleration and gravity.
            for (int a = 0; a < 3; ++a)
                p.position[a] += v[a] * dt;
            float spin = d.F(184);
            if (!collide && d.F(180) != 0) {
                // Share of the longest lifetime used up: with F(236) 2 and 512 units left, t is
                // 0.75. The spin goes from F(184) towards F(180) as t grows.
                const float t = 1 - oldLife / (d.F(236) * 1024);
                spin = d.F(184) + t * (d.F(180) - d.F(184));
            }
            // The multiplier is stored in steps of 1/63.75, so a byte of 255 means 4.
            float turn = spin * (((p.bits >> 20) & 0xFF) / 63.75f) * dt;
            if (p.bits & 1) turn = -turn;
            p.angle =
                static_cast<int16_t>(p.angle + Saturate(turn * 65536.0f / 360.0f, INT32_MIN, INT32_MAX));
            uint16_t impact = c->impactLife[i];
            std::memcpy(p.velocity, v, sizeof(v));
            // True in the step where the life passes the stored impact life: with an impact at
            // 1536, a step from 1540 to 1523 takes it.
            if (collide && impact != 0xFFFF && life <= impact && impact <= oldLife) {
                const uint16_t packed = c->impactNormal[i];
                float nv[3];
                eDecodeNormal2(uint8_t(packed >> 8), uint8_t(packed & 0xFF), nv);
                const float w[3] = {-v[0], -v[1], -v[2]};
                const float dot = nv[0] * w[0] + nv[1] * w[1] + nv[2] * w[2];
                // Mirrors the velocity about the surface normal and scales it by F(284). With v
                // (1, 0, -2) and normal (0, 0, 1), w is (-1, 0, 2), dot is 2 and the result before
                // scaling is (1, 0, 2).
                for (int a = 0; a < 3; ++a)
                    p.velocity[a] = (2 * dot * nv[a] - w[a]) * d.F(284);
                // Clears the prediction, so a particle bounces at most once.
                impact = 0xFFFF;
            }
            p.life = static_cast<uint16_t>(life);
            c->particles[out] = p;
            c->impactLife[out] = impact;
            c->impactNormal[out] = c->impactNormal[i];
            if (!collide) GrowBounds(*c, p.position);
            ++out;
        }
        c->count = out;
        c = next;
    }
}

void SetImpactTest(ImpactTest test) {
    S().impactTest = test;
}

// Solves a t² + b t + c = 0 for the later time, or returns -1 if there is none. For a fall of 5
// units from rest under 10, a is -5, b is 0 and c is 5; disc is 100 and the roots -1 and 1 give 1
// second.
float ImpactTime(float a, float b, float c) {
    float t;
    if (a == 0) {
        if (b == 0) return -1;
        t = c / -b;
    } else {
        const float disc = b * b - 4 * a * c;
        // Negated so that a NaN is rejected along with a negative value.
        if (!(disc >= 0)) return -1;
        const float r = std::sqrt(disc);
        t = std::max((-b + r) / (2 * a), (-b - r) / (2 * a));
    }
    return std::isfinite(t) && t >= 0 ? t : -1;
}

// forward must have unit length, because IsVisible divides by the distance only. Indexes other
// than 0 and 1 are ignored.
void SetCamera(int index, const float position[3], const float forward[3]) {
    if (index < 0 || index > 1) return;
    std::memcpy(S().cameraPosition[index], position, sizeof(float) * 3);
    std::memcpy(S().cameraForward[index], forward, sizeof(float) * 3);
}

void SetSecondCameraTested(bool on) {
    S().secondCamera = on;
}

// True as soon as one tested camera sees the point. With useDirection, anything closer than 20
// units counts whatever the radius or direction, which also keeps the distance used as a divisor
// well above zero.
bool IsVisible(const float p[3], float radius, bool useDirection, float cosLimit) {
    System& s = S();
    const int cameras = s.secondCamera ? 2 : 1;
    for (int i = 0; i < cameras; ++i) {
        const float* c = s.cameraPosition[i];
        const float dist = Dist(p, c);
        if (!useDirection) {
            if (dist < radius) return true;
            continue;
        }
        if (dist < 20) return true;
        if (dist < radius) {
            const float* f = s.cameraForward[i];
            const float cosine = ((p[0] - c[0]) * f[0] + (p[1] - c[1]) * f[1] + (p[2] - c[2]) * f[2]) / dist;
            if (cosine > cosLimit) return true;
        }
    }
    return false;
}

void Update(float dt) {
    System& s = S();
    if (!s.emitterPool) return;
    // Clouds are stepped before the emitters run, so new particles are first aged in the next
    // update.
    SimulateClouds(dt, 1);
    SimulateClouds(dt, 2);
    SimulateClouds(dt, 3);
    UpdatePlacedEffects();
    UpdateTriggeredEffects();
    // Nearest first from the first camera; equal distances keep their order.
    if (s.groupCount > 1) {
        // Larger than kMaxGroups because cinematic mode lets the number of groups go past that
        // limit.
        EmitterGroup* order[kMaxGroups * 8];
        int n = 0;
        EmitterGroup* g = s.head;
        do {
            if (n < static_cast<int>(sizeof(order) / sizeof(order[0]))) order[n++] = g;
            g = g->next;
        } while (g != s.head);
        auto d2 = [&](const EmitterGroup* x) {
            float sum = 0;
            for (int i = 0; i < 3; ++i) {
                const float d = x->world[12 + i] - s.cameraPosition[0][i];
                sum += d * d;
            }
            return sum;
        };
        std::stable_sort(order, order + n, [&](auto* a, auto* b) { return d2(a) < d2(b); });
        for (int i = 0; i < n; ++i) {
            // Relinks the ring in sorted order; the modulo joins the last group to the first.
            order[i]->next = order[(i + 1) % n];
            order[i]->prev = order[(i + n - 1) % n];
        }
        s.head = order[0];
    }
    // Each group once, in list order; destruction may unlink the current one.
    EmitterGroup* list[kMaxGroups * 8];
    int n = 0;
    if (EmitterGroup* g = s.head) do {
            if (n < static_cast<int>(sizeof(list) / sizeof(list[0]))) list[n++] = g;
            g = g->next;
        } while (g != s.head);
    for (int i = 0; i < n; ++i) {
        EmitterGroup* g = list[i];
        // A group without kGroupUpdated is not advanced, but it is still destroyed below when
        // empty or marked with kGroupKill.
        if (g->flags & kGroupUpdated) g->Update(dt);
        if ((g->emitterCount == 0 && !(g->flags & kGroupPersistent)) || (g->flags & kGroupKill))
            DestroyGroup(g);
    }
    s.lastDt = dt;
}

float LastParticleTimeStep() {
    return S().lastDt;
}

// Hands out the step once: a second call before the next Update returns 0. LastParticleTimeStep
// reads it without clearing it.
float TakeParticleTimeStep() {
    const float dt = S().lastDt;
    S().lastDt = 0;
    return dt;
}
int GroupCount() {
    return S().groupCount;
}
int EmitterCount() {
    return S().emitterCount;
}
EmitterGroup* FirstGroup() {
    return S().head;
}

// Counts by walking the ring, independently of the stored groupCount, so the two can be compared.
int ListedGroups() {
    int n = 0;
    if (EmitterGroup* g = S().head) do {
            ++n;
            g = g->next;
        } while (g != S().head);
    return n;
}

int ListedEmitters() {
    int n = 0;
    if (EmitterGroup* g = S().head) do {
            n += g->emitterCount;
            g = g->next;
        } while (g != S().head);
    return n;
}

int FreeCloudCount() {
    int n = 0;
    for (ParticleCloud* c = S().lists[0]; c; c = c->listNext)
        ++n;
    return n;
}

// Fixes emitter seeds and phase timing for repeatable runs. Values from PresentationRandomFloat,
// such as random delays and start frames, are not covered.
void SetRandomStates(uint32_t emitterSeeds, uint32_t phaseTiming) {
    S().emitterSeedState = emitterSeeds;
    S().phaseState = phaseTiming;
}

} // namespace EmitterSystem
} // namespace render
