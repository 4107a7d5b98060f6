#pragma once
// What the sample draws with, each solid in its effect's layout (render
// axes: x = simulation z, y = -simulation x, z up):
//   - the sample track's road section: a texture pack and a solid pack with
//     "SAMPLE_ROAD" (the road effect: 20 m wide round the sample circuit, in
//     5 m pieces, its asphalt with a dashed centre line and white edges) and
//     "SAMPLE_GROUND" (terrain over the track's grid in 50 m tiles, a little
//     below the road: the grass every 6 m, a drier meadow's layer coming in
//     by weights that change across the ground), both lit by the sun; the
//     scenery the road section places (AddRoadScenery): groves of trees
//     (trunks in the world effect, leaves in the tree-leaf effect,
//     alpha-tested cards lit through), patches of grass tufts (grass cards)
//     along the verges, a gravel trap outside the first corner (grass
//     terrain: gravel giving way to sand, the boot textures' noise over
//     them), the chequered start line (a decal) and a flag on a pole beside
//     it (the flag effect waves its
//     cloth by the simulation's time);
//   - the test car: its part models as closed boxes over each part's box
//     (the models its morphs read keep the test car's own form), and its
//     textures painted: a red body skin, dark wheels.
#include "world/writers/SampleTrack.h"

#include <cstdint>
#include <vector>

namespace Attrib {
class VaultWriter;
}

namespace SampleDrawing {

// The road's packs, laid out as a bundle's chunks (they go first in the
// section).
std::vector<uint8_t> RoadDrawing();
// The instances of the road section's scenery (their solids are in
// RoadDrawing's pack).
void AddRoadScenery(TrackWriters::SampleTrack::Extras& extras);
// The test car's geometry and texture pack files.
std::vector<uint8_t> CarGeometryPack();
std::vector<uint8_t> CarTexturePack();

// The sky: the time-of-day class with the collections "default" (the
// race's: sky style 1, a low sun ahead of the start line) and "fe" (the front end's: style 2, a
// low warm sun), added to a vault; and the sky dome's packs as a bundle's
// chunks: the dome "SKYDOME_XENON" and its environment-map copy
// "SKYDOME_ENVMAP_XENON" (a half sphere of 300 m round the origin, drawn
// with the sky effect, the stock texture "SKY_STYLE1_LAYER1"), the stock
// textures and those of styles 1 and 2 (four layers and an environment map
// each).
void AddTimeOfDay(Attrib::VaultWriter& vault);
std::vector<uint8_t> SkyDrawing();

// The textures' main colours (0xAARRGGBB), for the tests that look for them.
constexpr uint32_t kAsphalt = 0xFF505458u;
constexpr uint32_t kLine = 0xFFF0F0F0u;
constexpr uint32_t kGrass = 0xFF3C8C32u;
constexpr uint32_t kGrassDark = 0xFF2E6E26u;
constexpr uint32_t kCarPaint = 0xFFD01818u;
constexpr uint32_t kCarWheel = 0xFF202020u;
// Style 1's first layer: from the horizon (its first row) to the top.
constexpr uint32_t kSkyHorizon = 0xFFB4D2F0u;
constexpr uint32_t kSkyTop = 0xFF4678D2u;
// The stock layer (drawn until the style's textures are in) and style 2's.
constexpr uint32_t kSkyStock = 0xFF808080u;
constexpr uint32_t kSkyDusk = 0xFFE08A50u;

} // namespace SampleDrawing
