/*
 * Exercises how a camera becomes a view's matrices and culling planes, and the helpers drawn on
 * top: the sky parameter block, textured polygons, shader level, screenshots, overlay states and
 * matrix functions. Much of this works on static state such as the screen options, the view table
 * and the time-of-day lighting, so tests set the screen size or sun they need before building from
 * it. Fixture tests that draw or read pixels call MakeSystem and then StartDevice first. Matrices
 * act on row vectors, with the translation in the last row.
 */
#include "input/InputServices.h"
#include "render/effects/DrawState.h"
#include "render/effects/EffectDescriptors.h"
#include "render/effects/EffectStateManager.h"
#include "render/frame/QuadRing.h"
#include "render/handoff/ViewSetUp.h"
#include "render/lighting/LightContext.h"
#include "render/resources/Views.h"
#include "render/tests/PlatformTestSupport.h"
#include "render/tests/SkyVault.h"
#include "render/tests/TestTexture.h"
#include "render/view/DeviceServices.h"
#include "render/view/MatrixFunctions.h"
#include "render/view/Poly.h"
#include "render/view/SkyParameters.h"
#include "render/view/ViewPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

namespace render {
namespace {

namespace gfx = platform::gfx;

class ViewSetUpTest : public PlatformTest {
protected:
    // The size goes into static options that the view set-up reads later, so it has to be called
    // before SetFromCamera; a view built earlier is not recomputed here.
    void SetScreen(int32_t width, int32_t height) {
        RenderPlatform::Windowed = 1;
        RenderPlatform::Options().width = width;
        RenderPlatform::Options().height = height;
    }
};

constexpr float kDegreesToRadians = 3.14159265f / 180.0f;

// The field-of-view factors of each kind of view at 4:3 and 16:9: the
// projection's m00 is 1 / tan(half × w), m11 is −1 / tan(half × v).
TEST_F(ViewSetUpTest, ProjectionsFollowTheWideScreenRules) {
    // v and w scale the half angle of 22.5° before the tangent is taken. For view 1 at 1024 × 768,
    // v = 0.825 gives 18.56° and m11 of about −2.98; at 1280 × 720, w = 1.3268 gives 29.85° and
    // m00 of about 1.74.
    struct Case {
        int view;
        int32_t width, height;
        float v, w;
    } cases[] = {
        {1, 1024, 768, 1.1f / 1.3333334f, 1.0f},
        {25, 1024, 768, 1.1f / 1.3333334f, 1.0f},
        {1, 1280, 720, 1.48f / 1.7777778f, 1.07f * 1.24f},
        {40, 1280, 720, 1.48f / 1.7777778f, 1.07f * 1.24f},
        {15, 1280, 720, 0.837f / 1.7777778f, 0.985f},
        {15, 1024, 768, 1.1f / 1.3333334f, 1.0f},
        {3, 1280, 720, 1.0f / 1.7777778f, 1.0f},
        {41, 1280, 720, 1.0f, 1.0f}, // environment faces ignore the aspect
        {46, 1024, 768, 1.0f, 1.0f},
    };
    // Angles are 16-bit fractions of a turn, 65,536 to the full circle, so 45° is 8,192.
    const Angle16 fov = DegreesToAngle16(45.0f);
    Matrix4 camera = Matrix4Identity();
    camera.m[0][3] = camera.m[1][3] = camera.m[2][3] = 7.0f; // cleared by the set-up
    camera.m[3][2] = -5.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        SetScreen(c.width, c.height);
        eViewPlatform& r = *eViewPlatform::Get(c.view);
        eViewPlatform::SetFromCamera(r, GetView(c.view), camera, 1.0f, 101.0f, fov);
        const float half = 22.5f * kDegreesToRadians;
        EXPECT_NEAR(r.projection.m[0][0], 1.0f / std::tan(half * c.w), 2e-3f);
        EXPECT_NEAR(r.projection.m[1][1], -1.0f / std::tan(half * c.v), 2e-3f);
        // With near 1 and far 101 the depth terms are 1.01 and −1.01. A point at z = 1 then gets
        // depth 0, and one at z = 101 gets (102.01 − 1.01) / 101 = 1.
        EXPECT_FLOAT_EQ(r.projection.m[2][2], 101.0f / 100.0f);
        EXPECT_FLOAT_EQ(r.projection.m[3][2], -1.0f * 101.0f / 100.0f);
        // This entry copies the view-space z into w, which makes the later divide a perspective
        // one.
        EXPECT_EQ(r.projection.m[2][3], 1.0f);
        EXPECT_EQ(r.projection.m[3][3], 0.0f);
        // The second projection moves both clip distances out by 0.005, to 1.005 and 101.005, so
        // the range stays 100 while depths come out slightly smaller; the field of view is shared.
        EXPECT_FLOAT_EQ(r.projection2.m[2][2], 101.005f / 100.0f);
        EXPECT_FLOAT_EQ(r.projection2.m[3][2], -1.005f * 101.005f / 100.0f);
        EXPECT_EQ(r.projection2.m[0][0], r.projection.m[0][0]);
        EXPECT_EQ(r.view.m[0][3], 0.0f);
        EXPECT_EQ(r.view.m[2][3], 0.0f);
        EXPECT_EQ(r.view.m[3][2], -5.0f);
        // View times projection, in that order: −5 × 1.01 − 1.01 = −6.06.
        EXPECT_FLOAT_EQ(r.viewProjection.m[3][2], -5.0f * r.projection.m[2][2] + r.projection.m[3][2]);
        // The scale is about 1,545 in all the rows: it follows from the plain 22.5° half angle and
        // not from the screen size or the wide-screen factors.
        EXPECT_NEAR(GetView(c.view).pixelScale, 640.0f / std::tan(half), 1.0f);
    }
    EXPECT_EQ(eFocalLength(0), 10.0f);
}

TEST_F(ViewSetUpTest, BoxesPointsAndScreenPositionsAgainstThePlanes) {
    SetScreen(640, 480);
    eView& view = GetView(3);
    eViewPlatform::SetFromCamera(*eViewPlatform::Get(3), view, Matrix4Identity(), 1.0f, 100.0f,
                                 DegreesToAngle16(90.0f));
    // The results are 2 for wholly inside, 1 for crossing a plane and 0 for outside. At 90° the
    // side planes lie where |x| = z, so near z = 10 a box from −30 to −5 crosses the left one and
    // a box starting at 40 is out.
    struct Case {
        float min[3], max[3];
        int expected;
    } cases[] = {
        {{-1, -1, 9}, {1, 1, 11}, 2},    // in front
        {{-30, -1, 9}, {-5, 1, 11}, 1},  // across the left plane
        {{-1, -1, -5}, {1, 1, -2}, 0},   // behind the near plane
        {{-1, -1, 150}, {1, 1, 160}, 0}, // past the far plane
        {{-1, -1, 99}, {1, 1, 101}, 1},  // across the far plane
        {{40, -1, 9}, {50, 1, 11}, 0},   // right of the view
    };
    for (const Case& c : cases)
        EXPECT_EQ(view.GetVisibleState(c.min, c.max, nullptr), c.expected) << c.min[0] << " " << c.min[2];
    // Moved by the matrix: the box in front placed behind the eye.
    Matrix4 placement = Matrix4Identity();
    // Shifts the box from z 9..11 to −11..−9; the matrix is applied to the box before it is tested
    // against the planes.
    placement.m[3][2] = -20.0f;
    EXPECT_EQ(view.GetVisibleState(cases[0].min, cases[0].max, &placement.m[0][0]), 0);
    EXPECT_EQ(ViewBoxVisibleState(3, cases[1].min, cases[1].max, nullptr), 1);

    const float inside[3] = {0, 0, 10}, outside[3] = {0, 0, -10};
    // A point has no size, so being inside counts as 2, the same value as a box wholly in view.
    EXPECT_EQ(view.IsPointInside(inside), 2);
    EXPECT_EQ(view.IsPointInside(outside), 0);
    float screen[3];
    view.ProjectToScreen(screen, inside);
    EXPECT_FLOAT_EQ(screen[0], 320.0f);
    EXPECT_FLOAT_EQ(screen[1], 240.0f);
    const float right[3] = {5, 0, 10}; // 45° off the axis on a square-ish view: half way out
    // x / z = 5 / 10 with m00 = 1 gives 0.5 in clip space, then 320 + 0.5 × 320 = 480.
    view.ProjectToScreen(screen, right);
    EXPECT_NEAR(screen[0], 320.0f + 160.0f, 1.0f);

    // A view reset to identity keeps its planes.
    ResetViewToIdentity(3);
    // The projection had left −100 / 99 in this entry, so a 0 shows that the matrix was replaced.
    // The box behind the near plane is still rejected, as culling reads the stored planes and not
    // this matrix.
    EXPECT_EQ(eViewPlatform::Get(3)->viewProjection.m[3][2], 0.0f);
    EXPECT_EQ(view.GetVisibleState(cases[2].min, cases[2].max, nullptr), 0);
}

TEST(ViewTransformBox, RotatedBoxGivesItsWorldCentreAndExtent) {
    Matrix4 m{};
    m.m[0][1] = 1.0f;  // x → y
    m.m[1][0] = -1.0f; // y → −x
    m.m[2][2] = 1.0f;
    m.m[3][0] = 10.0f;
    m.m[3][3] = 1.0f;
    const float min[3] = {0, 0, 0}, max[3] = {4, 2, 6};
    float c[3], e[3];
    // The local centre (2, 1, 3) maps to (−1 + 10, 2, 3) = (9, 2, 3). The half extents (2, 1, 3)
    // go through the absolute values of the rotation, which swaps x and y to (1, 2, 3) and keeps
    // them positive despite the −1.
    eTransformBox(m, min, max, c, e);
    EXPECT_FLOAT_EQ(c[0], 9.0f);
    EXPECT_FLOAT_EQ(c[1], 2.0f);
    EXPECT_FLOAT_EQ(c[2], 3.0f);
    EXPECT_FLOAT_EQ(e[0], 1.0f);
    EXPECT_FLOAT_EQ(e[1], 2.0f);
    EXPECT_FLOAT_EQ(e[2], 3.0f);
}

// The set-up by view id reads the view's camera lens; a far clip given
// replaces the camera's.
TEST_F(ViewSetUpTest, ViewsSetUpFromTheirCamerasLens) {
    SetScreen(640, 480);
    struct Lenses final : ViewCameras {
        void EyeAndForward(const void*, float eye[3], float forward[3]) override {
            for (int i = 0; i < 3; ++i)
                eye[i] = forward[i] = 0.0f;
        }
        const void* MoverCamera(const CameraMoverNode*) override { return nullptr; }
        void DeleteMover(CameraMoverNode*) override {}
        const void* NewViewCamera() override { return nullptr; }
        void Lens(const void*, CameraLens& out) override {
            // The base class fills the whole lens first, so the fields this test does not care
            // about still have values; the two clips are then replaced and must be set after that
            // call.
            ViewCameras::Lens(nullptr, out);
            out.nearClip = 2.0f;
            out.farClip = 50.0f;
        }
    } lenses;
    // Installs the stub for the rest of this scope. It is declared after lenses, so it is
    // destroyed first and the service is not left pointing at a dead object.
    ViewCamerasService::Scoped installed(lenses);
    // The given far clip of 100 wins over the lens's 50, while near stays 2: 100 / (100 − 2).
    SetUpViewFromCamera(25, 100.0f);
    EXPECT_FLOAT_EQ(eViewPlatform::Get(25)->projection.m[2][2], 100.0f / 98.0f);
    // A negative far clip means none is given, so the lens's 50 is used: 50 / (50 − 2).
    SetUpViewFromCamera(3, -1.0f);
    EXPECT_FLOAT_EQ(eViewPlatform::Get(3)->projection.m[2][2], 50.0f / 48.0f);
    SetUpViewFromCamera(47, 1.0f); // no such view: nothing
    EXPECT_EQ(eViewPlatform::Get(47), nullptr);
}

class SkyTest : public ::testing::Test {
protected:
    // The lighting is one object shared by the program, so it is saved whole and put back
    // afterwards; Sun changes only some of its components.
    void SetUp() override { saved = *GetTimeOfDayLighting(); }
    void TearDown() override {
        *GetTimeOfDayLighting() = saved;
        ReleaseSkyParameters();
    }
    void Sun(float z) {
        TimeOfDayLighting& t = *GetTimeOfDayLighting();
        t.sunDirection[0] = 0.1f;
        t.sunDirection[2] = z;
        t.secondDirection[1] = 0.5f;
    }
    TimeOfDayLighting saved;
};

// Collections whose every fed word holds the same value: A 1, B 2, C 3,
// D 4, E 5, with the keyed values alike.
test::SkyCollection Filled(float value) {
    // With one value in every fed word, an entry of the block shows which collections were blended
    // and by how much, whichever word it is read from.
    test::SkyCollection c;
    for (int word : {0, 1, 2, 4, 5, 6, 12, 13, 14, 16, 17, 18, 20, 21, 22, 23, 24})
        c.words[word] = value;
    c.vector[0] = c.vector[1] = c.vector[2] = value;
    c.entry30 = c.entry31 = value;
    return c;
}

TEST_F(SkyTest, BlocksBlendTheCollectionsBySunHeight) {
    const auto vault =
        test::LoadSkyVault({{0, Filled(1)}, {1, Filled(2)}, {2, Filled(3)}, {3, Filled(4)}, {4, Filled(5)}});
    // With values 1 to 5 standing for A to E, a result can be traced back. At height 0.375 and x =
    // 0, Q is 1 and P is 2, and their middle is 1.5. At −0.125 the result is halfway from B to E,
    // 3.5; x = 0.7 plays no part there and the factor kept is 0.
    struct Case {
        float sunZ, x;
        float fed;   // every entry the collections feed
        float blend; // the blend factor kept
    } cases[] = {
        {0.9f, 0.5f, 1 + 0.5f * (3 - 1), 0.5f},    // high sun: Q = A → C
        {0.25f, 0.5f, 2 + 0.5f * (4 - 2), 0.5f},   // low sun: P = B → D
        {0.375f, 0.0f, 1 + 0.5f * (2 - 1), 0.0f},  // half way between Q and P
        {-0.125f, 0.7f, 2 + 0.5f * (5 - 2), 0.0f}, // below the horizon: B → E
        {-0.5f, 0.7f, 5.0f, 0.0f},
    };
    static constexpr int kFed[] = {0,  1,  2,  4,  5,  6,  8,  9,  10, 16, 17,
                                   20, 21, 22, 24, 25, 26, 28, 29, 30, 31, 32};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sunZ);
        // The height is set before Create and Update because the sky works from its own copy of
        // the sun's direction.
        Sun(c.sunZ);
        SkyParameters sky;
        sky.Create();
        sky.Update(c.x);
        for (int entry : kFed)
            EXPECT_FLOAT_EQ(sky.Block()[entry], c.fed) << entry;
        EXPECT_FLOAT_EQ(sky.Block()[7], 0.3f);
        EXPECT_FLOAT_EQ(sky.Block()[3], 1.0f); // not fed: the default stays
        EXPECT_FLOAT_EQ(sky.Block()[19], 0.0f);
        EXPECT_FLOAT_EQ(sky.BlendFactor(), c.blend);
    }
}

