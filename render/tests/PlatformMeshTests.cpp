/*
 * Builds chunked mesh containers in memory and checks what loading makes of them, both in the mesh
 * itself and on a device whose live resources can be counted. A MeshWriter appends header, part
 * table, index data, vertex blocks and extra chunks, and the finished container goes to
 * LoadPlatformMesh, which hands back a mesh whose parts point at their indices and vertices. The
 * tests that load a mesh give its device buffers back with ReleaseMeshBuffers before their
 * DeviceEnv goes. Refused containers must leave no trace, in memory or on the device. The last
 * test needs no device and drives FixIndexPointers directly on a hand-made mesh.
 */
#include "render/tests/MeshFixture.h"

#include "render/handoff/DeferredCommands.h"

#include <functional>

namespace render {
namespace {

using namespace platform::gfx;
using namespace render::testing;

PlatformMeshHeader MakeHeader(int32_t parts, int32_t triangles) {
    PlatformMeshHeader h{};
    h.partCount = parts;
    h.triangleCount = triangles;
    // Deliberately not zero, so that a load that fails to clear this word shows up.
    h.indexBufferWord = 0x55;
    return h;
}

// Consecutive seeds make each vertex distinct, and the first one ends up in texCoord[0], so a test
// can tell which chunk reached which part.
std::vector<MeshVertex> Vertices(int16_t first, int count) {
    std::vector<MeshVertex> v;
    for (int i = 0; i < count; ++i)
        v.push_back(MakeVertex(int16_t(first + i)));
    return v;
}

// Two parts: three vertices with indices 0..2, four vertices with indices
// 3..8; an effect chunk per part and an extension record.
MeshWriter GoodMesh() {
    MeshWriter w;
    // The sizes have to agree: 3 vertices of 32 bytes are 96 and 4 are 128, while 3 triangles need
    // 9 indices, split 3 and 6 between the parts.
    w.Header(MakeHeader(2, 3))
        .Parts({MakePart(32, 96, 0, 3), MakePart(32, 128, 3, 6)})
        .Indices({0, 1, 2, 0, 1, 2, 2, 1, 3})
        .Vertices(Vertices(1, 3))
        .Vertices(Vertices(10, 4));
    const uint32_t effect = 0, extension[4] = {1, 2, 3, 4}; // effect chunks without usage names
    w.Child(kMeshPartEffectChunk, 4, &effect, 4).Child(kMeshPartEffectChunk, 4, &effect, 4);
    w.Child(kMeshExtensionChunk, 16, extension, sizeof extension);
    return w;
}

TEST(PlatformMesh, LoadsPartsIndicesAndVertexBlocksInPlace) {
    DeviceEnv env;
    MeshWriter w = GoodMesh();
    ChunkHeader* container = w.Finish();
    PlatformMeshHeader* mesh = nullptr;
    ASSERT_TRUE(LoadPlatformMesh(container, &mesh));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mesh) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mesh->parts) % 128, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mesh->indexData) % 32, 0u);
    EXPECT_EQ(mesh->indexBytes, 18u);

    // Index numbers became addresses into the index data.
    EXPECT_EQ(mesh->parts[0].FirstIndex(), reinterpret_cast<uint16_t*>(mesh->indexData));
    EXPECT_EQ(mesh->parts[1].FirstIndex(), reinterpret_cast<uint16_t*>(mesh->indexData) + 3);
    // The second part starts at index 3, so its entry 5 is entry 8 of the whole list, the closing
    // 3.
    EXPECT_EQ(mesh->parts[1].FirstIndex()[5], 3);

    // A managed index buffer of six bytes per triangle, its word cleared.
    ASSERT_NE(mesh->indexBuffer, nullptr);
    EXPECT_EQ(mesh->indexBuffer->Length(), 18u);
    EXPECT_EQ(mesh->indexBuffer->GetPool(), Pool::Managed);
    EXPECT_EQ(mesh->indexBufferWord, 0u);

    // Each part's vertices went into a block of the shared buffers.
    for (int p = 0; p < 2; ++p) {
        const PlatformMeshPart& part = mesh->parts[p];
        ASSERT_GE(part.vertexBuffer, 0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(part.vertexData) % 128, 0u);
        // firstElement counts vertices, not bytes, hence the factor of 32 to find the block in the
        // shared buffer.
        EXPECT_EQ(env.DeviceBytes(part.vertexBuffer, uint32_t(part.firstElement) * 32, part.vertexBytes),
                  std::vector<uint8_t>(part.vertexData, part.vertexData + part.vertexBytes));
    }
    // The first part took elements 0 to 2, so the second block follows directly, at byte 96.
    EXPECT_EQ(mesh->parts[1].firstElement, 3);

    // The extension record, in place in its chunk.
    ASSERT_NE(GetMeshExtension(*mesh), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(GetMeshExtension(*mesh)) % 16, 0u);
    // The value 1 is the first word of the record, so the pointer passes over the chunk's own
    // header.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(GetMeshExtension(*mesh)), 1u);
    EXPECT_TRUE(UnloadPlatformMesh(container));

    ReleaseMeshBuffers(*mesh);
    EXPECT_EQ(env.device->LiveCount(Pool::Managed), 0u);
    EXPECT_EQ(env.manager->Map(0)->BlockCount(), 1u); // both blocks back and merged
}

