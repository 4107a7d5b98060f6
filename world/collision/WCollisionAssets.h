#pragma once
// The registry of a loaded track's collision data: attached packs, the
// collision boxes (objects) by id, and the trigger volumes it knows of. The
// three world collision chunk kinds are attached and detached through the
// chunk handlers registered in WCollisionAssets.cpp.
#include "attrib/Gen.h"
#include "core/Chunk.h"
#include "world/collision/WCollisionData.h"
#include "world/collision/WTrigger.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

// The surface collection with that key in the surface class, or the class's
// "unknown" collection; null without either.
SurfaceAttributes LookupSurface(uint32_t key);
// The default surface (collection 0x90A4D09A of the surface class), or null.
SurfaceAttributes GetDefaultSurface();
// The world's no-surface marker: the surface class's "unknown" collection,
// which LookupSurface gives for a surface the data does not know. Ground or
// a part whose surface is this collection has no surface of its own. The
// instance binds on first use and again once its collection has gone.
const Attrib::Gen::Instance248& NoSurfaceInstance();
// A ground probe that asks for it reports the surface it has newly taken at
// a point. Nothing in the world acts on the report yet; it is the place
// where surface-dependent world effects will hear of it.
void NotifySurfaceAtPoint(SurfaceAttributes surface, const Vector3& point);

class WCollisionAssets {
public:
    // The registry of the loaded track, or null.
    static WCollisionAssets* Get() { return sInstance; }

    // Makes the registry once per track (nothing when it exists): the
    // trigger manager, the static boxes of the track's oriented-box list and
    // the surface-effect trigger zones, each list taken last record first.
    static WCollisionAssets* Create(const CARP::Node* mainTree);
    // Destroys, in this order, the registry (packs, objects, its own
    // triggers), the trigger manager and the grid; every collider is emptied
    // first so that none keeps a reference to freed data.
    static void Shutdown();
    // Re-marks grouped geometry and empties every collider.
    static void Reset();

    // Chunk handlers for packs: 1 when the chunk was handled, 0 for another
    // id or a refused chunk.
    static int AddPack(ChunkHeader* chunk);
    static int RemovePack(ChunkHeader* chunk);

    WCollisionObject* CreateObject(const Vector3& halfSizes, const Matrix4& matrix, bool runTime,
                                   SurfaceAttributes surface);

    // Enters a trigger that the registry owns: in the trigger set, the cells
    // (when the cell table is filled) and the registry's own list.
    void AddStaticTrigger(WTrigger* trigger);
    // Enters a trigger its creator keeps: in the trigger set and the cells
    // (when the cell table is filled).
    void AddTrigger(WTrigger* trigger);
    // Takes a trigger out of the cells, the set and the registry's own list;
    // false when it was not registered.
    bool RemoveTrigger(WTrigger* trigger);
    // Moves a registered trigger's cell entries from its old circle to its
    // current one.
    void MoveTrigger(WTrigger* trigger, const float oldPosition[3], float oldRadius);
    const std::set<WTrigger*>& GetTriggers() const { return mTriggers; }
    const std::vector<WTrigger*>& GetOwnTriggers() const { return mOwnTriggers; }

    // Handle look-ups: null for an absent pack, a pack index of 2,700 or
    // more, an instance index past the pack, or an unknown object.
    const WCollisionPack* GetPack(uint32_t index) const {
        return index < WCollisionIds::kNumPacks ? mPacks[index] : nullptr;
    }
    WCollisionInstance* GetInstance(uint32_t handle) const;
    WCollisionObject* GetObject(uint32_t handle) const;
    const std::map<uint32_t, WCollisionObject*>& GetObjects() const { return mObjects; }

    // The next id CreateObject hands out.
    uint32_t GetNextObjectId() const { return mNextId; }

    // Marks the grouped geometry of one pack (instances without strips get
    // the mark in their flags, barriers of grouped instances in theirs).
    static void MarkGroupedGeometry(const WCollisionPack& pack);

private:
    WCollisionAssets();
    ~WCollisionAssets();

    static inline WCollisionAssets* sInstance = nullptr;
    WCollisionPack** mPacks;
    std::map<uint32_t, WCollisionObject*> mObjects;
    uint32_t mNextId = WCollisionIds::kFirstObjectId;
    std::set<WTrigger*> mTriggers;
    std::vector<WTrigger*> mOwnTriggers;
};

// The run-time object trackers, updated once per simulation step after the
// trigger scan. No object carries a tracker, so the update has nothing to do.
namespace WCollisionObjectTracker {
void UpdateAll(float dt);
}

// The chunk handlers of the main tree and region trees (one pair serving
// both ids), as registered with the chunk registry; 0 for another id.
int WCollisionLoadGridChunk(ChunkHeader* chunk);
int WCollisionUnloadGridChunk(ChunkHeader* chunk);

// The main tree attached as the loaded world, or null, and the bytes of its
// chunk payload (0 without one).
const CARP::Node* GetLoadedWorldTree();
uint32_t GetLoadedWorldTreeSize();
