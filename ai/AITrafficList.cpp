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

void AITrafficList::Clear(PrivateHeap* heap) {
    for (AIRacerRelation* record : mRecords)
        if (heap != nullptr) heap->Free(record);
    mRecords.Clear();
}
