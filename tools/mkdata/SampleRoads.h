#pragma once
// The sample track's road network and race line: one road of two lanes
// round the middle of the sample circuit, closed, in the world collision tree with the
// cells it crosses, and the race line of the sample layout along it (the
// table chunk in the region bundle, the layout's file in the data folder).
#include "attrib/writers/VaultWriter.h"
#include "tools/mkdata/SampleData.h"
#include "vehicle/assembly/writers/DrivableCarWriter.h"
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
// The race line's sideways offset (to the right) from the circuit's centre
// line `s` metres from the start line: 5 m to the left along the start
// straight, the middle elsewhere; and the line's point there.
float SampleRaceLineOffset(float s);
Vector3 SampleRaceLinePoint(float s);

// How the computer drivers steer the sample cars along their line: the line
// steering's gains in the car's vehicle layout, and the steering curves
// (gain over speed, flat limit) with their class. Without them every
// computer driver keeps its wheels straight.
void AddComputerSteeringGains(DrivableCarWriter::CarFigures& figures);
void AddComputerSteeringCurves(Attrib::VaultWriter& w);

} // namespace SampleData
