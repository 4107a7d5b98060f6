#pragma once
// The traffic a driver keeps track of: one relation record per nearby car,
// taken from the drivers' shared solver heap and handed back when the list
// is emptied.
#include "core/UtlVector.h"

class PrivateHeap;

struct AIRacerRelation {
    const void* other = nullptr;
    float distance = 0.0f;
};

class AITrafficList {
public:
    // Takes a record from the heap and appends it; null when the heap is
    // exhausted or the list is full.
    AIRacerRelation* Add(PrivateHeap* heap);
    // Returns every record to its heap and empties the list.
    void Clear(PrivateHeap* heap);
    unsigned Size() const { return mRecords.Size(); }

private:
    UTL::Vector<AIRacerRelation*> mRecords;
};
