/*
 * Collects camera-facing or axis-aligned particle quads into two layers and draws them sorted,
 * checked through a recording device's call log and buffer contents. ResetQuadBatch opens a
 * submission and returns its slot, AddQuad appends to the layer chosen by bit 0 of its second
 * argument, and DrawQuadBatch copies the given slot's quads into the shared buffers and issues one
 * draw per filled layer. GetSortedQuadLayer shows the submission being written, not the one being
 * drawn. QuadEnv must exist first, since quads are dropped while there are no buffers.
 */
#include "render/handoff/QuadBatch.h"

#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/tests/MeshFixture.h"

#include <algorithm>
#include <string>

namespace render {
namespace {

using namespace platform::gfx;
using namespace render::testing;

// The batch's buffers on a recording device, with the effects made on it.
struct QuadEnv {
    QuadEnv() {
        // Buffers and effects are made on the same device, and the destructor gives both back
        // before env, a member, takes that device away.
        EXPECT_TRUE(CreateSortedQuadBatch(*env.device));
        EXPECT_TRUE(InitEffects(env.device));
        // The state caches start empty: every pass state reaches the device.
        ResetRenderStateCache();
        ResetSamplerStateCache();
    }
    ~QuadEnv() {
        // The textures set by a test are globals of the batch, so they are cleared to keep them
        // from reaching the next test.
        ClearQuadTextures();
        ReleaseSortedQuadBatch();
        ShutdownEffects();
    }
    DeviceEnv env;
};

// A particle record with its position, texture corners and angle.
struct ParticleBytes {
    uint8_t bytes[kParticleRecordBytes] = {};
    ParticleBytes(float x, float y, float z, uint32_t texStart, uint32_t texEnd, uint16_t angle) {
        // The record is a plain byte block addressed by offsets, so fields are copied in with
        // memcpy, which needs no alignment.
        const float p[3] = {x, y, z};
        std::memcpy(bytes + kParticlePositionOffset, p, sizeof p);
        std::memcpy(bytes + kParticleTexStartOffset, &texStart, 4);
        std::memcpy(bytes + kParticleTexEndOffset, &texEnd, 4);
        std::memcpy(bytes + kParticleAngleOffset, &angle, 2);
    }
};

TEST(SortedQuadBatch, QuadsCarryCentreCornersTextureAndRotation) {
    QuadEnv env;
    ResetQuadBatch();
    // Each texture corner packs u in the high half and v in the low half. Here u runs from 0 to
    // 0xFFFF and v from 0xFFFF to 0x8000, hence the expected 32768/65535. The angle 0x4000 is a
    // quarter of 65536, so a quarter turn: 1.5707964.
    const ParticleBytes p(1, 2, 3, 0x0000FFFFu, 0xFFFF8000u, 0x4000);
    AddQuad(p.bytes, 0, nullptr, nullptr, 0.5f, 0xAABBCCDDu, 4.0f);
    const SortedQuadLayer& layer = GetSortedQuadLayer(0);
    ASSERT_EQ(layer.quadCount, 1u);
    // The write pointer still addresses the first quad after an add; quadCount says how far the
    // layer is filled.
    const SortedQuadVertex* v = layer.write;
    struct Corner {
        float cx, cy, u, v;
    } expected[4] = {{-0.5f, 0.5f, 0, 32768.0f / 65535},
                     {-0.5f, -0.5f, 0, 1},
                     {0.5f, -0.5f, 1, 1},
                     {0.5f, 0.5f, 1, 32768.0f / 65535}};
    // Without axes the four vertices share the particle's centre and differ in their corner
    // offsets, plus or minus the 0.5 passed in.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].x, 1.0f);
        EXPECT_EQ(v[k].z, 3.0f);
        EXPECT_EQ(v[k].colour, 0xAABBCCDDu);
        EXPECT_EQ(v[k].cornerX, expected[k].cx) << k;
        EXPECT_EQ(v[k].cornerY, expected[k].cy) << k;
        EXPECT_FLOAT_EQ(v[k].u, expected[k].u) << k;
        EXPECT_FLOAT_EQ(v[k].v, expected[k].v) << k;
        EXPECT_FLOAT_EQ(v[k].rotation, 1.5707964f);
    }

    // With axes the corners are placed around the centre, offsets zero, in
    // order around the quad.
    const float a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
    AddQuad(p.bytes, 1, a, b, 0.5f, 0, 1.0f);
    const SortedQuadVertex* w = GetSortedQuadLayer(1).write;
    ASSERT_EQ(GetSortedQuadLayer(1).quadCount, 1u);
    // The centre is (1, 2) and the corners lie one whole axis away on each side, so x is 0 or 2
    // and y is 1 or 3.
    const float xs[4] = {0, 0, 2, 2}, ys[4] = {3, 1, 1, 3};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(w[k].x, xs[k]) << k;
        EXPECT_EQ(w[k].y, ys[k]) << k;
        EXPECT_EQ(w[k].cornerX, 0.0f);
    }
}

