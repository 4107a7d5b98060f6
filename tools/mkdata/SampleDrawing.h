#pragma once
// What the sample draws with, in the world effect's layout (the sample's
// shaders place and texture it on every device):
//   - the sample track's road section: a texture pack with the road's
//     asphalt (a dashed centre line and white edges) and the ground's grass
//     (two greens in squares), and a solid pack with the solids
//     "SAMPLE_ROAD" (20 m wide along the road, in 10 m tiles) and
//     "SAMPLE_GROUND" (the ground beside it, in 50 m tiles, a little below
//     the road). Render axes: x along the road, y across it, z up;
//   - the test car: its part models as closed boxes over each part's box
//     (the models its morphs read keep the test car's own form), and its
//     textures painted: a red body skin, dark wheels.
#include <cstdint>
#include <vector>

namespace SampleDrawing {

// The road's packs, laid out as a bundle's chunks (they go first in the
// section).
std::vector<uint8_t> RoadDrawing();
// The test car's geometry and texture pack files.
std::vector<uint8_t> CarGeometryPack();
std::vector<uint8_t> CarTexturePack();

// The textures' main colours (0xAARRGGBB), for the tests that look for them.
constexpr uint32_t kAsphalt = 0xFF505458u;
constexpr uint32_t kLine = 0xFFF0F0F0u;
constexpr uint32_t kGrass = 0xFF3C8C32u;
constexpr uint32_t kGrassDark = 0xFF2E6E26u;
constexpr uint32_t kCarPaint = 0xFFD01818u;
constexpr uint32_t kCarWheel = 0xFF202020u;

} // namespace SampleDrawing
