#pragma once
// A cache of the world primitives around one moving thing: nearby instances,
// the triangles its footprint overlaps, the barriers and the collision boxes
// near it. Colliders are shared by key (a vehicle's body and its render
// connection use one) and refreshed when the owner leaves the sphere they
// were gathered for.
#include "core/Listable.h"
#include "world/collision/WCollisionMgr.h"

#include <cstdint>
#include <vector>

class WCollider : public UTL::Listable<WCollider, 256> {
public:
    // What a collider gathers.
    enum : uint32_t { kBarriers = 0x04, kTriangles = 0x08, kObjects = 0x10, kAllKinds = 0x1C };
    static constexpr uint32_t kTrianglesPerGroup = 21;

    using TriangleGroup = std::vector<WCollisionTriBlock>;

    // With a non-zero key already in use, that collider gains a holder and
    // is returned; otherwise a new empty collider with one holder.
    static WCollider* Create(uint32_t key, uint32_t ownerKind, uint32_t kinds, uint32_t exclusionMask);
    // One holder less; at none the collider is emptied and freed. A release
    // with no holders left does nothing.
    static void Release(WCollider* collider);
    // Empties every live collider (packs removed, race restart, shutdown).
    static void ClearAll();

    void Update(const Vector3& position, float radius, bool predict);
    void Clear();
    bool IsEmpty() const { return mInstances.empty() && mBarriers.empty(); }

    bool IsValid() const { return mValid != 0; }
    int32_t GetReferences() const { return mReferences; }
    uint32_t GetKey() const { return mKey; }
    uint32_t GetKinds() const { return mKinds; }
    uint32_t GetExclusionMask() const { return mExclusionMask; }
    // Takes effect at the next gather.
    void SetExclusionMask(uint32_t mask) { mExclusionMask = mask; }
    const Vector3& GetQueryCentre() const { return mQueryCentre; }
    float GetQueryRadius() const { return mQueryRadius; }

    const WCollisionInstanceList& GetInstances() const { return mInstances; }
    const WCollisionBarrierList& GetBarriers() const { return mBarriers; }
    const std::vector<TriangleGroup*>& GetTriangleGroups() const { return mGroups; }
    const WCollisionObjectList& GetObjects() const { return mObjects; }

private:
    WCollider() = default;
    ~WCollider();
    void Gather(uint32_t kinds);
    void GatherTriangles();
    void GatherBarriers();
    void GatherObjects();
    void EmptyLists(uint32_t kinds);
    void AddTriangle(const WCollisionTriBlock& t);

    Vector3 mPosition{};
    float mRadius = 0.0f;
    Vector3 mPrevPosition{};
    float mPrevRadius = 0.0f;
    Vector3 mQueryCentre{};
    float mQueryRadius = 0.0f;
    Vector3 mLastPosition{};
    WCollisionInstanceList mInstances;
    WCollisionBarrierList mBarriers;
    std::vector<TriangleGroup*> mGroups;
    std::vector<TriangleGroup*> mSpareGroups; // emptied groups kept for reuse
    TriangleGroup* mFilling = nullptr;
    WCollisionObjectList mObjects;
    uint8_t mValid = 0;
    uint32_t mOwnerKind = 0;
    uint32_t mKinds = 0;
    int32_t mReferences = 0;
    uint32_t mKey = 0;
    uint32_t mExclusionMask = 0;
};
