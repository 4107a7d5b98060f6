#pragma once
// The body-morph zone store: the preparation and the per-zone finish of a
// ride's zone values, the wheel, spoiler and roof-scoop zones, which are
// handled apart (each with its table of value indices), a part's morph check and
// the value the sliders hand in. The store passes the weights on as they
// are; the zone rules and the wind-tunnel response come with the morph
// zones' own code.
#include <cstdint>

class RideInfo;
struct CarPart;
struct MorphZone;

namespace MorphZoneStore {

// Index tables of the zones handled apart (5, 5, 5 and 3 entries).
constexpr int kWheelIndices[5] = {0, 1, 2, 3, 4};
constexpr int kSpoilerIndices[5] = {0, 1, 2, 3, 4};
constexpr int kRoofScoopIndices[3] = {0, 1, 2};

void Prepare(MorphZone* zones, RideInfo& ride);
// The weights a special zone hands its solid: the zone's values.
void SpecialCase(int zone, const MorphZone& values, const int* indices, int count, float out[10]);
void Finish(int zone, MorphZone* zones, RideInfo& ride, bool liveryKit);
// Whether a part may morph: a part that carries the morph-target mark.
bool PassesMorphCheck(const CarPart* part);
// The value the sliders hand in.
void SetValue(MorphZone* zones, float value);

} // namespace MorphZoneStore
