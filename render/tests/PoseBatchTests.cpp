/*
 * Poses small skinned solids in memory and checks the merged result, the slots baked from it and
 * the release of those slots. SkinnedSolid builds a solid whose parts point into its own vectors;
 * PoseSolid turns it and a run of bone matrices into one vertex and index list, and BakePoseSolid
 * puts that result into a numbered slot read back through GetPoseBatch. The fixture brings up a
 * device and the effects first, because each mesh part carries an effect pointer. The last test
 * adds a render thread and releases the slots while a handed frame still reads one.
 */
#include "render/resources/PoseBatches.h"

#include "core/Matrix.h"
#include "render/device/TextureRecords.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/MergedMesh.h"
#include "render/tests/MeshFixture.h"
#include "render/tests/RendererFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace render {
namespace {

using namespace render::testing;

// A vertex of the skinned layout: position, normal, colour, texture
// coordinates, three weights, three palette indices, tangent.
struct SkinnedVertex {
    float position[3];
    float normal[3];
    uint32_t colour;
    float uv[2];
    float weights[3];
    float indices[3];
    float tangent[3];
};
// Five float triples take 60 bytes, the colour 4 and the texture coordinates 8, which makes 72.
// The constructor below passes the same number as the stride, so a new field or padding would
// shift what PoseSolid reads.
static_assert(sizeof(SkinnedVertex) == 72);

Matrix4 Translation(float x, float y, float z) {
    Matrix4 m = Matrix4Identity();
    // The offset sits in row 3, the row-vector convention: a point's x becomes x + m[3][0].
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// A solid of skinned meshes in memory, each on bones {2, 0} of the palette.
struct SkinnedSolid {
    // Builds one mesh per count. The textures array has four entries and is indexed by mesh
    // number, so at most four counts may be given.
    explicit SkinnedSolid(std::initializer_list<uint32_t> counts) {
        for (uint32_t n : counts) {
            std::vector<SkinnedVertex> v(n);
            // Position x, the low colour bits and the second texture coordinate all carry the
            // vertex number, which lets a test tell which source vertex it got back. The full
            // weight lies on palette entry 0.
            for (uint32_t i = 0; i < n; ++i)
                v[i] = SkinnedVertex{{float(i), 1, 0}, {}, 0xFF000000u | i, {0.25f, float(i)}, {1, 0, 0},
                                     {0, 1, 0},        {}};
            vertices.push_back(v);
            std::vector<uint16_t> tri;
            // Overlapping triangles, n - 2 of them: 10 vertices give 24 indices. Writing i + 2 < n
            // instead of i < n - 2 keeps the unsigned subtraction from wrapping when n is below 2.
            for (uint32_t i = 0; i + 2 < n; ++i)
                tri.insert(tri.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
            indices.push_back(tri);
        }
        // Addresses are taken in a second loop, once the vertex and index vectors have stopped
        // growing.
        for (size_t m = 0; m < vertices.size(); ++m) {
            PlatformMeshPart part =
                MakePart(72, uint32_t(vertices[m].size() * 72), 0, uint32_t(indices[m].size()));
            part.firstIndex = reinterpret_cast<uintptr_t>(indices[m].data());
            part.vertexData = reinterpret_cast<uint8_t*>(vertices[m].data());
            part.effect = reinterpret_cast<uintptr_t>(GetEffect(EEFFECT_WORLDBONE));
            // Palette entries beyond the two set below stay 0xFF, so a vertex index such as 7
            // leads to no bone.
            std::memset(part.partSlots, 0xFF, sizeof part.partSlots);
            part.partSlots[0] = 2;
            part.partSlots[1] = 0;
            part.textures[0] = &textures[m];
            part.textureSlots[0] = uint8_t(m);
            part.textureCount = 1;
            parts.push_back(part);
            table.push_back(SolidTableEntry{uint32_t(m), &textures[m]});
        }
        // The header and the solid take the vectors' data pointers after the last push_back, since
        // a reallocation would leave them dangling.
        header.partCount = int32_t(parts.size());
        header.parts = parts.data();
        solid.platformMesh = &header;
        solid.textureTable = table.data();
        solid.textureCount = int8_t(table.size());
    }
    // These members back the raw pointers in the parts, header and solid. A copied SkinnedSolid
    // would still point into the original, so use it where it was constructed.
    std::vector<std::vector<SkinnedVertex>> vertices;
    std::vector<std::vector<uint16_t>> indices;
    std::vector<PlatformMeshPart> parts;
    std::vector<SolidTableEntry> table;
    TextureInfo textures[4] = {};
    PlatformMeshHeader header{};
    eSolid solid{};
};

struct PoseBatchTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(InitEffects(env.device));
        // Both caches outlive a single test; resetting them stops states remembered from an
        // earlier device from hiding calls to this one.
        ResetRenderStateCache();
        ResetSamplerStateCache();
    }
    // Deferred commands still queued after the release run here, before the effects go and before
    // env, a member, is destroyed.
    void TearDown() override {
        ReleasePoseBatches();
        RunDeferredCommandsNow();
        ShutdownEffects();
    }
    DeviceEnv env;
    // Bone 0 lifts by 100, bone 2 moves by 10 along x.
    const Matrix4 bones[3] = {Translation(0, 0, 100), Matrix4Identity(), Translation(10, 0, 0)};
    // The matrices are handed over as one flat run of floats; the bone count travels as a separate
    // argument.
    const float* Bones() const { return &bones[0].m[0][0]; }
};

TEST_F(PoseBatchTest, MeshesArePosedInOrderWithTheirIndicesOffset) {
    SkinnedSolid s({10, 20});
    PosedSolid posed;
    ASSERT_TRUE(PoseSolid(s.solid, Bones(), 3, posed));
    ASSERT_EQ(posed.vertices.size(), 30u);
    ASSERT_EQ(posed.indices.size(), 8u * 3 + 18u * 3);
    // Mesh one supplies indices 0 to 23, so entry 24 is mesh two's local 0 plus the 10 vertices
    // before it. Its last local index, 19, becomes 29 in the same way.
    EXPECT_EQ(posed.indices[24], 10) << "the second mesh's first index follows the first mesh's vertices";
    EXPECT_EQ(posed.indices.back(), 29);
    // Weight 1 on palette entry 0 = bone 2.
    EXPECT_FLOAT_EQ(posed.vertices[3].position[0], 13.0f);
    EXPECT_FLOAT_EQ(posed.vertices[3].position[1], 1.0f);
    EXPECT_EQ(posed.vertices[3].words[0], 0xFF000003u) << "colour and texture coordinates copied";
    float uv[2];
    std::memcpy(uv, &posed.vertices[3].words[1], 8);
    EXPECT_FLOAT_EQ(uv[0], 0.25f);
    EXPECT_FLOAT_EQ(uv[1], 3.0f);
    EXPECT_EQ(posed.texture, &s.textures[1]) << "the last mesh's texture";
}

TEST_F(PoseBatchTest, WeightsBlendThePaletteBonesAndStrayBonesAddNothing) {
    struct Case {
        float weights[3];
        float indices[3];
        float x, z;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0}, {0, 1, 0}, 2.0f + 5.0f, 50.0f}, // half bone 2, half bone 0
        {{0.25f, 0.25f, 0.5f}, {0, 1, 1}, 2.0f * 1.0f + 2.5f, 75.0f},
        {{1, 1, 0}, {0, 7, 0}, 12.0f, 0.0f}, // palette entry 7 does not exist
        {{1, 0, 0}, {-1, 0, 0}, 0.0f, 0.0f}, // a negative index adds nothing
    };
    for (const Case& c : cases) {
        SkinnedSolid s({3});
        // The part points at this vector's storage, so edits made after construction still reach
        // PoseSolid. The vertex starts at x = 2: in the first case half of 12 plus half of 2 gives
        // 7.
        SkinnedVertex& v = s.vertices[0][2];
        std::memcpy(v.weights, c.weights, 12);
        std::memcpy(v.indices, c.indices, 12);
        PosedSolid posed;
        ASSERT_TRUE(PoseSolid(s.solid, Bones(), 3, posed));
        EXPECT_FLOAT_EQ(posed.vertices[2].position[0], c.x) << c.weights[0] << " " << c.indices[1];
        EXPECT_FLOAT_EQ(posed.vertices[2].position[2], c.z) << c.weights[0] << " " << c.indices[1];
    }
    // A palette entry naming a bone past the matrices given adds nothing.
    SkinnedSolid s({3});
    PosedSolid posed;
    ASSERT_TRUE(PoseSolid(s.solid, Bones(), 2, posed));
    // Vertex 2 has x = 2 unposed, so 0 shows that the missing bone's share was dropped and the
    // source position was not kept as a fallback.
    EXPECT_FLOAT_EQ(posed.vertices[2].position[0], 0.0f);
}

