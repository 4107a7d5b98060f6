#pragma once
// The broad phase of the body contacts: sort and sweep on the horizontal
// axes. Each body that takes part has an entry with an X and a Z interval
// (its bounding square); the interval ends are kept in one ascending list per
// axis that persists from pass to pass, so the insertion sort of each pass is
// close to linear. The sweep runs on the axis with fewer overlapping
// intervals, so that cars side by side along one axis are still told apart
// on the other.
#include "core/Vector.h"

class RigidBody;

namespace Physics {

struct BroadPhaseEntry;

struct BroadPhaseEndpoint {
    BroadPhaseEndpoint* previous;
    BroadPhaseEndpoint* next;
    float value;
    float sortedValue; // the value at the last sort
    BroadPhaseEntry* entry;
    int axis; // 0 X, 1 Z
    bool isMinimum;
};

struct BroadPhaseEntry {
    BroadPhaseEndpoint x[2]; // minimum, maximum
    BroadPhaseEndpoint z[2];
    RigidBody* body;

    // The body's entry, its intervals around the position with the given
    // half width, inserted into both lists; null without a free index.
    static BroadPhaseEntry* Create(RigidBody* body, const Vector3& position, float halfWidth);
    // Takes an entry's ends out of the lists and frees it (null: nothing).
    static void Destroy(BroadPhaseEntry* entry);

    // Writes the interval ends (the lists keep their order until sorted).
    void SetIntervals(const Vector3& position, float halfWidth);
    // Whether something lies inside the interval on the axis, as the lists
    // stand: the minimum is not directly followed by its own maximum.
    bool Overlaps(int axis) const;

    // Re-sorts both lists by value (stable).
    static void SortAxes();
    // Calls f(bodyE, bodyF) for each pair whose intervals overlap on both
    // axes, found once from the entry whose minimum comes first on the swept
    // axis.
    template <class F> static void Sweep(bool useX, F&& f);

    static BroadPhaseEndpoint* Head(int axis);
};

template <class F> void BroadPhaseEntry::Sweep(bool useX, F&& f) {
    const int axis = useX ? 0 : 1;
    const int otherAxis = 1 - axis;
    for (BroadPhaseEndpoint* e = Head(axis); e != nullptr;) {
        BroadPhaseEndpoint* next = e->next;
        if (!e->isMinimum || e->next == &(axis == 0 ? e->entry->x : e->entry->z)[1]) {
            e = next;
            continue;
        }
        BroadPhaseEntry* E = e->entry;
        const BroadPhaseEndpoint* own = otherAxis == 0 ? E->x : E->z;
        const float lo = own[0].value, hi = own[1].value;
        const BroadPhaseEndpoint* end = &(axis == 0 ? E->x : E->z)[1];
        for (BroadPhaseEndpoint* g = e->next; g != nullptr && g != end; g = g->next) {
            if (!g->isMinimum || g->entry == E) continue;
            const BroadPhaseEndpoint* theirs = otherAxis == 0 ? g->entry->x : g->entry->z;
            const float lo2 = theirs[0].value, hi2 = theirs[1].value;
            if ((lo <= lo2 && lo2 <= hi) || (lo <= hi2 && hi2 <= hi) || (lo > lo2 && hi < hi2))
                f(E->body, g->entry->body);
        }
        e = next;
    }
}

} // namespace Physics
