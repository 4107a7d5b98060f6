#pragma once
// The sky dome drawn into the views: the dome's models placed at the view
// camera, scaled and turned by the pass and the view, and submitted into the
// view's current render list.
#include <cstdint>

namespace render {

struct eView;

struct SkyDomeSettings {
    bool enabled = true;
    int passFilter = -1; // -1: every pass
    bool passEnabled[5] = {true, true, true, true, true};
    bool inEnvironmentViews = true;
    bool inPlayerViews = true;
    float playerViewScale = 0.7f;
    uint16_t reflectionTurn = 0; // the reflection pass's turning accumulator
};
SkyDomeSettings& SkyDomeDrawSettings();
// Pass 1: player views; 3: environment-map faces; 4: the reflection.
void DrawSkyDome(const eView& view, int pass);

} // namespace render
