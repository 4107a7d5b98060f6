#include "ai/avoidable/AIAvoidable.h"

#include "core/Console.h"
#include "core/FastMem.h"
#include "core/FixedVector.h"

#include <cmath>

// One end of a square's extent along an axis, in that axis's sorted list.
struct AIAvoidableEndpoint {
    AIAvoidableEndpoint* prev;
    AIAvoidableEndpoint* next;
    float value;
    float sortedValue; // the value at the last sort
    AIAvoidableEntry* entry;
    struct AxisList* list;
};

struct AxisList {
    AIAvoidableEndpoint* head;
    AIAvoidableEndpoint* tail;
};

// A record's square: the low and high endpoints on x (axis 0) and z (1).
struct AIAvoidableEntry {
    AIAvoidableEndpoint ends[2][2];
    AIAvoidable* owner;
};

namespace {

constinit UTL::FixedVector<AIAvoidable*, kMaxAvoidables> gAvoidables{};
AxisList gAxes[2] = {};

void Unlink(AIAvoidableEndpoint* e) {
    AxisList& l = *e->list;
    if (e->prev != nullptr)
        e->prev->next = e->next;
    else
        l.head = e->next;
    if (e->next != nullptr)
        e->next->prev = e->prev;
    else
        l.tail = e->prev;
    e->prev = e->next = nullptr;
}

void LinkBefore(AxisList& l, AIAvoidableEndpoint* e, AIAvoidableEndpoint* at) {
    e->list = &l;
    e->next = at;
    e->prev = at != nullptr ? at->prev : l.tail;
    if (e->prev != nullptr)
        e->prev->next = e;
    else
        l.head = e;
    if (at != nullptr)
        at->prev = e;
    else
        l.tail = e;
}

bool IsLowEnd(const AIAvoidableEndpoint* e) {
    return e == &e->entry->ends[e->list == &gAxes[0] ? 0 : 1][0];
}

// The list's order: by value, and at equal values low ends before high ends,
// so that squares touching along the sweep axis meet in the sweep whatever
// order their ends came in.
bool SortsBefore(const AIAvoidableEndpoint* a, const AIAvoidableEndpoint* b) {
    return a->value < b->value || (a->value == b->value && IsLowEnd(a) && !IsLowEnd(b));
}

// Before the first record from `from` on that does not sort before it (a new
// end goes in front of the equal ends of its own kind).
void InsertSorted(AxisList& l, AIAvoidableEndpoint* e, AIAvoidableEndpoint* from) {
    e->list = &l;
    AIAvoidableEndpoint* at = from;
    while (at != nullptr && SortsBefore(at, e))
        at = at->next;
    LinkBefore(l, e, at);
}

// Insertion sort: each record moves back past the records that sort after
// it, so lists that hardly changed are repaired in close to linear time.
void Resort(AxisList& l) {
    for (AIAvoidableEndpoint* e = l.head; e != nullptr;) {
        AIAvoidableEndpoint* following = e->next;
        AIAvoidableEndpoint* at = e->prev;
        while (at != nullptr && SortsBefore(e, at))
            at = at->prev;
        if (at != e->prev) {
            Unlink(e);
            e->list = &l;
            LinkBefore(l, e, at != nullptr ? at->next : l.head);
        }
        e = following;
    }
    for (AIAvoidableEndpoint* e = l.head; e != nullptr; e = e->next)
        e->sortedValue = e->value;
}

bool IsLow(const AIAvoidableEndpoint* e, int axis) {
    return e == &e->entry->ends[axis][0];
}

// Pairs the records whose squares overlap on both axes, sweeping `axis`.
void Pairing(int axis, void (*pair)(AIAvoidable*, AIAvoidable*)) {
    const int test = 1 - axis;
    for (AIAvoidableEndpoint* low = gAxes[axis].head; low != nullptr; low = low->next) {
        if (!IsLow(low, axis)) continue;
        const AIAvoidableEndpoint* high = &low->entry->ends[axis][1];
        const float a = low->entry->ends[test][0].value, b = low->entry->ends[test][1].value;
        for (AIAvoidableEndpoint* e = low->next; e != nullptr && e != high; e = e->next) {
            if (!IsLow(e, axis) || e->entry == low->entry) continue;
            const float c = e->entry->ends[test][0].value, d = e->entry->ends[test][1].value;
            if ((a <= c && c <= b) || (a <= d && d <= b) || (a > c && b < d))
                pair(low->entry->owner, e->entry->owner);
        }
    }
}

} // namespace

// ---- neighbour lists ------------------------------------------------------------------

bool AIAvoidableList::Contains(const AIAvoidable* avoidable) const {
    for (const AIAvoidableNode* n = First(); n != nullptr; n = Next(n))
        if (n->avoidable == avoidable) return true;
    return false;
}

