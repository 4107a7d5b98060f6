/*
 * Merges the parts of several solids into one solid, with one mesh part for each distinct set of
 * render settings, so that parts which draw alike share a draw. BuildMergedMesh first checks and
 * groups all the input, then allocates, then copies vertices and indices, and last has the device
 * buffers made. The table it returns tells for each input solid where its parts' data went. Part
 * ids are tied to vertices through a slot byte, and SetMergedPartVisible later rewrites a
 * visibility field in the merged vertices. The mesh and the range table are released by separate
 * functions.
 */
#include "render/handoff/MergedMesh.h"

#include "render/device/VertexBufferManager.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/FrameHandOff.h"
#include "render/handoff/VertexEditing.h"

#include "core/Console.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "core/SlotPool.h"

#include <cstring>
#include <vector>

namespace render {

using namespace platform::gfx;

namespace {

SlotPool* gMeshPool = nullptr;

// The key by which parts are grouped. Its slots and light material index the merged tables, not
// the source solid's, so parts from solids with differently ordered tables can still compare
// equal.
struct Settings {
    uint32_t renderKey;
    const void* textures[5];
    uint8_t slots[5];
    uint8_t textureCount;
    uint8_t lightMaterial;
    // The material's effect: parts drawn with different effects cannot
    // share a draw.
    uintptr_t effect;
    bool operator==(const Settings& o) const {
        // Whole arrays are compared, unused entries included, so those must hold equal values for
        // two parts to match. Going member by member leaves padding bytes out of it.
        return renderKey == o.renderKey && effect == o.effect &&
               std::memcmp(textures, o.textures, sizeof textures) == 0 &&
               std::memcmp(slots, o.slots, sizeof slots) == 0 && textureCount == o.textureCount &&
               lightMaterial == o.lightMaterial;
    }
};

// The totals come from the grouping pass and size the buffers; the fill counters advance during
// the copy and must end within those totals.
struct Group {
    Settings settings;
    uint32_t indexTotal = 0;
    uint32_t vertexTotal = 0;
    // Part ids in order of first appearance. The position here, not the id, is what goes into each
    // vertex.
    uint16_t slotList[kMergeGroupSlots];
    uint32_t slotCount = 0;
    // Filled while copying.
    uint32_t vertexFill = 0;
    uint32_t indexStart = 0;
    uint32_t indexFill = 0;
    bool started = false;
};

struct Input {
    uint32_t solid;
    PlatformMeshPart* part;
    uint32_t group;
};

// A part without vertex data counts as having no vertices, whatever its byte count says.
uint32_t VertexCount(const PlatformMeshPart& part) {
    return part.vertexData ? part.vertexBytes / kMeshVertexBytes : 0;
}

// Index of the entry in the merged table, appending it when it is new (or
// never shared); -1 when the table is full.
int AddEntry(std::vector<SolidTableEntry>& table, const SolidTableEntry& entry, bool byObject) {
    // Textures match by object alone, but one with the unshared key gets a new entry each time.
    // Light materials must match in both object and hash.
    if (!(byObject && entry.hash == kUnsharedTextureKey))
        for (size_t i = 0; i < table.size(); ++i)
            if (byObject ? table[i].object == entry.object
                         : table[i].object == entry.object && table[i].hash == entry.hash)
                return int(i);
    // Table counts are signed bytes in the solid record.
    if (table.size() >= 127) return -1;
    table.push_back(entry);
    return int(table.size() - 1);
}

// Returns a zeroed block, and asks for 4 bytes when the size is 0. The copy pass relies on the
// zeroes: null range pointers and zero counts mark solids that gave no parts.
void* Allocate(size_t bytes, const char* name) {
    void* block = PoolMalloc(int(bytes ? bytes : 4), name, 0);
    std::memset(block, 0, bytes ? bytes : 4);
    return block;
}

} // namespace

// Merged mesh headers are freed to whichever pool is set at that moment, so the pool must stay the
// same while any header from it is alive.
void SetMeshSlotPool(SlotPool* pool) {
    gMeshPool = pool;
}

SlotPool* MeshSlotPool() {
    if (!gMeshPool) gMeshPool = NewSlotPool(sizeof(PlatformMeshHeader), 512, "Cloned solid plat", 0);
    return gMeshPool;
}

// The refusals come before the first allocation and before the target solid is cleared, so on a
// null return the solid is unchanged and there is nothing to free. On success the solid is
// overwritten and the table has count entries, with a zero count for solids that were passed over.
MergeRangeTable* BuildMergedMesh(PlatformMeshHeader** outMesh, const char* name, eSolid* solid,
                                 eSolid* const* solids, const uint16_t* partIds, uint32_t count) {
    if (outMesh) *outMesh = nullptr;
    if (!solid || (count && (!solids || !partIds))) return nullptr;

    // 1. Groups of equal render settings, with the merged tables.
    std::vector<SolidTableEntry> textures, materials;
    std::vector<Group> groups;
    std::vector<Input> inputs;
    for (uint32_t s = 0; s < count; ++s) {
        const eSolid* in = solids[s];
        if (!in || !static_cast<PlatformMeshHeader*>(in->platformMesh) ||
            !static_cast<PlatformMeshHeader*>(in->platformMesh)->parts)
            continue;
        for (uint32_t p = 0; p < GetPartCount(*static_cast<PlatformMeshHeader*>(in->platformMesh)); ++p) {
            PlatformMeshPart& part = static_cast<PlatformMeshHeader*>(in->platformMesh)->parts[p];
            // Parts with another vertex size are left out without a message, as the copy works in
            // fixed-size vertices.
            if (part.Stride() != kMeshVertexBytes) continue;
            // Zeroed so that slots past the part's texture count compare equal between parts.
            Settings settings{};
            settings.renderKey = part.renderKey;
            settings.effect = part.effect;
            std::memcpy(settings.textures, part.textures, sizeof settings.textures);
            settings.textureCount = part.textureCount;
            // Must come before the loop below, which writes into an array of five slots.
            if (part.textureCount > 5)
                return ConsolePrintf("Merge refused: part with %u textures\n", part.textureCount), nullptr;
            for (uint32_t t = 0; t < part.textureCount; ++t) {
                // The table count is a signed byte; a negative one is taken as 0, which refuses
                // every slot.
                if (!static_cast<const SolidTableEntry*>(in->textureTable) ||
                    part.textureSlots[t] >= uint8_t(in->textureCount > 0 ? in->textureCount : 0)) {
                    ConsolePrintf("Merge refused: texture slot outside the solid's table\n");
                    return nullptr;
                }
                // Translates the solid's own slot into a merged one: slot 0 of a later solid may
                // become slot 3 if three other textures came first.
                const int slot = AddEntry(
                    textures, static_cast<const SolidTableEntry*>(in->textureTable)[part.textureSlots[t]],
                    true);
                if (slot < 0) return ConsolePrintf("Merge refused: too many textures\n"), nullptr;
                settings.slots[t] = uint8_t(slot);
            }
            if (!static_cast<const SolidTableEntry*>(in->lightMaterialTable) ||
                part.lightMaterial >= uint8_t(in->lightMaterialCount > 0 ? in->lightMaterialCount : 0)) {
                ConsolePrintf("Merge refused: light material outside the solid's table\n");
                return nullptr;
            }
            const int material = AddEntry(
                materials, static_cast<const SolidTableEntry*>(in->lightMaterialTable)[part.lightMaterial],
                false);
            if (material < 0) return ConsolePrintf("Merge refused: too many light materials\n"), nullptr;
            settings.lightMaterial = uint8_t(material);

            uint32_t g = 0;
            // New groups go at the end, so a group's index is also the index of its part in the
            // merged mesh.
            while (g < groups.size() && !(groups[g].settings == settings))
                ++g;
            if (g == groups.size()) {
                if (groups.size() >= kMaxMergeGroups) {
                    ConsolePrintf("Merge refused: more than %u groups\n", kMaxMergeGroups);
                    return nullptr;
                }
                groups.push_back({});
                groups.back().settings = settings;
            }
            Group& group = groups[g];
            group.indexTotal += part.indexCount;
            // Each part's vertices are padded to an even total: parts of 5 and 4 vertices give 6,
            // then 10. The copy pass rounds the same way; if the two differed, vertices would land
            // outside the buffer.
            group.vertexTotal = (group.vertexTotal + VertexCount(part) + 1) & ~1u;
            bool listed = false;
            for (uint32_t k = 0; k < group.slotCount; ++k)
                listed = listed || group.slotList[k] == partIds[s];
            // Each id is listed once. When the list is full the part is still merged, but its id
            // has no position and its vertices get the value 255 below.
            if (!listed && group.slotCount < kMergeGroupSlots) group.slotList[group.slotCount++] = partIds[s];
            inputs.push_back({s, &part, g});
        }
    }
    if (groups.empty()) return nullptr;

    // 2. The merged solid and its mesh header.
    uint32_t indexTotal = 0;
    for (Group& group : groups) {
        // Groups share one index buffer, each with a consecutive run. Totals of 30 and 12 indices
        // start at 0 and 30.
        group.indexStart = indexTotal;
        indexTotal += group.indexTotal;
    }
    std::memset(solid, 0, sizeof *solid);
    solid->type = kMergedSolidType;
    solid->prepared = 1;
    solid->nameHash = StringHash(name);
    solid->textureCount = int8_t(textures.size());
    solid->lightMaterialCount = int8_t(materials.size());
    solid->textureTable = Allocate(textures.size() * 8, "MergedSolid textures");
    if (!textures.empty()) std::memcpy(solid->textureTable, textures.data(), textures.size() * 8);
    solid->lightMaterialTable = Allocate(materials.size() * 8, "MergedSolid materials");
    if (!materials.empty()) std::memcpy(solid->lightMaterialTable, materials.data(), materials.size() * 8);
    const Matrix4 identity = Matrix4Identity();
    std::memcpy(solid->referenceMatrix, &identity, sizeof solid->referenceMatrix);
    // The box is not computed from the vertices; it reaches 1e30 both ways on each axis.
    for (int i = 0; i < 3; ++i) {
        solid->boxMin[i] = -1e30f;
        solid->boxMax[i] = 1e30f;
    }
    // The solid was cleared above, so the byte left out of the copy ends a name that is too long.
    if (name) std::strncpy(solid->name, name, sizeof solid->name - 1);

    auto* mesh = static_cast<PlatformMeshHeader*>(MeshSlotPool()->Malloc());
    if (!mesh) FatalStop("Out of merged mesh headers\n");
    std::memset(mesh, 0, sizeof *mesh);
    mesh->type = kMergedMeshType;
    mesh->relocated = 1;
    mesh->partCount = int32_t(groups.size());
    mesh->parts =
        static_cast<PlatformMeshPart*>(Allocate(groups.size() * sizeof(PlatformMeshPart), "MergedParts"));
    mesh->triangleCount = int32_t(indexTotal / 3);
    // Indices are 16 bits, two bytes each.
    mesh->indexBytes = 2 * indexTotal;
    mesh->indexData = static_cast<uint8_t*>(Allocate(mesh->indexBytes, "MergedIB"));
    solid->platformMesh = mesh;

    // 3. Group records, vertices and indices, in input order.
    auto* table = static_cast<MergeRangeTable*>(Allocate(count * sizeof(MergeRangeTable), "MergeRangeTable"));
    // One block holds the ranges of all solids. The inputs were gathered solid by solid, so each
    // solid's ranges lie next to each other in it.
    auto* ranges = static_cast<MergeRange*>(Allocate(inputs.size() * sizeof(MergeRange), "MergeRanges"));
    auto* indices = reinterpret_cast<uint16_t*>(mesh->indexData);
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Input& input = inputs[i];
        PlatformMeshPart& src = *input.part;
        Group& group = groups[input.group];
        PlatformMeshPart& dst = mesh->parts[input.group];
        // The source part is changed too: it records its merged part here, and its vertices get
        // their slot byte below.
        src.mergedGroup = int32_t(input.group);
        // The first input of a group fills in the merged part and allocates vertices for the whole
        // group; later inputs only append.
        if (!group.started) {
            group.started = true;
            dst.renderKey = group.settings.renderKey;
            std::memcpy(dst.textures, group.settings.textures, sizeof dst.textures);
            std::memcpy(dst.textureSlots, group.settings.slots, sizeof dst.textureSlots);
            dst.textureCount = group.settings.textureCount;
            dst.lightMaterial = group.settings.lightMaterial;
            dst.effect = group.settings.effect;
            // The more triangles a group has, the lower its value: 300 indices give the base less
            // 100.
            dst.drawPriority = kMergedPriorityBase - int32_t(group.indexTotal / 3);
            std::memset(dst.partSlots, 0xFF, sizeof dst.partSlots);
            for (uint32_t k = 0; k < group.slotCount; ++k)
                dst.partSlots[k] = uint8_t(group.slotList[k]);
            dst.strideWord = src.strideWord;
            dst.vertexBytes = kMeshVertexBytes * group.vertexTotal;
            dst.vertexData = static_cast<uint8_t*>(Allocate(dst.vertexBytes, "MergedVB"));
            // -1 means no device block yet; SetMergedPartVisible skips the device copy while
            // either value is negative.
            dst.vertexBuffer = -1;
            dst.firstElement = -1;
            // This is an address inside the mesh's index block, not an offset, so that block must
            // live as long as the part.
            dst.firstIndex = uintptr_t(indices + group.indexStart);
            dst.indexCount = group.indexTotal;
        }
        uint32_t s = 0;
        while (s < group.slotCount && group.slotList[s] != partIds[input.solid])
            ++s;
        // The list position is spread over a byte in steps of 17: position 2 gives 34, position 15
        // gives 255. An id that is not listed also gives 255.
        const uint8_t slotValue = uint8_t(s < group.slotCount ? s * 255 / 15 : 255);
        const uint32_t vertices = VertexCount(src);
        const uint32_t base = group.vertexFill;
        uint8_t* out = dst.vertexData + base * kMeshVertexBytes;
        for (uint32_t v = 0; v < vertices; ++v) {
            src.vertexData[v * kMeshVertexBytes + offsetof(MeshVertex, slot)] = slotValue;
            std::memcpy(out + v * kMeshVertexBytes, src.vertexData + v * kMeshVertexBytes, kMeshVertexBytes);
        }
        uint16_t* firstIndex = indices + group.indexStart + group.indexFill;
        for (uint32_t k = 0; k < src.indexCount; ++k)
            firstIndex[k] = uint16_t(src.FirstIndex()[k] + base);
        group.indexFill += src.indexCount;
        group.vertexFill = (base + vertices + 1) & ~1u;

        MergeRange& range = ranges[i];
        // The range keeps the addresses of the buffer handle and first element, because their
        // values are not known until the device block is made. The merged parts must therefore
        // outlive the table's use.
        range = {out, &dst.vertexBuffer, firstIndex, vertices, uint16_t(src.indexCount),
                 0,   &dst.firstElement, base};
        MergeRangeTable& entry = table[input.solid];
        // Only the solid's first range sets the pointer; later ones follow it in the block and
        // just raise the count.
        if (!entry.ranges) entry.ranges = &range;
        ++entry.count;
    }

