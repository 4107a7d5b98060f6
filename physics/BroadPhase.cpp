/*
 * Holds one broad-phase entry per body index in a fixed table and threads the interval ends
 * through two linked lists, one for X and one for Z. Create takes the entry of the body's index
 * and inserts its four ends by value; Destroy unlinks them and gives the entry back. SetIntervals
 * only writes values, so after bodies move, SortAxes has to run before Overlaps or a sweep sees
 * the new order.
 */
#include "physics/BroadPhase.h"

#include "physics/RigidBody.h"

namespace Physics {

namespace {

struct AxisList {
    BroadPhaseEndpoint* head = nullptr;
    BroadPhaseEndpoint* tail = nullptr;
};

struct Table {
    BroadPhaseEntry entries[RigidBody::kMaxBodies];
    bool used[RigidBody::kMaxBodies] = {};
    AxisList axes[2];
};
Table gTable;

void Unlink(AxisList& list, BroadPhaseEndpoint* e) {
    if (e->previous != nullptr)
        e->previous->next = e->next;
    else
        list.head = e->next;
    if (e->next != nullptr)
        e->next->previous = e->previous;
    else
        list.tail = e->previous;
    e->previous = e->next = nullptr;
}

// Links e before `at` (at the end for null).
void LinkBefore(AxisList& list, BroadPhaseEndpoint* e, BroadPhaseEndpoint* at) {
    e->next = at;
    e->previous = at != nullptr ? at->previous : list.tail;
    if (e->previous != nullptr)
        e->previous->next = e;
    else
        list.head = e;
    if (at != nullptr)
        at->previous = e;
    else
        list.tail = e;
}

// Before the first endpoint whose value is not smaller.
void Insert(AxisList& list, BroadPhaseEndpoint* e) {
    // The walk compares current values, not sorted ones, so in a list that waits for its sort the
    // place found is provisional.
    BroadPhaseEndpoint* at = list.head;
    while (at != nullptr && at->value < e->value)
        at = at->next;
    LinkBefore(list, e, at);
}

void InitEndpoint(BroadPhaseEndpoint& e, BroadPhaseEntry* entry, int axis, bool minimum) {
    e = BroadPhaseEndpoint{};
    e.entry = entry;
    e.axis = axis;
    e.isMinimum = minimum;
}

// Insertion sort in place. The ends before e already carry this pass's sortedValue, so only those
// are compared. With 2, 7, 9, 4 the 4 steps back past 9 to 7, stops because 2 is not greater, and
// is linked before 7. The strict comparison leaves equal values in their order.
void SortList(AxisList& list) {
    for (BroadPhaseEndpoint* e = list.head; e != nullptr;) {
        // Taken before e can move, since relinking changes e->next and the walk would otherwise
        // resume from the new place.
        BroadPhaseEndpoint* next = e->next;
        e->sortedValue = e->value;
        BroadPhaseEndpoint* at = e->previous;
        if (at != nullptr && at->sortedValue > e->sortedValue) {
            while (at->previous != nullptr && at->previous->sortedValue > e->sortedValue)
                at = at->previous;
            Unlink(list, e);
            LinkBefore(list, e, at);
        }
        e = next;
    }
}

} // namespace

BroadPhaseEntry* BroadPhaseEntry::Create(RigidBody* body, const Vector3& position, float halfWidth) {
    const unsigned index = body->GetIndex();
    // A body without a valid index, or whose index still has an entry, gets none.
    if (index >= RigidBody::kMaxBodies || gTable.used[index]) return nullptr;
    gTable.used[index] = true;
    BroadPhaseEntry* entry = &gTable.entries[index];
    entry->body = body;
    InitEndpoint(entry->x[0], entry, 0, true);
    InitEndpoint(entry->x[1], entry, 0, false);
    InitEndpoint(entry->z[0], entry, 1, true);
    InitEndpoint(entry->z[1], entry, 1, false);
    entry->SetIntervals(position, halfWidth);
    for (BroadPhaseEndpoint* e : {&entry->x[0], &entry->x[1]}) {
        e->sortedValue = e->value;
        Insert(gTable.axes[0], e);
    }
    for (BroadPhaseEndpoint* e : {&entry->z[0], &entry->z[1]}) {
        e->sortedValue = e->value;
        Insert(gTable.axes[1], e);
    }
    return entry;
}

void BroadPhaseEntry::Destroy(BroadPhaseEntry* entry) {
    if (entry == nullptr) return;
    Unlink(gTable.axes[0], &entry->x[0]);
    Unlink(gTable.axes[0], &entry->x[1]);
    Unlink(gTable.axes[1], &entry->z[0]);
    Unlink(gTable.axes[1], &entry->z[1]);
    entry->body = nullptr;
    // The entry's offset in the table is its index, so the body is not needed here.
    gTable.used[entry - gTable.entries] = false;
}

void BroadPhaseEntry::SetIntervals(const Vector3& p, float r) {
    x[0].value = p.x - r;
    x[1].value = p.x + r;
    z[0].value = p.z - r;
    z[1].value = p.z + r;
}

bool BroadPhaseEntry::Overlaps(int axis) const {
    const BroadPhaseEndpoint* ends = axis == 0 ? x : z;
    return ends[0].next != &ends[1];
}

void BroadPhaseEntry::SortAxes() {
    SortList(gTable.axes[0]);
    SortList(gTable.axes[1]);
}

BroadPhaseEndpoint* BroadPhaseEntry::Head(int axis) {
    return gTable.axes[axis].head;
}

} // namespace Physics
