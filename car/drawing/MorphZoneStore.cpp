/*
 * Copies a zone's ten weights straight out and checks whether a part may morph; the preparing,
 * finishing and slider hooks are empty.
 */
#include "car/drawing/MorphZoneStore.h"

#include "car/CarPart.h"
#include "car/RideInfo.h"

namespace MorphZoneStore {

void Prepare(MorphZone*, RideInfo&) {}

void SpecialCase(int, const MorphZone& values, const int*, int, float out[10]) {
    for (int k = 0; k < 10; ++k)
        out[k] = values.mValues[k];
}

void Finish(int, MorphZone*, RideInfo&, bool) {}

// A null or absent part fails before its mark is read.
bool PassesMorphCheck(const CarPart* part) {
    return part != nullptr && part->IsPresent() && part->IsMorphTarget();
}

void SetValue(MorphZone*, float) {}

} // namespace MorphZoneStore