    // 4. Device buffers, made before returning.
    for (uint32_t g = 0; g < groups.size(); ++g) {
        PlatformMeshPart& part = mesh->parts[g];
        // The queued command is given the addresses of fields in the merged part, so the parts
        // must not move or be freed before the wait below.
        QueueCreateVertexBlock(&part.vertexBuffer, &part.firstElement, kMeshVertexBytes, part.vertexBytes,
                               part.vertexData);
    }
    QueueCreateIndexBuffer(&mesh->indexBuffer, Pool::Managed, kUsageWriteOnly, mesh->indexBytes,
                           mesh->indexData, &mesh->indexBufferWord);
    FlushDeferredCommandsAndWait();
    if (outMesh) *outMesh = mesh;
    return table;
}

// Frees the mesh header with its parts, vertices and indices. The texture and light material
// tables belong to the solid and are left alone.
void ReleaseMergedMesh(PlatformMeshHeader* mesh) {
    if (!mesh) return;
    // The render thread may still be drawing from this memory, so the wait comes before the first
    // free.
    WaitForRenderThreadIdle();
    PoolFree(mesh->indexData);
    QueueReleaseIndexBuffer(mesh->indexBuffer, mesh->indexBufferWord);
    for (uint32_t g = 0; g < GetPartCount(*mesh) && mesh->parts; ++g) {
        PlatformMeshPart& part = mesh->parts[g];
        PoolFree(part.vertexData);
        QueueReleaseVertexBlock(part.vertexBuffer, part.firstElement);
    }
    // Freed after the loop, which reads the vertex pointers and handles from it.
    PoolFree(mesh->parts);
    MeshSlotPool()->Free(mesh);
}

