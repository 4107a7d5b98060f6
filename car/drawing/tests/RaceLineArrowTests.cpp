#include "car/drawing/RaceLineArrows.h"

#include "car/drawing/CarDrawServices.h"
#include "render/resources/Views.h"
#include "render/view/Poly.h"
#include "world/WorldRaceLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace RaceLineArrows;

TEST(RaceLineArrowLook, ColourFollowsTheSpeedAboveTheLine) {
    struct Case {
        float above;
        uint8_t r, g;
    } cases[] = {{11.111111f, 192, 32}, {30, 192, 32}, {0, 32, 192}, {-8, 32, 192}, {5.5555555f, 112, 112}};
    for (const Case& c : cases) {
        uint8_t rgb[3];
        Colour(20 + c.above, 20, rgb);
        EXPECT_EQ(rgb[0], c.r) << c.above;
        EXPECT_EQ(rgb[1], c.g) << c.above;
        EXPECT_EQ(rgb[2], 32);
    }
}

TEST(RaceLineArrowLook, AlphaFadesWithRoadOffsetAndDistance) {
    struct Offset {
        float offset;
        int alpha;
    } offsets[] = {{0, 72}, {1.2f, 72}, {-1.2f, 72}, {1.7f, 36}, {2.2f, 0}, {-3, 0}};
    for (const Offset& o : offsets)
        EXPECT_EQ(MaxAlpha(o.offset), o.alpha) << o.offset;
    struct Distance {
        float d;
        int max, alpha;
    } distances[] = {{10, 255, 42},     {10, 30, 30},    {0, 72, 0},
                     {37.5f, 255, 255}, {37.5f, 72, 72}, {90, 255, 0}};
    for (const Distance& d : distances)
        EXPECT_EQ(DistanceAlpha(d.d, d.max), d.alpha) << d.d;
}

// A straight line along the drawing's x axis (simulation z), a point every
// 2 units from 0 to 100, over flat ground at height 0.5.
struct ArrowLine : ::testing::Test {
    void SetUp() override {
        Reset();
        for (int i = 0; i <= 50; ++i) {
            line.AppendPoint(2, Vector2{0, float(2 * i)});
            line.AppendHeight(2, 7.0f); // replaced by the ground's
        }
        ASSERT_TRUE(line.PostProcess());
        ASSERT_EQ(line.GetStretches().size(), 1u);
        frame.player = Vector3{0, 0, 0};
        frame.maxAlpha = 72;
        frame.speed = 20;
        recommended.assign(51, 10.0f);
        frame.recommended = recommended.data();
        frame.recommendedCount = recommended.size();
    }
    void TearDown() override { Reset(); }
    static bool Flat(float, float, float, float* height, float normal[3]) {
        *height = 0.5f;
        normal[0] = normal[1] = 0, normal[2] = 1;
        return true;
    }
    static void Keep(const render::ePoly& quad, void* context) {
        static_cast<std::vector<render::ePoly>*>(context)->push_back(quad);
    }
    WorldRaceLine line;
    Frame frame;
    std::vector<float> recommended;
    std::vector<render::ePoly> quads;
};

