#include "car/drawing/MorphZoneStore.h"

#include "car/CarPart.h"
#include "car/RideInfo.h"
#include "car/config/MorphZones.h"

namespace MorphZoneStore {

void Prepare(MorphZone*, RideInfo& ride) {
    Morphsmith::RebuildTwoSided(ride);
}

void SpecialCase(int zone, const MorphZone& values, float out[11]) {
    Morphsmith::ComputeZoneWeights(out, values.mValues, zone, Morphsmith::SplitIndexTable(zone),
                                   Morphsmith::SplitIndex(zone));
}

void Finish(int, MorphZone*, RideInfo&, bool) {}

bool PassesMorphCheck(const CarPart* part) {
    return part != nullptr && part->IsPresent() && part->IsMorphTarget();
}

void SetValue(MorphZone*, float) {}

} // namespace MorphZoneStore
