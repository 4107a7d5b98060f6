// The views' overlay records: their start values, the rain reset a track's
// set-up runs, and the intensity the fading flares take from them.
#include "render/world/ViewOverlay.h"

#include "render/resources/Views.h"

#include <gtest/gtest.h>

namespace render {
namespace {

// The records are shared by the whole program, so they are released after each test; the tests
// below count on finding none at their start.
struct ViewOverlayTest : ::testing::Test {
    void TearDown() override { ReleaseViewOverlayRecords(); }
};

TEST_F(ViewOverlayTest, RecordsStartWithTheirQuadsAndSelectorsAndNoRainArmed) {
    ViewOverlayRecord r;
    // A value other than the start value, so the check shows that initialising clears an old one.
    r.fade = 0.5f;
    InitViewOverlayRecord(&r, &GetView(2), 1);
    EXPECT_EQ(r.view, &GetView(2));
    EXPECT_EQ(r.fade, 0.0f);
    // The selector at the index passed in is 1 and the other is 0; initialising the same record
    // again with index 0 swaps them.
    EXPECT_EQ(r.selectors[0], 0.0f);
    EXPECT_EQ(r.selectors[1], 1.0f);
    EXPECT_EQ(r.rain.enable, 1u);
    EXPECT_EQ(r.rain.dropBudget, -1);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(r.quads[0].colours[c][0], 254);
        EXPECT_EQ(r.quads[0].colours[c][3], 254);
        EXPECT_EQ(r.quads[1].colours[c][2], 200);
        EXPECT_EQ(r.quads[1].colours[c][3], 56);
    }
    const float uv[4][2] = {{0, 1}, {0.1f, 1}, {0.1f, 0}, {0, 0}};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(r.quads[1].uv[c][0], uv[c][0]) << c;
        EXPECT_EQ(r.quads[1].uv[c][1], uv[c][1]) << c;
    }
    InitViewOverlayRecord(&r, &GetView(1), 0);
    EXPECT_EQ(r.selectors[0], 1.0f);
    EXPECT_EQ(r.selectors[1], 0.0f);
}

TEST_F(ViewOverlayTest, TheRainResetReArmsTheFirstAndThirdRecords) {
    ResetRain(); // before the records exist: nothing
    EXPECT_EQ(GetViewOverlayRecord(0), nullptr);
    CreateViewOverlayRecords();
    // Marks all three records, so that those the reset touches can be told from the second, which
    // must keep its 3.
    for (int i = 0; i < kViewOverlayRecords; ++i)
        GetViewOverlayRecord(i)->beforeSelectors = 3.0f;
    ResetRain();
    for (int i : {0, 2}) {
        const ViewOverlayRecord& r = *GetViewOverlayRecord(i);
        EXPECT_EQ(r.beforeSelectors, 0.0f) << i;
        EXPECT_EQ(r.rain.active, 0u);
        // The budget goes from -1, no rain armed, to 350, and the whole of it lands in slot 1.
        EXPECT_EQ(r.rain.dropBudget, 350);
        EXPECT_EQ(r.rain.slotDrops[0], 0);
        EXPECT_EQ(r.rain.slotDrops[1], 350) << "the reset slot";
        EXPECT_EQ(r.rain.halfDropSize, 0.15f);
        EXPECT_EQ(r.rain.colourA[1], 0.45f);
        EXPECT_EQ(r.rain.strength, 0.35f);
        EXPECT_EQ(r.rain.dropTexture, nullptr) << "no RAINDROP texture loaded";
    }
    EXPECT_EQ(GetViewOverlayRecord(1)->beforeSelectors, 3.0f);
    EXPECT_EQ(GetViewOverlayRecord(1)->rain.dropBudget, -1);
    EXPECT_GE(EnvironmentClock(), 0.0f);
    EXPECT_LT(EnvironmentClock(), 5400.0f);
    EXPECT_EQ(GetViewOverlayRecord(3), nullptr);
}

TEST_F(ViewOverlayTest, FadingFlaresFollowThePlayerOnesRecord) {
    EXPECT_EQ(FadingFlareIntensity(), 1.0f) << "no record";
    CreateViewOverlayRecords();
    ViewOverlayRecord& r = *GetViewOverlayRecord(0);
    EXPECT_EQ(FadingFlareIntensity(), 1.0f);
    r.fade = 0.25f;
    // The intensity is 1 − fade, here 1 − 0.25; a fresh record with fade 0 gives the same 1 as
    // having no record.
    EXPECT_EQ(FadingFlareIntensity(), 0.75f);
    // Either word alone forces the intensity to 0 whatever the fade is, so each is cleared again
    // before the next is tried.
    for (int word : {0, 1}) {
        r.transition[word] = 1;
        EXPECT_EQ(FadingFlareIntensity(), 0.0f) << "during transition " << word;
        r.transition[word] = 0;
    }
    // The amount is kept as given, negative values included.
    SetRainAmount(-1.0f);
    EXPECT_EQ(RainAmount(), -1.0f);
    SetRainAmount(0.5f);
    EXPECT_EQ(RainAmount(), 0.5f);
}

} // namespace
} // namespace render
