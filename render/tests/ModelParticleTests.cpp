// Model and smoke-ball particles: the matrix a particle is drawn with, the
// smoke-ball instances written into the batches' ring slots, and the model
// slots bound on first use.
#include "core/Hash.h"
#include "render/effects/Batches.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/FrameBuild.h"
#include "render/handoff/DeferredCommands.h"
#include "render/particles/EmitterSystem.h"
#include "render/particles/Emitters.h"
#include "render/resources/Models.h"
#include "render/resources/Solids.h"
#include "render/tests/LoadedBundle.h"
#include "render/tests/MeshFixture.h"
#include "render/writers/SolidPackWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace render {
namespace {

using namespace render::testing;
using FileWriters::BundleWriter;
using FileWriters::Bytes;

// An emitter of half-grey, half-transparent particles of half-size 0.5,
// living 100 s, 100 a second.
EmitterData Tuning(uint32_t modelHash, int drawMode, int slot) {
    EmitterData d;
    d.modelHash = modelHash;
    d.modelSlot = slot;
    d.SetI(192, drawMode);
    // Offset 216 is the spawn rate and 236 the lifetime. At 100 a second, an update of 0.01 s
    // yields one particle, so the number of updates passed to Start is also the particle count.
    d.SetF(216, 100.0f);
    d.SetF(236, 100.0f);
    // All four size points are equal, so the size stays 1 at any age and the half-size stays 0.5.
    for (int at = 64; at <= 76; at += 4)
        d.SetF(at, 1.0f);
    for (int at = 268; at <= 280; at += 4)
        d.SetI(at, int32_t(0x80808080u));
    // Runs after the points are set, because the curves are computed from them.
    d.ComputeCurves();
    return d;
}

TEST(ModelParticles, TheMatrixTurnsAboutTheParticlesAxisScaledByItsSize) {
    Particle p{};
    p.position[0] = 5, p.position[1] = -2, p.position[2] = 7;
    p.angle = int16_t(0x2000); // 45 degrees
    // The axis index takes bits 1 to 3, below the size byte at bit 4 and the brightness byte at
    // bit 12, so eight values cover it.
    for (uint32_t index = 0; index < 8; ++index) {
        p.bits = index << 1 | 1; // bit 0 (the spin sign) does not choose the axis
        const float* a = EmitterSystem::ParticleSpinAxis(p.bits);
        // The checks below need a unit axis: only then does the scale of 2 show up as a row length
        // of 2.
        EXPECT_NEAR(a[0] * a[0] + a[1] * a[1] + a[2] * a[2], 1.0f, 1e-5f) << index;
        float m[16];
        EmitterSystem::ParticleModelMatrix(p, 2.0f, m);
        for (int j = 0; j < 3; ++j) {
            // The axis is kept (scaled), the rows are orthogonal of length 2.
            const float along = a[0] * m[j] + a[1] * m[4 + j] + a[2] * m[8 + j];
            EXPECT_NEAR(along, 2.0f * a[j], 1e-4f) << index;
            for (int k = 0; k < 3; ++k) {
                const float dot =
                    m[j * 4] * m[k * 4] + m[j * 4 + 1] * m[k * 4 + 1] + m[j * 4 + 2] * m[k * 4 + 2];
                // A row dotted with itself gives 2 x 2 = 4, and two different rows give 0.
                EXPECT_NEAR(dot, j == k ? 4.0f : 0.0f, 1e-4f) << index;
            }
        }
        // The position sits in the last row and is not multiplied by the size.
        EXPECT_EQ(m[12], 5.0f);
        EXPECT_EQ(m[13], -2.0f);
        EXPECT_EQ(m[14], 7.0f);
        EXPECT_EQ(m[15], 1.0f);
    }
    // Index 2 turns a quarter about (0.990398, 0.116988, 0.073654): close to x.
    p.bits = 2 << 1;
    p.angle = int16_t(0x4000);
    float m[16];
    EmitterSystem::ParticleModelMatrix(p, 1.0f, m);
    // For a turn about a unit axis, m[0] is cos + x² (1 - cos). A quarter turn has cos 0, which
    // leaves x², about 0.981.
    EXPECT_NEAR(m[0], 0.990398f * 0.990398f, 1e-4f);
}

TEST(ModelParticles, ASmokeBallCarriesItsColourClampedInTheFourthColumn) {
    // Brightness byte 255 (x 4) takes grey 0x80 past 1; alpha too.
    EmitterData d = Tuning(1, 1, 0);
    Particle p{};
    // Life counts down in 1024ths of a second, so this is 50 s left out of 100.
    p.life = 50 * 1024; // half its life
    // A multiplier byte is divided by 63.75. Brightness 255 gives 4, and 128/255 x 4 is about
    // 2.01, which clamps to 1. Size 64 gives about 1.004.
    p.bits = 64u << 4 | 255u << 12;
    float out[16];
    EmitterSystem::SmokeBallInstance(d, p, out);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(out[row * 4 + 3], 1.0f) << "row " << row;
    p.bits = 64u << 4 | 64u << 12;
    EmitterSystem::SmokeBallInstance(d, p, out);
    // With a multiplier near 1 the product is about 0.504, so the clamp stays out of the way and
    // the scaling itself is tested.
    EXPECT_NEAR(out[3], 128.0f / 255.0f * 64.0f / 63.75f, 1e-4f);
    EXPECT_NEAR(std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]), 0.5f * 64.0f / 63.75f, 1e-4f)
        << "the axes scaled by the half-size";
}

