/*
 * Checks how particles become geometry, from single values up to whole ribbons. The first tests
 * call the look, colour and sprite-axis functions directly with hand-built particles. TrailFixture
 * then runs the whole path: an emitter group is updated, its particles are submitted, and the
 * vertices are read from the current immediate slot. EffectVault covers where the tuning comes
 * from, building a small attribute vault and reading emitter groups back through the cached
 * lookups. Those caches must be cleared before the vault goes.
 */
#include "attrib/Key.h"
#include "attrib/Types.h"
#include "attrib/tests/support/VaultWriter.h"
#include "render/frame/FrameBuild.h"
#include "render/handoff/ImmediateGeometry.h"
#include "render/particles/EmitterCollections.h"
#include "render/particles/EmitterSystem.h"
#include "render/particles/ParticleDrawing.h"
#include "render/tests/MeshFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace render {
namespace {

using namespace EmitterSystem;

// An emitter whose sizes run 0, 0, 4, 4 and whose colour is white at birth
// and transparent red at death, lived over 2 s.
EmitterData Tuning() {
    EmitterData d;
    d.SetF(64, 0), d.SetF(68, 0), d.SetF(72, 4), d.SetF(76, 4);
    // The colour points run backwards: 280 is birth and 268 is death. A stored word has red in its
    // top byte and alpha in its lowest, so 0xFF0000FF is opaque red and 0xFF000000 is transparent
    // red.
    d.SetI(280, int32_t(0xFFFFFFFFu));
    d.SetI(276, int32_t(0xFFFFFFFFu));
    d.SetI(272, int32_t(0xFF0000FFu));
    d.SetI(268, int32_t(0xFF000000u));
    d.SetF(236, 2.0f);
    d.ComputeCurves();
    return d;
}

// Life is the time left in 1024ths of a second. The size byte sits at bit 4 and the brightness
// byte at bit 12, both divided by 63.75, so 64 is nearly 1 and 255 is 4.
Particle At(uint16_t life, uint32_t sizeByte, uint32_t brightnessByte) {
    Particle p{};
    p.life = life;
    p.bits = sizeByte << 4 | brightnessByte << 12;
    return p;
}

TEST(ParticleDrawing, SizeAndColourFollowTheParticlesAgeAndMultipliers) {
    const EmitterData d = Tuning();
    EXPECT_FLOAT_EQ(d.HalfSize(0.5f), 1.0f) << "size points 0, 0, 4, 4 give half-size 1 half way";
    float h, c[4];
    // Half of its 2 s left: age 0.5; size multiplier byte 255 is 4.
    ParticleLook(d, At(1024, 255, 64), h, c);
    // Age is 1 - 1024/2048 = 0.5, where the half-size is 1; the multiplier of 4 makes it 4.
    EXPECT_NEAR(h, 4.0f, 1e-5f);
    // Brightness byte 255 (x 4) pushes white past 1: every channel saturates.
    ParticleLook(d, At(2048, 64, 255), h, c);
    EXPECT_EQ(ParticleColourWord(c), 0xFFFFFFFFu);
    EXPECT_NEAR(h, 0.0f, 1e-6f) << "at birth";
    // At death: red, transparent.
    ParticleLook(d, At(0, 64, 64), h, c);
    // The packed word has alpha on top, then red, green and blue, unlike the stored points. Alpha
    // 0 and red 255 give 0x00FF0000.
    EXPECT_EQ(ParticleColourWord(c), 0x00FF0000u);
    const float negative[4] = {-1, 0.5f, 2, std::numeric_limits<float>::quiet_NaN()};
    // The input order is red, green, blue, alpha: -1 gives 00, 0.5 gives 127.5 cut to 7F, 2 gives
    // FF, and NaN as alpha gives 00.
    EXPECT_EQ(ParticleColourWord(negative), 0x00007FFFu) << "negative and NaN give 0, above 1 gives 255";
}

TEST(ParticleDrawing, OrientedSpritesTakeTheirPlanesAxes) {
    // A view matrix whose right axis is world y and up axis world z.
    const float view[16] = {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    // The view's axes are its columns: elements 0, 4, 8 give right as (0, 1, 0), and 1, 5, 9 give
    // up as (0, 0, 1).
    const struct {
        int orientation;
        float a[3], b[3];
    } cases[] = {
        {3, {0, 0, 2}, {0, -2, 0}}, // YZ plane, turned a quarter
        {5, {0, 0, -2}, {2, 0, 0}}, // XZ plane
        {6, {0, 2, 0}, {-2, 0, 0}}, // XY plane
        {8, {-2, 0, 0}, {0, 0, 2}}, // the view's right (y) turned a quarter about z; its up (z)
    };
    for (const auto& c : cases) {
        float a[3], b[3];
        // 0x4000 is a quarter of the 16-bit turn, and the half-size 2 is the length of both axes.
        // In the XY plane, x turns to +y and y to -x, giving (0, 2, 0) and (-2, 0, 0).
        ASSERT_TRUE(SpriteAxes(c.orientation, int16_t(0x4000), view, 2.0f, a, b)) << c.orientation;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(a[k], c.a[k], 1e-5f) << c.orientation << " a" << k;
            EXPECT_NEAR(b[k], c.b[k], 1e-5f) << c.orientation << " b" << k;
        }
    }
    float a[3], b[3];
    // For these the function returns false, and the test does not look at the axes.
    for (int facing : {0, 1, 7, 9, -1})
        EXPECT_FALSE(SpriteAxes(facing, 0, view, 1.0f, a, b))
            << "orientation " << facing << " faces the camera";
}

// A trail: still particles of one colour along +x, spawned at 100 a second
// by a group that moves 1 unit along x per update; drawn as a ribbon in the
// immediate-geometry buffers.
struct TrailFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(CreateImmediateGeometryBuffers(*env.device));
        // Advances once for every slot in the ring before the test starts counting batches.
        for (uint32_t i = 0; i < kImmediateSlotCount; ++i)
            AdvanceImmediateSlot();
        EmitterSystem::Init();
        data.trail = true;
        data.SetF(216, 100.0f);
        data.SetF(236, 100.0f);
        for (int at = 64; at <= 76; at += 4)
            data.SetF(at, 1.0f);
        // Alpha is 0xFF at all four points, so any transparent vertex in the ribbon comes from the
        // fade at its ends and not from the colour curve.
        for (int at = 268; at <= 280; at += 4)
            data.SetI(at, int32_t(0xFF8040FFu));
        data.ComputeCurves();
        references[0] = &data;
        spec.key = 1, spec.referenceCount = 1, spec.references = references, spec.radius = 100.0f;
        group = EmitterSystem::CreateEmitterGroup(&spec, kGroupAlwaysVisible);
        ASSERT_NE(group, nullptr);
        group->flags |= kGroupUpdated;
        view.eyePosition[2] = -10.0f;
    }
    void TearDown() override {
        // The emitters go before the buffers they are drawn into; the device, held by env,
        // outlives both.
        EmitterSystem::Shutdown();
        ReleaseImmediateGeometryBuffers();
    }
    // Adds up the particles over all the clouds on list 2, where the trail's particles are found.
    int Particles() {
        int n = 0;
        for (const ParticleCloud* c = FirstCloud(2); c; c = c->listNext)
            n += c->count;
        return n;
    }
    // Looks up the current slot on every call, so a result is not tied to an earlier slot.
    const ImmediateSlot& Slot() { return GetImmediateSlot(CurrentImmediateSlot()); }
    testing::DeviceEnv env;
    EmitterData data;
    EmitterData* references[1] = {};
    EmitterGroupSpec spec;
    EmitterGroup* group = nullptr;
    ViewRenderState view;
};

