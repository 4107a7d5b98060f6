#pragma once
// Track path zones: flat polygons of 50 types laid over the track (reset
// areas, tunnels, garages, the streamer's prediction zones, camera and reverb
// zones, corner lines), held per type with a small per-type cache of the
// zones near the last query point; and the path barriers, named switches that
// road navigation honours and that scenery groups of the same name switch.
// Coordinates are the renderer's (z up); containment uses x and y.
#include "core/Chunk.h"
#include "core/Vector.h"

#include <cstdint>

constexpr int kNumZoneTypes = 50;
constexpr int kZoneStreamerPrediction = 6;
// The zone type's name ("RESET" … "PASPEAKER_REVERB"); null outside 0..49.
const char* TrackPathZoneTypeName(int type);

// A zone record (variable size, used in place).
struct TrackPathZone {
    int32_t type;
    uint8_t users4[16];
    float height; // 0 any height; h > 0 applies at z >= h; h < 0 at z <= -h
    uint8_t user24;
    uint8_t cacheIndex; // run time: its index in its type's candidate cache
    int16_t mark;       // run time: other users' scratch value
    uint8_t users28[4];
    float boxMin[2];
    float boxMax[2];
    uint32_t sections[4]; // streaming prediction zones; 0 ends the list
    int16_t cornerCount;
    int16_t size; // of this record in bytes

    const Vector2* Corners() const { return reinterpret_cast<const Vector2*>(this + 1); }
    // True when the ray from start along the unit of direction crosses one of
    // the polygon's edges (the first in corner order); the crossing in out.
    bool FirstCrossing(Vector2& out, const Vector2& start, const Vector2& direction) const;
};
static_assert(sizeof(TrackPathZone) == 68);

// A path barrier, 24 bytes.
struct TrackPathBarrier {
    uint8_t navigation[16]; // read by road navigation
    uint8_t enabled;
    uint8_t unused;
    uint8_t groupSwitchedOn; // its scenery group is of the switched-on kind
    uint8_t pad;
    uint32_t key; // StringHash of its name
};
static_assert(sizeof(TrackPathBarrier) == 24);

namespace TrackPathChunks {
constexpr uint32_t kZoneContainer = 0x80034147;
constexpr uint32_t kZones = 0x3414A;
constexpr uint32_t kBarriers = 0x3414D;
} // namespace TrackPathChunks

class TrackPathManager {
public:
    static constexpr int kCacheCandidates = 8;
    static constexpr float kCacheHalfSize = 64.0f;

    // The per-type record: the type's zones and its cache.
    struct TypeInfo {
        int32_t count;
        TrackPathZone* first;
        const uint8_t* end;
        float cacheMin[2];
        float cacheMax[2];
        int32_t candidateCount;
        int32_t cacheHits;
        int32_t cacheRebuilds;
        int32_t fullScans;
        TrackPathZone* candidates[kCacheCandidates];
    };
    static_assert(sizeof(TypeInfo) == 76);

    static TrackPathManager& Get();

    // The next zone of the type that contains the point (after `previous`, or
    // the first); with a null point every zone of the type in order. Null at
    // the end, for a type without zones and for a type outside 0..49.
    const TrackPathZone* FindZone(const bVector3* point, int type, const TrackPathZone* previous);
    void ClearZoneMarks();
    void ClearBarriers();
    // Enables every barrier named so, noting whether its scenery group is
    // switched on by its group flag.
    void EnableBarriers(const char* name);

    int ZoneCount() const { return mZoneCount; }
    const TypeInfo& Type(int type) const { return mTypes[type]; }
    int LargestCandidateCount() const { return mLargestCandidates; }
    TrackPathBarrier* Barriers() { return mBarriers; }
    int BarrierCount() const { return mBarrierCount; }

    static int LoadChunk(ChunkHeader* chunk);
    static int UnloadChunk(ChunkHeader* chunk);

private:
    TrackPathManager() { ResetTypes(); }
    void ResetTypes();
    const TrackPathZone* Next(const TrackPathZone* zone) const;

    int mZoneCount = 0;
    uint8_t* mZoneData = nullptr;
    uint32_t mZoneDataSize = 0;
    TypeInfo mTypes[kNumZoneTypes];
    int mLargestCandidates = 0;
    TrackPathBarrier* mBarriers = nullptr;
    int mBarrierCount = 0;
};
