#pragma once
// The body-morph zone store: the preparation and the per-zone finish of a
// ride's zone values, the wheel, spoiler and roof-scoop zones, whose slider
// splits into two halves' weights (car/config/MorphZones.h), a part's morph
// check and the value the sliders hand in.
#include <cstdint>

class RideInfo;
struct CarPart;
struct MorphZone;

namespace MorphZoneStore {

// Rebuilds which zones are two-sided for the ride.
void Prepare(MorphZone* zones, RideInfo& ride);
// The 11 weights a split zone hands its solid.
void SpecialCase(int zone, const MorphZone& values, float out[11]);
void Finish(int zone, MorphZone* zones, RideInfo& ride, bool liveryKit);
// Whether a part may morph: a part that carries the morph-target mark.
bool PassesMorphCheck(const CarPart* part);
// The value the sliders hand in.
void SetValue(MorphZone* zones, float value);

} // namespace MorphZoneStore