TEST_F(TrailFixture, OneParticleDrawsNothingAndARibbonFadesAtBothEnds) {
    // 0.01 s at 100 a second spawns exactly one particle, too few to span a ribbon.
    EmitterSystem::Update(0.01f);
    ASSERT_EQ(Particles(), 1);
    SubmitParticles(view);
    EXPECT_EQ(Slot().batchCount, 0u) << "a trail of one particle";

    for (int step = 1; step <= 3; ++step) {
        // Element 12 is the x translation, so the group stands at x = 1, 2 and 3 for the next
        // updates.
        float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(step), 0, 0, 1};
        group->SetLocalWorld(world);
        EmitterSystem::Update(0.01f);
    }
    // The count is read from the clouds, so the checks below hold for any trail of two particles
    // or more.
    const int n = Particles();
    ASSERT_GE(n, 2);
    SubmitParticles(view);
    ASSERT_EQ(Slot().batchCount, 1u);
    ASSERT_EQ(Slot().batches[0].vertexCount, uint32_t(2 * n));
    const ImmediateVertex* v = Slot().vertices + Slot().batches[0].firstVertex;
    for (int i = 0; i < 2 * n; ++i) {
        // Each particle gives two vertices. With four particles, vertices 0, 1, 6 and 7 have zero
        // alpha and 2 to 5 do not.
        const bool end = i < 2 || i >= 2 * n - 2;
        EXPECT_EQ(v[i].colour >> 24 == 0, end) << "vertex " << i;
    }
    // The two vertices of a particle straddle it by its half-size (0.5,
    // times the size multiplier stored as the byte 63 of 63.75).
    const float dy = v[2].y - v[3].y, dz = v[2].z - v[3].z;
    // The width is twice the half-size: 2 x 0.5 x 63/63.75, about 0.988. The difference in x is
    // left out because the trail runs along x.
    EXPECT_NEAR(std::sqrt(dy * dy + dz * dz), 63.0f / 63.75f, 1e-4f);
}