// Three vertex chunks for two parts load only because the empty one uses up no part. If it did,
// the first part would stay without vertices and the last chunk would have no part to go to.
TEST(PlatformMesh, AnEmptyVertexChunkLeavesTheRunningPartInPlace) {
    DeviceEnv env;
    MeshWriter w;
    // The empty index chunk still has to be there: parts without any index chunk are refused.
    w.Header(MakeHeader(2, 0)).Parts({MakePart(32, 64, 0, 0), MakePart(32, 64, 0, 0)}).Indices({});
    w.Vertices({}).Vertices(Vertices(1, 2)).Vertices(Vertices(5, 2));
    PlatformMeshHeader* mesh = nullptr;
    ASSERT_TRUE(LoadPlatformMesh(w.Finish(), &mesh));
    ASSERT_NE(mesh->parts[0].vertexData, nullptr);
    ASSERT_NE(mesh->parts[1].vertexData, nullptr);
    EXPECT_EQ(reinterpret_cast<MeshVertex*>(mesh->parts[0].vertexData)->texCoord[0], 1);
    EXPECT_EQ(reinterpret_cast<MeshVertex*>(mesh->parts[1].vertexData)->texCoord[0], 5);
    EXPECT_EQ(mesh->indexBuffer, nullptr); // no triangles, no index buffer
    ReleaseMeshBuffers(*mesh);
}

TEST(PlatformMesh, RefusesContainersThatReadOutsideTheirChunks) {
    // A label for failure messages and a function that fills a new writer with one faulty
    // container.
    struct Case {
        const char* what;
        std::function<void(MeshWriter&)> build;
    };
    const Case cases[] = {
        {"part count beyond the table",
         [](MeshWriter& w) { w.Header(MakeHeader(3, 0)).Parts({MakePart(32, 96, 0, 0)}); }},
        {"negative part count", [](MeshWriter& w) { w.Header(MakeHeader(-1, 0)); }},
        {"index range beyond the data",
         [](MeshWriter& w) {
             // Starting at 1 and taking 3 indices ends at 4, one past the three stored.
             w.Header(MakeHeader(1, 1)).Parts({MakePart(32, 96, 1, 3)}).Indices({0, 1, 2});
         }},
        {"huge index number",
         [](MeshWriter& w) {
             // Doubled into a byte offset, 0x80000000 wraps to 0 in 32 bits, so a check made on
             // the wrapped offset would let it through.
             w.Header(MakeHeader(1, 1)).Parts({MakePart(32, 96, 0x80000000u, 3)}).Indices({0, 1, 2});
         }},
        {"more triangles than indices",
         [](MeshWriter& w) {
             // The part's own range fits, but two triangles need six indices and only three are
             // stored.
             w.Header(MakeHeader(1, 2)).Parts({MakePart(32, 96, 0, 3)}).Indices({0, 1, 2});
         }},
        {"stored vertex size beyond the chunk",
         [](MeshWriter& w) {
             // The part claims 160 bytes while its chunk brings 3 * 32 = 96.
             w.Header(MakeHeader(1, 1))
                 .Parts({MakePart(32, 160, 0, 3)})
                 .Indices({0, 1, 2})
                 .Vertices(Vertices(1, 3));
         }},
        {"more vertex chunks than parts",
         [](MeshWriter& w) {
             w.Header(MakeHeader(1, 1)).Parts({MakePart(32, 96, 0, 3)}).Indices({0, 1, 2});
             w.Vertices(Vertices(1, 3)).Vertices(Vertices(1, 3));
         }},
        {"effect chunk beyond the parts",
         [](MeshWriter& w) {
             const uint32_t e = 0;
             w.Header(MakeHeader(0, 0)).Parts({}).Child(kMeshPartEffectChunk, 4, &e, 4);
         }},
        {"part table before the header", [](MeshWriter& w) { w.Parts({MakePart(32, 96, 0, 3)}); }},
        {"second index chunk",
         [](MeshWriter& w) {
             w.Header(MakeHeader(1, 1)).Parts({MakePart(32, 96, 0, 3)}).Indices({0, 1, 2}).Indices({0, 1, 2});
         }},
        {"header chunk too short",
         [](MeshWriter& w) {
             const uint8_t few[20] = {};
             w.Child(kMeshHeaderChunk, 16, few, sizeof few);
         }},
        {"no header at all", [](MeshWriter&) {}},
        {"parts without index data",
         [](MeshWriter& w) { w.Header(MakeHeader(1, 0)).Parts({MakePart(32, 0, 0, 0)}); }},
        {"child larger than the container",
         [](MeshWriter& w) {
             w.Header(MakeHeader(0, 0));
             const uint32_t big = 0x1000;
             // Byte 12 is the size word of the first child, after the container's 8-byte header
             // and the child's first word. The header chunk must already be written for the patch
             // to land there.
             std::memcpy(&w.Bytes()[12], &big, 4);
         }},
    };
    // One device serves all cases, so a resource left behind by any of them breaks the zero count
    // below.
    DeviceEnv env;
    for (const Case& c : cases) {
        MeshWriter w;
        c.build(w);
        ChunkHeader* container = w.Finish();
        // The size word leaves out the 8-byte chunk header, so 8 is added to compare the whole
        // container. The copy is taken before validation and thus covers both calls.
        const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(container),
                                          reinterpret_cast<uint8_t*>(container) + 8 + container->size);
        PlatformMeshHeader* mesh = nullptr;
        EXPECT_FALSE(ValidatePlatformMesh(container)) << c.what;
        EXPECT_FALSE(LoadPlatformMesh(container, &mesh)) << c.what;
        EXPECT_EQ(mesh, nullptr) << c.what;
        // Nothing written into the chunk, nothing made on the device.
        EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(container),
                                       reinterpret_cast<uint8_t*>(container) + 8 + container->size),
                  before)
            << c.what;
        EXPECT_EQ(env.device->LiveTotal(), 0u) << c.what;
    }
}

