#pragma once
// Vertex editing on the game thread. Mesh vertices are 32 bytes of signed
// 16-bit fields: position x, y, z stored as value × 32767 / 10 (range ±10
// units), visibility (32767 shown, 0 hidden), two texture coordinates kept
// as integers, four bytes whose low byte holds a merged part's slot, normal
// × 32767, a zero word and tangent × 32767. An edit queues a write over the
// part's vertex range and works on the queued copy, which reaches the
// device at the next executed frame.
#include "render/handoff/PlatformMesh.h"

#include <cstdint>

namespace render {

struct MeshVertex {
    int16_t position[3];
    int16_t visibility;
    int16_t texCoord[2];
    uint8_t slot;
    uint8_t bytes13[3];
    int16_t normal[3];
    int16_t zero;
    int16_t tangent[3];
    int16_t unused;
};
static_assert(sizeof(MeshVertex) == kMeshVertexBytes);
static_assert(offsetof(MeshVertex, slot) == 12);
static_assert(offsetof(MeshVertex, normal) == 16);
static_assert(offsetof(MeshVertex, tangent) == 24);

constexpr int16_t kVertexVisible = 32767;

// A vertex as floats.
struct EditVertex {
    float position[3];
    float texCoord[2];
    float normal[3];
    float tangent[3];
};

// Stored-integer conversions; values beyond the stored range clamp to it.
int16_t PackPosition(float value);
float UnpackPosition(int16_t value);
int16_t PackUnit(float value);
float UnpackUnit(int16_t value);

// Queues a write over the part's vertices and keeps the copy as the part's
// edit pointer. False when the part has no vertex block.
bool BeginVertexEdit(PlatformMeshPart& part);
void EndVertexEdit(PlatformMeshPart& part);
// Reading a part that is not being edited begins and ends an edit around
// the read. False for a vertex outside the part.
bool ReadVertex(PlatformMeshPart& part, uint32_t vertex, EditVertex& out);
// Writes position, texture coordinates, normal and tangent into the edited
// copy. False when the part is not being edited or the vertex is outside it.
bool WriteVertex(const EditVertex& record, PlatformMeshPart& part, uint32_t vertex);
// Writes a normal (and the zero word) into the part's own vertex data of the
// vertex with that number counted over all parts in table order.
bool SetVertexNormal(PlatformMeshHeader& mesh, uint32_t vertex, float x, float y, float z);
uint32_t GetPartCount(const PlatformMeshHeader& mesh);
uint32_t GetPartVertexCount(const PlatformMeshPart& part);
uint32_t GetPartComponents(const PlatformMeshPart& part);

} // namespace render
