/*
 * Turns a solid's mesh container into a usable mesh in place, without copying the records. One
 * walk over the child chunks serves twice: a first pass only checks, a second writes pointers and
 * queues the device buffers, so a refused container stays as it was. The walk depends on chunk
 * order: the header comes first, the part table comes before vertex and part-effect data, and a
 * mesh with parts needs its table before its indices. Vertex and part-effect chunks carry no part
 * number and are matched to parts by counting them. Relocated meshes share a single move distance,
 * which both the index check and the pointer fix-up read.
 */
#include "render/handoff/PlatformMesh.h"

#include "render/effects/DrawState.h"
#include "render/handoff/DeferredCommands.h"

#include "core/Chunk.h"
#include "core/Console.h"

namespace render {

using namespace platform::gfx;

namespace {

// Added only to meshes whose relocated flag is set, in modular pointer arithmetic, so a move to
// lower addresses works as well.
intptr_t gRelocationDelta = 0;

// The mask works only for an alignment that is a power of two. With 128, address 0x1004 becomes
// 0x1080, while 0x1080 stays as it is.
uint8_t* AlignUp(uint8_t* p, uintptr_t alignment) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + alignment - 1) & ~(alignment - 1));
}

// The aligned start of a child's data, or null when the pad runs past the
// chunk's end or fewer than `need` bytes follow it.
uint8_t* AlignedData(ChunkHeader* chunk, uintptr_t alignment, uint64_t need) {
    uint8_t* payload = chunk->GetData();
    uint8_t* aligned = AlignUp(payload, alignment);
    const uint64_t pad = uint64_t(aligned - payload);
    // The pad is tested first so that size - pad cannot wrap below zero. In a chunk of 100 bytes
    // with a pad of 12, a need of 88 passes and 89 fails.
    if (pad > chunk->size || need > chunk->size - pad) return nullptr;
    return aligned;
}

// Returns false in every case, so a check can print its reason and leave the walk in one
// statement.
bool Refuse(const char* why, uint32_t id) {
    ConsolePrintf("Platform mesh refused: %s (chunk 0x%x)\n", why, id);
    return false;
}

// The first-index field of every part must name indexCount indices inside
// the index data, both before (an index number) and after (an address moved
// by the compactor) relocation.
bool PartIndicesInside(const PlatformMeshHeader& mesh, const uint8_t* indexData, uint32_t indexBytes) {
    for (int32_t i = 0; i < mesh.partCount; ++i) {
        const PlatformMeshPart& part = mesh.parts[i];
        uint64_t offset;
        if (mesh.relocated) {
            const uintptr_t moved = part.firstIndex + uintptr_t(gRelocationDelta);
            // An address below the index data would wrap to a huge offset in the subtraction, so
            // it is refused before that.
            if (moved < uintptr_t(indexData)) return false;
            offset = moved - uintptr_t(indexData);
            // Indices are 16 bits wide, so an odd offset cannot be the start of one.
            if (offset & 1) return false;
        } else {
            offset = 2 * uint64_t(part.firstIndex);
        }
        // Comparing with what is left after the offset avoids adding two large numbers. A part
        // with first index 6 and 12 indices starts at byte 12 and needs 24 more, so it just fits
        // in 36 bytes.
        if (offset > indexBytes || 2 * uint64_t(part.indexCount) > indexBytes - offset) return false;
    }
    return true;
}

