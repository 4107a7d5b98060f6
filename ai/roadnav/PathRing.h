#pragma once
// The driver's planned path: a ring of path nodes ahead of the car along the
// navigator's route, with the number of nodes planned so far. Empty while
// the navigator has no route.
#include "core/Vector.h"

// One cross-section of the road ahead: its base point, the unit direction
// across the road (horizontal, x and z), the race line's corridor and the
// chosen lateral offset, all measured from the base along that direction.
struct PathNode {
    Vector3 base{};
    float dirX = 1.0f;
    float dirZ = 0.0f;
    float lineLow = 0.0f;
    float lineHigh = 0.0f;
    float offset = 0.0f;

    // The lateral distance of a point from the base (x, z).
    float Lateral(const Vector3& p) const { return (p.x - base.x) * dirX + (p.z - base.z) * dirZ; }
};

class PathRing {
public:
    static constexpr int kCapacity = 32;

    int GetCount() const { return mCount; }
    void Clear() { mCount = 0; }
    // The base point of the node i places ahead; null past the nodes held.
    const Vector3* GetNode(int i) const { return i >= 0 && i < mCount ? &mNodes[i].base : nullptr; }
    // The node i places ahead; null past the nodes held.
    PathNode* GetPathNode(int i) { return i >= 0 && i < mCount ? &mNodes[i] : nullptr; }
    const PathNode* GetPathNode(int i) const { return i >= 0 && i < mCount ? &mNodes[i] : nullptr; }
    // Appends a node at the far end; false when the ring is full.
    bool Append(const PathNode& node) {
        if (mCount >= kCapacity) return false;
        mNodes[mCount++] = node;
        return true;
    }

    int planned = 5; // nodes planned so far

private:
    PathNode mNodes[kCapacity]{};
    int mCount = 0;
};
