/*
 * Converts mesh vertices between their stored 16-bit form and floats, and edits them in place.
 * BeginVertexEdit queues a write and keeps its copy in editPointer; ReadVertex and WriteVertex
 * work on that copy until EndVertexEdit drops the pointer. SetVertexNormal takes another path and
 * changes the part's own vertexData without queuing anything.
 */
#include "render/handoff/VertexEditing.h"

#include "render/device/VertexBufferManager.h"

#include <cmath>
#include <cstring>

namespace render {

namespace {

int16_t Clamp16(float value) {
    // Only NaN differs from itself. It must be caught here, as it would pass both range tests
    // below and converting it to an integer is undefined.
    if (!(value == value)) return 0;
    if (value >= 32767.0f) return 32767;
    if (value <= -32768.0f) return -32768;
    // The cast drops the fraction toward zero: 3276.7 becomes 3276.
    return int16_t(value);
}

// Vertices an edit covers, 32 bytes each; none for a part whose vertices
// are narrower than that (its data would not hold them).
uint32_t EditVertexCount(const PlatformMeshPart& part) {
    const uint32_t count = GetPartVertexCount(part);
    // The product is taken in 64 bits so that a large count cannot wrap. A 24-byte stride over 240
    // bytes gives 10 vertices, which would need 320 bytes, so the part counts as having none.
    return uint64_t(count) * kMeshVertexBytes <= part.vertexBytes ? count : 0;
}

// The byte range of the vertex in an edit of the part, or false when it lies
// outside the part's vertices.
bool VertexOffset(const PlatformMeshPart& part, uint32_t vertex, uint32_t& offset) {
    if (vertex >= EditVertexCount(part)) return false;
    offset = vertex * kMeshVertexBytes;
    return true;
}

void Unpack(const MeshVertex& v, EditVertex& out) {
    for (int i = 0; i < 3; ++i) {
        out.position[i] = UnpackPosition(v.position[i]);
        out.normal[i] = UnpackUnit(v.normal[i]);
        out.tangent[i] = UnpackUnit(v.tangent[i]);
    }
    out.texCoord[0] = float(v.texCoord[0]);
    out.texCoord[1] = float(v.texCoord[1]);
}

} // namespace

int16_t PackPosition(float value) {
    // 1.0 is stored as 3276 and reads back as about 0.9998; 12.0 would be 39320 and is held at
    // 32767.
    return Clamp16(value * 32767.0f / 10.0f);
}
float UnpackPosition(int16_t value) {
    return float(value) * 10.0f / 32767.0f;
}
int16_t PackUnit(float value) {
    return Clamp16(value * 32767.0f);
}
float UnpackUnit(int16_t value) {
    return float(value) / 32767.0f;
}

uint32_t GetPartCount(const PlatformMeshHeader& mesh) {
    return mesh.partCount > 0 ? uint32_t(mesh.partCount) : 0;
}

uint32_t GetPartVertexCount(const PlatformMeshPart& part) {
    const uint32_t stride = part.Stride();
    // A zero stride gives no vertices, and bytes left over after the last whole vertex are not
    // counted.
    return stride ? part.vertexBytes / stride : 0;
}

uint32_t GetPartComponents(const PlatformMeshPart&) {
    return kPartComponents;
}

bool BeginVertexEdit(PlatformMeshPart& part) {
    eD3DBufferManager* manager = BufferManager();
    // Negative numbers mark a part without a place in the buffers; they are refused before
    // firstElement is cast to unsigned.
    if (!manager || part.vertexBuffer < 0 || part.firstElement < 0) return false;
    const uint32_t bytes = EditVertexCount(part) * kMeshVertexBytes;
    void* copy = manager->QueueWrite(part.vertexBuffer, 0, bytes, uint32_t(part.firstElement));
    if (!copy) return false;
    part.editPointer = static_cast<uint8_t*>(copy);
    return true;
}

void EndVertexEdit(PlatformMeshPart& part) {
    // Only the pointer is forgotten. The queued write is not cancelled.
    part.editPointer = nullptr;
}

bool ReadVertex(PlatformMeshPart& part, uint32_t vertex, EditVertex& out) {
    uint32_t offset = 0;
    // The range is tested before an edit is begun, so a vertex outside the part queues nothing.
    if (!VertexOffset(part, vertex, offset)) return false;
    const bool editing = part.editPointer != nullptr;
    // Each read outside an edit queues a write over the whole part, so several reads belong inside
    // one edit.
    if (!editing && !BeginVertexEdit(part)) return false;
    MeshVertex v;
    std::memcpy(&v, part.editPointer + offset, sizeof v);
    if (!editing) EndVertexEdit(part);
    Unpack(v, out);
    return true;
}

bool WriteVertex(const EditVertex& record, PlatformMeshPart& part, uint32_t vertex) {
    uint32_t offset = 0;
    if (!part.editPointer || !VertexOffset(part, vertex, offset)) return false;
    MeshVertex v;
    // The stored vertex is loaded first so that visibility, slot and the other fields EditVertex
    // does not carry survive the write.
    std::memcpy(&v, part.editPointer + offset, sizeof v);
    for (int i = 0; i < 3; ++i) {
        v.position[i] = PackPosition(record.position[i]);
        v.normal[i] = PackUnit(record.normal[i]);
        v.tangent[i] = PackUnit(record.tangent[i]);
    }
    v.texCoord[0] = Clamp16(record.texCoord[0]);
    v.texCoord[1] = Clamp16(record.texCoord[1]);
    v.zero = 0;
    std::memcpy(part.editPointer + offset, &v, sizeof v);
    return true;
}

bool SetVertexNormal(PlatformMeshHeader& mesh, uint32_t vertex, float x, float y, float z) {
    for (uint32_t i = 0; i < GetPartCount(mesh) && mesh.parts; ++i) {
        PlatformMeshPart& part = mesh.parts[i];
        const uint32_t stride = part.Stride();
        const uint32_t count = stride ? part.vertexBytes / stride : 0;
        if (vertex >= count) {
            // With parts of 100 and 50 vertices, number 120 passes the first part and becomes
            // vertex 20 of the second.
            vertex -= count;
            continue;
        }
        // The 8 bytes tested are the normal and the zero word after it. For vertex 20 at a stride
        // of 32 they start at byte 656.
        const uint64_t offset = uint64_t(vertex) * stride + offsetof(MeshVertex, normal);
        if (!part.vertexData || offset + 8 > part.vertexBytes) return false;
        const int16_t words[4] = {PackUnit(x), PackUnit(y), PackUnit(z), 0};
        std::memcpy(part.vertexData + offset, words, sizeof words);
        return true;
    }
    return false;
}

} // namespace render
