// The renderer end to end on the OpenGL device (GlFrameTest.h): a texture
// pack and a solid pack come from a bundle through the bundle loader, a
// world model stands in front of the player's camera, and the frames go
// through the hand-off. What the device presents shows the model's texture where the
// model's projection falls and the clear colour elsewhere, and follows the
// camera when it moves.
#include "core/Hash.h"
#include "core/Matrix.h"
#include "files/writers/BundleWriter.h"
#include "game/flow/GameFlowManager.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/Flares.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/FrameServices.h"
#include "render/frame/QuadRing.h"
#include "render/frame/RenderRecords.h"
#include "render/frame/ScreenPolygons.h"
#include "render/frame/ShadowMapMeshes.h"
#include "render/frame/ShadowMaps.h"
#include "render/handoff/RenderPlatform.h"
#include "render/lighting/LensFlare.h"
#include "render/lighting/Lighting.h"
#include "render/lighting/Sun.h"
#include "render/lighting/TimeOfDay.h"
#include "render/particles/EmitterSystem.h"
#include "render/particles/Emitters.h"
#include "render/particles/ParticleDrawing.h"
#include "render/resources/Models.h"
#include "render/resources/Textures.h"
#include "render/resources/Views.h"
#include "render/tests/gl/GlFrameTest.h"
#include "render/tests/gl/StaticCaster.h"
#include "render/view/MatrixFunctions.h"
#include "render/view/Poly.h"
#include "render/world/WorldModel.h"
#include "render/writers/SolidPackWriter.h"
#include "render/writers/TexturePackWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace render;
using gltest::Distance;
using gltest::kTolerance;

// The texture's two halves, left red and right green; the clear colour.
constexpr uint32_t kLeftColour = 0xFFFF0000u;
constexpr uint32_t kRightColour = 0xFF00FF00u;
constexpr uint32_t kClearColour = 0xFF000000u;

// The bundle: a texture pack with the model's texture and the default
// texture, and a solid pack with one square, two units wide at the origin
// in the x-y plane, textured left to right across the texture, drawn with
// the WORLD effect in its vertex layout.
void AddSun(FileWriters::BundleWriter& bundle, TexturePackWriter& pack);

// The smoke-ball model: a white octahedron of radius 1 in the smoke effect's
// layout (position, uv, normal as four shorts).
SolidSpec SmokeBall() {
    struct BallVertex {
        float position[3];
        float uv[2];
        int16_t normal[4];
    };
    static_assert(sizeof(BallVertex) == 28);
    const float axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<BallVertex> v;
    for (int x = 0; x < 2; ++x)
        for (int y = 2; y < 4; ++y)
            for (int z = 4; z < 6; ++z)
                for (int corner : {x, y, z}) {
                    BallVertex b{{axes[corner][0], axes[corner][1], axes[corner][2]}, {0, 0}, {}};
                    for (int k = 0; k < 3; ++k)
                        b.normal[k] = int16_t(axes[corner][k] * 32767.0f);
                    v.push_back(b);
                }
    SolidSpec ball{"XP_SMOKEBALL_PUFF", {kDefaultTextureName}, {}, {}};
    ball.vertices.resize(v.size() * sizeof(BallVertex));
    std::memcpy(ball.vertices.data(), v.data(), ball.vertices.size());
    ball.vertexStride = sizeof(BallVertex);
    ball.effect = uint16_t(EEFFECT_SMOKE);
    ball.usages = {"DIFFUSE"};
    return ball;
}