TEST_F(SkyTest, MissingCollectionsReadZerosAndTheSunIsKeptWithItsFarPosition) {
    Sun(0.8f);
    CreateSkyParameters();
    const SkyParameters* sky = GetSkyParameters();
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->SpeedScale(), 1.0f);
    EXPECT_EQ(sky->CarLotValue(), 0);
    EXPECT_FLOAT_EQ(sky->Block()[0], 0.0f);  // fed from absent collections
    EXPECT_FLOAT_EQ(sky->Block()[11], 1.0f); // defaults where nothing feeds
    EXPECT_FLOAT_EQ(sky->Block()[12], 0.4f);
    EXPECT_FLOAT_EQ(sky->Block()[27], 1.0f);
    EXPECT_FLOAT_EQ(sky->BlendFactor(), 0.1f);
    // Far positions are the directions times 100,000 with w = 1: 0.1 gives 10,000, 0.8 gives
    // 80,000 and the second light's 0.5 gives 50,000.
    EXPECT_FLOAT_EQ(sky->SunFarPosition()[0], 10000.0f);
    EXPECT_FLOAT_EQ(sky->SunFarPosition()[2], 80000.0f);
    EXPECT_FLOAT_EQ(sky->SunFarPosition()[3], 1.0f);
    EXPECT_FLOAT_EQ(sky->SecondFarPosition()[1], 50000.0f);
    EXPECT_EQ(sky->LightVector()[2], 0.8f);
    Sun(0.2f);
    EXPECT_EQ(sky->SunDirection()[2], 0.8f); // until the frame copies it again
    // The sun is copied before the parameters are updated, so that the blend is worked out from
    // the new height of 0.2 and not the old 0.8.
    UpdateSkySun();
    UpdateSkyParameters(0.6f);
    EXPECT_EQ(sky->SunDirection()[2], 0.2f);
    EXPECT_FLOAT_EQ(sky->BlendFactor(), 0.6f);
}

