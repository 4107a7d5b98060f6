#pragma once
// What the renderer's frame asks of the world: the scenery of its views
// (registered, selected and submitted through the frame's scenery view list),
// the skid marks of a view (world decals) and its dynamic surfaces
// (puddles), the camera-cut flag, the fog settings and the rotating angle the
// particles turn by.
#include "world/streaming/SceneryDrawing.h"
#include "world/streaming/SkidMarks.h"
#include "world/streaming/WorldMarkers.h"
#include "world/surfaces/DynamicSurface.h"

#include <cstdint>

// Six fog values and the packed fog colour (red in the lowest byte).
struct WorldFogSettingsRecord {
    float values[6];
    uint32_t colour;
};
WorldFogSettingsRecord& WorldFogSettings();

// Degrees, advanced by the particles' pass.
float& WorldRotatingAngle();