// One walk serves both the check (apply false: nothing is written) and the
// build (apply true, only after a clean check).
bool Walk(ChunkHeader* container, bool apply, PlatformMeshHeader** out) {
    if (!container || !container->IsContainer())
        return Refuse("not a container", container ? container->id : 0);
    PlatformMeshHeader* mesh = nullptr;
    PlatformMeshPart* parts = nullptr;
    bool partsSeen = false, indicesSeen = false;
    int32_t vertexPart = 0, effectPart = 0;
    ChunkWalker walker(container);
    while (ChunkHeader* chunk = walker.Next()) {
        const uint32_t id = chunk->id;
        switch (id) {
        case kMeshHeaderChunk: {
            if (mesh) return Refuse("second mesh header", id);
            // The pad depends on the address the chunk sits at, not on its offset in the
            // container, so the data has to be found again with the same alignment wherever the
            // container lies.
            mesh = reinterpret_cast<PlatformMeshHeader*>(AlignedData(chunk, 16, sizeof(PlatformMeshHeader)));
            if (!mesh) return Refuse("mesh header outside its chunk", id);
            if (mesh->partCount < 0) return Refuse("negative part count", id);
            if (apply) {
                // Words the file cannot give: they are set as the children
                // are read, and a mesh missing a child must not be left
                // with whatever the file held there.
                mesh->parts = nullptr;
                mesh->indexData = nullptr;
                mesh->indexBytes = 0;
                mesh->indexBuffer = nullptr;
                mesh->extension = nullptr;
                if (out) *out = mesh;
            }
            break;
        }
        case kMeshPartTableChunk: {
            if (!mesh) return Refuse("part table before the mesh header", id);
            if (partsSeen) return Refuse("second part table", id);
            partsSeen = true;
            uint8_t* table = AlignedData(chunk, 128, uint64_t(mesh->partCount) * sizeof(PlatformMeshPart));
            if (!table) return Refuse("part table outside its chunk", id);
            // Kept in a local because the check pass may not write mesh->parts, yet the later
            // chunks need the table in both passes.
            parts = reinterpret_cast<PlatformMeshPart*>(table);
            if (apply) {
                mesh->parts = parts;
                for (int32_t i = 0; i < mesh->partCount; ++i) {
                    parts[i].vertexData = nullptr;
                    // A part that no vertex chunk fills keeps -1 in both block words, and
                    // ReleaseMeshBuffers later passes them on like any other pair.
                    parts[i].vertexBuffer = -1;
                    parts[i].firstElement = -1;
                    parts[i].editPointer = nullptr;
                }
                if (mesh->partCount > 0) {
                    mesh->parts[0].runtime88 = 0;
                    mesh->parts[0].runtime92 = 0;
                    mesh->parts[0].runtime100 = 0;
                }
            }
            break;
        }
        case kMeshIndexChunk: {
            if (!mesh) return Refuse("index data before the mesh header", id);
            if (indicesSeen) return Refuse("second index chunk", id);
            if (mesh->partCount > 0 && !partsSeen) return Refuse("index data before the part table", id);
            indicesSeen = true;
            // A need of 0 lets an empty index chunk through here; the triangle and part tests
            // below decide whether it is enough.
            uint8_t* data = AlignedData(chunk, 32, 0);
            if (!data) return Refuse("index data outside its chunk", id);
            const uint32_t bytes = uint32_t(chunk->GetData() + chunk->size - data);
            // A triangle takes three 16-bit indices, 6 bytes, so 12 triangles need 72 bytes after
            // the pad.
            if (mesh->triangleCount > 0 && 6 * uint64_t(mesh->triangleCount) > bytes)
                return Refuse("more triangles than index data", id);
            // A copy on the stack carries the table pointer to the check, since mesh->parts is
            // still unset during the check pass.
            PlatformMeshHeader view = *mesh;
            view.parts = parts;
            if (!PartIndicesInside(view, data, bytes))
                return Refuse("part indices outside the index data", id);
            if (apply) {
                mesh->indexData = data;
                mesh->indexBytes = bytes;
                // Has to follow the index check above, which reads firstIndex as an index number
                // for a mesh that is not relocated, and needs indexData set because the new
                // addresses are built on it.
                FixIndexPointers(*mesh, 0);
                mesh->indexBuffer = nullptr;
                // The buffer covers just the counted triangles, even when the chunk holds more
                // bytes. Without triangles none is queued and indexBuffer stays null.
                if (mesh->triangleCount > 0)
                    QueueCreateIndexBuffer(&mesh->indexBuffer, Pool::Managed, 0,
                                           6 * uint32_t(mesh->triangleCount), mesh->indexData,
                                           &mesh->indexBufferWord);
            }
            break;
        }
        case kMeshVertexChunk: {
            if (!mesh || !partsSeen) return Refuse("vertex data before the part table", id);
            if (vertexPart >= mesh->partCount)
                return Refuse("vertex data for a part that does not exist", id);
            // Any vertex chunk clears the extension, so an extension chunk keeps its effect only
            // when it follows the last vertex chunk.
            if (apply) mesh->extension = nullptr;
            uint8_t* data = AlignedData(chunk, 128, 0);
            if (!data) return Refuse("vertex data outside its chunk", id);
            const uint32_t length = uint32_t(chunk->GetData() + chunk->size - data);
            PlatformMeshPart& part = parts[vertexPart];
            // A chunk with nothing after its pad does not advance vertexPart, so the next vertex
            // chunk is matched to the same part.
            if (length != 0 && part.Stride() != 0 && part.vertexBytes != 0) {
                if (part.vertexBytes > length) return Refuse("part vertices larger than their chunk", id);
                if (apply) {
                    part.vertexData = data;
                    // The part keeps its stored size; the block takes the
                    // whole chunk.
                    QueueCreateVertexBlock(&part.vertexBuffer, &part.firstElement, part.Stride(), length,
                                           data);
                }
                ++vertexPart;
            }
            break;
        }
        case kMeshPartEffectChunk: {
            if (!mesh || !partsSeen) return Refuse("part effect data before the part table", id);
            if (effectPart >= mesh->partCount)
                return Refuse("part effect data for a part that does not exist", id);
            // Has to run before the bind, which replaces the name indices in the texture slots
            // with parameter handles; after that there would be no indices left to check.
            if (!CheckMaterialUsageNames(parts[effectPart], chunk))
                return Refuse("texture slots outside the material's usage names", id);
            if (apply) BindMeshMaterialEffect(&parts[effectPart], chunk);
            // Advances for each part-effect chunk, unlike the vertex count, so the third such
            // chunk belongs to parts[2].
            ++effectPart;
            break;
        }
        case kMeshExtensionChunk: {
            if (!mesh) return Refuse("extension before the mesh header", id);
            // A need of 1 refuses an empty extension chunk, so a non-null extension has at least
            // one byte behind it.
            uint8_t* data = AlignedData(chunk, 16, 1);
            if (!data) return Refuse("extension outside its chunk", id);
            if (apply) {
                mesh->extension = reinterpret_cast<MeshExtension*>(data);
                MapPcaWeightKinds(mesh->extension, chunk);
            }
            break;
        }
        default:
            break;
        }
    }
    // The loop also ends when the walker meets a bad child, so the end of the loop alone does not
    // prove that the whole container was read.
    if (walker.Failed()) return Refuse("child chunk outside the container", container->id);
    if (!mesh) return Refuse("no mesh header", container->id);
    // A mesh with no parts may do without an index chunk. For the others this also guarantees a
    // part table, because the index chunk is refused before one.
    if (mesh->partCount > 0 && !indicesSeen) return Refuse("parts without index data", container->id);
    return true;
}

} // namespace

