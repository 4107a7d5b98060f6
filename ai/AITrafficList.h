#pragma once
// The traffic a driver keeps track of: one relation record per nearby car,
// taken from the drivers' shared solver heap and handed back when the car
// is no longer met or the list is emptied.
#include "ai/roadnav/PathRing.h"
#include "core/UtlVector.h"
#include "core/Vector.h"

class IVehicleAI;
class PrivateHeap;

// Where a vehicle is and where its planned line takes it: made for the
// driver itself and for each car near it, then moved along its own ring.
struct AIMotionPrediction {
    IVehicleAI* vehicle = nullptr;
    Vector3 position{};             // x, y, z
    float dirX = 0.0f, dirZ = 1.0f; // unit horizontal direction
    const PathRing* ring = nullptr; // the vehicle's planned path
    int index = 0;                  // logical node reached
    float speed = 0.0f;
    float halfWidth = 0.0f, halfLength = 0.0f;
};

// How a driver treats one car it will meet. The tactics set `decision` and
// `weight`; the tracking pass fills the rest.
struct AIRacerRelation {
    enum Decision : int { kNone = 0, kFollow = 1, kPassLow = 2, kPassHigh = 3 };

    AIMotionPrediction own;   // the driver when the pass first met the car
    AIMotionPrediction other; // the car at the same time
    float windowStart = 0.0f; // look-ahead times of the first and last meeting
    float windowEnd = 0.0f;
    int decision = kNone;
    float weight = 1.0f;
    float roomLow = 0.0f, roomHigh = 0.0f; // room left beside the car (1.2, or 0.2 at a bound)
    float spanLow = 0.0f, spanHigh = 0.0f; // the car's widened extent from the driver's offset
    float gap = 0.0f;                      // the car ahead of the driver along its forward axis
    float contactTime = 0.0f;              // when the two would touch
    float age = 0.0f;                      // seconds since a pass last met it
    float fade = 0.0f;                     // seconds the two have been meeting
};

class AITrafficList {
public:
    // Takes a record from the heap and appends it; null when the heap is
    // exhausted or missing.
    AIRacerRelation* Add(PrivateHeap* heap);
    // The record of a vehicle, or null.
    AIRacerRelation* Find(const IVehicleAI* vehicle) const;
    // Returns every record with an age above 0 to the heap and drops it,
    // keeping the order of the others.
    void DropUnmet(PrivateHeap* heap);
    // Returns every record to its heap and empties the list.
    void Clear(PrivateHeap* heap);
    // Orders the records by the start of their meeting window, earliest
    // first (equal ones keep their order).
    void SortByWindowStart();
    unsigned Size() const { return mRecords.Size(); }
    AIRacerRelation* operator[](unsigned i) const { return mRecords[i]; }

private:
    UTL::Vector<AIRacerRelation*> mRecords;
};