TEST_F(PoseBatchTest, SolidsThatCannotBePosedAreRefused) {
    PosedSolid posed;
    {
        SkinnedSolid s({10});
        EXPECT_FALSE(PoseSolid(s.solid, nullptr, 0, posed)) << "no bones";
        // Each refusal spoils one input and the next step repairs it, so a failure points to a
        // single cause.
        s.parts[0].effect = reinterpret_cast<uintptr_t>(GetEffect(EEFFECT_WORLD));
        EXPECT_FALSE(PoseSolid(s.solid, Bones(), 3, posed)) << "not a skinned layout";
        s.parts[0].effect = reinterpret_cast<uintptr_t>(GetEffect(EEFFECT_WORLDBONE));
        s.parts[0].vertexData = nullptr;
        EXPECT_FALSE(PoseSolid(s.solid, Bones(), 3, posed)) << "no vertex data";
    }
    {
        // The limit counts the vertices of the whole solid, not of a mesh: 300 + 301 is refused
        // while 300 + 300 still fits.
        SkinnedSolid s({300, 301});
        EXPECT_FALSE(PoseSolid(s.solid, Bones(), 3, posed)) << "601 vertices";
        EXPECT_TRUE(posed.vertices.empty());
        SkinnedSolid fits({300, 300});
        EXPECT_TRUE(PoseSolid(fits.solid, Bones(), 3, posed)) << "600 vertices";
    }
    {
        SkinnedSolid s({10});
        s.indices[0].assign(1801, 0);
        // Growing the vector to 1801 entries moves its storage, so the part's index address has to
        // be taken again.
        s.parts[0].firstIndex = reinterpret_cast<uintptr_t>(s.indices[0].data());
        s.parts[0].indexCount = 1801;
        EXPECT_FALSE(PoseSolid(s.solid, Bones(), 3, posed)) << "1,801 indices";
    }
    eSolid empty{};
    EXPECT_FALSE(PoseSolid(empty, Bones(), 3, posed));
    EXPECT_FALSE(BakePoseSolid(4, nullptr, Bones(), 3));
    EXPECT_EQ(GetPoseBatch(4).texture, nullptr);
    EXPECT_FALSE(eBakePoseBatch(4, 0x1234, Bones(), 3)) << "no such solid";
}