TEST(Poly, ConstructionAndColours) {
    const ePoly p;
    EXPECT_EQ(p.corners[2][0], 64.0f);
    EXPECT_EQ(p.corners[2][1], 64.0f);
    EXPECT_EQ(p.corners[3][0], 0.0f);
    EXPECT_EQ(p.uv[1][0], 1.0f);
    EXPECT_EQ(p.uv[3][1], 1.0f);
    EXPECT_EQ(p.uv2[0][0], 1.0f);
    EXPECT_EQ(ePolyColourToARGB(p.colours[0]), 0x80808080u);
    const uint8_t rgba[4] = {0x11, 0x22, 0x33, 0x44};
    // The bytes are stored red, green, blue, alpha; packing moves the alpha, 0x44, to the top byte
    // and keeps the others in order below it.
    EXPECT_EQ(ePolyColourToARGB(rgba), 0x44112233u);
}

TEST(Poly, ScreenVerticesMoveHalfATexelInwards) {
    TestTexture texture("POLYTEX", 64, 32, 1, 0, {});
    TestTexture mask("POLYMASK", 16, 8, 1, 0, {});
    ePoly p;
    // Only corner 2 gets a depth of its own. It reaches the vertex when kPolyUseZ is set; the
    // other rows expect 1 in its place.
    p.corners[2][2] = 0.25f;
    struct Case {
        uint8_t flags;
        bool withTexture;
        float du, dv, mu, mv, z2;
    } cases[] = {
        {0, true, 0.5f / 64, 0.5f / 32, 0.5f / 16, 0.5f / 8, 1.0f},
        {kPolyUseZ, true, 0.5f / 64, 0.5f / 32, 0.5f / 16, 0.5f / 8, 0.25f},
        {kPolyNoHalfTexel, true, 0, 0, 0, 0, 1.0f},
        {0, false, 0, 0, 0, 0, 1.0f},
    };
    for (const Case& c : cases) {
        p.flags = c.flags;
        ScreenVertex v[4];
        // The last two arguments are half the target's size, so the default 64-unit square fills
        // it: 64 / 32 − 1 = 1, with y negated to point up. Without a main texture no half-texel
        // shift is made, even for the mask that is still passed.
        ePolyToScreenVertices(v, &mask.Info(), c.withTexture ? &texture.Info() : nullptr, p, 32.0f, 32.0f);
        EXPECT_FLOAT_EQ(v[0].x, -1.0f);
        EXPECT_FLOAT_EQ(v[0].y, 1.0f);
        EXPECT_FLOAT_EQ(v[2].x, 1.0f);
        EXPECT_FLOAT_EQ(v[2].y, -1.0f);
        EXPECT_FLOAT_EQ(v[2].z, c.z2);
        EXPECT_EQ(v[1].colour, 0x80808080u);
        EXPECT_FLOAT_EQ(v[0].u, c.du);
        EXPECT_FLOAT_EQ(v[0].v, c.dv);
        // For the 64-texel width the shift is 1 / 128, so u runs from 0.0078125 to 0.9921875.
        EXPECT_FLOAT_EQ(v[1].u, 1.0f - c.du);
        EXPECT_FLOAT_EQ(v[2].v, 1.0f - c.dv);
        EXPECT_FLOAT_EQ(v[3].u, c.du);
        EXPECT_FLOAT_EQ(v[0].u2, 1.0f + c.mu);
        EXPECT_FLOAT_EQ(v[2].v2, -c.mv);
    }
}