// The smoke-ball solid loaded with the effects, its batch made, and a group
// whose one emitter puts a particle into a shared cloud each update.
struct SmokeBalls : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(InitEffects(env.device));
        ResetRenderStateCache();
        ResetSamplerStateCache();
        SolidSpec spec{"XP_SMOKEBALL_PUFF", {}, {}, {}};
        const std::vector<MeshVertex> v = {MakeVertex(1), MakeVertex(2), MakeVertex(3)};
        spec.vertices.resize(v.size() * sizeof(MeshVertex));
        std::memcpy(spec.vertices.data(), v.data(), spec.vertices.size());
        BundleWriter w;
        SolidPackWriter("L").Add(spec).WritePack(w);
        bundle = std::make_unique<LoadedBundle>(w.Finish());
        ASSERT_EQ(bundle->Load(), std::vector<int>{1});
        // Comes after the pack is loaded, the order in which this fixture gets an entry with a
        // batch.
        EmitterSystem::CreateSmokeBallBatches();
        entry = EmitterSystem::FindSmokeBatch(StringHash("XP_SMOKEBALL_PUFF"));
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->batch, nullptr);
        ASSERT_NE(entry->batch->instances[0], nullptr);
        EmitterSystem::Init();
    }
    void TearDown() override {
        EmitterSystem::Shutdown();
        EmitterSystem::DestroySmokeBallBatches();
        // Runs commands still queued after the batches are destroyed, while the bundle, the solids
        // and the effects still exist.
        RunDeferredCommandsNow();
        bundle.reset();
        ShutdownSolids();
        ShutdownEffects();
    }
    void Start(const EmitterData& tuning, int updates) {
        // The spec points at references, which points at data. The tuning is therefore copied into
        // a member that outlives the group, rather than pointed at as a temporary.
        data = tuning;
        references[0] = &data;
        spec.key = 1, spec.referenceCount = 1, spec.references = references, spec.radius = 100.0f;
        EmitterGroup* group = EmitterSystem::CreateEmitterGroup(&spec, kGroupAlwaysVisible);
        ASSERT_NE(group, nullptr);
        group->flags |= kGroupUpdated;
        for (int i = 0; i < updates; ++i)
            EmitterSystem::Update(0.01f);
    }
    // Declared first, so the device is made before the other members and destroyed after them.
    DeviceEnv env;
    std::unique_ptr<LoadedBundle> bundle;
    SmokeBallBatch* entry = nullptr;
    EmitterData data;
    EmitterData* references[1] = {};
    EmitterGroupSpec spec;
    ViewRenderState view;
};

