#pragma once
// The drawable scenery of the track sections, as it arrives with each
// section: model descriptions, placed instances, a culling tree and precull
// bitmaps. A track-wide instance table gives every instance a 16-bit flag
// word that gameplay and props change at run time (hide, disable, mirror);
// scenery groups are named sets of instances switched on and off together.
// One table of section entries (2800 numbers, at most 512 at once) is shared
// with the drive-by trigger packs. All data is used in place after its loader
// has checked it.
#include "core/Chunk.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "world/streaming/InPlaceList.h"

#include <cstdint>

class eModel;

constexpr int kSceneryTableNumbers = 2800;
constexpr int kSceneryTableEntries = 512;
constexpr int kSceneryGroupStates = 4096;

namespace SceneryChunks {
constexpr uint32_t kSectionContainer = 0x80034100;
constexpr uint32_t kHeader = 0x34101;
constexpr uint32_t kModels = 0x34102;
constexpr uint32_t kInstances = 0x34103;
constexpr uint32_t kNodes = 0x34105;
constexpr uint32_t kFlagLinks = 0x34106;
constexpr uint32_t kPrecull = 0x34107;
constexpr uint32_t kInstanceTable = 0x34108;
constexpr uint32_t kGroups = 0x34109;
constexpr uint32_t kRenderA = 0x3410A;
constexpr uint32_t kSharedModelSets = 0x8003410B;
constexpr uint32_t kRenderD = 0x3410D;
constexpr uint32_t kRenderE = 0x3410E;
constexpr uint32_t kLinkedRecords = 0x3410F;
constexpr uint32_t kIgnored = 0x80034115;
constexpr uint32_t kRenderC00 = 0x34C00;
constexpr const char* kTrackObb = "BCHUNK_TRACK_OBB";
} // namespace SceneryChunks

// Instance flag bits.
enum SceneryInstanceFlags : uint32_t {
    kSceneryStaticHidden = 0x8,
    kSceneryDisabled = 0x10,
    kSceneryMirroredByGroup = 0x800,
    kSceneryMayMirror = 0x800000,
};

struct SceneryModelInfo {
    uint8_t unused0[24];
    uint32_t modelKeys[4]; // level-of-detail slots 0 (finest) to 3
    eModel* models[4];     // run time
    float radius;
    uint8_t unused60[4];
    uint32_t sharedSetKey;
    struct SceneryModelSet* sharedSet; // run time
    uint8_t unused72[4];
};
static_assert(sizeof(SceneryModelInfo) == 76);

struct SceneryInstance {
    float boxMin[3];
    uint32_t flags;
    float boxMax[3];
    int16_t precullIndex;
    int16_t modelIndex;
    float position[3];
    int32_t worldModelId;
    float rotation[3][4]; // rows (x, y, z axes); bytes 62 and 63 spin parameters
};
static_assert(sizeof(SceneryInstance) == 96);

struct SceneryCullNode {
    float boxMin[3];
    int16_t childCount;
    uint8_t pad[2];
    float boxMax[3];
    int16_t children[10]; // -k: node k; k >= 0: instance k
};
static_assert(sizeof(SceneryCullNode) == 48);

// The in-place section header (sub-chunk 0x34101).
struct ScenerySectionHeader {
    InPlaceLink links;
    uint8_t fixedUp;
    uint8_t pad9[3];
    int16_t sectionNumber;
    uint8_t pad14[2];
    SceneryModelInfo* models;
    int32_t modelCount;
    SceneryInstance* instances;
    int32_t instanceCount;
    void* renderA;
    SceneryCullNode* nodes;
    int32_t nodeCount;
    uint8_t* precull;
    int32_t precullCount;
    void* renderD;
    void* renderE;
    void* renderC00;
    uint8_t* linkedRecords;
};
static_assert(sizeof(ScenerySectionHeader) == 68);

// Track-wide instance table entry (chunk 0x34108).
struct SceneryInstanceEntry {
    int16_t section;
    int16_t instance;
    uint16_t flags;

    // flags = set | (keep & flags), applied to the instance when its section
    // is loaded.
    void SetFlags(uint16_t keep, uint16_t set);
};
static_assert(sizeof(SceneryInstanceEntry) == 6);

