#pragma once
// Collision geometry: every vehicle, prop and world model has a bounds
// collection, a small tree of oriented boxes, spheres and point clouds that
// its rigid body collides with. Collections arrive in bounds packs (container
// chunks 0x8003B900, one collection per sub-chunk starting at the first
// 16-byte boundary of its payload; id-0 sub-chunks are padding), are used in
// place once their pack has been checked and fixed up, and are found by model
// key, the newest pack first.
//
// Records are little-endian; lengths are in millimetres, orientations in
// 1/32767 steps.
#include "core/Chunk.h"
#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "physics/dynamics/Boundable.h"

#include <cstdint>

namespace Attrib {
class Collection;
}
namespace Dynamics {
class IEntity;
}

namespace CollisionGeometry {

using SurfaceAttributes = const Attrib::Collection*;

constexpr uint32_t kBoundsPackChunkId = 0x8003B900u;

class Collection;

// One part of a collection's tree (48 bytes).
struct Bounds {
    enum : uint16_t {
        kPrimitive = 0x000E,     // added to collision scenes as a box or sphere
        kPointCloud = 0x0010,    // carries a point cloud
        kSkipInTree = 0x0020,    // left out when the tree is added child by child
        kUnnamedSphere = 0x0080, // an unnamed child tagged as a bumper sphere
        kLimitLevel = 0x0100,    // joint-limit axis (kind 2)
        kLimitHeading = 0x0200,  // joint-limit axis (kind 0)
        kHitchA = 0x0400,        // hitch point of the pulling body
        kHitchB = 0x0800,        // hitch point of the pulled body
        kLimitPartner = 0x1000,  // the pulled body's partner of a limit axis
    };

    int16_t orientation[4]; // x, y, z, w
    int16_t position[3];
    uint16_t flags;
    int16_t halfExtents[3];
    uint8_t childCount;
    int8_t cloudIndex; // -1: none
    uint8_t reserved24[6];
    int16_t firstChild; // children are consecutive; -1: none
    uint8_t reserved32[4];
    uint32_t surface;       // key of the surface collection, 0: none
    uint32_t nameKey;       // UCrc32 of the part name
    Collection* collection; // set when the pack is fixed up

    Vector3 GetPosition() const;    // metres
    Vector3 GetHalfExtents() const; // metres
    Quaternion GetOrientation() const;
    // The child named so, found through the owning collection; null without.
    const Bounds* FindChild(uint32_t nameKey) const;

    // Adds this record to a body (see Collection::AddToScene); whether
    // anything was added.
    static bool AddToScene(IBoundable* scene, const Bounds* bounds, SurfaceAttributes surface,
                           bool childPass);
};
static_assert(sizeof(Bounds) == 48, "a bounds record is 48 bytes");

// A point cloud's header; its points (16-byte vectors) follow it.
struct PointCloud {
    uint32_t count;
    uint32_t unused[2];
    bVector3* points; // set when the pack is fixed up
};
static_assert(sizeof(PointCloud) == 16, "a point cloud header is 16 bytes");

// A collection: this 16-byte header, the bounds records, a 16-byte block
// whose first word is the number of point clouds, then the clouds.
class Collection {
public:
    uint32_t GetModelKey() const { return mModelKey; }
    uint32_t GetCount() const { return mCount; }
    bool IsFixedUp() const { return mFixedUp != 0; }
    Bounds* GetBounds(uint32_t i) { return i < mCount ? reinterpret_cast<Bounds*>(this + 1) + i : nullptr; }
    const Bounds* GetBounds(uint32_t i) const { return const_cast<Collection*>(this)->GetBounds(i); }

    // The first record; null for an empty collection.
    const Bounds* GetRoot() const { return GetBounds(0); }
    Bounds* GetRoot() { return GetBounds(0); }
    // The child of `bounds` with that name, or null.
    const Bounds* GetChild(const Bounds* bounds, uint32_t nameKey) const;
    // The bounds' point cloud, or null.
    const PointCloud* GetPointCloud(const Bounds* bounds) const;
    // The first record with that name; null for the null key.
    const Bounds* FindByName(uint32_t nameKey) const;
    uint32_t GetCloudCount() const;

    // Adds bounds to a body: with `recurse` every child first, each placed
    // where it lies (the root itself only when no child added anything);
    // otherwise the record alone at the body's origin, its point cloud
    // carried into the body's axes.
    bool AddToScene(IBoundable* scene, const Bounds* bounds, SurfaceAttributes surface, bool recurse) const;

private:
    friend struct PackReader;
    uint32_t mModelKey;
    uint32_t mCount;
    uint32_t mFixedUp;
    uint32_t mReserved;
};
static_assert(sizeof(Collection) == 16, "a collection header is 16 bytes");

// The chunk handlers of bounds packs: 1 for a pack (one that fails its checks
// registers nothing, with a diagnostic), 0 for any other id.
int OnChunkLoaded(ChunkHeader* chunk);
int OnChunkUnloaded(ChunkHeader* chunk);
// The collection of a model, the newest pack first; null when no loaded pack
// has it.
Collection* Lookup(uint32_t modelKey);
// The number of loaded packs.
unsigned CountPacks();

// Gives a car's bounds their collision flags by part name (the root is
// "ROOT"; unnamed children take names from their parent or their flags),
// then tags the highest untagged part CHASSIS_TOP, the largest remaining
// CHASSIS and a single one left over BUMPER_BLOCKER. At most 50 records are
// visited; a record met again (a looping child link) is not visited twice.
void TagCarBounds(Bounds* root);

// Joins two bodies at their hitch points (A's root child named keyA with
// kHitchA, B's named keyB with kHitchB) and limits the heading of B from A's
// frame for each limit axis under A's hitch with a partner under B's. Both
// bodies need bounds and a dynamics entity. The hitch points (metres, body
// axes) go to the outputs given.
bool CreateHitch(IBoundable* bodyA, uint32_t keyA, IBoundable* bodyB, uint32_t keyB, Vector3* outPointA,
                 Vector3* outPointB, uint32_t mode);

// Joins two bodies with a ball joint at the mount of one name in each
// collection (the first record of that name, whatever its flags): the
// mounts' positions (metres, body axes) are the anchors, written to the
// outputs given. False, joining nothing, when a collection, an entity or a
// mount is missing.
bool JoinAtMount(const Collection* boundsA, Dynamics::IEntity* entityA, const Collection* boundsB,
                 Dynamics::IEntity* entityB, uint32_t mountKey, Vector3* outPointA, Vector3* outPointB);

} // namespace CollisionGeometry
