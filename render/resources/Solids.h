#pragma once
// Solids and solid packs: solid lists (a record, a hash table of their
// solids) and the solids built into them from bundle chunks, found by name
// hash behind a presence filter; texture and light-material tables resolved
// as textures come and go; models bound as their solids load and unload;
// clones named "%s-c%d" registered in runtime lists. Game thread only.
//
// A solid pack is checked whole before anything of it is registered: list
// records, hash tables, solid headers, tables, markers and mesh containers
// against their chunks. A failing pack is refused with nothing registered.
#include "core/Chunk.h"
#include "render/device/TextureRecords.h"

#include <cstdint>

struct TexturePack;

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
    SolidHashEntry* hashes; // runtime
    void* streamEntries;    // runtime
    uint16_t dependencyCount;
    uint16_t defaultSlotCount;
    uint32_t dependencies[2];
    uint32_t defaultSlots[2];
};
static_assert(sizeof(SolidList) == 144);
static_assert(offsetof(SolidList, entryCount) == 12);
static_assert(offsetof(SolidList, resourceOffset) == 104);
static_assert(offsetof(SolidList, parsed) == 114);
static_assert(offsetof(SolidList, hashes) == 116);
static_assert(offsetof(SolidList, dependencyCount) == 124);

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

// Clones: a private copy of the header and of the mesh records, named
// "%s-c%d" after the solid and its count of clones, found by that name.
eSolid* eCloneSolid(eSolid* solid);
void eDestroyClone(eSolid* clone);
void eDestroyClones(eSolid* solid);
uint32_t CloneCount(const eSolid* solid);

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