TEST(SortedQuadBatch, AFullLayerDropsQuadsAndAFrameStartEmptiesBoth) {
    QuadEnv env;
    ResetQuadBatch();
    const ParticleBytes p(0, 0, 0, 0, 0, 0);
    for (uint32_t i = 0; i < kSortedQuadCapacity + 5; ++i)
        AddQuad(p.bytes, 2, nullptr, nullptr, 1, 0, float(i)); // bit 0 clear: layer 0
    // Flag value 3 has bit 0 set and goes to layer 1, which shows that a full layer 0 does not
    // block the other.
    AddQuad(p.bytes, 3, nullptr, nullptr, 1, 0, 0);
    EXPECT_EQ(GetSortedQuadLayer(0).quadCount, kSortedQuadCapacity);
    EXPECT_EQ(GetSortedQuadLayer(1).quadCount, 1u);
    ResetQuadBatch();
    EXPECT_EQ(GetSortedQuadLayer(0).quadCount, 0u);
    EXPECT_EQ(GetSortedQuadLayer(1).quadCount, 0u);
}

TEST(SortedQuadBatch, DrawSortsEachLayerAndDrawsBlendedThenAdditive) {
    QuadEnv env;
    RecordingDevice& device = *env.env.device;
    // Creating the buffers and effects has already logged calls; clearing them lets the whole log
    // be compared below.
    device.ClearLog();
    const uint32_t slot = ResetQuadBatch();
    DrawQuadBatch(nullptr, slot); // nothing added: nothing done
    EXPECT_TRUE(device.Log().empty());

    const ParticleBytes p(0, 0, 0, 0, 0, 0);
    // The keys are deliberately out of order. The empty draw above did not close the slot, so
    // these quads still go into it.
    const float keys[3] = {5.0f, 1.0f, 3.0f};
    for (float k : keys)
        AddQuad(p.bytes, 0, nullptr, nullptr, 1, 0, k);
    AddQuad(p.bytes, 1, nullptr, nullptr, 1, 0, 0);
    const float first[4] = {11, 0, 0, 0}, second[4] = {22, 0, 0, 0};
    SetQuadColours(first, second);
    EXPECT_TRUE(SetQuadTextures(nullptr, nullptr, nullptr));
    // Labels are asked from the recorder because the expected log has to name the very buffers
    // this run created.
    const std::string vb0 = RecordingLabel(GetSortedQuadLayer(0).vertexBuffer),
                      ib0 = RecordingLabel(GetSortedQuadLayer(0).indexBuffer),
                      vb1 = RecordingLabel(GetSortedQuadLayer(1).vertexBuffer),
                      ib1 = RecordingLabel(GetSortedQuadLayer(1).indexBuffer);
    eEffect* particles = GetEffect(EEFFECT_PARTICLES);
    const std::string declaration = RecordingLabel(particles->VertexDeclaration());
    // Three quads make 12 vertices and 6 triangles in the first draw, one quad makes 4 and 2 in
    // the second. The two draws differ in state 20, 6 and then 2. The closing entries switch
    // states 14, 27 and 168 to other values than the draws used, so what follows does not inherit
    // them.
    DrawQuadBatch(nullptr, slot);
    // Without the frame's depth texture the PARTICLES effect takes
    // "no_fuzzz"; its pass sets the render and sampler states of the
    // program's stand-in effect, then binds the sprite program and the two
    // matrices it reads.
    EXPECT_EQ(device.Log(), Joined({
                                {"SetRenderState 14 0", "SetRenderState 7 1", "SetRenderState 15 0",
                                 "SetVertexDeclaration " + declaration,
                                 "BeginTechnique IDI_PARTICLES_FX no_fuzzz", "BeginPass 0"},
                                StandInPassStates(),
                                {
                                    "SetVertexShader particles",
                                    "SetPixelShader particles",
                                    "SetVertexShaderConstantF 0 4",
                                    "SetVertexShaderConstantF 4 4",
                                    "SetRenderState 27 1",
                                    "SetRenderState 168 7",
                                    "SetRenderState 19 5",
                                    "SetRenderState 20 6",
                                    "SetStreamSource 0 " + vb0 + " 0 40",
                                    "SetIndices " + ib0,
                                    "DrawIndexedPrimitive 4 0 0 12 0 6",
                                    "SetRenderState 19 5",
                                    "SetRenderState 20 2",
                                    "SetStreamSource 0 " + vb1 + " 0 40",
                                    "SetIndices " + ib1,
                                    "DrawIndexedPrimitive 4 0 0 4 0 2",
                                    "SetRenderState 14 1",
                                    "SetRenderState 27 0",
                                    "SetRenderState 168 15",
                                },
                            }));
    // Layer 0's indices follow the ascending keys: quads 1, 2, 0.
    void* bits = nullptr;
    // Three quads of six 16-bit indices are 36 bytes. Each quad uses its base plus 0, 3, 1, 1, 2,
    // 3, so quad 1 starts at 4. Sorting reorders the indices alone; the vertices stay in the order
    // they were added.
    ASSERT_EQ(GetSortedQuadLayer(0).indexBuffer->Lock(0, 36, &bits, kLockReadOnly), kOk);
    const auto* index = static_cast<const uint16_t*>(bits);
    EXPECT_EQ(std::vector<uint16_t>(index, index + 18),
              (std::vector<uint16_t>{4, 7, 5, 5, 6, 7, 8, 11, 9, 9, 10, 11, 0, 3, 1, 1, 2, 3}));
    GetSortedQuadLayer(0).indexBuffer->Unlock();
    // The two colour vectors went to the effect.
    float light[4] = {};
    // Sixteen bytes are one four-float vector. The first colour travels in the light position
    // parameter and the second in the light colour one.
    particles->RuntimeEffect()->GetValue(particles->Slot(EffectParam::cvLightPosition).handle, light, 16);
    EXPECT_EQ(light[0], 11.0f);
    particles->RuntimeEffect()->GetValue(particles->Slot(EffectParam::cvLightColour).handle, light, 16);
    EXPECT_EQ(light[0], 22.0f);
}

