/*
 * Keeps the loaded track path zones and barriers and answers which zones of a type lie over a
 * point. LoadChunk checks the zone records and uses them where they lie in the chunk, recording
 * for each type its count and the byte range from its first to its last zone. FindZone walks that
 * range, or a short candidate list built around an earlier query point, and callers pass each
 * result back as previous to get the next one. Zones and barriers are pointers into chunk memory,
 * so UnloadChunk drops the pointers and the caches together.
 */
#include "world/streaming/TrackPathManager.h"

#include "core/Bounds.h"
#include "core/Console.h"
#include "core/Hash.h"
#include "world/WorldServices.h"
#include "world/streaming/Scenery.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

bool Aligned4(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 3u) == 0;
}

bool ZoneHolds(const TrackPathZone& z, const bVector3& p) {
    return p.x >= z.boxMin[0] && p.x <= z.boxMax[0] && p.y >= z.boxMin[1] && p.y <= z.boxMax[1] &&
           PointInPolygon2D(p.x, p.y, z.Corners(), z.cornerCount);
}

// Checks every zone record: its size field covers its corners, keeps the next
// record 4-byte aligned and moves forward; its type is one of the 50.
bool CheckZones(const uint8_t* data, uint32_t size, int* count) {
    int n = 0;
    uint32_t at = 0;
    while (at < size) {
        if (size - at < sizeof(TrackPathZone) || !Aligned4(data + at)) return false;
        const auto* z = reinterpret_cast<const TrackPathZone*>(data + at);
        if (z->type < 0 || z->type >= kNumZoneTypes || z->cornerCount < 0) return false;
        // Each corner is two floats, so a zone with 4 corners needs 68 + 32 = 100 bytes. A larger
        // size is accepted, but with a smaller one Corners() would run into the next record.
        const uint32_t need = sizeof(TrackPathZone) + 8u * uint32_t(z->cornerCount);
        if (z->size <= 0 || uint32_t(z->size) < need || uint32_t(z->size) > size - at || (z->size & 3) != 0)
            return false;
        at += uint32_t(z->size);
        ++n;
    }
    *count = n;
    return true;
}

} // namespace

const char* TrackPathZoneTypeName(int type) {
    static const char* const kNames[18] = {
        "RESET",          "RESET_TO_POINT",      "GUIDED_RESET",   "TUNNEL",       "OVERPASS",
        "OVERPASS_SMALL", "STREAMER_PREDICTION", "GARAGE",         "HIDDEN",       "TRAFFIC_PATTERN",
        "DYNAMIC",        "NEIGHBOURHOOD",       "JUMP_CAM",       "NO_COP_SPAWN", "PURSUIT_START",
        "HIGHWAY",        "CANYON_DROP",         "VERTIGO_CAMERA",
    };
    static char cornerLines[30][16];
    if (type < 0 || type >= kNumZoneTypes) return nullptr;
    if (type < 18) return kNames[type];
    if (type == 48) return "WORLD_REVERB";
    if (type == 49) return "PASPEAKER_REVERB";
    // Types 18 to 47 are the 30 corner lines: 18 gives CORNER_LINE_00 and 47 gives CORNER_LINE_29.
    // Each has its own static buffer, written on first use, so a later call for another type does
    // not overwrite a returned name.
    char* name = cornerLines[type - 18];
    if (name[0] == '\0') std::snprintf(name, sizeof cornerLines[0], "CORNER_LINE_%02d", type - 18);
    return name;
}

TrackPathManager& TrackPathManager::Get() {
    static TrackPathManager manager;
    return manager;
}

// Leaves each type with a count of 0, which makes FindZone return null before it touches first or
// end. It runs before a new zone table is installed and when zones are unloaded, so no candidate
// pointer outlives its chunk.
void TrackPathManager::ResetTypes() {
    for (TypeInfo& t : mTypes) {
        t = TypeInfo{};
        // An empty cache box holds no point, so the first query builds it.
        t.cacheMin[0] = t.cacheMin[1] = 1.0f;
        t.cacheMax[0] = t.cacheMax[1] = -1.0f;
    }
    mLargestCandidates = 0;
}

const TrackPathZone* TrackPathManager::Next(const TrackPathZone* zone) const {
    return reinterpret_cast<const TrackPathZone*>(reinterpret_cast<const uint8_t*>(zone) + zone->size);
}

