#include "world/WorldRender.h"

int32_t CameraCutFlag = 0;

void AddViewToVisibilitySet(VisibilitySet& set, int view, int) {
    if (set.viewCount >= 0 && set.viewCount < VisibilitySet::kMaxViews) set.views[set.viewCount++] = view;
}

void RunVisibilityPass(VisibilitySet& set) {
    ++set.passes;
}

void RenderScenery(VisibilitySet&, const render::eView&, uint32_t) {}

void DrawPuddles(const render::eView&) {}

void DrawWorldDecals(const render::eView&) {}

WorldFogSettingsRecord& WorldFogSettings() {
    static WorldFogSettingsRecord settings{{0, 1000, 0, 0, 0, 0}, 0xFFFFFF};
    return settings;
}

float& WorldRotatingAngle() {
    static float angle = 0.0f;
    return angle;
}
