#pragma once
// What the renderer's frame asks of the world: the visibility set of the
// views that need scenery and its culling pass, the scenery, puddles and
// decals of a view, the fog settings, the camera-cut word and the rotating
// angle the particles turn by. Until the scenery drawing exists the pass
// culls nothing and no scenery, puddle or decal is submitted; the fog
// settings keep their values and the camera-cut word stays as set.
#include <cstdint>

namespace render {
struct eView;
}

struct VisibilitySet {
    static constexpr int kMaxViews = 16;
    int32_t viewCount = 0;
    int32_t views[kMaxViews] = {};
    int32_t passes = 0; // visibility passes run over the set
};
// Adds the view (a full set ignores it).
void AddViewToVisibilitySet(VisibilitySet& set, int view, int flags);
void RunVisibilityPass(VisibilitySet& set);
// Submits the view's visible scenery into the current render list.
void RenderScenery(VisibilitySet& set, const render::eView& view, uint32_t passFlags);
// Queues the view's puddles as screen polygons.
void DrawPuddles(const render::eView& view);
// Fills the two world-decal batches while they are open.
void DrawWorldDecals(const render::eView& view);

// Six fog values and the packed fog colour (red in the lowest byte).
struct WorldFogSettingsRecord {
    float values[6];
    uint32_t colour;
};
WorldFogSettingsRecord& WorldFogSettings();

// Set to 1 by the driving camera when it jumps; cleared after each hand-off.
extern int32_t CameraCutFlag;
// Degrees, advanced by the particles' pass.
float& WorldRotatingAngle();