TEST_F(SmokeBalls, TheCurrentRingSlotIsFilledOnceAFrameUpToItsCapacity) {
    Start(Tuning(StringHash("XP_SMOKEBALL_PUFF"), 1, 0), 4);
    InstancedBatch& batch = *entry->batch;
    // Moves the ring from slot 0 to slot 1, the slot the checks below look at.
    EmitterSystem::AdvanceBatchRings();
    batch.instanceCounts[1] = 99; // left from an earlier frame
    EXPECT_EQ(EmitterSystem::PrepareSmokeBatches(view, 0), 0u) << "model clouds only";
    EXPECT_EQ(entry->inUse, 0u);
    EXPECT_EQ(EmitterSystem::PrepareSmokeBatches(view, 1), 1u) << "the ring slot filled";
    EXPECT_EQ(entry->inUse, 1u);
    // Four updates gave four particles. The count restarts from 0, since adding to the old value
    // would give 103.
    EXPECT_EQ(batch.instanceCounts[1], 4u);
    EXPECT_EQ(batch.words[1], 0u) << "the filled-this-frame byte is cleared after the pass";
    float first[16];
    EmitterSystem::SmokeBallInstance(data, EmitterSystem::FirstCloud(3)->particles[0], first);
    // The slot must hold byte for byte what SmokeBallInstance writes, 16 floats per particle.
    EXPECT_EQ(std::memcmp(batch.instances[1], first, sizeof first), 0);

    // A full slot drops the rest.
    batch.capacity = 3;
    // The filled byte was cleared by the previous pass, so the same slot is filled again from its
    // start: four particles against a capacity of 3 leave 3.
    EmitterSystem::PrepareSmokeBatches(view, 1);
    EXPECT_EQ(batch.instanceCounts[1], 3u);
    EXPECT_EQ(batch.instanceCounts[0], 0u);
    EXPECT_EQ(batch.instanceCounts[2], 0u);
}

TEST_F(SmokeBalls, ACloudWithoutABatchIsSkipped) {
    // The pack holds only XP_SMOKEBALL_PUFF, so these two live particles name a solid that was not
    // loaded.
    Start(Tuning(StringHash("XP_SMOKEBALL_CURL"), 1, 0), 2);
    EXPECT_EQ(EmitterSystem::PrepareSmokeBatches(view, 1), 0u);
    EXPECT_EQ(entry->inUse, 0u);
    EXPECT_EQ(entry->batch->instanceCounts[0], 0u);
}

TEST_F(SmokeBalls, AModelSlotIsBoundOnItsFirstDrawAndASlotOutsideTheTableDrawsNothing) {
    Start(Tuning(StringHash("XP_SMOKEBALL_PUFF"), 0, 4), 2);
    eModel* slot = EmitterSystem::ParticleModelSlot(4);
    ASSERT_NE(slot, nullptr);
    // Creating the group and updating it leave the slot unbound; the prepare pass for models binds
    // it.
    EXPECT_EQ(slot->nameHash, 0u);
    EmitterSystem::PrepareSmokeBatches(view, 0);
    EXPECT_EQ(slot->nameHash, StringHash("XP_SMOKEBALL_PUFF"));
    EXPECT_NE(slot->solid, nullptr) << "its solid is loaded";
    EXPECT_EQ(entry->inUse, 0u) << "models are not smoke balls";
    EXPECT_EQ(EmitterSystem::ParticleModelSlot(13), nullptr);
    EXPECT_EQ(EmitterSystem::ParticleModelSlot(-1), nullptr);
    // TearDown shuts down again, so Shutdown has to bear a second call. The slot is read
    // afterwards, so its storage must outlast the shutdown too.
    EmitterSystem::Shutdown();
    EXPECT_EQ(slot->nameHash, 0u) << "unbound at shutdown";
}

} // namespace
} // namespace render