// previous must come from a search with the same point and type, because the cached path resumes
// from its cacheIndex and the full scan from its address. Both paths return zones in record order.
const TrackPathZone* TrackPathManager::FindZone(const bVector3* point, int type,
                                                const TrackPathZone* previous) {
    if (type < 0 || type >= kNumZoneTypes) return nullptr;
    TypeInfo& t = mTypes[type];
    if (t.count == 0) return nullptr;
    if (point != nullptr) {
        const bVector3& p = *point;
        // The test is negated so that a NaN coordinate also rebuilds: the NaN box then overlaps no
        // zone, the candidate count is 0 and the query returns null.
        if (!(p.x >= t.cacheMin[0] && p.x <= t.cacheMax[0] && p.y >= t.cacheMin[1] && p.y <= t.cacheMax[1])) {
            t.cacheMin[0] = p.x - kCacheHalfSize;
            t.cacheMin[1] = p.y - kCacheHalfSize;
            t.cacheMax[0] = p.x + kCacheHalfSize;
            t.cacheMax[1] = p.y + kCacheHalfSize;
            t.candidateCount = 0;
            ++t.cacheRebuilds;
            for (const TrackPathZone* z = t.first; reinterpret_cast<const uint8_t*>(z) < t.end; z = Next(z)) {
                if (z->type != type) continue;
                if (!(z->boxMin[0] < t.cacheMax[0] && t.cacheMin[0] < z->boxMax[0] &&
                      z->boxMin[1] < t.cacheMax[1] && t.cacheMin[1] < z->boxMax[1]))
                    continue;
                // Counting goes on past the eight slots, so a total of 9 or more marks the list as
                // incomplete. Queries in this box then take the full scan below until a point
                // outside it rebuilds the cache.
                if (t.candidateCount < kCacheCandidates) {
                    auto* candidate = const_cast<TrackPathZone*>(z);
                    // The index is written into the zone record itself, which is how the next call
                    // finds its place from previous alone.
                    candidate->cacheIndex = uint8_t(t.candidateCount);
                    t.candidates[t.candidateCount] = candidate;
                }
                ++t.candidateCount;
            }
            if (t.candidateCount > mLargestCandidates) mLargestCandidates = t.candidateCount;
        }
        if (t.candidateCount <= kCacheCandidates) {
            ++t.cacheHits;
            for (int i = previous != nullptr ? previous->cacheIndex + 1 : 0; i < t.candidateCount; ++i) {
                if (ZoneHolds(*t.candidates[i], p)) return t.candidates[i];
            }
            return nullptr;
        }
    }
    ++t.fullScans;
    // The range from first to end can hold zones of other types, hence the type test.
    // Next(previous) on the type's last zone lands exactly on end and stops the loop.
    for (const TrackPathZone* z = previous != nullptr ? Next(previous) : t.first;
         reinterpret_cast<const uint8_t*>(z) < t.end; z = Next(z)) {
        if (z->type == type && (point == nullptr || ZoneHolds(*z, *point))) return z;
    }
    return nullptr;
}

void TrackPathManager::ClearZoneMarks() {
    if (mZoneData == nullptr) return;
    for (uint32_t at = 0; at < mZoneDataSize;) {
        auto* z = reinterpret_cast<TrackPathZone*>(mZoneData + at);
        z->mark = 0;
        at += uint32_t(z->size);
    }
}

void TrackPathManager::ClearBarriers() {
    for (int i = 0; i < mBarrierCount; ++i)
        mBarriers[i].enabled = 0;
}

void TrackPathManager::EnableBarriers(const char* name) {
    const uint32_t key = StringHash(name);
    const SceneryGroupRecord* group = SceneryGroup::Find(key);
    const uint8_t switched = group != nullptr && group->flag != 0 ? 1 : 0;
    for (int i = 0; i < mBarrierCount; ++i) {
        if (mBarriers[i].key != key) continue;
        mBarriers[i].enabled = 1;
        mBarriers[i].groupSwitchedOn = switched;
    }
}