TEST(PlatformMesh, RuntimeWordsTheFileHoldsAreClearedBeforeUse) {
    DeviceEnv env;
    PlatformMeshHeader h = MakeHeader(1, 0);
    // Addresses that point at nothing usable: following or releasing one instead of clearing it
    // would likely crash the test.
    h.indexBuffer = reinterpret_cast<IIndexBuffer*>(0xDEAD0);
    h.extension = reinterpret_cast<MeshExtension*>(0xDEAD0);
    PlatformMeshPart p = MakePart(32, 64, 0, 0);
    p.vertexData = reinterpret_cast<uint8_t*>(0xDEAD0);
    p.editPointer = reinterpret_cast<uint8_t*>(0xDEAD0);
    // Unlike the bad addresses, 0 is a valid shared buffer number. Kept, it would make the part
    // seem to own a block it was never given; -1 means none.
    p.vertexBuffer = 0;
    p.firstElement = 0;
    MeshWriter w;
    w.Header(h).Parts({p}).Indices({});
    PlatformMeshHeader* mesh = nullptr;
    ASSERT_TRUE(LoadPlatformMesh(w.Finish(), &mesh));
    EXPECT_EQ(mesh->indexBuffer, nullptr);
    EXPECT_EQ(GetMeshExtension(*mesh), nullptr);
    EXPECT_EQ(mesh->parts[0].vertexData, nullptr);
    EXPECT_EQ(mesh->parts[0].editPointer, nullptr);
    EXPECT_EQ(mesh->parts[0].vertexBuffer, -1);
    EditVertex v;
    // The part claims 64 bytes but no vertex chunk came, so reading and editing must fail rather
    // than touch memory.
    EXPECT_FALSE(ReadVertex(mesh->parts[0], 0, v));
    EXPECT_FALSE(SetVertexNormal(*mesh, 0, 0.0f, 0.0f, 1.0f));
    ReleaseMeshBuffers(*mesh); // releases nothing the file named
    EXPECT_EQ(env.device->LiveTotal(), 0u);
}

TEST(PlatformMesh, RelocatedMeshesMoveTheirIndexAddressesByTheCompactorDistance) {
    uint16_t indices[8] = {};
    // Until they are fixed up, the parts hold index numbers: 2 to 4 and 5 to 7, which just fit the
    // eight entries.
    PlatformMeshPart parts[2] = {MakePart(32, 0, 2, 3), MakePart(32, 0, 5, 3)};
    PlatformMeshHeader mesh = MakeHeader(2, 2);
    mesh.parts = parts;
    mesh.indexData = reinterpret_cast<uint8_t*>(indices);
    FixIndexPointers(mesh, 0);
    EXPECT_EQ(parts[0].FirstIndex(), indices + 2);
    EXPECT_EQ(parts[1].FirstIndex(), indices + 5);

    mesh.relocated = 1;
    // The distance is in bytes: -4 moves each address back by two 16-bit indices, from 2 to 0 and
    // from 5 to 3. With relocated set, the addresses are shifted and not computed from index
    // numbers again.
    SetMeshRelocationDelta(-4);
    FixIndexPointers(mesh, 0);
    // The distance is set outside the mesh, so it goes back to 0 before anything else can pick it
    // up.
    SetMeshRelocationDelta(0);
    EXPECT_EQ(parts[0].FirstIndex(), indices);
    EXPECT_EQ(parts[1].FirstIndex(), indices + 3);
}

} // namespace
} // namespace render
