#pragma once
// Platform meshes: the mesh records a solid's mesh chunks hold, used in
// place. The loader checks the whole container first (every pad, size,
// count and index against the chunk that holds it) and refuses a container
// that fails; only then does it fix up pointers and queue the device
// buffers. Vertices of every part go into a block of the shared dynamic
// vertex buffers; indices into one managed index buffer per mesh.
//
// Records hold pointers in 32-bit fields: the layouts below are those of
// the 32-bit program.
#include "platform/gfx/GfxDevice.h"

#include <cstddef>
#include <cstdint>

struct ChunkHeader;

namespace render {

constexpr uint32_t kMeshContainerChunk = 0x80134100;
constexpr uint32_t kMeshHeaderChunk = 0x134900;
constexpr uint32_t kMeshPartTableChunk = 0x134B02;
constexpr uint32_t kMeshIndexChunk = 0x134B03;
constexpr uint32_t kMeshVertexChunk = 0x134B01;
// A material's part-effect chunk: u32 name count, then that many
// zero-terminated texture-usage names ("DIFFUSE" binds DIFFUSE_TEXTURE).
constexpr uint32_t kMeshPartEffectChunk = 0x134C02;
constexpr uint32_t kMeshExtensionChunk = 0x134C04;

// Components a part's vertices carry: position, texture coordinates, normal
// and tangent.
constexpr uint32_t kPartComponents = 15;
constexpr uint32_t kMeshVertexBytes = 32;

// A part: the triangles of one material, 128 bytes.
struct PlatformMeshPart {
    // An index number in the file, the address of the first index once
    // loaded.
    uintptr_t firstIndex;
    uint32_t renderKey;
    // The material's texture slots: in the file an index into the usage
    // names of its part-effect chunk, once bound the effect's parameter
    // handle for that usage (null when the effect has none).
    const void* textures[5];
    uint8_t textureSlots[5];
    uint8_t textureCount;
    uint8_t pad34[2];
    int32_t drawPriority;
    // The material's effect: its id in the file (low 16 bits), the eEffect
    // once the effect system has bound the material.
    uintptr_t effect;
    uint32_t indexCount;
    uint8_t lightMaterial;
    uint8_t partSlots[16]; // merged meshes: part ids of the group, 0xFF ends the list
    uint8_t pad65[3];
    uint8_t* vertexData; // the part's vertices (the system copy)
    int32_t vertexBuffer;
    uint32_t vertexBytes;
    uint16_t word80;
    uint16_t strideWord; // low 15 bits: the vertex stride
    int32_t firstElement;
    uint32_t runtime88;
    uint32_t runtime92;
    uint8_t* editPointer; // the queued copy being edited, null otherwise
    uint32_t runtime100;
    int32_t mergedGroup;
    uint8_t tail[20];

    uint32_t Stride() const { return strideWord & 0x7FFFu; }
    const uint16_t* FirstIndex() const { return reinterpret_cast<const uint16_t*>(firstIndex); }
};
static_assert(sizeof(void*) == 4, "mesh records hold 32-bit pointers");
static_assert(sizeof(PlatformMeshPart) == 128);
static_assert(offsetof(PlatformMeshPart, renderKey) == 4);
static_assert(offsetof(PlatformMeshPart, textureSlots) == 28);
static_assert(offsetof(PlatformMeshPart, textureCount) == 33);
static_assert(offsetof(PlatformMeshPart, drawPriority) == 36);
static_assert(offsetof(PlatformMeshPart, effect) == 40);
static_assert(offsetof(PlatformMeshPart, indexCount) == 44);
static_assert(offsetof(PlatformMeshPart, lightMaterial) == 48);
static_assert(offsetof(PlatformMeshPart, partSlots) == 49);
static_assert(offsetof(PlatformMeshPart, vertexData) == 68);
static_assert(offsetof(PlatformMeshPart, vertexBuffer) == 72);
static_assert(offsetof(PlatformMeshPart, vertexBytes) == 76);
static_assert(offsetof(PlatformMeshPart, strideWord) == 82);
static_assert(offsetof(PlatformMeshPart, firstElement) == 84);
static_assert(offsetof(PlatformMeshPart, runtime88) == 88);
static_assert(offsetof(PlatformMeshPart, editPointer) == 96);
static_assert(offsetof(PlatformMeshPart, runtime100) == 100);
static_assert(offsetof(PlatformMeshPart, mergedGroup) == 104);

// The extension record of a mesh; its contents belong to its readers.
struct MeshExtension;

struct PlatformMeshHeader {
    uint32_t word0;
    uint32_t word4;
    uint16_t type;
    uint8_t relocated;
    uint8_t pad11[5];
    int32_t partCount;
    PlatformMeshPart* parts;
    uint8_t* indexData;
    uint32_t indexBytes;
    platform::gfx::IIndexBuffer* indexBuffer;
    uint32_t indexBufferWord; // cleared when the index buffer is created
    int32_t triangleCount;
    uint32_t word44;
    uint32_t word48;
    MeshExtension* extension;
};
static_assert(sizeof(PlatformMeshHeader) == 56);
static_assert(offsetof(PlatformMeshHeader, type) == 8);
static_assert(offsetof(PlatformMeshHeader, relocated) == 10);
static_assert(offsetof(PlatformMeshHeader, partCount) == 16);
static_assert(offsetof(PlatformMeshHeader, parts) == 20);
static_assert(offsetof(PlatformMeshHeader, indexData) == 24);
static_assert(offsetof(PlatformMeshHeader, indexBytes) == 28);
static_assert(offsetof(PlatformMeshHeader, indexBuffer) == 32);
static_assert(offsetof(PlatformMeshHeader, indexBufferWord) == 36);
static_assert(offsetof(PlatformMeshHeader, triangleCount) == 40);
static_assert(offsetof(PlatformMeshHeader, extension) == 52);

// The distance the memory compactor has moved relocated meshes by (0 when
// nothing moves); FixIndexPointers adds it for meshes marked relocated.
void SetMeshRelocationDelta(intptr_t delta);
intptr_t MeshRelocationDelta();

// Checks a mesh container without changing it. False, with a console
// message, when any child would be read outside its chunk.
bool ValidatePlatformMesh(ChunkHeader* container);
// Builds the platform mesh of a solid from its mesh container chunk;
// *mesh receives the header. False (nothing changed, nothing queued) when
// the container fails validation.
bool LoadPlatformMesh(ChunkHeader* container, PlatformMeshHeader** mesh);
// Unloading the container only walks its children.
bool UnloadPlatformMesh(ChunkHeader* container);
void FixIndexPointers(PlatformMeshHeader& mesh, intptr_t delta);
MeshExtension* GetMeshExtension(const PlatformMeshHeader& mesh);
// Queues the release of the index buffer and of every part's vertex block.
void ReleaseMeshBuffers(PlatformMeshHeader& mesh);

} // namespace render