TEST_F(ViewSetUpTest, DrawPolyWritesTheNextQuadOfTheRingOverTheVirtualScreen) {
    SetScreen(640, 480);
    CreateQuadRing(8, 4);
    TestTexture texture("POLYTEX", 64, 64, 1, 0, {});
    TestTexture mask("POLYMASK", 64, 64, 1, 0, {});
    ePoly p;
    // This corner covers the whole virtual screen: 640 / 320 − 1 = 1 and −(480 / 240 − 1) = −1,
    // the bottom right in clip space.
    p.corners[2][0] = 640.0f;
    p.corners[2][1] = 480.0f;
    p.flags = kPolyNoHalfTexel;
    Begin2DBatch(1);
    eDrawPoly(p, &texture.Info(), &mask.Info());
    End2DBatch();
    // Commands and vertices are kept per slot, so the slot being written is asked for before
    // either is read.
    const uint32_t slot = QuadRingWriteSlot();
    ASSERT_EQ(QuadRingCommandCount(slot), 1u);
    EXPECT_EQ(QuadRingCommand(slot, 0)->texture, &texture.Info());
    EXPECT_EQ(QuadRingCommand(slot, 0)->secondTexture, &mask.Info());
    EXPECT_EQ(QuadRingCommand(slot, 0)->effect, uint32_t(EEFFECT_STANDARD));
    EXPECT_FLOAT_EQ(QuadRingVertices(slot)[2].x, 1.0f);
    EXPECT_FLOAT_EQ(QuadRingVertices(slot)[2].y, -1.0f);
    // Passing a mask marks the main texture as using alpha.
    EXPECT_EQ(texture.Info().alphaUsage, 1);
    DestroyQuadRing();
    // Without the screen-polygon queue a queued poly goes nowhere.
    eRenderPoly(p, &texture.Info(), nullptr);
}

