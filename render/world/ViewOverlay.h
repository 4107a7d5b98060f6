#pragma once
// The per-view overlay records (three, one per player view and the spare
// one) with their rain state, the rain amount scripts and the game flow set,
// and the environment clock the rain reset randomises. The rain state is
// kept as data: nothing draws rain yet. Game thread.
#include "render/view/Poly.h"

#include <cstdint>

struct TextureInfo;

namespace render {

struct eView;

constexpr int kViewOverlayRecords = 3;
constexpr int kRainDropSlots = 4;
constexpr int32_t kRainDropBudget = 350;

struct RainState {
    uint32_t active = 0;
    uint32_t enable = 0;
    int32_t dropBudget = -1;
    int32_t slotDrops[kRainDropSlots] = {};
    float dropSize = 0, halfDropSize = 0;
    float scales[2] = {};
    TextureInfo* dropTexture = nullptr;
    float colourA[3] = {};
    float colourB[3] = {};
    float strength = 0;
    uint32_t one = 0;
    uint32_t reserved[3] = {};
    uint32_t last = 0;
};

struct ViewOverlayRecord {
    const eView* view = nullptr;
    // Words 0 and 1 are the transitions during which the view's fading
    // flares (type 21) are off; fade takes the rest of them down.
    uint32_t transition[4] = {};
    uint32_t word = 0;
    float fade = 0;
    float rendererValue = 0;
    RainState rain;
    uint32_t cleared[3] = {};
    ePoly quads[2];
    float beforeSelectors = 0;
    float selectors[2] = {};
};

// Builds both screen quads and sets the values of a new record; index 0 or
// 1 picks the selector that is 1.
ViewOverlayRecord* InitViewOverlayRecord(ViewOverlayRecord* record, const eView* view, int index);
// Record 0-2 once made (null before, and outside 0-2).
ViewOverlayRecord* GetViewOverlayRecord(int index);
// Makes the three records for views 1, 2 and the spare (render-target set-up).
void CreateViewOverlayRecords();
// Drops them (shutdown and tests).
void ReleaseViewOverlayRecords();

// The rain reset of one record: the environment clock to a random second
// below 5400, the drop texture "RAINDROP" looked up (null when missing) and
// the rain state to its start values, with `slot`'s drop count the budget.
void ResetViewRain(ViewOverlayRecord& record, int slot);
// A track's world set up: records 0 and 2 re-armed (nothing before the
// records exist).
void ResetRain();

// -1 means no rain.
void SetRainAmount(float amount);
float RainAmount();
float EnvironmentClock();

// The intensity of the view's fading flares, from the player-1 record: 0
// during either transition, else 1 - its fade; 1 without a record.
float FadingFlareIntensity();

} // namespace render