TEST_F(PoseBatchTest, ABakedSlotHoldsThePosedVerticesAndItsTexture) {
    SkinnedSolid s({10, 20});
    ASSERT_TRUE(BakePoseSolid(3, &s.solid, Bones(), 3));
    const PoseBatchSlot& slot = GetPoseBatch(3);
    EXPECT_EQ(slot.texture, &s.textures[1]);
    // The slot's own texture comes from the last mesh but the batch material from the first, so
    // two meshes are needed to tell them apart.
    EXPECT_EQ(slot.batch.material.textureInfo, &s.textures[0]) << "the first mesh's material";
    EXPECT_FLOAT_EQ(slot.batch.vertexCount, 30.0f);
    EXPECT_EQ(slot.batch.indexCount, 78u);
    EXPECT_EQ(slot.batch.capacity, 128u);
    ASSERT_NE(slot.batch.bufferIndex, -1);
    // The batch may start anywhere in its buffer: the offset is firstElement strides plus three
    // more, which lands on vertex 3, whose x is 3 + 10 = 13.
    const std::vector<uint8_t> first =
        env.DeviceBytes(slot.batch.bufferIndex,
                        uint32_t(slot.batch.firstElement) * kPoseBakedStride + 3 * kPoseBakedStride, 4);
    float x;
    std::memcpy(&x, first.data(), 4);
    EXPECT_FLOAT_EQ(x, 13.0f);
    // Cleared, the slot draws nothing.
    eClearPoseBatches();
    EXPECT_EQ(GetPoseBatch(3).texture, nullptr);
}