bool TrackPathZone::FirstCrossing(Vector2& out, const Vector2& start, const Vector2& direction) const {
    const float len = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    if (!(len > 0.0f)) return false;
    const float dx = direction.x / len, dy = direction.y / len;
    const Vector2* c = Corners();
    const int n = cornerCount;
    for (int i = 0; i < n; ++i) {
        const Vector2& a = c[i];
        const Vector2& b = c[i + 1 < n ? i + 1 : 0];
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float elen = std::sqrt(ex * ex + ey * ey);
        if (!(elen > 0.0f)) continue;
        const float denom = dx * ey - dy * ex;
        const float dot = (dx * ex + dy * ey) / elen;
        if (denom == 0.0f || dot >= 1.0f || dot <= -1.0f) {
            // Parallel: a ray running along the edge's own line starts on it;
            // an anti-parallel edge, or a parallel one off the line, is not
            // crossed and the search goes on.
            if (dot > 0.0f) {
                const float offLine = std::fabs((start.x - a.x) * ey - (start.y - a.y) * ex) / elen;
                if (offLine <= 0.001f) {
                    out = start;
                    return true;
                }
            }
            continue;
        }
        // Solves start + d*t = a + e*u by cross products. From (0, 0) along (1, 0) towards the
        // edge (3, -1) to (3, 1), denom is 2, t is 3 and u is 0.5, so the crossing is (3, 0). A
        // negative t lies behind the start.
        const float qx = a.x - start.x, qy = a.y - start.y;
        const float t = (qx * ey - qy * ex) / denom; // along the ray
        const float u = (qx * dy - qy * dx) / denom; // along the edge
        if (t >= 0.0f && u >= 0.0f && u <= 1.0f) {
            out = Vector2{start.x + dx * t, start.y + dy * t};
            return true;
        }
    }
    return false;
}

int TrackPathManager::LoadChunk(ChunkHeader* chunk) {
    TrackPathManager& m = Get();
    switch (chunk->id & kChunkIdMask) {
    case TrackPathChunks::kZoneContainer& kChunkIdMask: {
        uint8_t* zones = nullptr;
        uint32_t zoneBytes = 0;
        int count = 0;
        // The manager is not changed until the whole container has been walked, so a refused chunk
        // leaves the previous zones in use. With several zone blocks, the last one counts.
        ChunkWalker walker(chunk);
        while (ChunkHeader* sub = walker.Next()) {
            if ((sub->id & kChunkIdMask) != TrackPathChunks::kZones) continue;
            if (!CheckZones(sub->GetData(), sub->size, &count)) {
                ConsolePrintf("TrackPathManager: zones refused\n");
                return 0;
            }
            zones = sub->GetData();
            zoneBytes = sub->size;
        }
        if (walker.Failed()) {
            ConsolePrintf("TrackPathManager: damaged zone container\n");
            return 0;
        }
        m.ResetTypes();
        m.mZoneData = zones;
        m.mZoneDataSize = zoneBytes;
        m.mZoneCount = zones != nullptr ? count : 0;
        for (int type = 0; type < kNumZoneTypes && zones != nullptr; ++type) {
            TypeInfo& t = m.mTypes[type];
            // With three 100-byte records of types 4, 6 and 4, type 4 gets count 2, first at 0 and
            // end at 300, while type 6 gets first at 100 and end at 200.
            for (uint32_t at = 0; at < zoneBytes;) {
                auto* z = reinterpret_cast<TrackPathZone*>(zones + at);
                at += uint32_t(z->size);
                if (z->type != type) continue;
                if (t.count++ == 0) t.first = z;
                t.end = zones + at;
            }
        }
        WorldGameplay().NotifyZonesChanged();
        return 1;
    }
    case TrackPathChunks::kBarriers:
        if (!Aligned4(chunk->GetData())) {
            ConsolePrintf("TrackPathManager: barriers refused\n");
            return 0;
        }
        m.mBarriers = reinterpret_cast<TrackPathBarrier*>(chunk->GetData());
        m.mBarrierCount = int(chunk->size / sizeof(TrackPathBarrier));
        return 1;
    default:
        return 0;
    }
}

int TrackPathManager::UnloadChunk(ChunkHeader* chunk) {
    TrackPathManager& m = Get();
    switch (chunk->id & kChunkIdMask) {
    case TrackPathChunks::kZoneContainer& kChunkIdMask:
        m.mZoneCount = 0;
        m.mZoneData = nullptr;
        m.mZoneDataSize = 0;
        m.ResetTypes();
        m.mBarriers = nullptr;
        m.mBarrierCount = 0;
        WorldGameplay().NotifyZonesChanged();
        return 1;
    case TrackPathChunks::kBarriers:
        // A barrier chunk loaded later replaces the pointer, so only the chunk in use may clear
        // it.
        if (reinterpret_cast<uint8_t*>(m.mBarriers) == chunk->GetData()) {
            m.mBarriers = nullptr;
            m.mBarrierCount = 0;
        }
        return 1;
    default:
        return 0;
    }
}

namespace {
ChunkLoader sZoneLoader(TrackPathChunks::kZoneContainer, &TrackPathManager::LoadChunk,
                        &TrackPathManager::UnloadChunk);
ChunkLoader sBarrierLoader(TrackPathChunks::kBarriers, &TrackPathManager::LoadChunk,
                           &TrackPathManager::UnloadChunk);
} // namespace
