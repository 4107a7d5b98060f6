#pragma once
// Solids and solid packs: solid lists (a record, a hash table of their
// solids) and the solids built into them from bundle chunks, found by name
// hash behind a presence filter; texture and light-material tables resolved
// as the texture packs each list depends on come and go; models bound as
// their solids load and unload; clones named "%s-c%d" registered in runtime
// lists; morph targets, seam normals and merged models. A solid whose block
// the track streamer moves keeps its models, clones and tables. Game thread
// only.
//
// A solid pack is checked whole before anything of it is registered: list
// records, hash tables, solid headers, tables (texture, light material,
// marker, offset, seam, morph, indexed, extension) and mesh containers
// against their chunks. A failing pack is refused with nothing registered.
#include "core/Chunk.h"
#include "render/device/TextureRecords.h"

#include <cstddef>

#include <cstdint>

struct TexturePack;
struct bPNode;

namespace render {

constexpr uint32_t kSolidPackChunk = 0x80134000;
constexpr uint32_t kSolidListHeaderChunk = 0x80134001;
constexpr uint32_t kSolidListRecordChunk = 0x134002;
constexpr uint32_t kSolidHashTableChunk = 0x134003;
constexpr uint32_t kSolidStreamEntryChunk = 0x134004;
constexpr uint32_t kSolidChunk = 0x80134010;
constexpr uint32_t kSolidHeaderChunk = 0x134011;
constexpr uint32_t kSolidTextureTableChunk = 0x134012;
constexpr uint32_t kSolidLightTableChunk = 0x134013;
constexpr uint32_t kSolidMarkerChunk = 0x13401A;
constexpr uint32_t kSolidOffsetTableChunk = 0x134015;
constexpr uint32_t kSolidSeamDescriptorChunk = 0x134017;
constexpr uint32_t kSolidSeamNormalChunk = 0x134018;
constexpr uint32_t kSolidSeamVertexChunk = 0x134019;
constexpr uint32_t kSolidMorphTableChunk = 0x13401D;
constexpr uint32_t kSolidIndexedTableChunk = 0x13401F;
constexpr uint32_t kSolidIndexedRecordChunk = 0x134020;
constexpr uint32_t kSolidIndexedEntryChunk = 0x134021;

// Seam data: normals keyed by position, each in one group 0..31, and the
// vertices on a seam with the groups whose normals they take.
struct SeamNormal {
    uint32_t key;
    uint8_t group;
    int8_t x, y, z; // normal × 127
};
static_assert(sizeof(SeamNormal) == 8);
struct SeamVertex {
    uint32_t key;
    uint32_t groupMask;
    uint32_t vertexIndex; // counted over all parts of the mesh
};
static_assert(sizeof(SeamVertex) == 12);
struct SeamDescriptor {
    SeamNormal* normals; // runtime, from the seam normal chunk
    SeamVertex* vertices;
    uint16_t normalCount;
    uint16_t vertexCount;
};
static_assert(sizeof(SeamDescriptor) == 12);

// Morph targets: slot 0 the base solid, 1 to 10 the targets.
constexpr int kMorphSlots = 11;
struct MorphTarget {
    uint32_t nameHash;
    eSolid* solid; // runtime
    float weight;
};
static_assert(sizeof(MorphTarget) == 12);

// The indexed table: the records of its record chunk, each 8 bytes, whose
// second word an entry chunk fills with its payload's address.
struct SolidIndexedRecord {
    uint32_t key;
    void* payload; // runtime
};
static_assert(sizeof(SolidIndexedRecord) == 8);
struct SolidIndexedTable {
    SolidIndexedRecord* records; // runtime
    uint32_t count;              // runtime
};
static_assert(sizeof(SolidIndexedTable) == 8);

struct SolidHashEntry {
    uint32_t nameHash;
    eSolid* solid; // runtime: set while registered
};
static_assert(sizeof(SolidHashEntry) == 8);

// The solid list record (payload of kSolidListRecordChunk).
struct SolidList {
    SolidList* next; // runtime links
    SolidList* prev;
    uint32_t reserved8;
    uint32_t entryCount;
    char name[88];
    uint32_t resourceOffset;
    uint32_t resourceSize;
    uint16_t reserved112;
    uint16_t parsed;
    SolidHashEntry* hashes;   // runtime
    void* streamEntries;      // runtime
    uint16_t dependencyCount; // 0xFFFF: to be rebuilt
    uint16_t defaultSlotCount;
    // Texture packs the list's solids take textures from, and the texture
    // table entries that show the default texture (one per name hash).
    bPNode* dependencyHead;
    bPNode* dependencyTail;
    bPNode* defaultSlotHead;
    bPNode* defaultSlotTail;
};
static_assert(sizeof(SolidList) == 144);
static_assert(offsetof(SolidList, entryCount) == 12);
static_assert(offsetof(SolidList, resourceOffset) == 104);
static_assert(offsetof(SolidList, parsed) == 114);
static_assert(offsetof(SolidList, hashes) == 116);
static_assert(offsetof(SolidList, dependencyCount) == 124);
static_assert(offsetof(SolidList, dependencyHead) == 128);
static_assert(offsetof(SolidList, defaultSlotHead) == 136);

// The registered solid of a name hash (in one list, or in any when the list
// is null, the list found moving to the front).
eSolid* eFindSolid(uint32_t hash, void* list);
int eLoadSolidPackChunk(ChunkHeader* chunk);
int eUnloadSolidPackChunk(ChunkHeader* chunk);
// Binds the waiting models whose solid is in the list.
void eResolveModelsForList(SolidList* list);
// After data of a texture pack was attached or released: texture table
// slots that show the default texture, or a texture of that pack that is
// no longer resident, are looked up again.
void eSolidTexturesChanged(TexturePack* pack, TextureInfo* single, bool attached);
// After the track streamer moved a block: texture table slots that point
// into it follow the move.
void eSolidTexturesMoved();
// The texture packs a list depends on and its default-texture slots, rebuilt
// first when marked.
uint32_t SolidListDependencyCount(SolidList* list);
uint32_t SolidListDefaultSlotCount(SolidList* list);
bool SolidListDependsOn(SolidList* list, const TexturePack* pack);

// Clones: a private copy of the header and of the mesh records, named
// "%s-c%d" after the solid and its count of clones, found by that name.
// With geometry each mesh record gets vertex data and a vertex block of its
// own (and shares the solid's indices); without, it draws nothing.
eSolid* eCloneSolid(eSolid* solid, bool withGeometry = false);
// A clone that draws its solid's geometry: private copies of the mesh records
// (so their textures and materials may differ) over the solid's vertex
// blocks, vertex data and indices, which the clone never frees. Its texture
// and light-material tables are private copies of the solid's with room for
// more entries (kCloneTableCapacity in all); its texture slots follow the
// texture packs as a loaded solid's do.
eSolid* eCloneSolidSharingGeometry(eSolid* solid);
bool IsGeometrySharingClone(const eSolid* solid);
constexpr int kCloneTableCapacity = 127;
// Adds an entry to a geometry-sharing clone's texture or light-material
// table, reusing an equal one: its index, or -1 when the table is full or
// the solid is no such clone.
int eAddCloneTexture(eSolid* clone, uint32_t nameHash, TextureInfo* texture);
int eAddCloneLightMaterial(eSolid* clone, uint32_t nameHash, const void* material);
void eDestroyClone(eSolid* clone);
void eDestroyClones(eSolid* solid);
uint32_t CloneCount(const eSolid* solid);
// The slot pools clones come from ("Cloned solids", "Cloned solid plat");
// made on first use unless start-up has made them.
void CreateClonePools();

// Morphing: slot solids resolved by name (flag kMorphTargetsResolved when
// any is found); the weighted target differences added to the base's
// vertices and markers into the solid's own.
void eResolveMorphTargets(eSolid* solid);
void eApplyMorph(eSolid* solid);
void eMorphMarkers(eSolid* solid);
MorphTarget* MorphTargets(eSolid* solid);

// Normals along the seams of up to 256 solids (by name hash) made equal
// where their groups meet; each mesh is smoothed once.
void eSmoothSeamNormals(const uint32_t* hashes, int count);

// Streaming solid packs: the list header parsed at open, an entry's solid
// (one solid chunk) arriving and leaving, the list dropped at close. False
// when the data is refused.
struct SolidHeaderResult {
    void* entryTable = nullptr;
    uint32_t entryCount = 0;
    SolidList* list = nullptr;
};
bool eSolidListHeaderParsed(ChunkHeader* header, uint32_t headerSize, SolidHeaderResult* out);
bool eStreamedSolidLoaded(SolidList* list, uint8_t* data, uint32_t size, int32_t relocation);
void eStreamedSolidUnloading(SolidList* list, uint8_t* data, uint32_t size, int32_t relocation);
void eSolidListClosed(SolidList* list);

uint32_t RegisteredSolidCount();
bool IsSolidFailed(const eSolid* solid);
// Tests and exit: clones and runtime lists freed, every list forgotten.
void ShutdownSolids();

} // namespace render
