/*
 * Builds instanced and quad batches on a device that logs its calls, then checks the bytes in the
 * vertex buffers and the draw calls in the log. Each test first makes a BatchEnv, because the
 * effects, the batches and the draws need a device and initialised effects. The instanced tests
 * fill an instance array and draw it in groups. The quad tests fill a staging area that is copied
 * into one of several buffer slots at the draw. Every batch is destroyed while the device is still
 * alive.
 */
#include "render/effects/Batches.h"

#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/handoff/DeferredCommands.h"
#include "render/tests/MeshFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace render {
namespace {

using namespace platform::gfx;
using namespace render::testing;

struct BatchEnv {
    BatchEnv() {
        EXPECT_TRUE(InitEffects(env.device));
        ResetRenderStateCache();
        ResetSamplerStateCache();
    }
    // The body runs before the env member is destroyed, so queued commands and the effects'
    // shutdown still find a live device. Commands go first, since they may refer to things that go
    // with the effects.
    ~BatchEnv() {
        RunDeferredCommandsNow();
        ShutdownEffects();
    }
    std::vector<std::string> Draws() const {
        std::vector<std::string> out;
        for (const std::string& e : env.device->Log())
            if (e.rfind("DrawIndexedPrimitive", 0) == 0) out.push_back(e);
        return out;
    }
    DeviceEnv env;
};

// The expected tags fit the copy number over 60, scaled to the component's range. Copy 59 gives 59
// / 60 x 32767 = 32220.9, cut to 32220, in a 16-bit normal. In an alpha byte it gives 59 / 60 x
// 255 = 250.75, rounded to 251, and copy 30 gives 127.5, rounded to 128.
TEST(InstancedBatch, CopiesAreTaggedInTheNormalOrTheColourAlpha) {
    struct Case {
        uint32_t effect;
        uint32_t copy;
        bool normal;
        int32_t tag;
    };
    // STANDARD has no normal (the colour's alpha carries the tag); WORLD has
    // one (its fourth component does).
    const Case cases[] = {
        {EEFFECT_WORLD, 0, true, 0},
        {EEFFECT_WORLD, 59, true, 32220},
        {EEFFECT_STANDARD, 59, false, 251},
        {EEFFECT_STANDARD, 30, false, 128},
    };
    BatchEnv env;
    for (const Case& c : cases) {
        eEffect* effect = GetEffect(c.effect);
        const int32_t n = effect->GetVertexElementOffset(1), col = effect->GetVertexElementOffset(2);
        ASSERT_EQ(n != -1, c.normal);
        const uint32_t stride = 40;
        std::vector<uint8_t> vertices(stride * 3, 0x11);
        const uint16_t indices[3] = {0, 1, 2};
        InstancedBatch batch;
        BuildInstancedBatch(batch, vertices.data(), 3, stride, indices, 3, 130, *effect);
        ASSERT_NE(batch.bufferIndex, -1);
        // The batch may start anywhere in its buffer, so the offset counts from firstElement. Copy
        // 59 of a 3-vertex mesh starts 177 vertices further on, and only its first vertex is read.
        const std::vector<uint8_t> copy = env.env.DeviceBytes(
            batch.bufferIndex, (uint32_t(batch.firstElement) + c.copy * 3) * stride, stride);
        if (c.normal) {
            int16_t tag;
            // The fourth 16-bit component lies 6 bytes into the normal; memcpy reads it without
            // asking for alignment.
            std::memcpy(&tag, copy.data() + n + 6, 2);
            EXPECT_EQ(tag, c.tag) << c.copy;
        } else {
            EXPECT_EQ(copy[size_t(col) + 3], c.tag) << c.copy;
        }
        EXPECT_EQ(copy[0], 0x11); // the rest is the vertex as given
        DestroyInstancedBatch(batch);
        EXPECT_EQ(batch.bufferIndex, -1);
        EXPECT_EQ(batch.indexBuffer, nullptr);
    }
}

// The mesh has 4 vertices and 2 triangles, so a full call of 60 copies covers 240 vertices and 120
// triangles. 130 instances split into 60, 60 and 10, and the last call covers 40 vertices and 20
// triangles. The returned number is the instances drawn, not the calls made.
TEST(InstancedBatch, DrawsAtMostSixtyInstancesACall) {
    BatchEnv env;
    eEffect* world = GetEffect(EEFFECT_WORLD);
    std::vector<uint8_t> vertices(40 * 4, 0);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    InstancedBatch batch;
    BuildInstancedBatch(batch, vertices.data(), 4, 40, indices, 6, 130, *world);
    EXPECT_EQ(DrawInstancedBatch(batch, *world, 1), 0u); // empty array: nothing
    batch.instanceCounts[1] = 130;
    float* m = reinterpret_cast<float*>(batch.instances[1]);
    for (uint32_t i = 0; i < 130 * 16; ++i)
        m[i] = float(i / 16); // each instance's matrix holds its number
    env.env.device->ClearLog();
    EXPECT_EQ(DrawInstancedBatch(batch, *world, 1), 130u);
    const std::string base = std::to_string(batch.firstElement);
    EXPECT_EQ(env.Draws(), (std::vector<std::string>{"DrawIndexedPrimitive 4 " + base + " 0 240 0 120",
                                                     "DrawIndexedPrimitive 4 " + base + " 0 240 0 120",
                                                     "DrawIndexedPrimitive 4 " + base + " 0 40 0 20"}));
    // The last call uploaded the last 10 instances, 40 vectors.
    float uploaded[4];
    // Sixteen bytes are the first vector of the array. It holds 120 because two full calls took
    // instances 0 to 119.
    world->RuntimeEffect()->GetValue(world->Slot(EffectParam::cvInstanceArray).handle, uploaded, 16);
    EXPECT_EQ(uploaded[0], 120.0f);
    // A count past the capacity is clamped.
    batch.instanceCounts[1] = 500;
    EXPECT_EQ(DrawInstancedBatch(batch, *world, 1), 130u);
    DestroyInstancedBatch(batch);
}

TEST(QuadBatch, QuadsCopyIntoTheSlotBufferAndDrawAsIndexedPairs) {
    BatchEnv env;
    QuadBatch batch;
    CreateQuadBatch32(batch, 8);
    RunDeferredCommandsNow();
    ASSERT_NE(batch.indexBuffer, nullptr);
    EXPECT_EQ(batch.vertexCapacity, 32u);
    // The second quad's indices are the first quad's 0, 1, 2, 0, 2, 3 moved up by 4 vertices.
    EXPECT_EQ(std::vector<uint16_t>(batch.indices + 6, batch.indices + 12),
              (std::vector<uint16_t>{4, 5, 6, 4, 6, 7}));
    eEffect* decal = GetEffect(EEFFECT_WORLDDECAL);
    env.env.device->ClearLog();
    DrawQuadBatch32(2, *decal, batch); // no quads: nothing locked, nothing drawn
    EXPECT_TRUE(env.env.device->Log().empty());

    // Two quads of four 32-byte vertices fill exactly 256 bytes, so the last byte copied has the
    // value 255.
    batch.quadCount = 2;
    for (uint32_t i = 0; i < 2 * 4 * 32; ++i)
        batch.staging[i] = uint8_t(i);
    DrawQuadBatch32(2, *decal, batch);
    EXPECT_EQ(env.Draws(), (std::vector<std::string>{"DrawIndexedPrimitive 4 " +
                                                     std::to_string(batch.firstElement[2]) + " 0 8 0 4"}));
    EXPECT_EQ(env.env.DeviceBytes(batch.bufferIndex[2], uint32_t(batch.firstElement[2]) * 32, 256)[255], 255);
    // More quads than the capacity: only the capacity is drawn.
    batch.quadCount = 50;
    env.env.device->ClearLog();
    // A count of 50 is cut to the 8 quads the batch was created for: 32 vertices and 16 triangles.
    // Drawing it into slot 3 uses another buffer than the draw before.
    DrawQuadBatch32(3, *decal, batch);
    ASSERT_EQ(env.Draws().size(), 1u);
    EXPECT_NE(env.Draws()[0].find(" 0 32 0 16"), std::string::npos);
    DestroyQuadBatch(batch);
    EXPECT_EQ(batch.staging, nullptr);
    EXPECT_EQ(batch.bufferIndex[4], -1);
}

TEST(QuadBatch, TheSpareBufferAndTheDecalBatches) {
    BatchEnv env;
    CreateSpareVertexBuffer();
    ASSERT_NE(SpareVertexBuffer(), nullptr);
    EXPECT_EQ(SpareVertexBuffer()->Length(), kSpareVertexBufferBytes);
    ReleaseSpareVertexBuffer();
    EXPECT_EQ(SpareVertexBuffer(), nullptr);

    CreateWorldDecalBatches();
    RunDeferredCommandsNow();
    EXPECT_EQ(DecalBatch(0).quadCapacity, 1024u);
    EXPECT_EQ(DecalBatch(1).quadCapacity, 512u);
    EXPECT_EQ(DecalBatch(0).vertexBytes, 32u);
    EXPECT_EQ(DecalBatch(0).holder, nullptr); // no texture loaded
    DestroyWorldDecalBatches();
    RunDeferredCommandsNow();
    EXPECT_EQ(DecalBatch(1).staging, nullptr);
}

} // namespace
} // namespace render