// Records of a handed frame that read a slot's instance array slowly, as the
// crowd's draw does on the render thread.
struct ArrayRead {
    RenderCommand header;
    const uint8_t* array;
};
volatile int32_t gArrayReads = 0;
void SlowArrayRead(void* at) {
    // The delay makes a release that does not wait finish before the three reads, so the count
    // would be short of 3.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The volatile target keeps the otherwise unused read from being optimised away.
    volatile uint8_t first = static_cast<ArrayRead*>(at)->array[0];
    (void)first;
    platform::sys::AtomicStore(&gArrayReads, platform::sys::AtomicLoad(&gArrayReads) + 1);
}
// A build callback receives nothing but the command buffer, so the array's address reaches it
// through this global, set before the frame is handed off.
const uint8_t* gReadArray = nullptr;
void ReadingBuild(RenderCommandBuffer& frame) {
    ArrayRead r{{}, gReadArray};
    for (int i = 0; i < 3; ++i)
        frame.Push(&r, &SlowArrayRead, sizeof r);
}

// The crowd's stop releases every slot: frames already handed over still
// draw the instance arrays, so the release waits for them first.
class PoseBatchReleaseTest : public PoseBatchTest {
protected:
    // The renderer comes up before the pose fixture and goes down after it, so the slots are
    // released while the renderer still exists.
    void SetUp() override {
        renderer.SetUp();
        PoseBatchTest::SetUp();
    }
    void TearDown() override {
        PoseBatchTest::TearDown();
        renderer.TearDown();
    }
    // A test fixture stays abstract until it has a TestBody, and its set-up is meant for the
    // framework. This wrapper supplies an empty body and public forwards, so the fixture can be a
    // plain member.
    struct Renderer : RendererTest {
        void SetUp() override { RendererTest::SetUp(); }
        void TearDown() override { RendererTest::TearDown(); }
        void TestBody() override {}
    } renderer;
};

TEST_F(PoseBatchReleaseTest, ReleasingWaitsForTheFramesThatStillDrawTheArrays) {
    SkinnedSolid s({10, 20});
    ASSERT_TRUE(BakePoseSolid(3, &s.solid, Bones(), 3));
    gReadArray = GetPoseBatch(3).batch.instances[0];
    ASSERT_NE(gReadArray, nullptr);
    // A plain store is enough here because the render thread has not been started yet.
    gArrayReads = 0;
    InstalledRenderer installed;
    platform::sys::AtomicStore(&RenderPlatform::ResourcesUsable, 1);
    ASSERT_TRUE(StartRenderThread());
    StartRenderDevice();
    HandOffFrame(&ReadingBuild);
    ReleasePoseBatches();
    // The count is read before StopRenderThread, so the waiting can be credited to the release and
    // not to the thread's shutdown.
    EXPECT_EQ(platform::sys::AtomicLoad(&gArrayReads), 3) << "the arrays went while a handed frame drew them";
    StopRenderThread();
    EXPECT_EQ(GetPoseBatch(3).batch.instances[0], nullptr);
}

} // namespace
} // namespace render