TEST(SortedQuadBatch, ResetsReleaseAndRemakeItsBuffers) {
    QuadEnv env;
    // Two layers with a vertex and an index buffer each make four default-pool resources, which a
    // device reset requires to be released.
    EXPECT_EQ(env.env.device->LiveCount(Pool::Default), 4u);
    ReleaseSortedQuadBatch();
    EXPECT_EQ(env.env.device->LiveCount(Pool::Default), 0u);
    const ParticleBytes p(0, 0, 0, 0, 0, 0);
    ResetQuadBatch();
    AddQuad(p.bytes, 0, nullptr, nullptr, 1, 0, 0); // no buffer to write into: dropped
    EXPECT_EQ(GetSortedQuadLayer(0).quadCount, 0u);
    ASSERT_TRUE(CreateSortedQuadBatch(*env.env.device));
    // Recreating the buffers makes the layer writable again without another ResetQuadBatch.
    EXPECT_NE(GetSortedQuadLayer(0).write, nullptr);
}

// The render thread draws a view's particles while the game thread already
// fills the next view's: each submission has its own slot, and the draw
// copies its own slot's quads into the vertex buffer. Every submission
// starts empty, so frame after frame the layer does not fill up.
TEST(SortedQuadBatch, EachSubmissionKeepsItsOwnQuadsUntilDrawn) {
    QuadEnv env;
    const ParticleBytes first(1, 0, 0, 0, 0, 0), second(9, 0, 0, 0, 0, 0);
    // Submission a stays undrawn while b is opened and filled, so the two must not share storage.
    const uint32_t a = ResetQuadBatch();
    for (int i = 0; i < 3; ++i)
        AddQuad(first.bytes, 0, nullptr, nullptr, 1, 0x11111111u, float(i));
    const uint32_t b = ResetQuadBatch();
    ASSERT_NE(a, b);
    for (int i = 0; i < 5; ++i)
        AddQuad(second.bytes, 0, nullptr, nullptr, 1, 0x22222222u, float(i));

    RecordingDevice& device = *env.env.device;
    device.ClearLog();
    DrawQuadBatch(nullptr, a);
    const std::vector<std::string>& log = device.Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "DrawIndexedPrimitive 4 0 0 12 0 6"), log.end())
        << "slot a's three quads";
    void* bits = nullptr;
    // The first 12 vertices are a's three quads. The x of 1 and the colour tell them from b's,
    // which have x = 9.
    ASSERT_EQ(GetSortedQuadLayer(0).vertexBuffer->Lock(0, 12 * kSortedQuadVertexBytes, &bits, kLockReadOnly),
              kOk);
    const auto* v = static_cast<const SortedQuadVertex*>(bits);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(v[k].x, 1.0f) << k;
        EXPECT_EQ(v[k].colour, 0x11111111u) << k;
    }
    GetSortedQuadLayer(0).vertexBuffer->Unlock();
    // Five is b's count: the layer view follows the slot opened last, and drawing a neither
    // empties nor replaces it.
    EXPECT_EQ(GetSortedQuadLayer(0).quadCount, 5u) << "the next view's quads are untouched";

    // If a submission kept its predecessor's quads, the count would be 1200 by the second pass at
    // the latest to reuse them, or stop at the capacity.
    for (int frame = 0; frame < 4; ++frame) {
        ResetQuadBatch();
        for (int i = 0; i < 600; ++i)
            AddQuad(first.bytes, 1, nullptr, nullptr, 1, 0, 0);
        EXPECT_EQ(GetSortedQuadLayer(1).quadCount, 600u) << frame;
    }
}

} // namespace
} // namespace render