// Drawn at once on the real screen: two triangles of the STANDARD effect
// from user memory, the corners over half the screen size, and a masked
// texture marked as using alpha.
TEST_F(ViewSetUpTest, DrawPolyScreenDrawsAtOnceOverTheRealScreen) {
    MakeSystem(DesktopScript());
    ASSERT_TRUE(StartDevice());
    SetScreen(800, 600); // not the 640 x 480 virtual screen of the quad ring
    TestTexture texture("POLYTEX", 64, 64, 1, 0, {});
    TestTexture mask("POLYMASK", 64, 64, 1, 0, {});
    ePoly p;
    p.flags = kPolyNoHalfTexel;
    // Drops the calls made while the device started, so the draw found below comes from this
    // polygon.
    device->ClearLog();
    eDrawPolyScreen(p, &texture.Info(), &mask.Info());
    EXPECT_EQ(texture.Info().alphaUsage, 1);
    const std::vector<std::string>& log = device->Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "DrawPrimitiveUP 6 2 32"), log.end());
    const std::vector<uint8_t>& bytes = device->LastUserVertices();
    // Four vertices serve both triangles. The size is asserted because the copy below relies on
    // the two sizes being equal.
    ASSERT_EQ(bytes.size(), 4 * sizeof(ScreenVertex));
    ScreenVertex v[4];
    std::memcpy(v, bytes.data(), bytes.size());
    // The divisor is half of 800, so x = 64 / 400 − 1 = −0.84; on the 640-wide virtual screen it
    // would be −0.8.
    EXPECT_FLOAT_EQ(v[2].x, 64.0f / 400.0f - 1.0f);
    EXPECT_FLOAT_EQ(v[2].y, -(64.0f / 300.0f - 1.0f));
    EXPECT_EQ(v[2].z, 1.0f);
    EXPECT_EQ(v[2].colour, 0x80808080u);
}

