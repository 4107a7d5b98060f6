/*
 * Holds the three overlay records and the rain and clock values that go with them.
 * CreateViewOverlayRecords has to run first: until then GetViewOverlayRecord returns null,
 * ResetRain does nothing and FadingFlareIntensity falls back to 1. ResetRain refills the rain
 * state and draws a new value for the one environment clock, while the rain amount is a separate
 * value that it leaves alone.
 */
#include "render/world/ViewOverlay.h"

#include "core/Hash.h"
#include "core/Random.h"
#include "render/resources/Textures.h"
#include "render/resources/Views.h"

#include <memory>

namespace render {
namespace {

std::unique_ptr<ViewOverlayRecord[]> gRecords;
float gRainAmount = -1.0f;
float gEnvironmentClock = 0.0f;
// The clock draws on its own random state: the game's shared sequence
// (which the race's opponents and replays follow) is left as it was.
uint32_t gClockRandom = 0x5EED5EEDu;

constexpr float kQuadUv[4][2] = {{0, 1}, {0.1f, 1}, {0.1f, 0}, {0, 0}};

void SetQuad(ePoly& quad, uint8_t grey, uint8_t alpha) {
    for (int c = 0; c < 4; ++c) {
        quad.colours[c][0] = quad.colours[c][1] = quad.colours[c][2] = grey;
        quad.colours[c][3] = alpha;
        quad.uv[c][0] = kQuadUv[c][0];
        quad.uv[c][1] = kQuadUv[c][1];
    }
}

} // namespace

ViewOverlayRecord* InitViewOverlayRecord(ViewOverlayRecord* record, const eView* view, int index) {
    *record = ViewOverlayRecord{};
    record->view = view;
    SetQuad(record->quads[0], 254, 254);
    SetQuad(record->quads[1], 200, 56);
    record->rain.enable = 1;
    record->selectors[index == 1 ? 1 : 0] = 1.0f;
    return record;
}

ViewOverlayRecord* GetViewOverlayRecord(int index) {
    return gRecords && index >= 0 && index < kViewOverlayRecords ? &gRecords[index] : nullptr;
}

void CreateViewOverlayRecords() {
    if (gRecords) return;
    gRecords = std::make_unique<ViewOverlayRecord[]>(kViewOverlayRecords);
    // i & 1 gives 0, 1, 0, so record 2 starts with the same selector at 1 as record 0.
    for (int i = 0; i < kViewOverlayRecords; ++i)
        InitViewOverlayRecord(&gRecords[i], &GetView(i + 1), i & 1);
}

void ReleaseViewOverlayRecords() {
    gRecords.reset();
}

void ResetViewRain(ViewOverlayRecord& record, int slot) {
    gEnvironmentClock = float(RandomIntWithState(5400, gClockRandom));
    RainState& r = record.rain;
    // The fresh state zeroes every slot's drop count, so only the chosen slot ends up with the
    // budget; a slot outside 0-3 leaves all four at zero.
    r = RainState{};
    r.active = 0;
    r.enable = 1;
    r.dropBudget = kRainDropBudget;
    if (slot >= 0 && slot < kRainDropSlots) r.slotDrops[slot] = kRainDropBudget;
    r.dropSize = 0.3f;
    r.halfDropSize = 0.15f;
    r.scales[0] = r.scales[1] = 1.0f;
    r.dropTexture = GetTextureInfo(StringHash("RAINDROP"), 0);
    r.colourA[0] = 0.01f, r.colourA[1] = 0.45f, r.colourA[2] = 0.05f;
    r.colourB[0] = 0.02f, r.colourB[1] = 0.02f, r.colourB[2] = 0.03f;
    r.strength = 0.35f;
    r.one = 1;
}

void ResetRain() {
    if (!gRecords) return;
    // Record 1 keeps its rain state. Each pass draws the clock again, so the value that stays is
    // the one drawn for record 2.
    for (int i : {0, 2}) {
        gRecords[i].beforeSelectors = 0.0f;
        ResetViewRain(gRecords[i], 1);
    }
}

void SetRainAmount(float amount) {
    gRainAmount = amount;
}

float RainAmount() {
    return gRainAmount;
}

float EnvironmentClock() {
    return gEnvironmentClock;
}

float FadingFlareIntensity() {
    const ViewOverlayRecord* r = GetViewOverlayRecord(0);
    if (r == nullptr) return 1.0f;
    // A transition overrides the fade; without one, a fade of 0.25 gives 0.75.
    if (r->transition[0] != 0 || r->transition[1] != 0) return 0.0f;
    return 1.0f - r->fade;
}

} // namespace render
