#include "render/handoff/ImmediateGeometry.h"

#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/tests/MeshFixture.h"

#include <string>

namespace render {
namespace {

using namespace platform::gfx;
using namespace render::testing;

// Buffers made for the test and every slot emptied, the effects made on the
// same device; released at the end.
struct ImmediateEnv {
    ImmediateEnv() {
        EXPECT_TRUE(CreateImmediateGeometryBuffers(*env.device));
        for (uint32_t i = 0; i < kImmediateSlotCount; ++i)
            AdvanceImmediateSlot();
        EXPECT_TRUE(InitEffects(env.device));
        // The state caches start empty: every pass state reaches the device.
        ResetRenderStateCache();
        ResetSamplerStateCache();
    }
    ~ImmediateEnv() {
        ShutdownEffects();
        ReleaseImmediateGeometryBuffers();
    }
    DeviceEnv env;
};

const ImmediateSlot& Current() {
    return GetImmediateSlot(CurrentImmediateSlot());
}

TEST(ImmediateGeometry, BatchesAreRefusedPastFiftyOrPastTheVerticesLeft) {
    ImmediateEnv env;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(BeginBatch(nullptr, 3, nullptr)) << i;
        EndBatch();
    }
    EXPECT_FALSE(BeginBatch(nullptr, 3, nullptr));
    EXPECT_EQ(Current().batchCount, 50u);

    AdvanceImmediateSlot();
    EXPECT_EQ(Current().batchCount, 0u);
    EXPECT_FALSE(BeginBatch(nullptr, kImmediateVertexCapacity + 1, nullptr));
    ASSERT_TRUE(BeginBatch(nullptr, kImmediateVertexCapacity - 1, nullptr));
    for (uint32_t i = 0; i < kImmediateVertexCapacity - 1; ++i)
        AddVertex(1, 2, 3);
    EndBatch();
    EXPECT_FALSE(BeginBatch(nullptr, 2, nullptr));
    ASSERT_TRUE(BeginBatch(nullptr, 1, nullptr));
    // More vertices than the buffer holds are dropped.
    AddVertex(4, 5, 6);
    AddVertex(7, 8, 9);
    EndBatch();
    EXPECT_EQ(Current().verticesWritten, kImmediateVertexCapacity);
    EXPECT_EQ(Current().batches[1].firstVertex, kImmediateVertexCapacity - 1);
}

TEST(ImmediateGeometry, AttributesGoToTheNextVertexEachWithColoursSwapped) {
    ImmediateEnv env;
    const Matrix4 moved = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {7, 0, 0, 1}}};
    AddVertex(9, 9, 9); // no batch open: nothing written
    EXPECT_EQ(Current().verticesWritten, 0u);
    ASSERT_TRUE(BeginBatch(nullptr, 2, &moved));
    AddVertex(1, 2, 3);
    AddColour(0x80112233u);
    AddTexCoord(0.25f, 0.75f);
    AddVertex(4, 5, 6);
    AddColour(0xFF0000FFu);
    EndBatch();
    const ImmediateSlot& slot = Current();
    ASSERT_NE(slot.vertices, nullptr);
    EXPECT_EQ(slot.vertices[0].x, 1.0f);
    EXPECT_EQ(slot.vertices[1].z, 6.0f);
    EXPECT_EQ(slot.vertices[0].colour, 0x80332211u);
    EXPECT_EQ(slot.vertices[1].colour, 0xFFFF0000u);
    EXPECT_EQ(slot.vertices[0].v, 0.75f);
    EXPECT_EQ(slot.texCoordsWritten, 1u);
    EXPECT_EQ(slot.batches[0].matrix.m[3][0], 7.0f);
}

TEST(ImmediateGeometry, DrawBindsTheSlotAndDrawsEachBatchAsAStrip) {
    ImmediateEnv env;
    RecordingDevice& device = *env.env.device;
    device.ClearLog();
    DrawImmediateBatches(nullptr); // no batches: no device work
    EXPECT_TRUE(device.Log().empty());

    const uint32_t counts[] = {5, 2, 1, 4};
    for (uint32_t n : counts) {
        ASSERT_TRUE(BeginBatch(nullptr, n, nullptr));
        for (uint32_t i = 0; i < n; ++i)
            AddVertex(0, 0, 0);
        EndBatch();
    }
    const std::string vb = RecordingLabel(Current().buffer);
    const std::string declaration = RecordingLabel(GetEffect(EEFFECT_STANDARD)->VertexDeclaration());
    DrawImmediateBatches(nullptr);
    // Each batch of three or more vertices through the STANDARD effect, begun
    // afresh (the running technique ended first); the first pass sets the
    // states of the program's stand-in effect, which the cache then holds;
    // each pass binds its program and the matrix it reads, and its end
    // leaves the plain program.
    const std::vector<std::string> begin = {"SetVertexDeclaration " + declaration,
                                            "BeginTechnique IDI_STANDARD_FX standard", "BeginPass 0"};
    const std::vector<std::string> program = {"SetVertexShader standard", "SetPixelShader standard",
                                              "SetVertexShaderConstantF 0 4"};
    EXPECT_EQ(device.Log(), Joined({{"SetRenderState 7 1", "SetStreamSource 0 " + vb + " 0 32"},
                                    begin,
                                    StandInPassStates(),
                                    program,
                                    {"DrawPrimitive 5 0 3", "SetVertexShader null", "SetPixelShader null",
                                     "EndPass", "EndTechnique IDI_STANDARD_FX"},
                                    begin,
                                    {"SetTexture 0 null"},
                                    program,
                                    {"DrawPrimitive 5 8 2"}}));
    EXPECT_NE(Current().vertices, nullptr); // locked again for the next frame
}

TEST(ImmediateGeometry, SlotsRotateAndResetsReleaseAndRemakeTheirBuffers) {
    ImmediateEnv env;
    const uint32_t first = CurrentImmediateSlot();
    ASSERT_TRUE(BeginBatch(nullptr, 3, nullptr));
    EndBatch();
    AdvanceImmediateSlot();
    EXPECT_EQ(CurrentImmediateSlot(), (first + 1) % 3);
    EXPECT_EQ(GetImmediateSlot(first).batchCount, 1u); // kept until its turn comes again
    AdvanceImmediateSlot();
    AdvanceImmediateSlot();
    EXPECT_EQ(Current().batchCount, 0u);

    EXPECT_EQ(env.env.device->LiveCount(Pool::Default), 3u);
    ReleaseImmediateGeometryBuffers();
    EXPECT_EQ(env.env.device->LiveCount(Pool::Default), 0u);
    ASSERT_TRUE(BeginBatch(nullptr, 3, nullptr));
    AddVertex(1, 1, 1);
    EXPECT_EQ(Current().verticesWritten, 0u); // no locked buffer: nothing is written
    EndBatch();
    PresentParameters pp;
    ASSERT_EQ(env.env.device->Reset(&pp), kOk); // nothing of ours is left in the default pool
    ASSERT_TRUE(CreateImmediateGeometryBuffers(*env.env.device));
    EXPECT_NE(Current().vertices, nullptr);
}

} // namespace
} // namespace render
