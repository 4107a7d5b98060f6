/*
 * Checks editing of single vertices in a loaded mesh, from float values in an EditVertex to the
 * packed 16-bit fields of a 32-byte MeshVertex and back. An edit runs in the order
 * BeginVertexEdit, WriteVertex, EndVertexEdit; it queues a write with the buffer manager, and the
 * device buffer changes only when that queue is applied. Indices are checked against the part's
 * own vertex count, or against the whole mesh when a normal is set by mesh index.
 */
#include "render/tests/MeshFixture.h"

namespace render {
namespace {

using namespace render::testing;

// One mesh of two parts (3 and 2 vertices) whose vertex blocks exist.
struct EditEnv {
    // The part sizes are in bytes and have to agree with the vertices written: 96 / 32 = 3 for a
    // and 64 / 32 = 2 for b.
    EditEnv() {
        MeshWriter w;
        PlatformMeshHeader h{};
        h.partCount = 2;
        std::vector<MeshVertex> a = {MakeVertex(1), MakeVertex(2), MakeVertex(3)},
                                b = {MakeVertex(4), MakeVertex(5)};
        w.Header(h)
            .Parts({MakePart(32, 96, 0, 0), MakePart(32, 64, 0, 0)})
            .Indices({})
            .Vertices(a)
            .Vertices(b);
        container = w;
        EXPECT_TRUE(LoadPlatformMesh(container.Finish(), &mesh));
    }
    // Declared first, so it is destroyed last and outlives the container.
    DeviceEnv device;
    MeshWriter container;
    PlatformMeshHeader* mesh = nullptr;
};

TEST(VertexEditing, ConversionsUseTheStoredScalesAndClampToTheirRange) {
    // Positions scale by 32767 / 10 and units by 32767, both cut towards zero: 5 gives 16383.5 and
    // is stored as 16383. A position of -10 lands on -32767, while a unit of -10 is clamped to the
    // int16_t minimum, -32768.
    struct Case {
        float value;
        int16_t position, unit;
    } cases[] = {
        {0.0f, 0, 0},          {5.0f, 16383, 32767},   {-10.0f, -32767, -32768},
        {20.0f, 32767, 32767}, {-0.5f, -1638, -16383},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackPosition(c.value), c.position) << c.value;
        EXPECT_EQ(PackUnit(c.value), c.unit) << c.value;
    }
    // Converting a NaN to an integer is undefined in C++, so it needs a fixed result of its own.
    EXPECT_EQ(PackPosition(__builtin_nanf("")), 0);
    EXPECT_FLOAT_EQ(UnpackPosition(32767), 10.0f);
    EXPECT_FLOAT_EQ(UnpackUnit(-32767), -1.0f);
}

TEST(VertexEditing, EditsReachTheDeviceAtTheNextFrameAndReadBack) {
    EditEnv env;
    PlatformMeshPart& part = env.mesh->parts[1];
    EXPECT_EQ(GetPartCount(*env.mesh), 2u);
    EXPECT_EQ(GetPartVertexCount(part), 2u);
    EXPECT_EQ(GetPartComponents(part), 15u);

    EditVertex v{};
    EXPECT_FALSE(WriteVertex(v, part, 0)); // not being edited
    ASSERT_TRUE(BeginVertexEdit(part));
    ASSERT_NE(part.editPointer, nullptr);
    v = {{1.0f, -2.0f, 9.5f}, {7.0f, -3.0f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.5f}};
    ASSERT_TRUE(WriteVertex(v, part, 1));
    EXPECT_FALSE(WriteVertex(v, part, 2)); // outside the part
    EndVertexEdit(part);
    EXPECT_EQ(part.editPointer, nullptr);

    // The device sees nothing until the queued writes are applied.
    const uint32_t offset = (uint32_t(part.firstElement) + 1) * 32;
    // The offset is in bytes and counts from the start of the shared buffer, hence the part's
    // firstElement in it. The device still holds the value loaded with the second vertex,
    // MakeVertex(5).
    EXPECT_EQ(env.device.DeviceBytes(part.vertexBuffer, offset, 2), (std::vector<uint8_t>{50, 0}));
    env.device.manager->ApplyQueuedWrites();
    const std::vector<uint8_t> bytes = env.device.DeviceBytes(part.vertexBuffer, offset, 32);
    MeshVertex stored;
    std::memcpy(&stored, bytes.data(), 32);
    // 1.0 × 3276.7 is cut to 3276, and 9.5 × 3276.7 = 31128.65 to 31128.
    EXPECT_EQ(stored.position[0], 3276);
    EXPECT_EQ(stored.position[2], 31128);
    EXPECT_EQ(stored.texCoord[0], 7);
    EXPECT_EQ(stored.normal[1], 32767);
    EXPECT_EQ(stored.tangent[2], 16383);
    EXPECT_EQ(stored.visibility, kVertexVisible); // fields outside the record are kept

    // Reading outside an edit brackets the read with one of its own.
    EditVertex back{};
    const size_t queued = env.device.manager->QueuedWriteCount();
    ASSERT_TRUE(ReadVertex(part, 1, back));
    // The read's own edit queues a write like any other, so reading outside an edit adds to the
    // work of the next ApplyQueuedWrites.
    EXPECT_EQ(env.device.manager->QueuedWriteCount(), queued + 1);
    EXPECT_EQ(part.editPointer, nullptr);
    // Unpacking gives 31128 / 3276.7 = 9.4998; the tolerance covers the fraction lost in packing.
    EXPECT_NEAR(back.position[2], 9.5f, 1e-3f);
    EXPECT_FLOAT_EQ(back.texCoord[1], -3.0f);
    EXPECT_NEAR(back.tangent[0], -1.0f, 1e-4f);
    EXPECT_FALSE(ReadVertex(part, 2, back));
}

TEST(VertexEditing, SetVertexNormalCountsVerticesAcrossPartsInTableOrder) {
    EditEnv env;
    // Part 0 has 3 vertices, numbered 0 to 2, so 3 is the first of part 1 and 4 the last of the
    // mesh; 5 is refused below.
    ASSERT_TRUE(SetVertexNormal(*env.mesh, 3, 0.0f, 0.0f, -1.0f)); // the first vertex of part 1
    const auto* v = reinterpret_cast<const MeshVertex*>(env.mesh->parts[1].vertexData);
    EXPECT_EQ(v[0].normal[2], -32767);
    EXPECT_EQ(v[0].zero, 0);
    EXPECT_EQ(v[1].normal[2], 502); // untouched
    EXPECT_FALSE(SetVertexNormal(*env.mesh, 5, 0.0f, 0.0f, 1.0f));
}

TEST(VertexEditing, PartsWithoutABlockOrWithNarrowVerticesCannotBeEdited) {
    DeviceEnv device;
    PlatformMeshPart noBlock = MakePart(32, 64, 0, 0);
    // The part has been given no buffer block, so there is nothing to edit, and ReadVertex fails
    // too because it needs an edit of its own.
    EXPECT_FALSE(BeginVertexEdit(noBlock));
    EditVertex v{};
    EXPECT_FALSE(ReadVertex(noBlock, 0, v));

    // 16-byte vertices: 32-byte edits would run past the data.
    PlatformMeshPart narrow = MakePart(16, 64, 0, 0);
    narrow.vertexBuffer = device.manager->Allocate(16, 64, narrow.firstElement);
    ASSERT_GE(narrow.vertexBuffer, 0);
    EXPECT_EQ(GetPartVertexCount(narrow), 4u);
    // Beginning the edit succeeds for the narrow part; the refusal comes at the write.
    ASSERT_TRUE(BeginVertexEdit(narrow));
    EXPECT_FALSE(WriteVertex(v, narrow, 0));
}

} // namespace
} // namespace render
