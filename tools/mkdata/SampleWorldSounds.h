#pragma once
// What the sample track carries for its world sounds: the road section's
// drive-by marker "OVERPASS", a trigger of the drive-by pack of that
// section, across the road 150 m along it.
#include <cstdint>
#include <vector>

namespace SampleWorldSounds {

// The road section's marker position (render axes: x along the road) and
// the trigger's radius.
inline constexpr float kOverpassX = 150.0f; // metres along the circuit from the start line
inline constexpr float kOverpassRadius = 30.0f;

// The road section's chunks (`roadChunks`, kept first) followed by its
// drive-by pack.
std::vector<uint8_t> WithRoadSounds(const std::vector<uint8_t>& roadChunks);

} // namespace SampleWorldSounds
