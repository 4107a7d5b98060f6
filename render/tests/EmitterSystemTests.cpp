/*
 * Runs the particle emitter system through its static interface: group creation and eviction,
 * spawning and ageing of particles, bounces, placements loaded from chunks, and the texture
 * arithmetic for animated particles. Emitter data is wrapped in a group description,
 * CreateEmitterGroup makes a listed group from it, and Update moves its emitters through their
 * phases and fills particle clouds. Placements reach the same groups through a key resolver,
 * either at load or when a trigger fires. The system's state is shared by all groups, so the two
 * fixtures start it before a test and shut it down after. Group descriptions and emitter data are
 * held by pointer and have to outlive their use.
 */
#include "render/particles/EffectPlacements.h"
#include "render/particles/EmitterSystem.h"

#include "core/Random.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

namespace {

using namespace render;

// Starts the system with fixed random states, so that a test draws the same numbers in each run,
// and owns the descriptions its groups point to.
class EmitterSystemTest : public ::testing::Test {
protected:
    EmitterSystemTest() {
        EmitterSystem::Init();
        EmitterSystem::SetRandomStates(1, 2);
    }
    // A destructor's body runs before the members are destroyed, so the system shuts down while
    // mSpecs and mRefs still exist.
    ~EmitterSystemTest() override { EmitterSystem::Shutdown(); }

    // A description of n emitters of the given data.
    EmitterGroupSpec& Spec(uint32_t key, EmitterData* data, int n) {
        // All n references point at the same data, so one EmitterData drives n emitters. Null data
        // is accepted here for the test of refused requests.
        auto& refs = mRefs.emplace_back(n, data);
        auto& spec = mSpecs.emplace_back();
        spec.key = key;
        spec.referenceCount = n;
        spec.references = refs.data();
        spec.radius = 10;
        return spec;
    }

    // Data that emits perSecond particles a second, each living lifetime seconds. The numbers
    // given to SetF select the field by its offset; the others keep their defaults.
    static EmitterData Rate(float perSecond, float lifetime = 5) {
        EmitterData d;
        d.key = 0x100;
        d.SetF(216, perSecond);
        d.SetF(236, lifetime);
        d.ComputeCurves();
        return d;
    }