// With the sun: its textures and its record too; with the particle page
// (white); with the smoke-ball model.
FileWriters::Bytes SceneBundle(bool withSun = false, bool withParticlePage = false,
                               bool withSmokeBall = false) {
    FileWriters::BundleWriter bundle;
    TexturePackWriter pack("SCENE", "", 0);
    TextureSpec halves;
    halves.name = "HALVES";
    halves.width = halves.height = 4;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t c = x < 2 ? kLeftColour : kRightColour;
            halves.image.insert(halves.image.end(),
                                {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
        }
    pack.Add(halves);
    TextureSpec fallback;
    fallback.name = kDefaultTextureName;
    fallback.image.assign(4 * 4 * 4, 0xFF);
    pack.Add(fallback);
    if (withSun) AddSun(bundle, pack);
    if (withParticlePage) {
        TextureSpec page;
        page.name = EmitterSystem::kParticlePageName;
        page.image.assign(4 * 4 * 4, 0xFF);
        pack.Add(page);
    }
    pack.WritePack(bundle);

    auto vertex = [](float x, float y, float u, float v) {
        return WorldVertex{{x, y, 0}, {0, 0, -1}, 0xFFFFFFFFu, {u, v}, {u, v}};
    };
    const WorldVertex corners[6] = {vertex(-1, 1, 0, 0), vertex(1, 1, 1, 0),  vertex(-1, -1, 0, 1),
                                    vertex(1, 1, 1, 0),  vertex(1, -1, 1, 1), vertex(-1, -1, 0, 1)};
    SolidSpec solid{"SQUARE", {"HALVES"}, {}, {}};
    solid.vertices.resize(sizeof corners);
    std::memcpy(solid.vertices.data(), corners, sizeof corners);
    solid.vertexStride = sizeof(WorldVertex);
    solid.effect = uint16_t(EEFFECT_WORLD);
    solid.usages = {"DIFFUSE"};
    SolidPackWriter solids("SCENESOLIDS");
    solids.Add(solid);
    if (withSmokeBall) solids.Add(SmokeBall());
    solids.WritePack(bundle);
    return bundle.Finish();
}

// The 2-D drawing of a frame, as the front end and the HUD do it: once per
// frame build a polygon of the virtual screen (640 x 480, top left at 0, 0)
// goes into the 2-D quad ring.
struct OnePolygonOnScreen final : FrontEndDrawing {
    void RenderFrontEnd() override {
        TextureInfo* texture = GetTextureInfo(StringHash("HALVES"), 0);
        if (texture == nullptr) return;
        ePoly poly;
        const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
        for (int i = 0; i < 4; ++i) {
            poly.corners[i][0] = corners[i][0];
            poly.corners[i][1] = corners[i][1];
            for (int c = 0; c < 4; ++c)
                poly.colours[i][c] = 0xFF;
        }
        BeginQuadGroup(1);
        eDrawPoly(poly, texture, nullptr);
        EndQuadGroup();
    }
    float left = 64, top = 48, right = 192, bottom = 112;
};

// The player's camera: at (x, 0, -10) looking along +z.
struct PlayerCamera final : ViewCameras {
    void EyeAndForward(const void*, float eye[3], float forward[3]) override {
        eye[0] = x;
        eye[1] = 0;
        eye[2] = -10;
        forward[0] = forward[1] = 0;
        forward[2] = 1;
    }
    void Lens(const void* camera, CameraLens& out) override {
        ViewCameras::Lens(camera, out);
        out.matrix[12] = -x; // the world moved against the eye
        out.matrix[14] = 10.0f;
    }
    const void* MoverCamera(const CameraMoverNode*) override { return nullptr; }
    void DeleteMover(CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
    float x = 0;
};

class FrameOnGl : public gltest::GlFrameTest {
protected:
    FrameOnGl() { cameras = &playerCamera; }
    void TearDown() override {
        if (started) DestroyAllWorldModels();
        GlFrameTest::TearDown();
    }

    void LoadScene() { LoadBundle(SceneBundle()); }

    // Where a point of the ground plane (z 0) lands on the presented picture.
    void Project(float x, float y, float& px, float& py) { ProjectPoint(x, y, 0.0f, px, py); }

    // The model's texture inside its projection: a point of each half at a
    // quarter of the way in, and the clear colour just outside its edges and
    // at the picture's corners.
    void ExpectTheModelWhereItsProjectionFalls(const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(picture.size(), size_t(width) * height);
        ASSERT_GT(width, 0u);
        float left, top, right, bottom, px, py;
        Project(-1, 1, left, top);
        Project(1, -1, right, bottom);
        ASSERT_GT(right - left, 16.0f) << "the model is too small to look at";
        const float midY = (top + bottom) * 0.5f;
        Project(-0.5f, 0, px, py);
        EXPECT_LE(Distance(Pixel(px, py), kLeftColour), kTolerance) << std::hex << Pixel(px, py);
        Project(0.5f, 0, px, py);
        EXPECT_LE(Distance(Pixel(px, py), kRightColour), kTolerance) << std::hex << Pixel(px, py);
        const float margin = 4.0f;
        const float outside[][2] = {{left - margin, midY},
                                    {right + margin, midY},
                                    {(left + right) * 0.5f, std::min(top, bottom) - margin},
                                    {(left + right) * 0.5f, std::max(top, bottom) + margin},
                                    {0, 0},
                                    {float(width - 1), float(height - 1)}};
        for (const auto& p : outside)
            EXPECT_LE(Distance(Pixel(p[0], p[1]), kClearColour), kTolerance)
                << "at " << p[0] << ", " << p[1] << ": " << std::hex << Pixel(p[0], p[1]);
    }

    PlayerCamera playerCamera;
};

TEST_F(FrameOnGl, TheWorldModelShowsItsTextureWhereItsProjectionFallsAndFollowsTheCamera) {
    LoadScene();
    static const int kCameraRecord = 0;
    GetView(1).camera = &kCameraRecord;
    const Matrix4 at = Matrix4Identity();
    WorldModel* model = WorldModel::Create(StringHash("SQUARE"), &at, false, 0);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->modelCount, 1);

    // Straight ahead: the model sits in the middle of the picture. Every
    // frame draws it again (the draw state of one frame does not carry over
    // into the next).
    Frames(2);
    float cx, cy;
    Project(0, 0, cx, cy);
    EXPECT_NEAR(cx, float(width) * 0.5f, 1.0f);
    EXPECT_NEAR(cy, float(height) * 0.5f, 1.0f);
    ExpectTheModelWhereItsProjectionFalls("straight ahead");
    const float centreBefore = cx;

    // The camera two units to the right: the model moves left.
    playerCamera.x = 2.0f;
    Frames(1);
    Project(0, 0, cx, cy);
    EXPECT_LT(cx, centreBefore - 16.0f);
    ExpectTheModelWhereItsProjectionFalls("camera moved");
    EXPECT_LE(Distance(Pixel(centreBefore + 32.0f, cy), kClearColour), kTolerance)
        << "the right half has left its old place";
}

// The frame's 2-D overlay goes over the scene: the polygon shows its
// texture where it was put on the virtual screen, scaled to the picture,
// with the clear colour around it.
TEST_F(FrameOnGl, TheScreenOverlayIsDrawnOverTheScene) {
    LoadScene();
    OnePolygonOnScreen screen;
    FrontEndDrawingService::Scoped installed(screen);
    Frames(1);
    ASSERT_EQ(picture.size(), size_t(width) * height);
    const float sx = float(width) / 640.0f, sy = float(height) / 480.0f;
    const float midY = (screen.top + screen.bottom) * 0.5f * sy;
    const float quarter = (screen.right - screen.left) * 0.25f;
    EXPECT_LE(Distance(Pixel((screen.left + quarter) * sx, midY), kLeftColour), kTolerance)
        << std::hex << Pixel((screen.left + quarter) * sx, midY);
    EXPECT_LE(Distance(Pixel((screen.right - quarter) * sx, midY), kRightColour), kTolerance)
        << std::hex << Pixel((screen.right - quarter) * sx, midY);
    const float outside[][2] = {{(screen.right + 8) * sx, midY},
                                {(screen.left + quarter) * sx, (screen.bottom + 8) * sy}};
    for (const auto& p : outside)
        EXPECT_LE(Distance(Pixel(p[0], p[1]), kClearColour), kTolerance) << p[0] << ", " << p[1];
}

// The cars' pass queues three screen polygons in world space under its
// marker: a fan (the left square), a strip (the right square), both with the
// halves texture, and a two-vertex line strip above them; the pass's polygon
// record draws them with the view's projection.
struct PolygonCars final : FrameCars {
    void ConnectionsViewHook(int, int) override {}
    void DrawCars(const eView&, bool, int, int) override {
        TextureInfo* texture = GetTextureInfo(StringHash("HALVES"), 0);
        if (texture == nullptr) return;
        auto v = [](float x, float y, float u, float vv) {
            return QuadVertex{x, y, 0, 0xFFFFFFFFu, u, vv, 0, 0};
        };
        // Fan order: around the square; strip order: zig-zag.
        const QuadVertex fan[4] = {v(-3.5f, 1, 0, 0), v(-1.5f, 1, 1, 0), v(-1.5f, -1, 1, 1),
                                   v(-3.5f, -1, 0, 1)};
        const QuadVertex strip[4] = {v(1.5f, 1, 0, 0), v(3.5f, 1, 1, 0), v(1.5f, -1, 0, 1),
                                     v(3.5f, -1, 1, 1)};
        const QuadVertex line[2] = {v(-1, 2, 0.1f, 0.5f), v(1, 2, 0.1f, 0.5f)};
        QueuePolygon(kPolygonFan, fan, 4, EEFFECT_STANDARD, texture, identity);
        QueuePolygon(kPolygonStrip, strip, 4, EEFFECT_STANDARD, texture, identity);
        QueuePolygon(kPolygonLineStrip, line, 2, EEFFECT_STANDARD, texture, identity);
    }
    bool BestLineOn() override { return false; }
    void SubmitBestLine(const eView&) override {}
    void SubmitCarFlares(const eView&) override {}
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

TEST_F(FrameOnGl, ScreenPolygonsDrawFansStripsAndLinesWhereTheyFall) {
    LoadScene();
    static const int kCameraRecord = 0;
    GetView(1).camera = &kCameraRecord;
    PolygonCars cars;
    FrameCarsService::Scoped installed(cars);
    Frames(2);
    ASSERT_EQ(picture.size(), size_t(width) * height);
    float px, py;
    // Each square's left half red, right half green.
    const struct {
        float x, y;
        uint32_t colour;
    } at[] = {{-3.0f, 0, kLeftColour},   {-2.0f, 0, kRightColour},  {2.0f, 0, kLeftColour},
              {3.0f, 0, kRightColour},   {0.0f, 0, kClearColour},   {-2.5f, 1.5f, kClearColour},
              {0.0f, 2.0f, kLeftColour}, {0.0f, 2.6f, kClearColour}};
    for (const auto& p : at) {
        Project(p.x, p.y, px, py);
        EXPECT_LE(Distance(Pixel(px, py), p.colour), kTolerance)
            << p.x << ", " << p.y << " at " << px << ", " << py << ": " << std::hex << Pixel(px, py);
    }
}

// The flare window of the player view: one glow to the right of the
// origin, drawn late in the view from the flare batch; the flare page is
// the default texture (white), so the sprite shows its colour, added to the
// clear colour.
struct FlareCars final : FrameCars {
    void ConnectionsViewHook(int, int) override {}
    void DrawCars(const eView&, bool, int, int) override {}
    bool BestLineOn() override { return false; }
    void SubmitBestLine(const eView&) override {}
    void SubmitCarFlares(const eView&) override {
        const float at[3] = {2.0f, 0.0f, 0.0f};
        AddFlare(kColour, at, 1.0f, 1.0f, 0, 0, 0.0f);
    }
    static constexpr uint32_t kColour = 0xFF30A0F0u;
};

TEST_F(FrameOnGl, ALightFlareGlowsWhereItsCentreFalls) {
    LoadScene();
    static const int kCameraRecord = 0;
    GetView(1).camera = &kCameraRecord;
    FlareCars cars;
    FrameCarsService::Scoped installed(cars);
    Frames(2);
    ASSERT_EQ(picture.size(), size_t(width) * height);
    float px, py;
    const struct {
        float x, y;
        uint32_t colour;
    } at[] = {{2.0f, 0.0f, FlareCars::kColour},
              {2.6f, 0.5f, FlareCars::kColour},
              {0.0f, 0.0f, kClearColour},
              {3.5f, 0.0f, kClearColour},
              {2.0f, 1.5f, kClearColour}};
    for (const auto& p : at) {
        Project(p.x, p.y, px, py);
        EXPECT_LE(Distance(Pixel(px, py), p.colour), kTolerance)
            << p.x << ", " << p.y << " at " << px << ", " << py << ": " << std::hex << Pixel(px, py);
    }
}

// The sun: a sun record "E3DEMO" whose third layer is a 128-pixel sprite
// of a warm colour, the sprite texture "SUNCOMBINED" (white) and the
// visibility test's "DEFAULTTEXTURE"; the sun straight ahead of the player
// camera, so it projects onto the picture's centre.
constexpr uint32_t kSunColour = 0xFF905020u;

void AddSun(FileWriters::BundleWriter& bundle, TexturePackWriter& pack) {
    for (const char* name : {"SUNCOMBINED", "DEFAULTTEXTURE"}) {
        TextureSpec t;
        t.name = name;
        t.image.assign(4 * 4 * 4, 0xFF);
        pack.Add(t);
    }
    SunRecord r{};
    r.type = kSunUsable;
    r.nameHash = StringHash("E3DEMO");
    for (SunLayer& l : r.layers)
        l.disabled = 1;
    SunLayer& l = r.layers[2];
    l = SunLayer{};
    l.intensity = 1.0f;
    l.size = 128.0f;
    l.colour[0] = uint8_t(kSunColour), l.colour[1] = uint8_t(kSunColour >> 8),
    l.colour[2] = uint8_t(kSunColour >> 16);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    bundle.Chunk(kSunRecordChunk, FileWriters::Bytes(bytes, bytes + sizeof r));
}

class SunOnGl : public FrameOnGl {
protected:
    void SetUp() override {
        FrameOnGl::SetUp();
        if (!started) return;
        GameFlowManager& flow = TheGameFlowManager();
        flow.Reset();
        flow.SetPendingTrack("TEST", 0);
        flow.BootIntoRace();
        for (int i = 0; i < 8 && flow.GetState() != kGameFlowState_Racing; ++i)
            flow.Service();
        ASSERT_EQ(flow.GetState(), kGameFlowState_Racing);
        static const int kCameraRecord = 0;
        GetView(1).camera = &kCameraRecord;
        LoadBundle(SceneBundle(true));
        ResetSunDrawing();
        CreateSunQueries();
    }
    void TearDown() override {
        if (started) TheGameFlowManager().Reset();
        FrameOnGl::TearDown();
    }
    void BeforeFrame() override {
        float* sun = GetTimeOfDayLighting()->sunDirection;
        sun[0] = sun[1] = sun[3] = 0.0f;
        sun[2] = 1.0f;
    }
};

TEST_F(SunOnGl, TheSunShinesWhereItProjectsOnceItsQueriesSeeIt) {
    Frames(16);
    ASSERT_EQ(picture.size(), size_t(width) * height);
    EXPECT_GT(SunVisibility(), 0.95f) << "the test square was seen whole";
    const float cx = float(width) * 0.5f, cy = float(height) * 0.5f;
    // Half extents: 64 x width / 1280 and 64 x height / 720.
    const float hx = 64.0f * float(width) / 1280.0f, hy = 64.0f * float(height) / 720.0f;
    EXPECT_LE(Distance(Pixel(cx, cy), kSunColour), kTolerance) << std::hex << Pixel(cx, cy);
    EXPECT_LE(Distance(Pixel(cx + hx * 0.8f, cy - hy * 0.8f), kSunColour), kTolerance);
    EXPECT_LE(Distance(Pixel(cx + hx * 1.3f, cy), kClearColour), kTolerance);
    EXPECT_LE(Distance(Pixel(cx, cy + hy * 1.3f), kClearColour), kTolerance);
}

TEST_F(SunOnGl, ASunBehindTheSceneStaysHidden) {
    const Matrix4 at = Matrix4Identity();
    ASSERT_NE(WorldModel::Create(StringHash("SQUARE"), &at, false, 0), nullptr);
    Frames(16);
    ASSERT_EQ(picture.size(), size_t(width) * height);
    EXPECT_LT(SunVisibility(), 0.05f) << "the square in front covers the test square";
    float px, py;
    Project(-0.5f, 0, px, py);
    EXPECT_LE(Distance(Pixel(px, py), kLeftColour), kTolerance) << std::hex << Pixel(px, py);
}

// A world model in a race, lit as the time of day says: the square facing
// the sun (its normal toward the camera, the sun behind the camera) takes the
// ambient light and the sun, 0.25 + 0.5 of its texture, the same square with
// its normal turned away the ambient light alone, a third of that.
FileWriters::Bytes LitBundle() {
    FileWriters::BundleWriter bundle;
    TexturePackWriter pack("LIT", "", 0);
    TextureSpec white;
    white.name = "WHITE4";
    white.image.assign(4 * 4 * 4, 0xFF);
    pack.Add(white);
    pack.WritePack(bundle);
    SolidPackWriter solids("LITSOLIDS");
    for (const float facing : {-1.0f, 1.0f}) {
        auto vertex = [&](float x, float y) {
            return WorldVertex{{x, y, 0}, {0, 0, facing}, 0xFFFFFFFFu, {0, 0}, {0, 0}};
        };
        const WorldVertex corners[6] = {vertex(-1, 1), vertex(1, 1),  vertex(-1, -1),
                                        vertex(1, 1),  vertex(1, -1), vertex(-1, -1)};
        SolidSpec solid{facing < 0 ? "TOWARD" : "AWAY", {"WHITE4"}, {}, {}};
        solid.vertices.resize(sizeof corners);
        std::memcpy(solid.vertices.data(), corners, sizeof corners);
        solid.vertexStride = sizeof(WorldVertex);
        solid.effect = uint16_t(EEFFECT_WORLD);
        solid.usages = {"DIFFUSE"};
        solids.Add(solid);
    }
    solids.WritePack(bundle);
    return bundle.Finish();
}

class LitWorldOnGl : public FrameOnGl {
protected:
    void SetUp() override {
        FrameOnGl::SetUp();
        if (!started) return;
        GameFlowManager& flow = TheGameFlowManager();
        flow.Reset();
        flow.SetPendingTrack("TEST", 0);
        flow.BootIntoRace();
        for (int i = 0; i < 8 && flow.GetState() != kGameFlowState_Racing; ++i)
            flow.Service();
        ASSERT_EQ(flow.GetState(), kGameFlowState_Racing);
        static const int kCameraRecord = 0;
        GetView(1).camera = &kCameraRecord;
        LoadBundle(LitBundle());
    }
    void BeforeFrame() override {
        float* sun = GetTimeOfDayLighting()->sunDirection;
        sun[0] = sun[1] = sun[3] = 0.0f;
        sun[2] = -1.0f; // toward the camera at z -10
        EffectWorldColours colours{};
        for (int i = 0; i < 3; ++i)
            colours.sunColour[i] = 0.5f, colours.ambientColour[i] = 0.25f;
        colours.sunColour[3] = colours.ambientColour[3] = 1.0f;
        SetTimeOfDayColours(colours);
    }
    void TearDown() override {
        if (started) {
            ClearTimeOfDayColours();
            TheGameFlowManager().Reset();
        }
        FrameOnGl::TearDown();
    }
};

TEST_F(LitWorldOnGl, TheFaceTowardTheSunTakesItAndTheFaceAwayOnlyTheAmbientLight) {
    Matrix4 left = Matrix4Identity(), right = Matrix4Identity();
    left.m[3][0] = -1.5f;
    right.m[3][0] = 1.5f;
    ASSERT_NE(WorldModel::Create(StringHash("TOWARD"), &left, false, 0), nullptr);
    ASSERT_NE(WorldModel::Create(StringHash("AWAY"), &right, false, 0), nullptr);
    Frames(3);
    ASSERT_EQ(picture.size(), size_t(width) * height);
    for (const std::string& failure : device->ProgramFailures())
        ADD_FAILURE() << failure;
    float px, py;
    ProjectPoint(-1.5f, 0, 0, px, py);
    const uint32_t toward = Pixel(px, py);
    ProjectPoint(1.5f, 0, 0, px, py);
    const uint32_t away = Pixel(px, py);
    EXPECT_LE(Distance(toward, 0xFFBFBFBFu), kTolerance) << std::hex << toward;
    EXPECT_LE(Distance(away, 0xFF404040u), kTolerance) << std::hex << away;
    // Three times brighter before the frame's composite and the present's
    // ramp, which lift the dark end a little.
    EXPECT_GT(toward & 0xFF, 2 * (away & 0xFF)) << std::hex << toward << " " << away;
}

// Particles: one effect group at (2, 0, 0) whose emitter puts still,
// long-lived sprites of half-size 0.5 in one colour right at its position;
// the particle page is white, so the sprite shows the particles' colour.
constexpr uint32_t kParticleColour = 0xFFFF8040u;

class ParticlesOnGl : public FrameOnGl {
protected:
    void SetUp() override {
        FrameOnGl::SetUp();
        if (!started) return;
        static const int kCameraRecord = 0;
        GetView(1).camera = &kCameraRecord;
        LoadBundle(SceneBundle(false, true));
        EmitterSystem::Init();
        data.SetF(216, 1000.0f); // particles per second
        data.SetF(236, 100.0f);  // lifetime
        for (int at = 64; at <= 76; at += 4)
            data.SetF(at, 1.0f); // size 1: half-size 0.5
        for (int at = 268; at <= 280; at += 4)
            data.SetI(at, int32_t(kParticleColour << 8 | 0xFF)); // red, green, blue, alpha
        data.ComputeCurves();
        references[0] = &data;
        spec.key = 1;
        spec.referenceCount = 1;
        spec.references = references;
        spec.radius = 100.0f;
        EmitterGroup* group = EmitterSystem::CreateEmitterGroup(&spec, kGroupAlwaysVisible);
        ASSERT_NE(group, nullptr);
        float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1};
        group->SetLocalWorldInitial(world);
        group->flags |= kGroupUpdated;
        EmitterSystem::Update(0.01f);
        ASSERT_GT(EmitterSystem::TotalParticles(), 0);
    }
    void TearDown() override {
        if (started) EmitterSystem::Shutdown();
        FrameOnGl::TearDown();
    }
    EmitterData data;
    EmitterData* references[1] = {};
    EmitterGroupSpec spec;
};

TEST_F(ParticlesOnGl, ASpriteShowsItsColourWhereItsParticleProjects) {
    Frames(2);
    ASSERT_EQ(picture.size(), size_t(width) * height);
    float px, py;
    const struct {
        float x, y;
        uint32_t colour;
    } at[] = {{2.0f, 0.0f, kParticleColour},
              {2.3f, 0.3f, kParticleColour},
              {0.0f, 0.0f, kClearColour},
              {2.0f, 0.8f, kClearColour},
              {2.8f, 0.0f, kClearColour}};
    for (const auto& p : at) {
        Project(p.x, p.y, px, py);
        EXPECT_LE(Distance(Pixel(px, py), p.colour), kTolerance)
            << p.x << ", " << p.y << " at " << px << ", " << py << ": " << std::hex << Pixel(px, py);
    }
}

// Smoke balls: still, long-lived balls of half-size 0.5 in white at half
// alpha, drawn into the smoke-ball batch of the white ball model. They reach
// the picture only through the smoke buffer composited over the scene,
// hidden where the scene's depth lies in front of them.
// The square drawn as the cars are: into the depth texture as well as the
// picture (world models reach the player's view only).
struct SquareAsCar final : FrameCars {
    void ConnectionsViewHook(int, int) override {}
    void DrawCars(const eView& view, bool, int, int) override {
        if (square) RenderModel(view, *square, identity, nullptr, 0, nullptr, nullptr, nullptr);
    }
    bool BestLineOn() override { return false; }
    void SubmitBestLine(const eView&) override {}
    void SubmitCarFlares(const eView&) override {}
    bool CarShadowsOn() override { return false; }
    void DrawCarShadows(const eView&) override {}
    eModel* square = nullptr;
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

class SmokeOnGl : public FrameOnGl {
protected:
    SmokeOnGl() { optionSettings = {{"g_SmokeEnable", 1}}; }
    void SetUp() override {
        FrameOnGl::SetUp();
        if (!started) return;
        static const int kCameraRecord = 0;
        GetView(1).camera = &kCameraRecord;
        GetView(kDepthView).camera = &kCameraRecord; // the depth texture's view follows the player's
        LoadBundle(SceneBundle(false, false, true));
        EmitterSystem::CreateSmokeBallBatches();
        ASSERT_NE(EmitterSystem::FindSmokeBatch(StringHash("XP_SMOKEBALL_PUFF")), nullptr);
        EmitterSystem::Init();
        data.modelHash = StringHash("XP_SMOKEBALL_PUFF");
        data.SetI(192, 1);       // smoke balls
        data.SetF(216, 1000.0f); // particles per second
        data.SetF(236, 100.0f);  // lifetime
        for (int at = 64; at <= 76; at += 4)
            data.SetF(at, 1.0f); // size 1: half-size 0.5
        for (int at = 268; at <= 280; at += 4)
            data.SetI(at, int32_t(0xFFFFFF80u)); // white, alpha 128
        data.ComputeCurves();
        references[0] = &data;
        spec.key = 1;
        spec.referenceCount = 1;
        spec.references = references;
        spec.radius = 100.0f;
    }
    void TearDown() override {
        if (started) {
            EmitterSystem::Shutdown();
            EmitterSystem::DestroySmokeBallBatches();
            square.UnInit();
        }
        FrameOnGl::TearDown();
    }
    void PlaceBalls(float x, float y, float z) {
        EmitterGroup* group = EmitterSystem::CreateEmitterGroup(&spec, kGroupAlwaysVisible);
        ASSERT_NE(group, nullptr);
        float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
        group->SetLocalWorldInitial(world);
        group->flags |= kGroupUpdated;
    }
    EmitterData data;
    EmitterData* references[1] = {};
    EmitterGroupSpec spec;
    eModel square;
};

TEST_F(SmokeOnGl, SmokeBallsAreCompositedOverTheSceneAndHiddenBehindIt) {
    ASSERT_EQ(RenderPlatform::GetOption(23), 1);
    SquareAsCar cars;
    cars.square = square.Init(StringHash("SQUARE"));
    ASSERT_NE(cars.square, nullptr);
    FrameCarsService::Scoped installed(cars);
    // The camera looks along +z at the square (z 0): balls over the clear
    // colour beside it, in front of its right half and behind its left half.
    PlaceBalls(2.5f, 0.0f, 0.0f);
    PlaceBalls(0.7f, 0.0f, -3.0f);
    PlaceBalls(-0.6f, 0.0f, 3.0f);
    EmitterSystem::Update(0.01f);
    ASSERT_GT(EmitterSystem::TotalParticles(), 0);
    Frames(3);
    ASSERT_EQ(picture.size(), size_t(width) * height);
    const struct {
        float x, y, z;
        uint32_t under; // the scene's colour there
        bool smoke;
    } probes[] = {
        {2.5f, 0.0f, 0.0f, kClearColour, true},
        {0.7f, 0.0f, -3.0f, kRightColour, true},
        {-0.6f, 0.0f, 3.0f, kLeftColour, false},
        {-2.5f, 0.0f, 0.0f, kClearColour, false},
    };
    for (const auto& p : probes) {
        float px, py;
        ProjectPoint(p.x, p.y, p.z, px, py);
        const uint32_t seen = Pixel(px, py);
        if (p.smoke)
            EXPECT_GT(Distance(seen, p.under), 60) << p.x << ", " << p.z << ": " << std::hex << seen;
        else
            EXPECT_LE(Distance(seen, p.under), kTolerance) << p.x << ", " << p.z << ": " << std::hex << seen;
    }
}
} // namespace

namespace {

// The sun's shadow in a race: a grey plane drawn with the road's program
// and, 1.5 above it, a square that only the sun sees (it is drawn as a car
// into the shadow map, not into the picture). The sun stands straight
// above, so the shadow falls straight down: the plane is darker beneath the
// square, as bright as before everywhere else.
constexpr uint32_t kPlaneColour = 0xFFC0C0C0u;
constexpr float kCasterHeight = 1.5f;

FileWriters::Bytes ShadowBundle() {
    FileWriters::BundleWriter bundle;
    TexturePackWriter pack("SHADOWSCENE", "", 0);
    TextureSpec grey;
    grey.name = "PLANEGREY";
    grey.width = grey.height = 4;
    for (int i = 0; i < 16; ++i)
        grey.image.insert(grey.image.end(), {uint8_t(kPlaneColour), uint8_t(kPlaneColour >> 8),
                                             uint8_t(kPlaneColour >> 16), 0xFF});
    pack.Add(grey);
    TextureSpec fallback;
    fallback.name = kDefaultTextureName;
    fallback.image.assign(4 * 4 * 4, 0xFF);
    pack.Add(fallback);
    pack.WritePack(bundle);

    // The plane, 8 x 8 round the origin at height 0, in the road's layout.
    auto road = [](float x, float y) {
        RoadVertex v{};
        v.position[0] = x, v.position[1] = y, v.position[2] = 0.0f;
        v.uv[0] = (x + 4.0f) / 8.0f, v.uv[1] = (y + 4.0f) / 8.0f;
        v.normal[2] = 32767;
        v.colour = 0xFFFFFFFFu;
        return v;
    };
    const RoadVertex plane[6] = {road(-4, -4), road(4, -4), road(4, 4),
                                 road(-4, -4), road(4, 4),  road(-4, 4)};
    SolidSpec ground{"PLANE", {"PLANEGREY"}, {}, {}};
    ground.vertices.resize(sizeof plane);
    std::memcpy(ground.vertices.data(), plane, sizeof plane);
    ground.vertexStride = sizeof(RoadVertex);
    ground.effect = uint16_t(EEFFECT_ROAD);
    ground.usages = {"DIFFUSE"};
    ground.boxMin[0] = ground.boxMin[1] = -4, ground.boxMax[0] = ground.boxMax[1] = 4;

    // The caster: a 1 x 1 square at height 1.5, wound both ways.
    auto world = [](float x, float y) {
        return WorldVertex{{x, y, kCasterHeight}, {0, 0, 1}, 0xFFFFFFFFu, {0, 0}, {0, 0}};
    };
    const WorldVertex square[12] = {world(-0.5f, -0.5f), world(0.5f, -0.5f), world(0.5f, 0.5f),
                                    world(-0.5f, -0.5f), world(0.5f, 0.5f),  world(-0.5f, 0.5f),
                                    world(-0.5f, -0.5f), world(0.5f, 0.5f),  world(0.5f, -0.5f),
                                    world(-0.5f, -0.5f), world(-0.5f, 0.5f), world(0.5f, 0.5f)};
    SolidSpec caster{"CASTER", {kDefaultTextureName}, {}, {}};
    caster.vertices.resize(sizeof square);
    std::memcpy(caster.vertices.data(), square, sizeof square);
    caster.vertexStride = sizeof(WorldVertex);
    caster.effect = uint16_t(EEFFECT_WORLD);
    caster.usages = {"DIFFUSE"};
    caster.boxMin[0] = caster.boxMin[1] = -0.5f, caster.boxMin[2] = kCasterHeight;
    caster.boxMax[0] = caster.boxMax[1] = 0.5f, caster.boxMax[2] = kCasterHeight;
    SolidPackWriter("SHADOWSOLIDS").Add(ground).Add(caster).WritePack(bundle);
    return bundle.Finish();
}

// The player's camera above and behind the origin, looking at it.
struct RaisedCamera final : ViewCameras {
    void EyeAndForward(const void*, float eye[3], float forward[3]) override {
        for (int i = 0; i < 3; ++i) {
            eye[i] = kEye[i];
            forward[i] = -kEye[i] / 5.0f;
        }
    }
    void Lens(const void* camera, CameraLens& out) override {
        ViewCameras::Lens(camera, out);
        Matrix4 m;
        const float target[3] = {0, 0, 0}, up[3] = {0, 0, 1};
        eMatrixLookAt(m, kEye, target, up);
        std::memcpy(out.matrix, &m, sizeof m);
    }
    const void* MoverCamera(const CameraMoverNode*) override { return nullptr; }
    void DeleteMover(CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
    static constexpr float kEye[3] = {0.0f, -4.0f, 3.0f};
};

// The caster reaches the shadow map as the cars do.
struct CasterCars final : FrameCars {
    void ConnectionsViewHook(int, int) override {}
    void DrawCars(const eView&, bool, int, int) override {}
    bool BestLineOn() override { return false; }
    void SubmitBestLine(const eView&) override {}
    void SubmitCarFlares(const eView&) override {}
    bool CarShadowsOn() override { return true; }
    void DrawCarShadows(const eView& view) override {
        if (caster) RenderModel(view, *caster, identity, nullptr, 0, nullptr, nullptr, nullptr);
    }
    eModel* caster = nullptr;
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

class ShadowOnGl : public gltest::GlFrameTest {
protected:
    ShadowOnGl() {
        cameras = &camera;
        optionSettings = {{"g_ShadowEnable", 1}};
    }
    void SetUp() override {
        GlFrameTest::SetUp();
        if (!started) return;
        GameFlowManager& flow = TheGameFlowManager();
        flow.Reset();
        flow.SetPendingTrack("TEST", 0);
        flow.BootIntoRace();
        for (int i = 0; i < 8 && flow.GetState() != kGameFlowState_Racing; ++i)
            flow.Service();
        ASSERT_EQ(flow.GetState(), kGameFlowState_Racing);
        static const int kCameraRecord = 0;
        GetView(1).camera = &kCameraRecord;
        LoadBundle(ShadowBundle());
    }
    void TearDown() override {
        if (started) {
            DestroyShadowMapMeshes();
            DestroyAllWorldModels();
            if (casterModel) casterModel->UnInit();
            TheGameFlowManager().Reset();
        }
        GlFrameTest::TearDown();
    }
    void BeforeFrame() override {
        float* sun = GetTimeOfDayLighting()->sunDirection;
        sun[0] = sun[1] = sun[3] = 0.0f;
        sun[2] = 1.0f;
    }
    // Three frames; then the plane keeps its colour away from the square and is
    // darker by the shadow's strength (0.4) beneath it.
    void ExpectShadowBeneathTheSquareOnly() {
        Frames(3);
        ASSERT_EQ(picture.size(), size_t(width) * height);
        auto at3 = [&](float x, float y) {
            float px, py;
            ProjectPoint(x, y, 0.0f, px, py);
            return Pixel(px, py);
        };
        const uint32_t beneath = at3(0.0f, 0.0f);
        for (const std::string& failure : device->ProgramFailures())
            ADD_FAILURE() << failure;
        // Away from the square the plane keeps its colour.
        const float lit[][2] = {{-2.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, -1.5f}, {0.0f, 2.0f}, {1.2f, 1.2f}};
        for (const auto& p : lit)
            EXPECT_LE(gltest::Distance(at3(p[0], p[1]), kPlaneColour), gltest::kTolerance)
                << p[0] << ", " << p[1] << ": " << std::hex << at3(p[0], p[1]);
        // Beneath it the plane is darker by the shadow's strength (0.4).
        const int grey = int(kPlaneColour & 0xFF);
        EXPECT_NEAR(int(beneath & 0xFF), grey * 6 / 10, gltest::kTolerance) << std::hex << beneath;
        EXPECT_LE(gltest::Distance(at3(0.25f, -0.25f), beneath), gltest::kTolerance)
            << std::hex << at3(0.25f, -0.25f);
    }
    RaisedCamera camera;
    eModel* casterModel = nullptr;
};

TEST_F(ShadowOnGl, ASquareAboveThePlaneDarkensOnlyThePlaneBeneathIt) {
    ASSERT_EQ(RenderPlatform::GetOption(14), 1);
    const Matrix4 at = Matrix4Identity();
    ASSERT_NE(WorldModel::Create(StringHash("PLANE"), &at, false, 0), nullptr);
    static eModel caster;
    casterModel = caster.Init(StringHash("CASTER"));
    ASSERT_NE(casterModel, nullptr);
    CasterCars cars;
    cars.caster = casterModel;
    FrameCarsService::Scoped installed(cars);
    ExpectShadowBeneathTheSquareOnly();
}

// The same square as a static scenery caster: merged into a shadow-map mesh
// when its section loads and drawn into the map by the mesh record.
TEST_F(ShadowOnGl, AMergedStaticCasterDarkensOnlyThePlaneBeneathIt) {
    const Matrix4 at = Matrix4Identity();
    ASSERT_NE(WorldModel::Create(StringHash("PLANE"), &at, false, 0), nullptr);
    static eModel caster;
    casterModel = caster.Init(StringHash("CASTER"));
    ASSERT_NE(casterModel, nullptr);
    ASSERT_EQ(gltest::MergeStaticCaster(casterModel), 1);
    ExpectShadowBeneathTheSquareOnly();
}

} // namespace
