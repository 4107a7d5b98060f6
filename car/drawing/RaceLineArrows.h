#pragma once
// The race-line driving aid: arrows painted along the ideal race line on
// the road ahead of the player, coloured by how far the car is above the
// line's recommended speed, fading with distance, fading out altogether as
// the car leaves its road, and hugging the ground. The race line (points,
// heights, runs) is the world's; the per-point ground normals are cached
// here and forgotten when a new line is loaded. Game thread, during the frame's render passes.
#include "core/Vector.h"

#include <cstddef>
#include <cstdint>

class WorldRaceLine;
struct TextureInfo;
namespace render {
struct eView;
struct ePoly;
} // namespace render

namespace RaceLineArrows {

constexpr float kSegmentReach = 275.0f; // a run's box centre, from the player
constexpr float kPointReach = 75.0f;
constexpr float kHalfWidth = 0.4f;
constexpr float kLift = 0.1f;
constexpr float kProbeRise = 3.0f;
constexpr float kSpeedSpan = 11.111111f; // m/s from green to red
constexpr int kMaxAlpha = 72;

// The arrow colour: from green (32, 192, 32) at or below the recommended
// speed to red (192, 32, 32) at kSpeedSpan or more above it.
void Colour(float speed, float recommended, uint8_t rgb[3]);
// The highest alpha for the car's road offset (in half road widths): 72 up
// to 1.2, falling to 0 at 2.2 and beyond.
int MaxAlpha(float roadOffset);
// The alpha at distance d (0 .. 75) from the player, at most maxAlpha.
int DistanceAlpha(float d, int maxAlpha);

// The ground under a render-space point searched from the given height:
// its height there and its normal (render axes). False when none.
using GroundQuery = bool (*)(float x, float y, float fromHeight, float* height, float normal[3]);
// The quad sink (tests; the frame draws through the polygon queue).
using QuadSink = void (*)(const render::ePoly& quad, void* context);

struct Frame {
    Vector3 player; // render axes
    int maxAlpha = 0;
    float speed = 0; // the view's car
    const float* recommended = nullptr;
    size_t recommendedCount = 0;
};

// Builds the arrows of the runs near the player and hands each quad to the
// sink; fills the ground cache on the way, and a point whose ground is found
// takes that height in the line too. Returns the quads made.
int Build(WorldRaceLine& line, const Frame& frame, GroundQuery ground, QuadSink sink, void* context);

// The per-view draw: only in a race, outside cinematics, with the race flag
// clear and the view's player's arrows switched on.
void DrawRaceLineArrows(const render::eView& view);
// The fade input (the car's road offset beyond 1.2, 0 when none) and the
// first player's position (simulation axes); false without a player or its
// driver.
bool GetRaceLineFade(float& fade, Vector3& position);
// The switch the frame reads before it opens the arrows' pass: in a race
// with either local player's arrows on.
bool ArrowsWanted();
// Whether the last draw found the arrows switched on.
bool ArrowsOn();

// Tests: the ground query (null restores the collision world's) and the
// state back to its start.
GroundQuery SetGroundQuery(GroundQuery query);
void Reset();
bool GroundCached(size_t point);
float CachedHeight(size_t point);

} // namespace RaceLineArrows