    // A deque does not move its elements when one is added at the end, so references returned by
    // earlier Spec calls stay valid.
    std::deque<std::vector<EmitterData*>> mRefs;
    std::deque<EmitterGroupSpec> mSpecs; // groups keep pointers to their description
};

TEST_F(EmitterSystemTest, RefusedRequestsChangeNoCount) {
    EmitterData d = Rate(10);
    // Three reasons to refuse: the default collection's key, a zero key, and references that are
    // all null. Each must return null before either count is raised.
    EXPECT_EQ(EmitterSystem::CreateEmitterGroup(&Spec(kDefaultCollectionKey, &d, 1), 0), nullptr);
    EXPECT_EQ(EmitterSystem::CreateEmitterGroup(&Spec(0, &d, 1), 0), nullptr);
    EXPECT_EQ(EmitterSystem::CreateEmitterGroup(&Spec(5, nullptr, 2), 0), nullptr);
    EXPECT_EQ(EmitterSystem::GroupCount(), 0);
    EXPECT_EQ(EmitterSystem::EmitterCount(), 0);
}

TEST_F(EmitterSystemTest, LimitsAndEviction) {
    EmitterData d = Rate(10);
    EmitterGroupSpec& one = Spec(7, &d, 1);
    std::vector<EmitterGroup*> groups;
    for (int i = 0; i < kMaxGroups; ++i) {
        // The first group carries both the never-evicted and the evictable bit, which shows that
        // never-evicted wins.
        groups.push_back(EmitterSystem::CreateEmitterGroup(&one, i == 0 ? kGroupNeverEvicted | kGroupEvictable
                                                                        : kGroupEvictable));
        ASSERT_NE(groups.back(), nullptr);
    }
    // At the limit, a request without the may-evict bit is refused even though evictable groups
    // exist.
    EXPECT_EQ(EmitterSystem::CreateEmitterGroup(&one, 0), nullptr);
    // The oldest evictable group goes; the never-evicted one stays.
    EmitterGroup* made = EmitterSystem::CreateEmitterGroup(&one, kGroupMayEvict);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(EmitterSystem::FirstGroup(), groups[0]);
    // groups[1] was the oldest that could go, so groups[2] now follows groups[0]. One out and one
    // in leaves the count at the limit.
    EXPECT_EQ(EmitterSystem::FirstGroup()->next, groups[2]);
    EXPECT_EQ(EmitterSystem::GroupCount(), kMaxGroups);

    // Emitter limit: a 300-emitter request evicts evictable groups until it fits.
    EmitterSystem::KillNonPersistentGroups();
    // The never-evicted bit protects against eviction only; this call removes that group too.
    EXPECT_EQ(EmitterSystem::GroupCount(), 0);
    EmitterGroupSpec& hundred = Spec(8, &d, 100);
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(EmitterSystem::CreateEmitterGroup(&hundred, kGroupEvictable), nullptr);
    EmitterGroupSpec& big = Spec(9, &d, 300);
    // 500 emitters are in place and 300 more do not fit; without the may-evict bit nothing is
    // removed to make room.
    EXPECT_EQ(EmitterSystem::CreateEmitterGroup(&big, 0), nullptr);
    ASSERT_NE(EmitterSystem::CreateEmitterGroup(&big, kGroupMayEvict), nullptr);
    // Three groups of 100 had to go: 200 + 300 = 500. Stopping after two would have left 600,
    // which is over the limit.
    EXPECT_EQ(EmitterSystem::EmitterCount(), 500);
    EXPECT_EQ(EmitterSystem::GroupCount(), 3);

    // Nothing evictable: the first group lacking the may-evict bit goes.
    EmitterSystem::KillNonPersistentGroups();
    for (int i = 0; i < kMaxGroups; ++i)
        ASSERT_NE(EmitterSystem::CreateEmitterGroup(&one, 0), nullptr);
    EmitterGroup* first = EmitterSystem::FirstGroup();
    // Read before the next request, which destroys the first group; afterwards its next pointer
    // must not be followed.
    EmitterGroup* second = first->next;
    ASSERT_NE(EmitterSystem::CreateEmitterGroup(&one, kGroupMayEvict), nullptr);
    EXPECT_EQ(EmitterSystem::FirstGroup(), second);
}

TEST_F(EmitterSystemTest, PersistentGroupsSurviveTheKill) {
    EmitterData d = Rate(10);
    EmitterGroupSpec& spec = Spec(7, &d, 2);
    EmitterSystem::CreateEmitterGroup(&spec, 0);
    // The kept group stands between two that go, so the kill has to remove neighbours on both
    // sides while it walks the list.
    EmitterGroup* kept = EmitterSystem::CreateEmitterGroup(&spec, kGroupPersistent);
    EmitterSystem::CreateEmitterGroup(&spec, 0);
    EmitterSystem::KillNonPersistentGroups();
    EXPECT_EQ(EmitterSystem::FirstGroup(), kept);
    EXPECT_EQ(EmitterSystem::GroupCount(), 1);
    // The two emitters left are those of the kept group; the emitter count falls with the groups.
    EXPECT_EQ(EmitterSystem::EmitterCount(), 2);
}

TEST_F(EmitterSystemTest, CinematicModeLiftsTheLimits) {
    EmitterData d = Rate(10);
    EmitterGroupSpec& one = Spec(7, &d, 1);
    EmitterSystem::BeginCinematicEffects();
    // The <= makes one group more than the normal limit allows.
    for (int i = 0; i <= kMaxGroups; ++i)
        ASSERT_NE(EmitterSystem::CreateEmitterGroup(&one, 0), nullptr) << i;
    EXPECT_EQ(EmitterSystem::GroupCount(), kMaxGroups + 1);
    EmitterSystem::EndCinematicEffects();
    // Ending the mode removes the groups made in it, and the loop below shows that the normal
    // limit is back in force.
    EXPECT_EQ(EmitterSystem::GroupCount(), 0);
    for (int i = 0; i < kMaxGroups; ++i)
        ASSERT_NE(EmitterSystem::CreateEmitterGroup(&one, 0), nullptr);
    EXPECT_EQ(EmitterSystem::CreateEmitterGroup(&one, 0), nullptr);
}

TEST_F(EmitterSystemTest, SeededLifetimeCallsKeepCountsEqualToTheList) {
    EmitterData d = Rate(10);
    EmitterGroupSpec* specs[3] = {&Spec(7, &d, 1), &Spec(8, &d, 3), &Spec(9, &d, 6)};
    // live mirrors the system's list; out holds groups taken off the list but not destroyed, which
    // the test must add back or destroy.
    std::vector<EmitterGroup*> live, out;
    // A fixed start makes the 1000 calls the same in each run, so a failing call number can be
    // reproduced.
    uint32_t state = 12345;
    for (int i = 0; i < 1000; ++i) {
        switch (RandomIntWithState(4, state)) {
        case 0:
            if (EmitterGroup* g = EmitterSystem::CreateEmitterGroup(specs[RandomIntWithState(3, state)],
                                                                    kGroupEvictable | kGroupMayEvict))
                live.push_back(g);
            break;
        case 1:
            if (!live.empty()) {
                // RemoveGroup only unlinks the group. It stays alive and can be listed again or
                // destroyed later.
                EmitterSystem::RemoveGroup(live.back());
                out.push_back(live.back());
                live.pop_back();
            }
            break;
        case 2:
            if (!out.empty()) {
                EmitterSystem::AddGroup(out.back());
                live.push_back(out.back());
                out.pop_back();
            }
            break;
        default: {
            // Destroys a group from either record. For one already off the list the counts must
            // not drop a second time. An empty out falls back to live.
            auto& from = (RandomIntWithState(2, state) && !out.empty()) ? out : live;
            if (!from.empty()) {
                EmitterSystem::DestroyGroup(from.back());
                from.pop_back();
            }
        }
        }
        // Eviction may have taken listed groups: drop them from the record.
        std::vector<EmitterGroup*> listed;
        // The list is circular, so the walk ends on reaching the first group again. The test comes
        // after the step because it would already be met at the start.
        if (EmitterGroup* g = EmitterSystem::FirstGroup()) do {
                listed.push_back(g);
                g = g->next;
            } while (g != EmitterSystem::FirstGroup());
        live = listed;
        // Compares the running counts with the list after each call, so a mismatch is reported at
        // the call that caused it.
        ASSERT_EQ(EmitterSystem::GroupCount(), EmitterSystem::ListedGroups()) << "call " << i;
        ASSERT_EQ(EmitterSystem::EmitterCount(), EmitterSystem::ListedEmitters()) << "call " << i;
    }
    // These are off the list, so the test destroys them itself.
    for (EmitterGroup* g : out)
        EmitterSystem::DestroyGroup(g);
}

TEST_F(EmitterSystemTest, RatesOverSixtyUpdates) {
    // A count of one or more drops its fraction: 30/s gives 0.5 a frame and
    // the remainder passes 1 every other frame (29 in 60); 100/s gives 1.67
    // and keeps one a frame.
    for (auto [rate, expected] : {std::pair{30.0f, 29}, std::pair{100.0f, 60}}) {
        // The lifetime of 5 s outlasts the one second simulated, so no particle expires and the
        // total equals the number spawned.
        EmitterData d = Rate(rate);
        EmitterGroup* g =
            EmitterSystem::CreateEmitterGroup(&Spec(7, &d, 1), kGroupUpdated | kGroupAlwaysVisible);
        ASSERT_NE(g, nullptr);
        for (int i = 0; i < 60; ++i)
            EmitterSystem::Update(1.0f / 60);
        EXPECT_EQ(EmitterSystem::TotalParticles(), expected) << rate;
        // Done inside the loop because the group refers to d, which ends with this pass, and
        // because the next rate has to count from zero.
        EmitterSystem::KillNonPersistentGroups();
    }
}

TEST_F(EmitterSystemTest, SizeCurveAndColourEnds) {
    EmitterData d;
    // Four points of the size curve, from 0 to 4. They are symmetric, so the middle is 2 and the
    // half size there 1.
    const float sizes[4] = {0, 0, 4, 4};
    for (int i = 0; i < 4; ++i)
        d.SetF(64 + 4 * i, sizes[i]);
    // Colours hold red in the top byte and alpha in the lowest: 0xFF0000FF starts as opaque red,
    // and 0x0000FF80 ends as blue with alpha 128 of 255.
    d.SetI(280, static_cast<int32_t>(0xFF0000FFu));
    d.SetI(268, static_cast<int32_t>(0x0000FF80u));
    d.ComputeCurves();
    EXPECT_FLOAT_EQ(d.HalfSize(0.5f), 1.0f);
    EXPECT_FLOAT_EQ(d.HalfSize(0), 0);
    EXPECT_FLOAT_EQ(d.HalfSize(1), 2);
    float c[4];
    d.Colour(0, c);
    EXPECT_FLOAT_EQ(c[0], 1);
    EXPECT_FLOAT_EQ(c[3], 1);
    d.Colour(1, c);
    EXPECT_FLOAT_EQ(c[2], 1);
    EXPECT_NEAR(c[3], 128 / 255.0f, 1e-6);
}

TEST_F(EmitterSystemTest, PhasesDelayOnTimeAndOneShot) {
    EmitterData delayed = Rate(60);
    // Half a second of delay is 30 updates of 1/60 s, so after 29 the emitter still waits in phase
    // 2 with no particle.
    delayed.SetF(152, 0.5f);
    EmitterGroup* g =
        EmitterSystem::CreateEmitterGroup(&Spec(7, &delayed, 1), kGroupUpdated | kGroupAlwaysVisible);
    for (int i = 0; i < 29; ++i)
        EmitterSystem::Update(1.0f / 60);
    EXPECT_EQ(EmitterSystem::TotalParticles(), 0);
    EXPECT_EQ(g->emitters->phase, 2);
    // The second update leaves room for rounding of the summed time and for the first particle to
    // appear; phase 5 is the emitting one.
    EmitterSystem::Update(1.0f / 60);
    EmitterSystem::Update(1.0f / 60);
    EXPECT_GT(EmitterSystem::TotalParticles(), 0);
    EXPECT_EQ(g->emitters->phase, 5);
    EmitterSystem::KillNonPersistentGroups();

    // An on-time without an off-time or one-shot runs without end.
    EmitterData onOnly = Rate(60);
    onOnly.SetF(200, 0.1f);
    g = EmitterSystem::CreateEmitterGroup(&Spec(8, &onOnly, 1), kGroupUpdated | kGroupAlwaysVisible);
    EmitterSystem::Update(1.0f / 60);
    EXPECT_EQ(g->emitters->phase, 5);
    EmitterSystem::KillNonPersistentGroups();

    // One-shot: the emitter finishes after its on-time, and the empty group goes.
    EmitterData once = onOnly;
    // Turns on the one-shot flag; the copy keeps the rate and the on-time of 0.1 s.
    once.layout[240] = 1;
    g = EmitterSystem::CreateEmitterGroup(&Spec(9, &once, 1), kGroupUpdated | kGroupAlwaysVisible);
    // 0.1 s is about 6 updates, and the loop allows 12. The particles' lifetime is 5 s, so the
    // group's end does not wait for it to pass. g is not read afterwards, since the group is gone.
    for (int i = 0; i < 12 && EmitterSystem::GroupCount() > 0; ++i)
        EmitterSystem::Update(1.0f / 60);
    EXPECT_EQ(EmitterSystem::GroupCount(), 0);
    EXPECT_EQ(EmitterSystem::EmitterCount(), 0);
}

TEST_F(EmitterSystemTest, ParticleCapCloudsAndShortLife) {
    // One update of 1/60 s asks for about 1666 particles, enough to reach the cap at once.
    EmitterData d = Rate(100000, 10);
    EmitterGroup* g = EmitterSystem::CreateEmitterGroup(&Spec(7, &d, 1), kGroupUpdated | kGroupAlwaysVisible);
    ASSERT_NE(g, nullptr);
    EmitterSystem::Update(1.0f / 60);
    EXPECT_EQ(EmitterSystem::TotalParticles(), kParticleCap);
    EmitterSystem::KillNonPersistentGroups();
    // Killing the groups hands back all their clouds, so the pool is full again.
    EXPECT_EQ(EmitterSystem::FreeCloudCount(), kCloudCount);

    // Life 100 (about 0.1 s) is gone after an update of 0.1 s (decrement 102).
    EmitterData brief = Rate(10, 100 / 1024.0f);
    g = EmitterSystem::CreateEmitterGroup(&Spec(8, &brief, 1), kGroupUpdated | kGroupAlwaysVisible);
    EmitterSystem::Update(0.1f);
    // The particle is still there after the update that spawned it, so that update did not take
    // the full 102 from its life of 100.
    ASSERT_GT(EmitterSystem::TotalParticles(), 0);
    // Without this the next update would spawn a new particle, and the zero below could not show
    // that the old one expired.
    g->Disable();
    EmitterSystem::Update(0.1f);
    EXPECT_EQ(EmitterSystem::TotalParticles(), 0);
}

// Tuning past every integer's range (it is outside data) is held at the
// ends: the particles are capped, their life the longest a particle lives,
// their angles and spins in range.
TEST_F(EmitterSystemTest, HugeTuningIsHeldAtItsEnds) {
    EmitterData d = Rate(1e30f, 1e30f);
    d.SetF(244, 1e30f); // start angle spread
    d.SetF(184, 1e30f); // spin
    d.ComputeCurves();
    EmitterSystem::CreateEmitterGroup(&Spec(9, &d, 1), kGroupUpdated | kGroupAlwaysVisible);
    EmitterSystem::Update(1.0f / 60);
    EmitterSystem::Update(1.0f / 60);
    EXPECT_EQ(EmitterSystem::TotalParticles(), kParticleCap);
    const ParticleCloud* c = EmitterSystem::FirstCloud(1);
    ASSERT_NE(c, nullptr);
    // Life counts in 1/1024 s, so the longest life is 60 s, or 61440 units.
    EXPECT_LE(c->particles[0].life, 60 * 1024);
}

TEST_F(EmitterSystemTest, TrailCloudJoinsTheOldPiece) {
    // 3060 a second over 1/60 s is 51 particles, one more than the 50 that fill the first cloud.
    EmitterData d = Rate(51 * 60, 10);
    d.trail = true;
    EmitterGroup* g = EmitterSystem::CreateEmitterGroup(&Spec(7, &d, 1), kGroupUpdated | kGroupAlwaysVisible);
    EmitterSystem::Update(1.0f / 60);
    ASSERT_NE(g->emitters->cloud, nullptr);
    // 51 particles: 50 in the first cloud, the join pair plus one in the second.
    EXPECT_EQ(g->emitters->cloud->count, 3);
    // 50 + 3: the join pair counts in the total, although only 51 particles were emitted.
    EXPECT_EQ(EmitterSystem::TotalParticles(), 53);
}

// The time solves a*t*t + b*t + c = 0, and -1 stands for no usable time. Worked cases: -2t + 4 = 0
// gives 2; -4.9t*t + 4.9 = 0 gives 1 and -1, of which 1 is taken; 2t + 1 = 0 gives -0.5, which is
// refused. The last case would be about 1e78, beyond a float's range.
TEST(ImpactTime, RootsAndRefusedTimes) {
    struct Case {
        float a, b, c, expected;
    } cases[] = {
        {0, -2, 4, 2},           // straight fall
        {-4.9f, 0, 4.9f, 1},     // the larger root
        {0, 0, 1, -1},           // never moves: no impact
        {0, 2, 1, -1},           // moving away: negative time
        {1, 0, 1, -1},           // no real root
        {0, -1e-40f, 1e38f, -1}, // not finite
    };
    for (const Case& c : cases)
        EXPECT_NEAR(EmitterSystem::ImpactTime(c.a, c.b, c.c), c.expected, 1e-5) << c.a << " " << c.b;
}

// An impact test with a floor at z = 0 and its normal pointing up. It expects a path that starts
// on or above the floor and reports a hit only when the end lies below it.
bool FloorAtZero(const float from[3], const float to[3], float hit[3], float normal[3]) {
    if (to[2] >= 0) return false;
    // The fraction of the path above the floor: from z = 1 to z = -3 it is 1 / 4, so the hit lies
    // a quarter of the way along.
    const float t = from[2] / (from[2] - to[2]);
    for (int i = 0; i < 3; ++i)
        hit[i] = from[i] + (to[i] - from[i]) * t;
    normal[0] = normal[1] = 0;
    normal[2] = 1;
    return true;
}

TEST_F(EmitterSystemTest, CollisionParticleBouncesOnce) {
    // Set before the particle is spawned, because the impact is already worked out when the first
    // update returns.
    EmitterSystem::SetImpactTest(&FloorAtZero);
    EmitterData d = Rate(60, 4);
    d.collision = true;
    d.SetF(248, 9.8f); // gravity
    d.SetF(284, 0.5f); // bounce factor
    d.SetF(16 + 8, 1); // spawned one unit up
    EmitterGroup* g = EmitterSystem::CreateEmitterGroup(&Spec(7, &d, 1), kGroupUpdated | kGroupAlwaysVisible);
    EmitterSystem::Update(1.0f / 60);
    ParticleCloud* c = g->emitters->cloud;
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->count, 1);
    // 0xFFFF marks a particle with no impact ahead; another value means that the floor was found.
    EXPECT_NE(c->impactLife[0], 0xFFFF);
    // Keeps the emitter from adding particles, so the one in slot 0 is the only one to follow.
    g->Disable();
    bool bounced = false;
    // A fall of one unit at 9.8 takes sqrt(2 / 9.8), about 0.45 s or 27 updates, so 40 are enough.
    for (int i = 0; i < 40 && !bounced; ++i) {
        EmitterSystem::Update(1.0f / 60);
        bounced = c->particles[0].velocity[2] > 0;
    }
    ASSERT_TRUE(bounced);
    EXPECT_EQ(c->impactLife[0], 0xFFFF);
    // The impact speed is about 9.8 x 0.45 = 4.4, and half of it is left, about 2.2 upwards. The
    // tolerance covers one update of gravity, 9.8 / 60 = 0.16.
    EXPECT_NEAR(c->particles[0].velocity[2], 0.5f * 9.8f * 0.45f, 0.2f);
    EmitterSystem::SetImpactTest(nullptr);
}

