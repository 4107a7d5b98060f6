#pragma once
// The driver's planned path: a ring of path nodes ahead of the car along the
// navigator's route, with the number of nodes planned so far. Empty while
// the navigator has no route.
#include "core/Vector.h"

class PathRing {
public:
    static constexpr int kCapacity = 32;

    int GetCount() const { return mCount; }
    void Clear() { mCount = 0; }
    // The node i places ahead; null past the nodes held.
    const Vector3* GetNode(int i) const { return i >= 0 && i < mCount ? &mNodes[i] : nullptr; }

    int planned = 5; // nodes planned so far

private:
    Vector3 mNodes[kCapacity]{};
    int mCount = 0;
};
