#pragma once
// The data of the cinematic scenes a bundle brings: one header per scene,
// the descriptions of the characters and props it animates and its timed
// events (the characters' clips), from the container chunk 0x80037020. The
// chunk memory stays the bundle's; a scene's record lives from the bundle's
// load to its unload. Game thread only.
#include "core/Chunk.h"

#include <cstdint>
#include <vector>

namespace NIS {

constexpr uint32_t kSceneDataContainer = 0x80037020u;
constexpr uint32_t kSceneHeaderChunk = 0x37030u;
constexpr uint32_t kSceneEntityChunk = 0x37040u;
constexpr uint32_t kSceneEventChunk = 0x37045u;
constexpr uint32_t kTrackPrefixSize = 20;
constexpr uint32_t kSceneHeaderMinSize = 64;

struct SceneHeader {
    uint32_t key; // StringHash of the scene's name
    char trackPrefix[kTrackPrefixSize];
    uint32_t selfPointer; // set at load to the address of offset 60
    uint16_t type;        // 0 to 5
    uint8_t unused30[6];
    uint32_t drivesCars;
    int32_t lengthFrames; // 30 a second
    char overlayName[16]; // the track's visible-section overlay, or empty
    uint32_t tail;        // offset 60
};
static_assert(sizeof(SceneHeader) == kSceneHeaderMinSize, "a scene header is 64 bytes");

struct __attribute__((packed)) SceneEvent {
    uint32_t ownerKey;
    uint16_t a, b, c;
};
static_assert(sizeof(SceneEvent) == 10, "a timed event is 10 bytes");

struct SceneEntityRecord {
    uint32_t kind; // 1 character, 2 prop, 4 performance capture
    const uint8_t* record;
    uint32_t size;
};

struct CAnimSceneData {
    ChunkHeader* container = nullptr;
    SceneHeader* header = nullptr;
    std::vector<SceneEntityRecord> entities; // in chunk order
    std::vector<SceneEvent> events;          // sorted by b, ascending, stable
    // The events laid out as the characters read them (12 bytes each).
    const uint8_t* EventBytes() const { return reinterpret_cast<const uint8_t*>(events.data()); }
};

// The container's loader and unloader (registered): 0 for another id, and 0
// for a container with a damaged scene (nothing of it is kept then).
int LoadSceneChunks(ChunkHeader* container);
int UnloadSceneChunks(ChunkHeader* container);

// The first loaded scene data with the key, or null.
CAnimSceneData* FindSceneData(uint32_t key);
int LoadedSceneDataCount();
// Why the last refused container was refused (empty before any).
const char* LastSceneDataRefusal();

} // namespace NIS