TEST_F(EmitterSystemTest, SpeedKeepsItsLengthInBothDirectionModes) {
    for (int mode : {0, 1}) {
        EmitterData d = Rate(600, 4);
        d.SetF(168, 3);
        d.SetF(160, 90);
        d.SetI(156, mode);
        EmitterGroup* g =
            EmitterSystem::CreateEmitterGroup(&Spec(7, &d, 1), kGroupUpdated | kGroupAlwaysVisible);
        // Spawn is called directly, without Update, so the velocities are read as they were set.
        // The temporary array of zeros lives until the call returns.
        g->emitters->Spawn(1.0f / 60, 1, g->world, std::array<float, 7>{}.data());
        ParticleCloud* c = g->emitters->cloud;
        ASSERT_NE(c, nullptr);
        for (int i = 0; i < c->count; ++i) {
            const float* v = c->particles[i].velocity;
            EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 3, 1e-4) << mode;
            if (mode == 1) {
                // With a spread of 90 the directions of mode 1 stay within 45 degrees (0.7854 rad)
                // of the horizontal, so the vertical part is below 3 x 0.707 = 2.12. In mode 0
                // they point upwards.
                EXPECT_LT(std::fabs(v[2]), 3 * std::sin(0.7854f) + 1e-4);
            } else {
                EXPECT_GT(v[2], 0);
            }
        }
        EmitterSystem::KillNonPersistentGroups();
    }
}

} // namespace