void AIAvoidableList::Append(AIAvoidable* avoidable) {
    auto* n = static_cast<AIAvoidableNode*>(FastMemAlloc(sizeof(AIAvoidableNode), "AIAvoidableNode"));
    n->avoidable = avoidable;
    if (mHead == nullptr) {
        n->next = n->prev = n;
        mHead = n;
    } else {
        n->next = mHead;
        n->prev = mHead->prev;
        mHead->prev->next = n;
        mHead->prev = n;
    }
    ++mCount;
}

void AIAvoidableList::Remove(const AIAvoidable* avoidable) {
    for (unsigned k = mCount; k > 0 && mHead != nullptr; --k) {
        AIAvoidableNode* n = mHead;
        AIAvoidableNode* following = n->next;
        if (n->avoidable == avoidable) {
            if (following == n) {
                mHead = nullptr;
            } else {
                n->prev->next = following;
                following->prev = n->prev;
                mHead = following;
            }
            FastMemFree(n, sizeof(AIAvoidableNode), "AIAvoidableNode");
            --mCount;
        } else {
            mHead = following;
        }
    }
}

void AIAvoidableList::Clear() {
    while (mHead != nullptr) {
        AIAvoidableNode* n = mHead;
        if (n->next == n) {
            mHead = nullptr;
        } else {
            n->prev->next = n->next;
            n->next->prev = n->prev;
            mHead = n->next;
        }
        FastMemFree(n, sizeof(AIAvoidableNode), "AIAvoidableNode");
    }
    mCount = 0;
}

// ---- records ----------------------------------------------------------------------------

AIAvoidable::AIAvoidable(IBody* body) : mAvoidableBody(body) {
    if (!gAvoidables.PushBack(this))
        ConsolePrintf("AIAvoidable: the list of %u is full, an avoidable is left out\n", kMaxAvoidables);
}

AIAvoidable::~AIAvoidable() {
    for (const AIAvoidableNode* n = mNeighbours.First(); n != nullptr; n = mNeighbours.Next(n))
        if (n->avoidable != this) n->avoidable->mNeighbours.Remove(this);
    gAvoidables.Erase(this);
    DropEntry();
    mNeighbours.Clear();
}

void AIAvoidable::DropEntry() {
    if (mEntry == nullptr) return;
    for (auto& axis : mEntry->ends)
        for (AIAvoidableEndpoint& e : axis)
            Unlink(&e);
    FastMemFree(mEntry, sizeof(AIAvoidableEntry), "AIAvoidableEntry");
    mEntry = nullptr;
}

unsigned AIAvoidable::CountAvoidables() {
    return gAvoidables.Size();
}

AIAvoidable* AIAvoidable::GetAvoidable(unsigned i) {
    return i < gAvoidables.Size() ? gAvoidables[i] : nullptr;
}

void AIAvoidable::UpdateAvoidance() {
    int movedX = 0, movedZ = 0;
    for (unsigned k = 0; k < gAvoidables.Size(); ++k) {
        AIAvoidable* a = gAvoidables[k];
        Vector3 p{};
        float r = 0.0f;
        bool ok = a->GetAvoidShape(p, r);
        // A shape that is not a number (or turned inside out) is no shape.
        if (ok && !(std::isfinite(p.x) && std::isfinite(p.z) && std::isfinite(r) && r >= 0.0f)) ok = false;
        const float values[2][2] = {{p.x - r, p.x + r}, {p.z - r, p.z + r}};
        if (ok && a->mEntry != nullptr) {
            for (int axis = 0; axis < 2; ++axis)
                for (int end = 0; end < 2; ++end)
                    a->mEntry->ends[axis][end].value = values[axis][end];
            if (a->mEntry->ends[0][0].next != &a->mEntry->ends[0][1]) ++movedX;
            if (a->mEntry->ends[1][0].next != &a->mEntry->ends[1][1]) ++movedZ;
        } else if (ok) {
            auto* e =
                static_cast<AIAvoidableEntry*>(FastMemAlloc(sizeof(AIAvoidableEntry), "AIAvoidableEntry"));
            e->owner = a;
            for (int axis = 0; axis < 2; ++axis) {
                for (int end = 0; end < 2; ++end) {
                    AIAvoidableEndpoint& ep = e->ends[axis][end];
                    ep.entry = e;
                    ep.value = ep.sortedValue = values[axis][end];
                }
                // The high end goes after its low end even for a zero radius.
                InsertSorted(gAxes[axis], &e->ends[axis][0], gAxes[axis].head);
                InsertSorted(gAxes[axis], &e->ends[axis][1], e->ends[axis][0].next);
            }
            a->mEntry = e;
        } else {
            a->DropEntry();
        }
        a->mNeighbours.Clear();
    }
    Resort(gAxes[0]);
    Resort(gAxes[1]);
    Pairing(movedX < movedZ ? 0 : 1, [](AIAvoidable* x, AIAvoidable* y) {
        x->mNeighbours.Append(y);
        y->mNeighbours.Append(x);
    });
}
