#pragma once
// Small accessors through which the collision registry reads the track's
// other data: the oriented-box list, the surface-effect trigger list and the
// scenery group state table. The scenery and surface-effect loaders install
// their tables here; until then the lists are empty and every group byte
// reads 0.
#include <cstdint>

// A 96-byte track box record: bytes 16..79 a 4x4 matrix in the render frame
// (z up), bytes 80..91 a half-size vector in that frame. A surface-effect
// trigger record has the same box and its effect key in word 0.
struct TrackBoxRecord {
    uint32_t key;
    uint32_t words[3];
    float matrix[4][4];
    float half[3];
    uint32_t tail;
};
static_assert(sizeof(TrackBoxRecord) == 96);

// The track's oriented-box list ("BCHUNK_TRACK_OBB").
void SetTrackObbList(const TrackBoxRecord* records, uint32_t count);
uint32_t GetTrackObbCount();
const TrackBoxRecord* GetTrackObb(uint32_t index); // null past the list

// The surface-effect trigger list ("BCHUNK_SURFACE_EFFECT_TRIGGER").
void SetSurfaceEffectTriggerList(const TrackBoxRecord* records, uint32_t count);
uint32_t GetSurfaceEffectTriggerCount();
const TrackBoxRecord* GetSurfaceEffectTrigger(uint32_t index); // null past the list

// The scenery group state table: one byte per group id, non-zero = on.
void SetSceneryGroupStateTable(uint8_t* states, uint32_t count);
// The byte of a group id; 0 for an id past the table (or without a table).
uint8_t GetSceneryGroupState(uint32_t id);

// Track placement records (track data): found by section and index, or by
// world id; a record carries four signed 16-bit values at byte offsets 76,
// 78, 92 and 94. The track loader registers the records it places; until
// then none is found.
void RegisterTrackPlacement(int16_t section, int16_t index, int32_t worldId, const uint8_t* record);
void ClearTrackPlacements();
const uint8_t* FindTrackPlacement(int16_t section, int16_t index);
// Null for id 0.
const uint8_t* FindTrackPlacementById(int32_t worldId);