void SetMeshRelocationDelta(intptr_t delta) {
    gRelocationDelta = delta;
}
intptr_t MeshRelocationDelta() {
    return gRelocationDelta;
}

bool ValidatePlatformMesh(ChunkHeader* container) {
    return Walk(container, false, nullptr);
}

bool LoadPlatformMesh(ChunkHeader* container, PlatformMeshHeader** mesh) {
    // The second pass queues buffers as it goes, with addresses inside the mesh records. A refusal
    // halfway would leave those requests behind, so nothing is applied until the whole container
    // has passed.
    if (!Walk(container, false, nullptr)) return false;
    return Walk(container, true, mesh);
}

bool UnloadPlatformMesh(ChunkHeader* container) {
    if (!container || !container->IsContainer()) return false;
    // The device buffers stay as they are here; ReleaseMeshBuffers is what queues their release.
    ChunkWalker walker(container);
    while (walker.Next()) {
    }
    return true;
}

void FixIndexPointers(PlatformMeshHeader& mesh, intptr_t delta) {
    for (int32_t i = 0; i < mesh.partCount; ++i) {
        PlatformMeshPart& part = mesh.parts[i];
        // Relocated meshes already hold addresses and are only shifted. Otherwise index number 6
        // with indexData at 0x2000 and delta 0 becomes 0x200C. Each call changes firstIndex again,
        // so an index number may be converted only once.
        if (mesh.relocated)
            part.firstIndex += uintptr_t(gRelocationDelta);
        else
            part.firstIndex = uintptr_t(mesh.indexData) + 2 * part.firstIndex - uintptr_t(delta);
    }
}

MeshExtension* GetMeshExtension(const PlatformMeshHeader& mesh) {
    return mesh.extension;
}

void ReleaseMeshBuffers(PlatformMeshHeader& mesh) {
    QueueReleaseIndexBuffer(mesh.indexBuffer, mesh.indexBufferWord);
    for (int32_t i = 0; i < mesh.partCount && mesh.parts; ++i)
        QueueReleaseVertexBlock(mesh.parts[i].vertexBuffer, mesh.parts[i].firstElement);
}

} // namespace render
