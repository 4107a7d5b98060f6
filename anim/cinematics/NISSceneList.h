#pragma once
// The cinematic scene list and the start-location table of the loaded track:
// which scenes exist, the animation bank files each is made of, its flags,
// its name, and the kind of world marker it is placed at. Both arrive in
// the container chunk 0x80037050 and are used in place; only one of each
// exists at a time. A damaged table is refused whole at load.
#include "core/Chunk.h"

#include <cstdint>

namespace NIS {

constexpr uint32_t kSceneTablesContainer = 0x80037050u;
constexpr uint32_t kSceneListChunk = 0x37060u;
constexpr uint32_t kStartLocationChunk = 0x37070u;
constexpr uint32_t kBankNameTableOffset = 3080;
constexpr uint32_t kBankNameSize = 64;
constexpr uint32_t kMaxScenes = 256;
constexpr uint32_t kStartCountOffset = 0x14;
constexpr uint32_t kStartEntriesOffset = 0xC98;
constexpr int kMarkerKinds = 29;

enum SceneFlags : uint32_t {
    kSceneMakesOwnCars = 0x100,
    kSceneNeedsFlagGirls1 = 0x800,
    kSceneNeedsFlagGirls2 = 0x1000,
};

struct SceneEntry {
    uint32_t hash; // StringHash of the scene's name
    uint8_t groupACount;
    uint8_t groupAFirst;
    uint8_t groupBCount;
    uint8_t groupBFirst;
    uint32_t flags;
};
static_assert(sizeof(SceneEntry) == 12, "a scene entry is 12 bytes");

struct StartLocationEntry {
    uint32_t sceneHash;
    int32_t markerKind; // -1: none
};
static_assert(sizeof(StartLocationEntry) == 8, "a start-location entry is 8 bytes");

// The tables' loader and unloader (registered): 0 for another id, and 0 when
// a table inside is damaged (nothing is kept then).
int LoadSceneTables(ChunkHeader* container);
int UnloadSceneTables(ChunkHeader* container);
// Checks one table's payload; on failure `*why` says what is wrong.
bool CheckSceneList(const uint8_t* data, uint32_t size, const char** why);
bool CheckStartLocations(const uint8_t* data, uint32_t size, const char** why);

bool HasSceneList();
uint32_t GetSceneCount();
const SceneEntry* GetScene(uint32_t index);
const SceneEntry* FindSceneEntry(uint32_t hash);
bool IsKnownSceneHash(uint32_t hash);
bool IsKnownScene(const char* name);
// The bank file name at an index of the bank-name table, or null.
const char* GetBankName(uint32_t index);
// The text between the first and second '_' of the scene's group B first
// bank name; empty when there is no second '_' or no such scene. `out`
// holds `size` bytes, always terminated.
bool GetSceneNameByHash(uint32_t hash, char* out, uint32_t size);

// The marker kind of the scene's start location: -1 when absent or without
// a table.
int GetMarkerKind(uint32_t sceneHash);
// Kinds 0 to 28; the empty text for any other.
const char* GetMarkerKindName(int kind);

} // namespace NIS