TEST(ShaderLevel, TheLastMatchingRowOfTheProfileTableWins) {
    // Level 3 is also the answer for unknown names such as vs_4_0, for empty ones, for the mixed
    // pair vs_2_0 with ps_1_1 and for a null device, so it does not prove that the device has 3.0
    // shaders.
    struct Case {
        const char* vertex;
        const char* pixel;
        int level;
    } cases[] = {
        {"vs_3_0", "ps_2_a", 3}, {"vs_3_0", "ps_3_0", 3}, {"vs_2_0", "ps_2_0", 2}, {"vs_2_a", "ps_2_a", 2},
        {"vs_1_1", "ps_1_1", 1}, {"vs_4_0", "ps_4_0", 3}, {"vs_2_0", "ps_1_1", 3}, {"", "", 3},
    };
    for (const Case& c : cases) {
        gfx::RecordingScript script;
        script.vertexShaderProfile = c.vertex;
        script.pixelShaderProfile = c.pixel;
        // The profiles are part of the script given at construction, so each row needs a system
        // and device of its own.
        auto* system = new gfx::RecordingSystem(script);
        gfx::PresentParameters pp;
        gfx::IGfxDevice* device = nullptr;
        ASSERT_EQ(system->CreateDevice(0, gfx::DeviceType::Hal, nullptr, 0, &pp, &device), gfx::kOk);
        EXPECT_EQ(MeasureShaderLevel(device), c.level) << c.vertex << " " << c.pixel;
        device->Release();
        system->Release();
    }
    EXPECT_EQ(MeasureShaderLevel(nullptr), 3);
}