TEST_F(ArrowLine, QuadsJoinTheLiftedPointsWithinReach) {
    // Points up to 74 units away: 38 of them; the first draws no quad and
    // the last fades to alpha 0 (sin^2 of 177.6 degrees), so it is left out.
    ASSERT_EQ(Build(line, frame, Flat, Keep, &quads), 36);
    const render::ePoly& q = quads[0];
    const float corners[4][3] = {{0, -0.4f, 0.6f}, {0, 0.4f, 0.6f}, {2, 0.4f, 0.6f}, {2, -0.4f, 0.6f}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(q.corners[k][a], corners[k][a]) << k << a;
        EXPECT_EQ(q.uv[k][0], uv[k][0]);
        EXPECT_EQ(q.uv[k][1], uv[k][1]);
        EXPECT_EQ(q.colours[k][0], 176); // 10 above a recommended 10 of 11.1
        EXPECT_EQ(q.colours[k][1], 48);
    }
    EXPECT_EQ(quads[4].colours[0][3], 42) << "the quad ending 10 units away";
    EXPECT_TRUE(GroundCached(0));
    EXPECT_FLOAT_EQ(CachedHeight(0), 0.5f);
    EXPECT_FALSE(GroundCached(40)) << "80 units away: not queried";
    // The ground found goes into the line itself; points out of reach keep
    // the heights they were loaded with.
    EXPECT_FLOAT_EQ(line.GetHeights(2)[0], 0.5f);
    EXPECT_FLOAT_EQ(line.GetHeights(2)[37], 0.5f);
    EXPECT_FLOAT_EQ(line.GetHeights(2)[40], 7.0f);
}

TEST_F(ArrowLine, NothingIsDrawnOffTheRoadOrOutOfReach) {
    frame.maxAlpha = MaxAlpha(2.2f);
    EXPECT_EQ(Build(line, frame, Flat, Keep, &quads), 0);
    frame.maxAlpha = 72;
    frame.player = Vector3{200, 0, 0};
    EXPECT_EQ(Build(line, frame, Flat, Keep, &quads), 0);
    EXPECT_TRUE(quads.empty());
}

// Where the ground is missing the line's own heights stand, with the
// normal straight up; the search is retried once beside the point.
TEST_F(ArrowLine, WithoutGroundTheLineHeightsStand) {
    static int calls;
    calls = 0;
    auto none = [](float, float, float, float*, float*) {
        ++calls;
        return false;
    };
    ASSERT_EQ(Build(line, frame, none, Keep, &quads), 36);
    EXPECT_FLOAT_EQ(quads[0].corners[0][2], 7.1f);
    EXPECT_EQ(calls, 2 * 38);
    EXPECT_FALSE(GroundCached(0));
    EXPECT_FLOAT_EQ(line.GetHeights(2)[0], 7.0f);
}

// The switches in front of the draw: no cinematic, the race flag clear,
// and the arrows value of the view's player (the first for view 1, the
// second for any other).
TEST(RaceLineArrowSwitch, TheViewsPlayerSwitchesTheArrows) {
    struct Values : CarFrontEndData {
        int raceFlag = 0;
        int arrows[2] = {};
        bool GetInt(int id, int& out) override {
            if (id != 3035) return false;
            out = raceFlag;
            return true;
        }
        bool GetIntFor(int id, int player, int& out) override {
            if (id != 5045 || player < 0 || player > 1) return false;
            out = arrows[player];
            return true;
        }
    } values;
    struct Cinematics : CarCinematics {
        bool playing = false;
        bool IsPlaying() override { return playing; }
    } cinematics;
    CarFrontEndDataService::Scoped data(values);
    CarCinematicsService::Scoped cinema(cinematics);
    struct Case {
        bool playing;
        int raceFlag, first, second, view;
        bool on;
    } cases[] = {{false, 0, 1, 0, 1, true}, {false, 0, 1, 0, 2, false}, {false, 0, 0, 1, 2, true},
                 {false, 0, 0, 1, 3, true}, {false, 0, 0, 0, 1, false}, {false, 1, 1, 1, 1, false},
                 {true, 0, 1, 1, 1, false}, {false, 0, -1, 0, 1, false}};
    for (const Case& c : cases) {
        Reset();
        cinematics.playing = c.playing;
        values.raceFlag = c.raceFlag;
        values.arrows[0] = c.first, values.arrows[1] = c.second;
        render::eView view;
        view.id = c.view;
        DrawRaceLineArrows(view);
        EXPECT_EQ(ArrowsOn(), c.on) << c.view << " " << c.first << c.second << c.raceFlag << c.playing;
    }
    Reset();
}

} // namespace
