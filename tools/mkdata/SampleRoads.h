#pragma once
// The sample track's road network and race line: one road of two lanes
// along the middle of the sample road, in the world collision tree with the
// cells it crosses, and the race line of the sample layout along it (the
// table chunk in the region bundle, the layout's file in the data folder).
#include "tools/mkdata/SampleData.h"
#include "world/writers/SampleTrack.h"

#include <cstdint>

namespace SampleData {

// The layout whose race line the sample holds.
inline constexpr uint32_t kSampleLayoutKey = 0x5A3C1A01u;

// The track's additions: the network's tree property, its road-segment
// cells, and the race-line table chunk.
TrackWriters::SampleTrack::Extras SampleTrackRoads();
// The layout's race-line file.
File SampleRaceLineFile();

} // namespace SampleData