namespace {

using namespace render;

// A placement chunk built in memory: header, 8 bytes up to the 16-byte
// boundary, the payload head and the records.
struct PlacementChunk {
    // The header lies at byte 8 and the payload starts at 16. Add writes at the end of what is
    // there, so the records of a test have to fit in the remaining 1008 bytes.
    alignas(16) uint8_t bytes[1024] = {};
    // Counts from the start of the payload; the first 16 bytes are its head, so the first record
    // begins at 16.
    uint32_t size = 16;
    ChunkHeader* Header() { return reinterpret_cast<ChunkHeader*>(bytes + 8); }
    uint8_t* Payload() { return bytes + 16; }
    // Appends a record with its triggers directly behind it and returns a reference into bytes.
    // Tests use it to set fields before the load and to read what the system wrote there
    // afterwards.
    EffectPlacement& Add(uint32_t key, uint16_t kind, uint16_t triggers, float x) {
        auto* p = reinterpret_cast<EffectPlacement*>(Payload() + size);
        p->key = key;
        p->kind = kind;
        p->triggerCount = triggers;
        for (int i = 0; i < 16; ++i)
            p->world[i] = i % 5 == 0 ? 1.0f : 0.0f;
        // The loop above set the identity matrix; element 12 is the x part of its translation. The
        // triggers are centred at the same x.
        p->world[12] = x;
        for (uint16_t t = 0; t < triggers; ++t) {
            p->Triggers()[t].radius = 5;
            p->Triggers()[t].centre[0] = x;
        }
        size += sizeof(EffectPlacement) + sizeof(EffectTrigger) * triggers;
        int32_t count;
        // The record count is kept at byte 8 of the payload head. It is copied out and back rather
        // than accessed through a cast pointer.
        std::memcpy(&count, Payload() + 8, 4);
        ++count;
        std::memcpy(Payload() + 8, &count, 4);
        Header()->id = kPlacementChunkId;
        // The size leaves out the header itself and is renewed with each record, so the chunk is
        // complete after each Add.
        Header()->size = size;
        return *p;
    }
};

EmitterData gData;
EmitterData* gRefs[1] = {&gData};
EmitterGroupSpec gSpec{77, 1, gRefs, 0, nullptr, 10};
// Knows key 77 only, so a placement with another key finds no description and gets no group.
const EmitterGroupSpec* ResolveKey(uint32_t key) {
    return key == 77 ? &gSpec : nullptr;
}
// The system's clock reads this value, so a test decides by hand how much time has passed.
uint32_t gTicks = 0;
uint32_t Clock() {
    return gTicks;
}

class EffectPlacementTest : public ::testing::Test {
protected:
    EffectPlacementTest() {
        EmitterSystem::Init();
        gData.SetF(216, 10);
        gData.SetF(236, 1);
        EmitterSystem::SetGroupResolver(&ResolveKey);
        EmitterSystem::SetTickClock(&Clock);
    }
    ~EffectPlacementTest() override {
        // The system stops first, while the resolver and the clock are still in place.
        EmitterSystem::Shutdown();
        EmitterSystem::SetGroupResolver(nullptr);
        EmitterSystem::SetTickClock(nullptr);
    }
};

TEST_F(EffectPlacementTest, LoadPlacesInKeyOrderAndUnloadLeavesNothing) {
    ASSERT_NE(FindChunkLoader(kPlacementChunkId), nullptr);
    ASSERT_NE(FindChunkLoader(kGroupRecordChunkId), nullptr);
    PlacementChunk chunk;
    chunk.Add(90, 1, 0, 0);
    EffectPlacement& first = chunk.Add(77, kPlacedAtLoad, 0, 3);
    // This one has triggers and is not placed at load, so only the record before it makes a group.
    chunk.Add(77, 1, 2, 6);
    ASSERT_EQ(EmitterSystem::LoadEffectPlacementChunk(chunk.Header()), 1);
    EXPECT_EQ(EmitterSystem::PlacementCount(), 3);
    EXPECT_EQ(EmitterSystem::TriggerCount(), 2);
    // Equal keys keep their order: the first placement of 77 gives the matrix.
    ASSERT_NE(EmitterSystem::FindPlacementMatrix(77), nullptr);
    // 3 is the x of the first record with key 77; the later one, at 6, must not take its place.
    EXPECT_EQ(EmitterSystem::FindPlacementMatrix(77)[12], 3.0f);
    ASSERT_NE(first.group, nullptr);
    EXPECT_EQ(EmitterSystem::GroupCount(), 1);
    // Unloading also destroys the group the chunk's placement made, and both the triggers and the
    // placements leave the counts.
    ASSERT_EQ(EmitterSystem::UnloadEffectPlacementChunk(chunk.Header()), 1);
    EXPECT_EQ(EmitterSystem::GroupCount(), 0);
    EXPECT_EQ(EmitterSystem::TriggerCount(), 0);
    EXPECT_EQ(EmitterSystem::PlacementCount(), 0);
}

TEST_F(EffectPlacementTest, DamagedChunkIsRefused) {
    PlacementChunk chunk;
    chunk.Add(77, 1, 1, 0);
    chunk.Header()->size -= 20; // the trigger runs past the chunk
    // The chunk is refused as a whole, and neither its placement nor its trigger stays registered.
    EXPECT_EQ(EmitterSystem::LoadEffectPlacementChunk(chunk.Header()), 0);
    EXPECT_EQ(EmitterSystem::PlacementCount(), 0);
    EXPECT_EQ(EmitterSystem::TriggerCount(), 0);
}

TEST_F(EffectPlacementTest, TriggerChancesAndTheRearmDelay) {
    PlacementChunk chunk;
    EffectPlacement& never = chunk.Add(77, 1, 1, 0);
    // The triggers have radius 5 around x = 0 and x = 100, so each test point lies in one of them
    // at most, and the point at 50 in neither.
    EffectPlacement& always = chunk.Add(77, 1, 1, 100);
    // A chance of 0 never fires and 0xFFFF does, so the outcome does not hang on the random
    // numbers.
    never.Triggers()[0].chance = 0;
    always.Triggers()[0].chance = 0xFFFF;
    always.Triggers()[0].rearmDelay = 1.0f;
    ASSERT_EQ(EmitterSystem::LoadEffectPlacementChunk(chunk.Header()), 1);
    const float atNever[3] = {0, 0, 0}, atAlways[3] = {100, 0, 0}, away[3] = {50, 0, 0};
    EmitterSystem::TestTriggers(atNever);
    EXPECT_EQ(never.group, nullptr);
    EmitterSystem::TestTriggers(atAlways);
    ASSERT_NE(always.group, nullptr);
    // The states seen here: 1 is armed, 2 fired with its group alive, 3 cooling down.
    EXPECT_EQ(always.Triggers()[0].state, 2);
    // Its group dies: cooling down from now, armed again after the delay.
    EmitterSystem::DestroyGroup(always.group);
    // The delay counts from the advance that finds the group gone, at tick 4000. One second is
    // still not over at 8000, but is at 8004.
    gTicks = 4000;
    EmitterSystem::AdvanceTriggers();
    EXPECT_EQ(always.Triggers()[0].state, 3);
    gTicks = 8000;
    EmitterSystem::AdvanceTriggers();
    EXPECT_EQ(always.Triggers()[0].state, 3);
    gTicks = 8004;
    EmitterSystem::AdvanceTriggers();
    EXPECT_EQ(always.Triggers()[0].state, 1);
    // A car still inside since the last firing does not fire it; a new entry does.
    EmitterSystem::TestTriggers(atAlways);
    EXPECT_EQ(always.group, nullptr);
    // Testing a point outside lets the trigger see the car leave, so the next test inside counts
    // as a new entry.
    EmitterSystem::TestTriggers(away);
    EmitterSystem::TestTriggers(atAlways);
    EXPECT_NE(always.group, nullptr);
    // The system keeps working on the chunk's own memory, so it is unloaded before chunk goes out
    // of scope.
    EmitterSystem::UnloadEffectPlacementChunk(chunk.Header());
}

} // namespace