// The vault: an emitter class, and groups naming emitters.
struct EffectVault : ::testing::Test {
    static constexpr uint32_t kEmitterClass = Attrib::StringToKey("emitterdata");
    void TearDown() override {
        // Cleared first, because the cached specs and emitter data were read from the vault.
        ClearEmitterCollections();
        vault.reset();
    }
    void Load(float lifetime = 2.0f) {
        using Attrib::Test::VaultWriter;
        VaultWriter w("effects");
        w.AddClass(kEmitterClass, kEmitterLayoutSize);
        w.Define(kEmitterClass, kEmitterTrailKey, Attrib::StringToKey("QZ::Reflection::Int8"), 1);
        for (const char* name : {"puff", "trail"}) {
            const uint32_t key = Attrib::StringToKey(name);
            w.AddCollection(kEmitterClass, key);
            // Offset 236 is the lifetime, which a test can replace with NaN. Offset 76 is the last
            // size point, so the half-size at the end of life is 3 / 2 = 1.5.
            w.SetLayout(kEmitterClass, key, 236, lifetime);
            w.SetLayout(kEmitterClass, key, 76, 3.0f);
        }
        // Only this collection sets the trail attribute; "puff" leaves it out and must read as not
        // a trail.
        w.Set(kEmitterClass, Attrib::StringToKey("trail"), kEmitterTrailKey, uint8_t(1));
        w.AddClass(kEmitterGroupClass, kEmitterGroupLayoutSize);
        // One array element is a pair of floats, hence 8 bytes.
        w.Define(kEmitterGroupClass, kIntensityRangesKey, Attrib::StringToKey("QZ::Reflection::Float"), 8,
                 true);
        auto group = [&](const char* name, std::initializer_list<const char*> emitters, float radius) {
            const uint32_t key = Attrib::StringToKey(name);
            w.AddCollection(kEmitterGroupClass, key);
            struct {
                Attrib::Array header;
                // The header's 6 and 12 match the block after it: six places of three 4-byte
                // words. A group can therefore name at most six emitters here.
                uint32_t refs[6][3];
            } layout{{6, uint16_t(emitters.size()), 12, 0}, {}};
            int i = 0;
            for (const char* e : emitters)
                layout.refs[i][0] = kEmitterClass, layout.refs[i][1] = Attrib::StringToKey(e), ++i;
            w.SetLayoutBytes(kEmitterGroupClass, key, 0, &layout, sizeof layout);
            w.SetLayout(kEmitterGroupClass, key, 84, radius);
            return key;
        };
        const uint32_t both = group("both", {"puff", "trail"}, 25.0f);
        const float ranges[2][2] = {{0.5f, 1.0f}, {0.0f, 0.2f}};
        w.SetArray(kEmitterGroupClass, both, kIntensityRangesKey, 8, 2, ranges);
        // One range for two emitters, a deliberate mismatch.
        const uint32_t oneRange = group("one_range", {"puff", "trail"}, 10.0f);
        w.SetArray(kEmitterGroupClass, oneRange, kIntensityRangesKey, 8, 1, ranges);
        group("missing", {"puff", "nosuch"}, 10.0f);
        // Its one emitter resolves, so a bad reference cannot be why the default key is refused.
        group("default", {"puff"}, 10.0f);
        vault = std::make_unique<Attrib::Test::LoadedVault>("effects", w.Build());
    }
    std::unique_ptr<Attrib::Test::LoadedVault> vault;
};

TEST_F(EffectVault, GroupsAreReadFromTheirCollectionsAndCheckedBeforeUse) {
    Load();
    const EmitterGroupSpec* both = FindGroupSpec(Attrib::StringToKey("both"));
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->referenceCount, 2);
    EXPECT_EQ(both->radius, 25.0f);
    ASSERT_EQ(both->rangeCount, 2) << "one range per emitter";
    EXPECT_EQ(both->ranges[1][1], 0.2f);
    EXPECT_FALSE(both->references[0]->trail);
    EXPECT_TRUE(both->references[1]->trail);
    EXPECT_FLOAT_EQ(both->references[0]->HalfSize(1.0f), 1.5f) << "the curves are computed";
    EXPECT_EQ(FindGroupSpec(Attrib::StringToKey("both")), both) << "cached";
    // The group itself stays usable; only its ranges are dropped.
    EXPECT_EQ(FindGroupSpec(Attrib::StringToKey("one_range"))->rangeCount, 0)
        << "ranges that do not match the emitters are not used";
    // One unresolved emitter rejects the whole group, even though "puff" is found.
    EXPECT_EQ(FindGroupSpec(Attrib::StringToKey("missing")), nullptr) << "an emitter that does not resolve";
    EXPECT_EQ(FindGroupSpec(kDefaultCollectionKey), nullptr);
    EXPECT_EQ(FindGroupSpec(0), nullptr);
    EXPECT_EQ(FindGroupSpec(Attrib::StringToKey("nothing")), nullptr);
}

TEST_F(EffectVault, AnEmitterWhoseTuningIsNotANumberIsRefused) {
    Load(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(GetEmitterData(kEmitterClass, Attrib::StringToKey("puff")), nullptr);
    // The refusal carries over from the emitters to the group that names them.
    EXPECT_EQ(FindGroupSpec(Attrib::StringToKey("both")), nullptr);
}

} // namespace
} // namespace render