// Decodes a JPEG file's first texel.
bool FirstTexel(const std::string& path, uint8_t rgb[3], uint32_t& width) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    // The standard libjpeg handler ends the process on a fatal error, so a damaged file stops the
    // test program instead of returning false.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // jpeg_read_header sets the default output format, so the choice has to come after it and
    // before jpeg_start_decompress. It also fixes the 3 bytes per texel that the row buffer is
    // sized for.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    width = info.output_width;
    std::vector<uint8_t> row(size_t(width) * 3);
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    // Only one row has been read, and jpeg_finish_decompress would raise an error with rows
    // outstanding, so the rest is dropped.
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    std::copy(row.begin(), row.begin() + 3, rgb);
    return true;
}

TEST_F(ViewSetUpTest, ScreenshotsTakeTheNextFreeNumber) {
    MakeSystem(DesktopScript());
    ASSERT_TRUE(StartDevice());
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/tarmac-shots-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string prefix = std::string(folder) + "/";
    // Empty files take the numbers 000 to 004, which leaves 005 as the first free one.
    for (int n = 0; n < 5; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "qrvKelmorath%03d.jpg", n);
        std::FILE* f = std::fopen((prefix + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    device->Clear(gfx::kClearTarget, 0xFF3060C0u, 1.0f, 0);
    const uint32_t held = device->ImplicitSurfacesHeld(); // the render targets' own
    // The keyboard's screenshot action reaches the renderer through the
    // window it installs for the input devices.
    WindowForInput().RequestScreenshot();
    // The request only raises a flag; the picture is taken by SaveScreenshot, which the test calls
    // itself.
    EXPECT_EQ(RenderPlatform::ScreenshotRequested, 1);
    SaveScreenshot(prefix.c_str());
    const std::string saved = prefix + "qrvKelmorath005.jpg";
    uint8_t rgb[3] = {};
    uint32_t width = 0;
    ASSERT_TRUE(FirstTexel(saved, rgb, width));
    EXPECT_EQ(width, uint32_t(RenderPlatform::ScreenWidth()));
    // The clear colour is 0xAARRGGBB, so red is 0x30 and blue 0xC0, and swapped channels would
    // fail here. The margin of 2 allows for JPEG's lossy coding.
    EXPECT_NEAR(rgb[0], 0x30, 2);
    EXPECT_NEAR(rgb[1], 0x60, 2);
    EXPECT_NEAR(rgb[2], 0xC0, 2);
    // The count is the same as before the picture, so every implicit surface taken for it was
    // given back.
    EXPECT_EQ(device->ImplicitSurfacesHeld(), held);
    // Goes up to 5 to remove the saved picture as well, since rmdir works only on an empty folder.
    for (int n = 0; n <= 5; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "qrvKelmorath%03d.jpg", n);
        std::remove((prefix + name).c_str());
    }
    rmdir(folder);
}

TEST_F(ViewSetUpTest, TheScreenOverlayTurnsCullingAndDepthOffAndBackOn) {
    MakeSystem(DesktopScript());
    ASSERT_TRUE(StartDevice());
    // Begin and End form a pair: whatever is drawn between them ignores depth and culling, and
    // without the End later drawing would do so too.
    BeginScreenOverlay();
    EXPECT_EQ(CullingEnabled, 0);
    EXPECT_EQ(RenderStateCache[gfx::kRsZEnable], 0);
    EXPECT_EQ(RenderStateCache[gfx::kRsZWriteEnable], 0);
    EndScreenOverlay();
    EXPECT_EQ(CullingEnabled, 1);
    EXPECT_EQ(RenderStateCache[gfx::kRsZEnable], 1);
    EXPECT_EQ(RenderStateCache[gfx::kRsZWriteEnable], 1);
}

TEST(MatrixFunctions, InversesRotationsAndLookAt) {
    eInitGlobalMatrices();
    EXPECT_EQ(eIdentityMatrix.m[2][2], 1.0f);
    EXPECT_EQ(eZeroMatrix.m[3][3], 0.0f);

    Matrix4 m;
    const float axis[3] = {0, 0, 1};
    // 0x4000 is a quarter of the 65,536 steps in a turn, so both functions should build the same
    // 90° rotation about z.
    eMatrixAxisAngle(m, axis, 0x4000);
    Matrix4 z;
    eMatrixRotationZ(z, 0x4000);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(m.m[i][j], z.m[i][j], 1e-6f);
    EXPECT_NEAR(z.m[0][1], 1.0f, 1e-6f); // +x turns to +y
    const float t[3] = {1, 2, 3};
    eMatrixTranslate(m, z, t);
    Matrix4 inverse, product;
    ASSERT_TRUE(eMatrixInverse(inverse, m));
    eMatrixMultiply(product, m, inverse);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
    Matrix4 singular{};
    EXPECT_FALSE(eMatrixInverse(inverse, singular));
    // Only the 3 × 3 rotation is transposed, so the 1 at [0][1] moves to [1][0]. The result has 0
    // in the last corner and cannot stand in for a full inverse of m, which also carries a
    // translation.
    eMatrixTransposeRotation(product, m);
    EXPECT_NEAR(product.m[1][0], 1.0f, 1e-6f);
    EXPECT_EQ(product.m[3][3], 0.0f);
    EXPECT_EQ(product.m[0][3], 0.0f);

    // An eye at (0, 0, −10) looking at the origin with +y up: the origin
    // lies 10 ahead.
    const float eye[3] = {0, 0, -10}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    eMatrixLookAt(m, eye, target, up);
    float x[3], y[3], f[3];
    eMatrixBasis(m, x, y, f);
    EXPECT_NEAR(f[2], 1.0f, 1e-6f);
    // The sign of the side axis is left open; only its direction along x is checked.
    EXPECT_NEAR(std::fabs(x[0]), 1.0f, 1e-6f);
    // The last row holds the eye's offset along the view axis: −(−10 × 1) = 10.
    EXPECT_NEAR(m.m[3][2], 10.0f, 1e-5f);
}

} // namespace
} // namespace render
