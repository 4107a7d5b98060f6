#pragma once
// Merged meshes: the parts of several solids (a car's parts) joined into one
// mesh with one part per group of equal render settings, so a whole car
// draws with few draw calls. Each merged vertex carries, in the low byte at
// +12, the slot of the solid it came from, and whole groups can be hidden
// by part id.
#include "core/Matrix.h"
#include "render/device/TextureRecords.h"
#include "render/handoff/PlatformMesh.h"

#include <cstddef>
#include <cstdint>

struct SlotPool;

namespace render {

constexpr uint32_t kMaxMergeGroups = 128;
constexpr uint32_t kMergeGroupSlots = 16;
// A texture-table key whose entries are never shared between solids.
constexpr uint32_t kUnsharedTextureKey = 0x66994F4A;
constexpr uint8_t kMergedSolidType = 25;
constexpr uint16_t kMergedMeshType = 47;
constexpr int32_t kMergedPriorityBase = 25000;

// An entry of a solid's texture or light-material table.
struct SolidTableEntry {
    uint32_t hash;
    const void* object;
};
static_assert(sizeof(SolidTableEntry) == 8);

// Where one input part went: its vertices in the group's array, the
// group's vertex block words, its indices in the merged index array.
struct MergeRange {
    uint8_t* vertices;
    int32_t* vertexBuffer;
    uint16_t* indices;
    uint32_t vertexCount;
    uint16_t indexCount;
    uint16_t pad;
    int32_t* firstElement;
    uint32_t vertexBase;
};
static_assert(sizeof(MergeRange) == 28);

// One entry per input solid: its ranges (null and 0 for a solid without
// mesh data).
struct MergeRangeTable {
    MergeRange* ranges;
    uint32_t count;
};
static_assert(sizeof(MergeRangeTable) == 8);

// The pool merged mesh headers come from; made on first use unless the
// solid packs have set theirs.
void SetMeshSlotPool(SlotPool* pool);
SlotPool* MeshSlotPool();

// Builds the merged mesh of solids[0..count) (their parts of stride 32),
// filling `solid` as the merged solid named `name` and *mesh with its
// mesh. Returns the per-input range table, or null when no part merges,
// more than 128 groups would be needed, or an input names a texture or
// light material outside its solid's tables (nothing is changed then).
MergeRangeTable* BuildMergedMesh(PlatformMeshHeader** mesh, const char* name, eSolid* solid,
                                 eSolid* const* solids, const uint16_t* partIds, uint32_t count);
void ReleaseMergedMesh(PlatformMeshHeader* mesh);
// Frees the range records (one block for all inputs) and the table.
void ReleaseMergeData(MergeRangeTable* table, uint32_t count);
// Hides the groups of stride 32 any of whose texture slots maps through
// slotTable to partId, shows the others; the change reaches the device with
// the next frame.
void SetMergedPartVisible(PlatformMeshHeader& mesh, const uint16_t* slotTable, uint32_t slotCount,
                          uint16_t partId);

} // namespace render
