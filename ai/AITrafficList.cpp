/*
 * Manages relation records that live in a caller's heap while the list holds only pointers to
 * them. The same heap must therefore be passed to the calls that add and the calls that free.
 */
#include "ai/AITrafficList.h"

#include "core/PrivateHeap.h"

#include <new>

AIRacerRelation* AITrafficList::Add(PrivateHeap* heap) {
    if (heap == nullptr) return nullptr;
    void* block = heap->Malloc(static_cast<int>(sizeof(AIRacerRelation)));
    if (block == nullptr) return nullptr;
    AIRacerRelation* record = new (block) AIRacerRelation();
    mRecords.PushBack(record);
    return record;
}

AIRacerRelation* AITrafficList::Find(const IVehicleAI* vehicle) const {
    for (AIRacerRelation* record : mRecords)
        if (record->other.vehicle == vehicle) return record;
    return nullptr;
}

// Compacts in place: kept never exceeds i, so no unread slot is overwritten. Ages 0, 0.5, 0 move
// the third record into slot 1, and one stale tail slot is erased.
void AITrafficList::DropUnmet(PrivateHeap* heap) {
    unsigned kept = 0;
    for (unsigned i = 0; i < mRecords.Size(); ++i) {
        AIRacerRelation* record = mRecords[i];
        if (record->age > 0.0f) {
            if (heap != nullptr) heap->Free(record);
        } else {
            mRecords[kept++] = record;
        }
    }
    while (mRecords.Size() > kept)
        mRecords.EraseAt(mRecords.Size() - 1);
}

void AITrafficList::Clear(PrivateHeap* heap) {
    for (AIRacerRelation* record : mRecords)
        if (heap != nullptr) heap->Free(record);
    mRecords.Clear();
}

void AITrafficList::SortByWindowStart() {
    for (unsigned i = 1; i < mRecords.Size(); ++i) {
        AIRacerRelation* record = mRecords[i];
        unsigned k = i;
        // The strict comparison stops at an equal start, which keeps the sort stable.
        for (; k > 0 && mRecords[k - 1]->windowStart > record->windowStart; --k)
            mRecords[k] = mRecords[k - 1];
        mRecords[k] = record;
    }
}