// The count must be the one given to BuildMergedMesh. The first entry with ranges holds the start
// of the block shared by all, so one free covers them; freeing a later entry's pointer would hit
// the middle of the block. If solid 0 gave no parts, solid 1's pointer is the start.
void ReleaseMergeData(MergeRangeTable* table, uint32_t count) {
    if (!table) return;
    for (uint32_t i = 0; i < count; ++i)
        if (table[i].ranges) {
            PoolFree(table[i].ranges);
            break;
        }
    PoolFree(table);
}

// The slot table maps a texture slot to a part id. Mesh parts with at least one slot mapped to
// partId get 0 in the visibility field of all their vertices, and the others get kVertexVisible,
// so each call replaces the result of the one before.
void SetMergedPartVisible(PlatformMeshHeader& mesh, const uint16_t* slotTable, uint32_t slotCount,
                          uint16_t partId) {
    // Queued creations must have run first, since they fill in the handles tested below.
    FlushDeferredCommandsAndWait();
    eD3DBufferManager* manager = BufferManager();
    for (uint32_t p = 0; p < GetPartCount(mesh) && mesh.parts; ++p) {
        PlatformMeshPart& part = mesh.parts[p];
        if (part.Stride() != kMeshVertexBytes) continue;
        int16_t visibility = kVertexVisible;
        for (uint32_t t = 0; t < part.textureCount && t < 5; ++t)
            if (part.textureSlots[t] < slotCount && slotTable[part.textureSlots[t]] == partId) visibility = 0;
        const uint32_t vertices = VertexCount(part);
        uint8_t* copy = nullptr;
        // The offset is the block's first element. Without a manager, a device block or a write
        // pointer, only the copy in memory changes.
        if (manager && part.vertexBuffer >= 0 && part.firstElement >= 0)
            copy = static_cast<uint8_t*>(manager->QueueWrite(
                part.vertexBuffer, 0, vertices * kMeshVertexBytes, uint32_t(part.firstElement)));
        for (uint32_t v = 0; v < vertices; ++v) {
            const size_t at = v * kMeshVertexBytes + offsetof(MeshVertex, visibility);
            if (copy) std::memcpy(copy + at, &visibility, 2);
            // The memory copy is kept in step with the device copy, and only the two visibility
            // bytes of each vertex are written.
            std::memcpy(part.vertexData + at, &visibility, 2);
        }
    }
}

} // namespace render
