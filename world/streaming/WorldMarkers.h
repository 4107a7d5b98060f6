#pragma once
// The small world services that come with a track's chunks: the world markers
// (named points gameplay, cinematics, audio and the garage look up), the
// per-section drive-by trigger packs with the world events they raise near a
// car and the handlers those events are dispatched to once a frame, the
// kind-sorted list chunk, and the camera-cut flag. Coordinates are the
// renderer's (z up). Data is used in place after its loader has checked it.
#include "core/Chunk.h"
#include "world/streaming/InPlaceList.h"

#include <cstdint>

// ---- markers (chunk 0x34146) --------------------------------------------------------

constexpr uint32_t kWorldMarkerChunk = 0x34146;

// 48 bytes; the records start at the first 16-byte boundary of the payload.
struct WorldMarker {
    InPlaceLink links; // run time: the global marker list, in load order
    uint32_t nameKey;  // StringHash of the marker's name
    uint32_t value;    // the marker's users'
    float position[3];
    uint8_t unused28[4];
    int16_t region; // 0: every region
    uint8_t values[14];

    // The heading its users keep in the 16-bit value at byte 46 (65,536
    // steps a turn).
    uint16_t Heading() const { return uint16_t(values[12] | (uint16_t(values[13]) << 8)); }
};
static_assert(sizeof(WorldMarker) == 48);

int LoadWorldMarkers(ChunkHeader* chunk);
int UnloadWorldMarkers(ChunkHeader* chunk);

// Markers with the key; region 0 counts every marker, another region only its
// own.
int CountMarkers(int region, uint32_t key);
// Calls f(marker, argument) in list order until it answers false.
void ForEachMarker(bool (*f)(WorldMarker* marker, void* argument), void* argument);
// The n-th (from 0) marker with the key whose region is 0 or `region`.
WorldMarker* FindMarker(int region, uint32_t key, int n);
// The same in the current region (0 when none is current).
WorldMarker* FindMarkerByKey(uint32_t key, int n);
WorldMarker* FindMarkerByName(const char* name, int n);

// ---- drive-by trigger packs (container 0x80036000) ----------------------------------

namespace DriveByChunks {
constexpr uint32_t kPack = 0x80036000;
constexpr uint32_t kHeader = 0x36001;
constexpr uint32_t kGrid = 0x36002;
constexpr uint32_t kTriggers = 0x36003;
constexpr int32_t kVersion = 2;
} // namespace DriveByChunks

struct DriveByTrigger {
    uint32_t word;
    uint32_t eventBits;
    uint8_t unused8[8];
    float centre[3];
    float radius;
};
static_assert(sizeof(DriveByTrigger) == 32);

// The grid of a pack (sub-chunk 0x36002, at the first 16-byte boundary of its
// payload): word 0 is set at load to the address of byte 16; bytes 4..15 are
// not read. From byte 16: minimum x and y (floats), cell size (float),
// columns and rows (u16 each), then one u32 offset per cell (row by row,
// counted from byte 16) of the cell's leaf: an i16 holding the negated number
// of triggers, then their 16-bit indices.
struct DriveByGridHeader {
    float minX, minY;
    float cellSize;
    uint16_t columns, rows;
};
static_assert(sizeof(DriveByGridHeader) == 16);

struct DriveByPackHeader {
    InPlaceLink links;
    int32_t version; // 2
    int32_t section;
    uint32_t word;
    uint32_t loaded;
    uint8_t* grid;            // run time: byte 16 of the grid sub-chunk
    DriveByTrigger* triggers; // run time
};
static_assert(sizeof(DriveByPackHeader) == 32);

namespace SpatialGrid {
// The leaf of a checked drive-by grid at a point, or null outside the grid.
const int16_t* FindLeaf(const uint8_t* grid, const float point[3]);
// Checks a grid of `bytes` bytes (from byte 16) whose leaves index `count`
// triggers.
bool Check(const uint8_t* grid, uint32_t bytes, uint32_t count);
} // namespace SpatialGrid

// The bundle-layer handlers of the pack container: 1 for a pack taken, 0
// for another chunk or a refused pack (whose contents the bundle layer then
// walks, at load and at unload alike).
int LoadDriveByPack(ChunkHeader* chunk);
int UnloadDriveByPack(ChunkHeader* chunk);
// The loaded pack of a section, or null; its trigger count in *count.
const DriveByPackHeader* FindDriveByPack(int section, uint32_t* count = nullptr);

// ---- world events -------------------------------------------------------------------

struct WorldEvent {
    InPlaceLink links;
    int32_t keep; // set by a handler to have the event delivered again next frame
    uint32_t eventBits;
    const DriveByTrigger* trigger;
    uint32_t words[4];
};

using WorldEventHandler = void (*)(WorldEvent* event);

// Makes "EventSlotPool" (60) and "EventHandlerSlotPool" (20) once.
void InitEventPools();
// Frees every event and handler and the pools (the end of the process and
// tests).
void ShutdownEventPools();
// Registers a handler for the events whose bits meet the mask; a function
// already registered gains a reference and keeps its mask. False when no
// handler slot is free.
bool AddEventHandler(WorldEventHandler handler, uint32_t mask);
// One reference less; the handler goes with its last.
void RemoveEventHandler(WorldEventHandler handler);
// A new event with the bits, appended to the list being filled; null when no
// event slot is free.
WorldEvent* RaiseEvent(uint32_t bits);
// The events of the drive-by triggers of the section's pack whose sphere
// holds the point, null-terminated (at most 40); null when the section has no
// pack or grid, or no trigger holds the point. When the event pool runs out
// the list ends there.
WorldEvent** QueryDriveByTriggers(const float point[3], int section);
// Once per frame: every pending event to every handler whose mask meets its
// bits, timing each handler; kept events, then the ones raised meanwhile,
// are pending next frame.
void DispatchWorldEvents();
int CountPendingWorldEvents();
// Accumulated run time of a handler in milliseconds (0 when unknown).
float GetEventHandlerTime(WorldEventHandler handler);

// ---- kind-sorted lists (chunk 0x34250) -----------------------------------------------

constexpr uint32_t kKindListChunk = 0x34250;
constexpr int kNumKindLists = 9;
constexpr uint32_t kKindRecordSize = 164;

int LoadKindLists(ChunkHeader* chunk);
int UnloadKindLists(ChunkHeader* chunk);
int CountKindListRecords(int kind);

// ---- camera cut ---------------------------------------------------------------------

// Raised by the driving cameras when they change mode and by the cinematics
// when they start, read by the renderer's passes, cleared by the hand-off.
void SetCameraCutFlag();
void ClearCameraCutFlag();
bool GetCameraCutFlag();

// The count of free cameras (a debug or trackside camera that looks where it
// likes): the cameras raise it while such a camera exists and lower it when
// it goes; the count never falls below 0.
void RaiseFreeCameraCount();
void LowerFreeCameraCount();
int GetFreeCameraCount();
