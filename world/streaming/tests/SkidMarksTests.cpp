/*
 * Drives skid strips through a maker or directly, then checks how points are merged, dropped and
 * split into strips, how the oldest strips and cells are evicted, and what is drawn. Strips live
 * in cells of 64 units, and both kinds are limited in number, so a new one can destroy an old one.
 * Whoever refers to a strip, a maker or a render hook, has that reference cleared when the strip
 * goes.
 */
#include "game/sim/SimClock.h"
#include "world/WorldServices.h"
#include "world/streaming/SkidMarks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class SkidMarks : public ::testing::Test {
protected:
    void SetUp() override {
        // Cells are set up before the strips they hold, and TearDown takes them down in the
        // reverse order. The 128 is the number of strips the eviction test fills.
        InitSkidCells();
        InitSkids(128);
    }
    void TearDown() override {
        ShutdownSkids();
        ShutdownSkidCells();
    }
};

// Offset from the middle of the mark to one edge; drawing puts corners on both sides of the point.
const Vector3 kWidth{0.0f, 0.15f, 0.0f};

TEST_F(SkidMarks, AStraightRunMergesItsPointsSoEightCoverTwentyOneUnits) {
    SkidMaker maker;
    float x = 0.0f;
    SkidSet* first = nullptr;
    // Runs until the maker has moved on to a second strip, which means the first is full.
    while (first == nullptr || maker.GetCurrent() == first) {
        maker.AddPoint(nullptr, Vector3{x, 0, 0}, kWidth, kSkidKindSkid, 2, 1.0f);
        if (first == nullptr) first = maker.GetCurrent();
        x += 0.25f;
        // Ends the loop with a failure if the strip never fills.
        ASSERT_LT(x, 100.0f);
    }
    ASSERT_EQ(first->GetPointCount(), 8);
    const float covered = first->GetPoint(7).position[0] - first->GetPoint(0).position[0];
    // Eight points have seven gaps, so 21 units means an average of at least 3 per gap. Samples
    // come every 0.25.
    EXPECT_GE(covered, 21.0f);
    EXPECT_LE(covered, 8 * 3.25f);
    // The next strip starts from the full strip's last point.
    EXPECT_EQ(maker.GetCurrent()->GetPoint(0).position[0], first->GetPoint(7).position[0]);
    // The point taken over from the full strip and the one that no longer fitted.
    EXPECT_EQ(maker.GetCurrent()->GetPointCount(), 2);
}

TEST_F(SkidMarks, PointsBendingTooSharplyAreDroppedAndTheStripStaysCurrent) {
    SkidMaker maker;
    SkidSet* hook = nullptr;
    // Steps of 4 units are far enough apart for every point to be kept.
    for (float x : {0.0f, 4.0f, 8.0f})
        maker.AddPoint(nullptr, Vector3{x, 0, 0}, kWidth, kSkidKindSkid, 0, 1.0f);
    SkidSet* strip = maker.GetCurrent();
    strip->AttachHook(&hook);
    ASSERT_EQ(hook, strip);
    ASSERT_EQ(strip->GetPointCount(), 3);
    maker.AddPoint(nullptr, Vector3{8, 4, 0}, kWidth, kSkidKindSkid, 0, 1.0f); // a right angle
    EXPECT_EQ(maker.GetCurrent(), strip);
    EXPECT_EQ(strip->GetPointCount(), 3);
    EXPECT_EQ(hook, nullptr) << "the strip's render hook is cleared";
    maker.AddPoint(nullptr, Vector3{12, 0.3f, 0}, kWidth, kSkidKindSkid, 0, 1.0f); // almost straight on
    EXPECT_EQ(strip->GetPointCount(), 4);
    // Another row starts a new strip from the old one's last point.
    maker.AddPoint(nullptr, Vector3{16, 0.3f, 0}, kWidth, kSkidKindSkid, 1, 1.0f);
    EXPECT_NE(maker.GetCurrent(), strip);
    EXPECT_EQ(maker.GetCurrent()->GetPoint(0).position[0], 12.0f);
    EXPECT_EQ(maker.GetCurrent()->GetRow(), 1);
    // Nothing that is not a number gets in.
    maker.AddPoint(nullptr, Vector3{std::nanf(""), 0, 0}, kWidth, kSkidKindSkid, 1, 1.0f);
    // Still the point taken over at 12 and the one at 16.
    EXPECT_EQ(maker.GetCurrent()->GetPointCount(), 2);
}