// A shared model set (a sub-chunk of 0x8003410B).
struct SceneryModelSet {
    uint32_t id;
    uint32_t size;
    uint32_t key;
    uint8_t count;
    uint8_t flags; // bit 1: loaded
    uint8_t pad[6];
    struct Entry {
        uint32_t modelKey;
        eModel* model; // run time
        uint8_t unused[8];
    };
    Entry* Entries() { return reinterpret_cast<Entry*>(this + 1); }
};
static_assert(sizeof(SceneryModelSet) == 20);
static_assert(sizeof(SceneryModelSet::Entry) == 16);

// A scenery group record (chunk 0x34109): 20 + 2 × count bytes, rounded up
// to a multiple of 4.
struct SceneryGroupRecord {
    InPlaceLink links;
    uint32_t key; // StringHash of the group's name
    int16_t index;
    int16_t count;
    uint8_t unused;
    uint8_t flag;
    int16_t sectionNumber; // 0 = none

    const uint16_t* Entries() const { return reinterpret_cast<const uint16_t*>(this + 1); }
    uint32_t RecordSize() const { return (sizeof(SceneryGroupRecord) + 2u * uint32_t(count) + 3u) & ~3u; }
};
static_assert(sizeof(SceneryGroupRecord) == 20);

// A section's entry in the shared section table (28 bytes): the scenery
// header and the drive-by trigger pack of that number, kept while either is
// loaded.
struct ScenerySectionEntry {
    int16_t number;
    uint8_t pad[2];
    ScenerySectionHeader* scenery;
    void* driveByPack;
    uint8_t unused[12];
    int32_t references;
};
static_assert(sizeof(ScenerySectionEntry) == 28);

// Takes the entry of a section number (made and zeroed when absent) and adds
// a reference; null for a number outside 0..2799 or when all 512 are taken.
ScenerySectionEntry* TakeSceneryTableEntry(int number);
// Drops a reference; the entry is freed at 0.
void ReleaseSceneryTableEntry(int number);
ScenerySectionEntry* FindSceneryTableEntry(int number);

SceneryInstanceEntry* GetSceneryInstanceEntry(int index);
int GetSceneryInstanceEntryCount();
// The range of the instance table whose entries' first byte is v (0..255):
// [begin, end).
void GetSceneryInstanceIndexRange(int v, int* begin, int* end);

ScenerySectionHeader* GetScenerySection(int number);
SceneryInstance* GetSceneryInstance(int number, int index);
// The instance's world matrix: its three rotation rows and its position.
Matrix4 SceneryInstanceMatrix(const SceneryInstance& instance);
// Applies an instance table entry's flags to its instance in that section.
void ApplyInstanceFlags(ScenerySectionHeader* section, const SceneryInstanceEntry& entry);
const SceneryModelInfo* FindSceneryModelInfoByModelKey(uint32_t key);
const SceneryInstance* FindSceneryInstanceByModelKey(uint32_t key);
const SceneryInstance* FindSceneryInstanceByWorldModelId(int32_t id);
// The loaded scenery sections in list order ('Z' sections first).
const InPlaceList& LoadedScenerySections();
SceneryModelSet* FindSceneryModelSet(uint32_t key);

// The track's static collision boxes ("BCHUNK_TRACK_OBB").
uint32_t GetTrackObbChunkId();

namespace SceneryGroup {
struct NamePrefix {
    const char* prefix;
    int value;
};
SceneryGroupRecord* Find(uint32_t key);
const NamePrefix* FindNamePrefix(const char* name);
int ListSwitchedOnSections(int16_t* out, int capacity);
void Enable(uint32_t key, bool mirrored);
void Disable(uint32_t key);
void EnableMatching(bool (*predicate)(uint32_t key));
void DisableAll(bool all);
void SetInstancesOn(SceneryGroupRecord& group, bool mirrored);
void SetInstancesOff(SceneryGroupRecord& group);
// The group's state byte (0 off; 1 on, | 2 mirrored, | 4 by its flag).
uint8_t State(int index);
uint32_t SmokeableKey();
} // namespace SceneryGroup

namespace SceneryLoaders {
int LoadSection(ChunkHeader* chunk);
int UnloadSection(ChunkHeader* chunk);
int LoadGroups(ChunkHeader* chunk);
int UnloadGroups(ChunkHeader* chunk);
int LoadTrackObb(ChunkHeader* chunk);
int UnloadTrackObb(ChunkHeader* chunk);
} // namespace SceneryLoaders