namespace {

TEST(ParticleTexture, CellsAndPhase) {
    // The order is left, right, top, bottom. A cell is (1.0 - 0.5) / 2 = 0.25 wide, so cell 3
    // starts at (0.75, 0.25) and ends at (1.0, 0.5), with u in the high 16 bits. Cells are square
    // by the width, so the end may pass the given bottom of 0.25.
    const float rect[4] = {0.5f, 1.0f, 0.0f, 0.25f};
    uint32_t start, end;
    render::ParticleTextureWords(rect, 2, 3, start, end); // bottom-right cell of 2 x 2
    EXPECT_EQ(start, (uint32_t(0.75f * 65535) << 16) | uint32_t(0.25f * 65535));
    EXPECT_EQ(end, (65535u << 16) | uint32_t(0.5f * 65535));
    int frame = -1;
    // 4 frames at 4 frames/s: half a second is half a cycle.
    EXPECT_EQ(render::AdvanceAnimationPhase(0, 2, 4, 0.5f, frame), 32767);
    // The frame comes from the new phase: 32767 x 4 / 65535 is just under 2, so frame 1 is still
    // shown.
    EXPECT_EQ(frame, 1);
    // Near the end the phase wraps instead of overshooting.
    EXPECT_EQ(render::AdvanceAnimationPhase(60000, 2, 4, 0.5f, frame), uint16_t(60000 + 32767 - 65535));
}

// Frames run along a row, then down: frame k is column k mod n, row k div n,
// cells square by the rectangle's width.
TEST(ParticleTexture, FramesFillRowsFirst) {
    const float rect[4] = {0.0f, 0.75f, 0.25f, 1.0f};
    const auto word = [](float u, float v) { return uint32_t(u * 65535) << 16 | uint32_t(v * 65535); };
    const struct {
        int n, k, column, row;
    } cells[] = {{2, 1, 1, 0}, {2, 2, 0, 1}, {3, 5, 2, 1}, {3, 7, 1, 2}};
    for (const auto& c : cells) {
        uint32_t start, end;
        render::ParticleTextureWords(rect, c.n, c.k, start, end);
        // The cell side comes from the width 0.75 and is used downwards too. For n = 3 and k = 5
        // it is 0.25, so the cell runs from (0.5, 0.5) to (0.75, 0.75).
        const float d = 0.75f / float(c.n);
        EXPECT_EQ(start, word(float(c.column) * d, 0.25f + float(c.row) * d)) << c.n << " " << c.k;
        EXPECT_EQ(end, word(float(c.column + 1) * d, 0.25f + float(c.row + 1) * d)) << c.n << " " << c.k;
    }
}

// The phase wraps once a second step of the same size would pass the end,
// not only once this one does.
TEST(ParticleTexture, ThePhaseWrapsAStepEarly) {
    // The step is 32767. From 20000, two steps would reach 85534, so 65535 is taken off: 20000 +
    // 32767 - 65535 = -12768, which is 52768 in 16 bits and gives frame 3.
    const struct {
        uint16_t phase;
        uint16_t next;
        int frame;
    } steps[] = {
        {0, 32767, 1},
        {1, 32768, 2},                       // phase + 2 x 32767 just within the cycle
        {2, uint16_t(2 + 32767 - 65535), 2}, // just past it: wraps
        {20000, uint16_t(20000 + 32767 - 65535), 3},
        {40000, uint16_t(40000 + 32767 - 65535), 0},
    };
    for (const auto& s : steps) {
        // Starts at a value no frame has, so a call that leaves it unwritten fails.
        int frame = -1;
        EXPECT_EQ(render::AdvanceAnimationPhase(s.phase, 2, 4, 0.5f, frame), s.next) << s.phase;
        EXPECT_EQ(frame, s.frame) << s.phase;
    }
}

} // namespace