TEST_F(SkidMarks, Strip129AndCell41EvictTheLeastRecentlyUsed) {
    std::vector<SkidSet*> strips;
    // All x values lie between 0 and 3, within one cell, so only the limit on strips is tested
    // here.
    for (int i = 0; i < 128; ++i)
        strips.push_back(NewSkidSet(Vector3{float(i % 4), 0, 0}, kWidth, kSkidKindSkid, 0, 1.0f));
    ASSERT_EQ(CountSkidSets(), 128);
    EXPECT_EQ(OldestSkidSet(), strips[0]);
    SkidSet* hook = nullptr;
    strips[0]->AttachHook(&hook);
    NewSkidSet(Vector3{1, 0, 0}, kWidth, kSkidKindSkid, 0, 1.0f);
    EXPECT_EQ(CountSkidSets(), 128);
    EXPECT_EQ(OldestSkidSet(), strips[1]);
    EXPECT_EQ(hook, nullptr) << "a destroyed strip clears its hook";

    DestroyAllSkids();
    SkidMaker maker;
    // The frame counter gives cells their age. The maker's cell is used in frame 0 and each
    // further cell in a later frame, which makes the maker's the oldest.
    SimFrameCounter = 0;
    maker.AddPoint(nullptr, Vector3{1, 1, 0}, kWidth, kSkidKindScrape, 0, 1.0f);
    for (int c = 1; c < 40; ++c) {
        SimFrameCounter = uint32_t(c);
        NewSkidSet(Vector3{64.0f * float(c) + 1.0f, 1, 0}, kWidth, kSkidKindScrape, 0, 1.0f);
    }
    ASSERT_EQ(CountSkidCells(), 40);
    SkidCell* oldest = OldestSkidCell();
    EXPECT_EQ(oldest->GetKey(), SkidCellKey(1, 1));
    const int before = CountSkidSets();
    // Looking up a place without a cell makes one, so this call alone is enough to evict.
    FindSkidCell(Vector3{64.0f * 40 + 1.0f, 1, 0});
    EXPECT_EQ(CountSkidCells(), 40);
    EXPECT_NE(OldestSkidCell()->GetKey(), SkidCellKey(1, 1));
    EXPECT_EQ(CountSkidSets(), before - 1) << "the cell went with its strip";
    EXPECT_EQ(maker.GetCurrent(), nullptr) << "the maker's strip was in it";
}

TEST(SkidCells, KeysPackTheCellCoordinates) {
    EXPECT_EQ(SkidCellKey(0, 0), 0u);
    EXPECT_EQ(SkidCellKey(64, 0), 1u);
    EXPECT_EQ(SkidCellKey(63.9f, 128), 2u << 16);
    // Coordinates are rounded down, giving cell -1 on both axes and 0xFFFF in both halves;
    // rounding toward zero would put this point in cell 0.
    EXPECT_EQ(SkidCellKey(-1, -1), 0xFFFFFFFFu);
    EXPECT_EQ(SkidCellKey(1e20f, 0), SkidCellKey(32767.9f, 0)) << "held to the packable range";
}

TEST(SkidFade, FromFourToTenPixels) {
    struct Row {
        // The values between the ends fit 256 * (10 - s) / 6 rounded up: 9 gives 42.67, so 43, and
        // 5 gives 213.33, so 214.
        int s, fade;
    } rows[] = {{11, 0}, {10, 0}, {9, 43}, {7, 128}, {5, 214}, {4, 0}};
    for (const Row& r : rows)
        EXPECT_EQ(SkidFade(r.s), r.fade) << r.s;
}

struct DecalRecorder : WorldRenderServices {
    bool GetViewInfo(const render::eView&, WorldViewInfo& out) override {
        out.pixelScale = pixelScale;
        out.direction[0] = 1.0f;
        return true;
    }
    // The same answer for every box, so no strip is left out by culling and only its size on
    // screen decides.
    int GetVisibleState(const render::eView&, const float*, const float*, const Matrix4*) override { return 1; }
    void AddDecalPoly(int batch, const WorldPoly& poly) override { polys.emplace_back(batch, poly); }
    float pixelScale = 100.0f;
    std::vector<std::pair<int, WorldPoly>> polys;
};

TEST_F(SkidMarks, DrawingFadesDistantStripsAndRaisesTheQuads) {
    DecalRecorder renderer;
    ScopedWorldServices<WorldRenderServices> install(&renderer);
    // Raw bytes in place of a view. The recorder ignores its view argument, so their content does
    // not matter here.
    alignas(16) static char viewBytes[256];
    const auto& view = reinterpret_cast<const render::eView&>(viewBytes);
    SkidMaker maker;
    maker.AddPoint(nullptr, Vector3{20, 0, 0}, kWidth, kSkidKindSkid, 3, 1.0f);
    maker.AddPoint(nullptr, Vector3{24, 0, 0}, kWidth, kSkidKindSkid, 3, 0.1f);
    // 22 units away at a scale of 132: 6 pixels, fade 171.
    renderer.pixelScale = 132.0f;
    DrawSkids(view);
    ASSERT_EQ(renderer.polys.size(), 1u);
    const WorldPoly& q = renderer.polys[0].second;
    EXPECT_EQ(renderer.polys[0].first, kSkidKindSkid);
    EXPECT_FLOAT_EQ(q.corners[0][0], 20.0f);
    // 0.15 * 64 is 9.6, of which the whole part 9 is kept.
    EXPECT_FLOAT_EQ(q.corners[0][1], 9.0f / 64.0f) << "the width is kept in 1/64";
    EXPECT_FLOAT_EQ(q.corners[2][1], -9.0f / 64.0f);
    EXPECT_FLOAT_EQ(q.corners[1][2], 0.05f);
    // Full opacity 255 less the fade leaves 84. The second point's 0.1 is about 25, less than 171,
    // and is held at 0.
    EXPECT_EQ(q.colours[0] >> 24, 255u - 171u);
    EXPECT_EQ(q.colours[1] >> 24, 0u) << "an opacity below the fade is fully transparent";
    EXPECT_EQ(q.colours[0] & 0xFFFFFFu, 0x808080u);
    EXPECT_FLOAT_EQ(q.uv[2][1], 1.0f) << "row 3 of 4";
    // Small on screen: not drawn.
    renderer.polys.clear();
    // 88 / 22 is 4 pixels, the lower end of the fade.
    renderer.pixelScale = 88.0f;
    DrawSkids(view);
    EXPECT_TRUE(renderer.polys.empty());
}

} // namespace
