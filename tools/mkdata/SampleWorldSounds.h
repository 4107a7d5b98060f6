#pragma once
// What the sample track carries for its world sounds: the road section's
// drive-by marker "OVERPASS", a trigger of the drive-by pack of that
// section, across the road under the overpass; a reverb zone over the start
// straight naming "world_reverb_03" and a tunnel zone further on; two
// loudspeaker markers beside the start straight; a few spectators beside it;
// and the sixteen world-reverb
// and loudspeaker-reverb presets in the vault.
#include "world/writers/SampleTrack.h"

#include <cstdint>
#include <vector>

namespace Attrib {
class VaultWriter;
}

namespace SampleWorldSounds {

// The marker's place: metres along the circuit from the start line to the
// station under the overpass's deck; and the trigger's radius.
float OverpassDistance();
inline constexpr float kOverpassRadius = 30.0f;

// The road section's chunks (`roadChunks`, kept first) followed by its
// drive-by pack.
std::vector<uint8_t> WithRoadSounds(const std::vector<uint8_t>& roadChunks);

// The reverb zone's and the tunnel zone's stretches of the circuit (metres
// from the start line) and half widths.
inline constexpr float kReverbFrom = 0.0f, kReverbTo = 260.0f, kReverbHalfWidth = 40.0f;
inline constexpr float kTunnelFrom = 400.0f, kTunnelTo = 460.0f, kTunnelHalfWidth = 12.0f;
inline constexpr const char* kReverbPreset = "world_reverb_03";

// Four loudspeakers beside the start straight, metres along the circuit,
// and their distance to the left of the road: the loudspeaker reverb
// follows four at a time, and with fewer it binds none.
inline constexpr float kSpeakerStations[4] = {60.0f, 120.0f, 180.0f, 240.0f};
inline constexpr float kSpeakerSide = 15.0f;

// Spectators ("CrowdCharacter" scenery) in two rows to the right of the
// start straight from kCrowdFrom m on.
inline constexpr int kSpectators = 12;
inline constexpr float kCrowdFrom = 40.0f, kCrowdSide = 14.0f;
void AddCrowd(TrackWriters::SampleTrack::Extras& extras);
// Adds the loudspeakers' "SpeakerPosition" markers.
void AddSpeakerMarkers(TrackWriters::SampleTrack::Extras& extras);
// The sixteen loudspeaker-reverb presets.
void AddPositionedReverbPresets(Attrib::VaultWriter& w);
// Adds the track-path zones to the region bundle's chunks.
void AddSoundZones(TrackWriters::SampleTrack::Extras& extras);
// The sixteen world-reverb presets.
void AddWorldReverbPresets(Attrib::VaultWriter& w);

} // namespace SampleWorldSounds
