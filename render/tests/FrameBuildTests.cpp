// The frame build and its passes: the records of a frame in order, the movie
// frame, the environment-map schedule, the views that need scenery, the
// frame slots and markers, the layout, the depth pass and the face cameras.
#include "render/frame/FrameBuild.h"

#include "render/device/DeviceSide.h"
#include "render/device/RenderDeviceContext.h"
#include "render/view/ViewPlatform.h"

#include "core/Hash.h"
#include "game/flow/GameFlowManager.h"
#include "game/sim/SimClock.h"
#include "render/effects/DrawState.h"
#include "render/frame/FramePasses.h"
#include "render/frame/FrameServices.h"
#include "render/frame/ShadowMaps.h"
#include "render/handoff/D3DEngine.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/FrameHandOff.h"
#include "render/handoff/PlatformTexture.h"
#include "render/handoff/RenderOptions.h"
#include "render/handoff/RenderPlatform.h"
#include "render/handoff/ViewSetUp.h"
#include "render/lighting/LightContext.h"
#include "render/lighting/Lighting.h"
#include "render/lighting/TimeOfDay.h"
#include "render/resources/PoseBatches.h"
#include "render/resources/RenderUtility.h"
#include "render/resources/Solids.h"
#include "render/resources/Textures.h"
#include "render/resources/Views.h"
#include "render/tests/LoadedBundle.h"
#include "render/tests/MeshFixture.h"
#include "render/tests/RecordFixture.h"
#include "render/view/DeviceServices.h"
#include "render/view/MatrixFunctions.h"
#include "render/view/SkyParameters.h"
#include "render/world/WorldModel.h"
#include "render/writers/SolidPackWriter.h"
#include "render/writers/TexturePackWriter.h"
#include "world/WorldRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace render {
namespace {

std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const char* n : FrameRecordNames())
        out.push_back(n);
    return out;
}

// The names from `first` up to and including `last` (the first of each).
std::vector<std::string> Between(const std::vector<std::string>& all, const std::string& first,
                                 const std::string& last) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& n : all) {
        in = in || n == first;
        if (in) out.push_back(n);
        if (in && n == last) break;
    }
    return out;
}

struct MovieFrontEnd final : FrameFrontEnd {
    bool IsMoviePlaying() override { return movie; }
    bool IsFirstPlayerActive() override { return false; }
    bool ApplyPendingScreenChange() override { return false; }
    void RunFrontEndHook() override {}
    bool movie = false;
};

struct RecordingCars final : FrameCars {
    void ConnectionsViewHook(int view, int) override { hooks.push_back(view); }
    void DrawCars(const eView& view, bool race, int, int) override { cars.push_back({view.id, race}); }
    bool BestLineOn() override { return false; }
    void SubmitBestLine(const eView&) override {}
    void SubmitCarFlares(const eView&) override {}
    bool CarShadowsOn() override { return shadows; }
    void DrawCarShadows(const eView& view) override { shadowViews.push_back(view.id); }
    std::vector<int> hooks;
    std::vector<std::pair<int, bool>> cars;
    bool shadows = false;
    std::vector<int> shadowViews;
};

struct FaceCameras final : FrameCameras {
    uint32_t MoverIdentifier(const CameraMoverNode*) override { return 7; }
    bool MoverQuery(const CameraMoverNode*) override { return answer; }
    void SetFaceCamera(int view, const Matrix4& m, float n, float f, uint16_t fov, bool keep) override {
        faces.push_back({view, m, n, f, fov, keep});
    }
    struct Face {
        int view;
        Matrix4 matrix;
        float nearClip, farClip;
        uint16_t fov;
        bool keep;
    };
    std::vector<Face> faces;
    bool answer = false;
};

// A camera moving at a set speed along x.
struct MovingCamera final : ViewCameras {
    void EyeAndForward(const void*, float eye[3], float forward[3]) override {
        for (int i = 0; i < 3; ++i)
            eye[i] = forward[i] = 0.0f;
        forward[2] = 1.0f;
    }
    void Velocity(const void*, float out[3]) override {
        out[0] = speed;
        out[1] = out[2] = 0.0f;
    }
    const void* MoverCamera(const CameraMoverNode*) override { return nullptr; }
    void DeleteMover(CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
    float speed = 30.0f;
};

class FrameBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        frame.Init(); // immediate: each record runs as it is appended
    }
    void TearDown() override {
        Reset();
        RenderPlatform::ResetOptionsState();
        TheGameFlowManager().Reset();
        ClearTimeOfDayColours();
    }
    void Reset() {
        ResetFrameBuildState();
        ResetViewWiring();
        ResetRenderRecords();
        SetMotionBlurSwitch(true);
        for (eView* v : {&GetView(1), &GetView(2)})
            while (CameraMoverNode* m = v->moverHead) {
                v->moverHead = m->next;
                m->next = m->prev = nullptr;
            }
        GetView(1).moverTail = GetView(2).moverTail = nullptr;
    }
    static void EnterState(GameFlowState state) {
        GameFlowManager& flow = TheGameFlowManager();
        flow.Reset();
        if (state >= kGameFlowState_LoadingRegion) {
            flow.SetPendingTrack("TEST", 0);
            flow.BootIntoRace();
        }
        for (int i = 0; i < 8 && flow.GetState() != state; ++i)
            flow.Service();
        ASSERT_EQ(flow.GetState(), state);
    }
    std::vector<int> ActiveFaces() {
        std::vector<int> out;
        for (int v = 41; v <= 46; ++v)
            if (IsViewActive(v)) out.push_back(v);
        return out;
    }
    testing::SavedDrawState drawState;
    RenderCommandBuffer frame;
    CameraMoverNode mover1, mover2;
};

TEST_F(FrameBuildTest, AFrameIsBeginThePassesInOrderAndEnd) {
    MovingCamera cameras;
    ViewCamerasService::Scoped installed(cameras);
    static const int kCameraRecord = 0;
    GetView(1).camera = &kCameraRecord;
    RenderPlatform::SetOption(kCarEffectsOption, 0);
    RenderPlatform::SetOption(kMotionBlurOption, 1);
    RenderPlatform::SetOption(kSmokeOption, 0);
    RenderPlatform::SetOption(kCrowdOption, 0);
    GetView(1).active = 1;
    BuildRenderFrame(frame);
    // Lists that sorted nothing travel as null but keep their place.
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"BeginFrame", "SceneBegin",
                                        // player view 1
                                        "ViewStart", "ViewStart", "ViewStart", "ViewTarget", "Sky", "world",
                                        "DecalBatch", "DecalBatch", "Puddles", "Puddles", "WorldModelShadow",
                                        "worldModels", "MotionBlur", "CarAmbientShadow", "Cars", "AfterCars",
                                        "Sun", "AfterSun", "Particles", "particles", "Flares", "ViewEnd",
                                        // after the views
                                        "DebugTopology", "DebugTopology", "EndOfView", "EndFrame"}));
    GetView(1).camera = nullptr;
}

// With the crowd on, each of the ten pose-batch buckets is emptied before
// the crowd fills them and gets a record after the scenery; the buckets
// hold the crowd's instances up to their capacity.
TEST_F(FrameBuildTest, CrowdBucketsAreEmptiedFilledAndRecordedInOrder) {
    RenderPlatform::SetOption(kCrowdOption, 1);
    GetView(1).active = 1;
    float storage[2 * 4] = {};
    PoseBatchSlot& seven = GetPoseBatch(7);
    seven.batch.instances[0] = reinterpret_cast<uint8_t*>(storage);
    seven.batch.capacity = 2;
    seven.batch.instanceCounts[0] = 2;
    seven.written = 1;
    BuildRenderFrame(frame);
    std::vector<std::string> expected{"world"};
    expected.insert(expected.end(), kPoseBatchSlots, "CrowdBucket");
    expected.push_back("DecalBatch");
    EXPECT_EQ(Between(Names(), "world", "DecalBatch"), expected);
    EXPECT_EQ(seven.batch.instanceCounts[0], 0u);
    EXPECT_EQ(seven.written, 0);

    const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    for (const float* instance : {a, b, a})
        eAddPoseInstance(7, instance);
    eAddPoseInstance(kPoseBatchSlots, a); // no such slot
    EXPECT_EQ(seven.batch.instanceCounts[0], 2u) << "the third is beyond the capacity";
    EXPECT_EQ(storage[4], 5.0f);
    EXPECT_EQ(storage[7], 8.0f);
    seven.batch = InstancedBatch{};
}

TEST_F(FrameBuildTest, AnInactiveViewGetsOnlyThreeEmptyRecords) {
    BuildRenderFrame(frame);
    EXPECT_EQ(
        Between(Names(), "SceneBegin", "DebugTopology"),
        (std::vector<std::string>{"SceneBegin", "ViewStart", "ViewStart", "ViewStart", "DebugTopology"}));
}

TEST_F(FrameBuildTest, TheMovieFrameDrawsOnlyTheFrontEnd) {
    MovieFrontEnd frontEnd;
    frontEnd.movie = true;
    FrameFrontEndService::Scoped installed(frontEnd);
    BuildRenderFrame(frame);
    EXPECT_EQ(Names(), (std::vector<std::string>{"BeginFrame", "ViewTarget", "EndOfView", "EndFrame"}));
}

TEST_F(FrameBuildTest, SplitScreenFacesHoldNoSceneryOrSunAndNoViewIsBlurred) {
    RenderPlatform::SetOption(kCarEffectsOption, 2);
    RenderPlatform::SetOption(kMotionBlurOption, 1);
    GetView(1).active = GetView(2).active = 1;
    GetView(1).AddCameraMover(&mover1);
    GetView(2).AddCameraMover(&mover2);
    BuildRenderFrame(frame);
    const std::vector<std::string> names = Names();
    EXPECT_EQ(Between(names, "EnvironmentFaceBegin", "EnvironmentFaceEnd"),
              (std::vector<std::string>{"EnvironmentFaceBegin", "ViewTarget", "Sky", "EnvironmentFaceEnd"}));
    EXPECT_EQ(std::count(names.begin(), names.end(), "EnvironmentFaceBegin"), 6);
    EXPECT_EQ(std::count(names.begin(), names.end(), "MotionBlur"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ViewEnd"), 2);

    // One player: the faces hold the scenery and the sun, and the view is
    // blurred while the switch is on and its camera moves faster than 10.
    Reset();
    MovingCamera cameras;
    ViewCamerasService::Scoped installed(cameras);
    static const int kCameraRecord = 0;
    GetView(1).camera = &kCameraRecord;
    GetView(1).active = 1;
    BuildRenderFrame(frame);
    EXPECT_EQ(Between(Names(), "EnvironmentFaceBegin", "EnvironmentFaceEnd"),
              (std::vector<std::string>{"EnvironmentFaceBegin", "ViewTarget", "Sky", "world", "Sun",
                                        "EnvironmentFaceEnd"}));
    std::vector<std::string> single = Names();
    EXPECT_EQ(std::count(single.begin(), single.end(), "MotionBlur"), 1);
    cameras.speed = 10.0f;
    BuildRenderFrame(frame);
    single = Names();
    EXPECT_EQ(std::count(single.begin(), single.end(), "MotionBlur"), 0);
    cameras.speed = 30.0f;
    SetMotionBlurSwitch(false);
    BuildRenderFrame(frame);
    single = Names();
    EXPECT_EQ(std::count(single.begin(), single.end(), "MotionBlur"), 0);
    GetView(1).camera = nullptr;
}

TEST_F(FrameBuildTest, CarEffectsOneAlternatesThreeFaces) {
    RenderPlatform::SetOption(kCarEffectsOption, 1);
    VisibilitySet set;
    CollectActiveViews(set);
    EXPECT_EQ(ActiveFaces(), (std::vector<int>{44, 45, 46}));
    CollectActiveViews(set);
    EXPECT_EQ(ActiveFaces(), (std::vector<int>{41, 42, 43}));
    EXPECT_EQ(set.viewCount, 3);
    CollectActiveViews(set);
    EXPECT_EQ(ActiveFaces(), (std::vector<int>{44, 45, 46}));
}

TEST_F(FrameBuildTest, CarEffectsZeroRendersFacesOnlyAfterEnteringTheRaceAndOnChanges) {
    RenderPlatform::SetOption(kCarEffectsOption, 0);
    EffectWorldColours colours{};
    SetTimeOfDayColours(colours);
    RenderPlatform::Engine().SetRecreatedFlag(0.0f);
    EXPECT_FALSE(IsEnvMapRefreshDue()); // front end
    EnterState(kGameFlowState_Racing);
    struct Step {
        const char* what;
        int change; // 0 nothing, 1 lighting, 2 device recreated
        bool due;
    } steps[] = {{"entering the race", 0, true}, {"kept", 0, false},        {"lighting changed", 1, true},
                 {"kept again", 0, false},       {"device reset", 2, true}, {"kept after it", 0, false}};
    for (const Step& s : steps) {
        if (s.change == 1) {
            colours.specularPower = 3.0f;
            SetTimeOfDayColours(colours);
        }
        if (s.change == 2) RenderPlatform::Engine().SetRecreatedFlag(1.0f);
        VisibilitySet set;
        CollectActiveViews(set);
        EXPECT_EQ(ActiveFaces().size(), s.due ? 6u : 0u) << s.what;
        // The environment pass clears the recreated flag.
        BuildEnvironmentPasses(frame, set, false);
    }
}

TEST_F(FrameBuildTest, LoadingStatesAddNoViewButStillRunThePass) {
    RenderPlatform::SetOption(kCarEffectsOption, 1);
    GetView(1).active = 1;
    for (GameFlowState state : {kGameFlowState_LoadingRegion, kGameFlowState_LoadingTrack}) {
        EnterState(state);
        VisibilitySet set;
        set.viewCount = 5;
        CollectActiveViews(set);
        EXPECT_EQ(set.viewCount, 0) << state;
        EXPECT_EQ(set.passes, 1) << state;
    }
    TheGameFlowManager().Reset();
    VisibilitySet set;
    CollectActiveViews(set);
    EXPECT_EQ(set.views[0], 1);
}

TEST_F(FrameBuildTest, SlotsWrapAndTheSixteenthMarkerIsRefused) {
    for (int i = 0; i < 4; ++i)
        BuildRenderFrame(frame);
    EXPECT_EQ(CurrentFrameSlot(), 4);
    BuildRenderFrame(frame);
    EXPECT_EQ(CurrentFrameSlot(), 0);
    GetFrameSlot(0).markerCount = 0;
    for (int i = 0; i < kMaxPolygonMarkers; ++i) {
        const int marker = OpenPolygonMarker();
        EXPECT_EQ(marker, i);
        ClosePolygonMarker(marker);
    }
    EXPECT_EQ(OpenPolygonMarker(), -1);
    EXPECT_EQ(OpenMarkerWord(), -1);
    // No marker opens while one is open; a marker closes only while it is
    // the open one, at the slot's polygon count, and draws without culling.
    GetFrameSlot(0).markerCount = 0;
    const int a = OpenPolygonMarker();
    EXPECT_EQ(OpenPolygonMarker(), -1);
    GetFrameSlot(0).polygonCount = 3;
    ClosePolygonMarker(a + 1);
    EXPECT_EQ(OpenMarkerWord(), a);
    ClosePolygonMarker(a);
    EXPECT_EQ(OpenMarkerWord(), -1);
    EXPECT_EQ(GetFrameSlot(0).markers[a].firstPolygon, 0);
    EXPECT_EQ(GetFrameSlot(0).markers[a].endPolygon, 3);
    EXPECT_EQ(GetFrameSlot(0).markers[a].cullMode, 1);
}

// A view with a lighting state hands its blend and visual values to its
// target (the sky blends with the one, the effects read the others); one
// without gets 0.1 and zeros. The flare batch and both decal batches fill
// one slot per player view, turning mod 5.
TEST_F(FrameBuildTest, ViewTargetsTakeTheLightingStateAndBatchSlotsTurnPerView) {
    const TimeOfDayLighting saved = *GetTimeOfDayLighting();
    GetTimeOfDayLighting()->sunDirection[2] = 0.8f; // a high sun keeps the blend value
    CreateSkyParameters();
    ViewLightingState& lighting = *ViewLightingStateFor(1);
    lighting.blend = 0.7f;
    lighting.visual[0] = 0.25f;
    lighting.visual[1] = 0.5f;
    GetView(1).active = 1;
    GetView(1).lighting = &lighting;
    BuildRenderFrame(frame);
    EXPECT_FLOAT_EQ(GetSkyParameters()->BlendFactor(), 0.7f);
    EXPECT_EQ(ViewVisualValues()[0], 0.25f);
    EXPECT_EQ(ViewVisualValues()[1], 0.5f);
    EXPECT_EQ(FlareSlot(), 1u);
    EXPECT_EQ(DecalSlot(0), 1u);
    EXPECT_EQ(DecalSlot(1), 1u);

    GetView(1).lighting = nullptr;
    for (int n = 0; n < 4; ++n)
        BuildRenderFrame(frame);
    EXPECT_FLOAT_EQ(GetSkyParameters()->BlendFactor(), 0.1f);
    EXPECT_EQ(ViewVisualValues()[0], 0.0f);
    EXPECT_EQ(ViewVisualValues()[1], 0.0f);
    EXPECT_EQ(FlareSlot(), 0u) << "five views wrap the slot";
    EXPECT_EQ(DecalSlot(0), 0u);

    GetView(1).active = 0; // an inactive view fills no slot
    BuildRenderFrame(frame);
    EXPECT_EQ(FlareSlot(), 0u);

    lighting = ViewLightingState{1};
    ReleaseSkyParameters();
    *GetTimeOfDayLighting() = saved;
}

TEST_F(FrameBuildTest, LayoutFollowsTheCamerasAndSetsTheActiveViews) {
    FaceCameras cameras;
    FrameCamerasService::Scoped installed(cameras);
    const int camera = 0;
    struct Case {
        bool p1, p2, mirror, answer;
        int mode;
    } cases[] = {
        {false, false, false, false, 0}, {true, false, false, false, 1}, {true, false, true, true, 1},
        {true, false, true, false, 2},   {true, true, true, false, 3},
    };
    GetView(1).AddCameraMover(&mover1);
    for (const Case& c : cases) {
        GetView(1).camera = c.p1 ? &camera : nullptr;
        GetView(2).camera = c.p2 ? &camera : nullptr;
        GetView(3).camera = c.mirror ? &camera : nullptr;
        cameras.answer = c.answer;
        EXPECT_EQ(ComputeViewLayoutMode(), c.mode);
    }
    // Two players: views 2, 5 and 6 on, the mirror off, view 1 drawing into
    // the scene target.
    UpdateViewLayout();
    EXPECT_EQ(ViewLayoutType(), 3);
    for (int v : {1, 2, 5, 6})
        EXPECT_TRUE(IsViewActive(v)) << v;
    EXPECT_FALSE(IsViewActive(3));
    // The override wins over the computed mode.
    SetViewLayoutOverride(4);
    UpdateViewLayout();
    EXPECT_EQ(ViewLayoutType(), 4);
    // The snapshot copies the mover's answers.
    SnapshotViews();
    EXPECT_EQ(GetViewRenderState(1).hasMover, 1);
    EXPECT_EQ(GetViewRenderState(1).moverIdentifier, 7u);
    EXPECT_EQ(GetViewRenderState(2).hasMover, 0);
}

TEST_F(FrameBuildTest, TheDepthPassLeavesOptionTwelveAsItFoundIt) {
    RecordingCars cars;
    FrameCarsService::Scoped installed(cars);
    RenderPlatform::SetOption(kDepthPassOption, 1);
    VisibilitySet set;
    BuildDepthPass(frame, set, true);
    EXPECT_EQ(RenderPlatform::GetOption(kDepthPassOption), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"DepthPassBegin", "Depth Texture Creation Pass",
                                                 "Depth Texture Creation Pass", "DepthPassEnd"}));
    ASSERT_EQ(cars.cars.size(), 1u);
    EXPECT_EQ(cars.cars[0], (std::pair<int, bool>{25, true}));
}

TEST_F(FrameBuildTest, FaceCamerasLookFromTheCentre) {
    FaceCameras cameras;
    FrameCamerasService::Scoped installed(cameras);
    eView* faces[6];
    for (int i = 0; i < 6; ++i)
        faces[i] = &GetView(41 + i);
    const float centre[3] = {10, -4, 7};
    PlaceEnvironmentCameras(faces, centre);
    ASSERT_EQ(cameras.faces.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const FaceCameras::Face& f = cameras.faces[i];
        EXPECT_EQ(f.view, 41 + i);
        EXPECT_EQ(f.nearClip, i < 2 ? 0.5f : 0.75f);
        EXPECT_EQ(f.farClip, i < 2 ? 200.0f : 400.0f);
        EXPECT_EQ(f.fov, 0x4000);
        EXPECT_FALSE(f.keep);
        for (int j = 0; j < 3; ++j) {
            const float moved = centre[0] * f.matrix.m[0][j] + centre[1] * f.matrix.m[1][j] +
                                centre[2] * f.matrix.m[2][j] + f.matrix.m[3][j];
            EXPECT_NEAR(moved, 0.0f, 1e-4f) << i;
        }
    }
    // Faces 0 and 2 look opposite ways; 4 and 5 up and down.
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(cameras.faces[0].matrix.m[j][2], -cameras.faces[2].matrix.m[j][2], 1e-5f);
        EXPECT_NEAR(cameras.faces[4].matrix.m[j][2], -cameras.faces[5].matrix.m[j][2], 1e-5f);
    }
}

// End to end over the recording device: every frame presents once, and a
// world model in the player view is drawn once with its effect and texture.
class FrameRecordTest : public testing::RecordFixture {
protected:
    void TearDown() override {
        DestroyAllWorldModels();
        ResetFrameBuildState();
        ResetViewWiring();
        testing::RecordFixture::TearDown();
    }
};

TEST_F(FrameRecordTest, FramesPresentOnceAndDrawTheWorldModelInThePlayerView) {
    SetRenderDevice(device);
    *eViewPlatform::Get(1) = eViewPlatform{}; // never set up: every box inside
    ModelHierarchyNode leaf{0, 0};
    struct {
        uint32_t word, count;
        ModelHierarchyEntry entries[1];
    } h{0, 1, {{&leaf, 0, &solid.model, 0}}};
    WorldModel* w = WorldModel::Create(reinterpret_cast<ModelHierarchy*>(&h), 0, false, 0);
    ASSERT_NE(w, nullptr);
    GetView(1).active = 1;
    GetView(1).pixelScale = 100.0f;
    RenderCommandBuffer frame;
    frame.Init();
    for (int n = 1; n <= 3; ++n) {
        device->ClearLog();
        BuildRenderFrame(frame);
        EXPECT_EQ(device->PresentCount(), uint32_t(n));
        std::vector<std::string> draws;
        for (const std::string& line : device->Frames().back())
            if (line.rfind("DrawIndexedPrimitive", 0) == 0) draws.push_back(line);
        EXPECT_EQ(draws.size(), 2u) << "the model's two meshes, once each";
    }
    SetRenderDevice(nullptr);
}

// Scrolling textures are drawn at the time the frame was built.
TEST_F(FrameRecordTest, TheFrameCarriesItsRenderTime) {
    SetRenderDevice(device);
    ResetTimeCounters();
    Sim::AdvanceTime(2.0f);
    UpdateSimTimeCounters();
    UpdateRealTimeCounters(2.0f);
    SetRenderTime(0.0f);
    const float built = eGetRenderTime(); // the simulation's clock, or in the front end the real one
    ASSERT_NEAR(built, 2.0f, 0.01f);
    RenderCommandBuffer frame;
    frame.Init();
    BuildRenderFrame(frame);
    EXPECT_EQ(device->PresentCount(), 1u);
    EXPECT_EQ(RenderTime(), built);
    ResetTimeCounters();
    SetRenderTime(0.0f);
    SetRenderDevice(nullptr);
}

// End to end from packs: a texture pack and a solid pack loaded from a
// bundle, world models of one mesh each, ROCK (WORLD effect, texture STONE)
// made first and SIGN (STANDARD effect, texture PAINT) second, seen by
// player 1's camera, and a second ROCK behind the camera. Each frame sets
// the view up from its camera, presents once and draws each model in view
// once with its effect and its own texture, in sort-key order: STANDARD's
// key is the lower, so SIGN is drawn first though it was submitted second.
class PackedFrameTest : public testing::RecordFixture {
protected:
    void SetUp() override {
        testing::RecordFixture::SetUp();
        SetRenderDevice(device);
        FileWriters::BundleWriter w;
        TexturePackWriter pack("BASE", "", 0);
        for (const char* name : {"PAINT", "STONE", "RVM", "GHOSTCAR", kDefaultTextureName}) {
            TextureSpec texture;
            texture.name = name;
            texture.image = FileWriters::Bytes(4 * 4 * 4, 0x40);
            pack.Add(texture);
        }
        pack.WritePack(w);
        struct Model {
            const char* name;
            uint32_t effect;
            const char* texture;
        };
        SolidPackWriter solids("L");
        for (const Model& m :
             {Model{"ROCK", EEFFECT_WORLD, "STONE"}, Model{"SIGN", EEFFECT_STANDARD, "PAINT"}}) {
            SolidSpec spec{m.name, {m.texture}, {}, {}};
            const MeshVertex v[3] = {testing::MakeVertex(1), testing::MakeVertex(2), testing::MakeVertex(3)};
            spec.vertices.resize(sizeof v);
            std::memcpy(spec.vertices.data(), v, sizeof v);
            spec.effect = uint16_t(m.effect);
            spec.usages = {"DIFFUSE"};
            solids.Add(spec);
        }
        solids.WritePack(w);
        bundle = std::make_unique<LoadedBundle>(w.Finish());
        ASSERT_EQ(bundle->Load(), (std::vector<int>{1, 1}));
        RunDeferredCommandsNow();
    }
    void TearDown() override {
        DestroyAllWorldModels();
        ResetFrameBuildState();
        ResetViewWiring();
        *eViewPlatform::Get(1) = eViewPlatform{};
        bundle.reset();
        RunDeferredCommandsNow();
        ShutdownSolids();
        ReleaseAllPlatformTextures();
        SetRenderDevice(nullptr);
        testing::RecordFixture::TearDown();
    }
    std::unique_ptr<LoadedBundle> bundle;
};

// Player 1's camera: 10 units behind the origin, looking along +z.
struct PlayerCamera final : ViewCameras {
    void EyeAndForward(const void*, float eye[3], float forward[3]) override {
        const float e[3] = {0, 0, -10}, f[3] = {0, 0, 1};
        std::copy(e, e + 3, eye);
        std::copy(f, f + 3, forward);
    }
    void Lens(const void* camera, CameraLens& out) override {
        ViewCameras::Lens(camera, out);
        out.matrix[14] = 10.0f; // the world moved 10 along the view direction
    }
    const void* MoverCamera(const CameraMoverNode*) override { return nullptr; }
    void DeleteMover(CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
};

TEST_F(PackedFrameTest, EachFrameDrawsTheModelsOnceInKeyOrderWithTheirEffectAndTexture) {
    PlayerCamera cameras;
    ViewCamerasService::Scoped installed(cameras);
    static const int kCameraRecord = 0;
    GetView(1).camera = &kCameraRecord;
    const Matrix4 at = Matrix4Identity();
    for (const char* name : {"ROCK", "SIGN"})
        ASSERT_EQ(WorldModel::Create(StringHash(name), &at, false, 0)->modelCount, 1) << name;
    Matrix4 behind = Matrix4Identity();
    behind.m[3][2] = -30.0f; // behind the camera: outside the view
    ASSERT_EQ(WorldModel::Create(StringHash("ROCK"), &behind, false, 0)->modelCount, 1);
    std::map<std::string, std::string> names; // device label -> texture name
    for (const char* name : {"PAINT", "STONE"}) {
        platform::gfx::IBaseTexture* texture = FindTextureByName(name);
        ASSERT_NE(texture, nullptr) << name;
        names[platform::gfx::RecordingLabel(texture)] = name;
    }
    EXPECT_EQ(FindTextureByName("NO SUCH TEXTURE"), FindTextureByName(kDefaultTextureName));

    RenderCommandBuffer frame;
    frame.Init();
    for (int n = 1; n <= 3; ++n) {
        device->ClearLog();
        UpdateViewsForFrame();
        BuildRenderFrame(frame);
        EXPECT_EQ(device->PresentCount(), uint32_t(n));
        // Per draw: the technique begun last and the texture on stage 0.
        std::vector<std::string> draws;
        std::string technique, stage0;
        for (const std::string& line : device->Log()) {
            if (line.rfind("BeginTechnique ", 0) == 0) technique = line.substr(15);
            if (line.rfind("SetTexture 0 ", 0) == 0) stage0 = line.substr(13);
            if (line.rfind("DrawIndexedPrimitive", 0) == 0)
                draws.push_back(technique + " " + (names.count(stage0) ? names[stage0] : stage0));
        }
        EXPECT_EQ(draws,
                  (std::vector<std::string>{"IDI_STANDARD_FX standard PAINT", "IDI_WORLD_FX world STONE"}))
            << "frame " << n;
    }
}

// The special textures are looked up by name, without the default: those
// the packs lack stay empty, and the ghost-car texture fills five slots.
TEST_F(PackedFrameTest, SpecialTexturesAreFoundByName) {
    eLookupSpecialTextures();
    const TextureInfo* rvm = GetTextureInfo(StringHash("RVM"), 0);
    const TextureInfo* ghost = GetTextureInfo(StringHash("GHOSTCAR"), 0);
    ASSERT_NE(rvm, nullptr);
    ASSERT_NE(ghost, nullptr);
    const TextureInfo* expected[kSpecialTextureCount] = {rvm,   nullptr, nullptr, nullptr, ghost,
                                                         ghost, ghost,   ghost,   ghost};
    for (int slot = 0; slot < kSpecialTextureCount; ++slot)
        EXPECT_EQ(SpecialTexture(slot), expected[slot]) << slot;
    // Looked up again once the pack has gone: all empty.
    bundle.reset();
    RunDeferredCommandsNow();
    eLookupSpecialTextures();
    for (int slot = 0; slot < kSpecialTextureCount; ++slot)
        EXPECT_EQ(SpecialTexture(slot), nullptr) << slot;
}

// A device that reports it can be reset gets the reset asked at the frame's
// start and at its end, and draws no scene while it is not back.
struct CountingDeviceSide final : DeviceSide {
    void CreateGraphicsObject() override {}
    void SelectDisplayMode() override {}
    void DisplaySize(int32_t& width, int32_t& height) override { width = height = 1; }
    bool CreateDevice() override { return true; }
    void RecordDesktopAspect() override {}
    float ScreenAspect() override { return 1.0f; }
    void ResetDevice() override { ++resets; }
    void Shutdown() override {}
    int resets = 0;
};

TEST_F(FrameRecordTest, ALostDeviceIsResetAroundTheFrame) {
    CountingDeviceSide side;
    DeviceSideService::Scoped installed(side);
    SetRenderDevice(device);
    device->ScriptCooperativeLevel(platform::gfx::kDeviceNotReset);
    RenderCommandBuffer frame;
    frame.Init();
    device->ClearLog();
    BuildRenderFrame(frame);
    EXPECT_EQ(side.resets, 2); // at the start, and after the failed present
    for (const std::string& line : device->Log())
        EXPECT_NE(line, "BeginScene");
    device->ScriptCooperativeLevel(platform::gfx::kOk);
    SetRenderDevice(nullptr);
}

} // namespace
} // namespace render

namespace render {
namespace {

// The shadow pass comes first among the passes: none with option 14 off;
// outside the race a white clear of the map only; in the race the props,
// the scenery and (with both car-shadow switches on) the cars of the sun's
// culling view, drawn through the shadow projection.
TEST_F(FrameBuildTest, TheShadowPassDependsOnTheOptionTheRaceAndTheCarShadowSwitches) {
    RecordingCars cars;
    FrameCarsService::Scoped installed(cars);
    RenderPlatform::SetOption(kCarEffectsOption, 0);
    RenderPlatform::SetOption(kCrowdOption, 0);
    GetView(1).active = 1;
    GetView(27).active = GetView(29).active = 1;
    struct Case {
        const char* what;
        int option;
        bool race, carShadows;
        std::vector<std::string> records;
    } cases[] = {
        {"option off", 0, true, true, {}},
        {"front end", 3, false, true, {"ShadowBegin", "ViewTarget", "ShadowEnd"}},
        {"race",
         2,
         true,
         true,
         {"ShadowBegin", "ViewTarget", "smackableShadows", "worldShadows", "ShadowMapMeshes", "carShadows",
          "ShadowEnd"}},
        {"race, car shadows off",
         1,
         true,
         false,
         {"ShadowBegin", "ViewTarget", "smackableShadows", "worldShadows", "ShadowMapMeshes", "ShadowEnd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TheGameFlowManager().Reset();
        if (c.race) EnterState(kGameFlowState_Racing);
        RenderPlatform::SetOption(14, c.option);
        cars.shadows = c.carShadows;
        cars.shadowViews.clear();
        BuildRenderFrame(frame);
        const std::vector<std::string> all = Names();
        const std::vector<std::string> shadow =
            c.records.empty() ? std::vector<std::string>{} : Between(all, "ShadowBegin", "ShadowEnd");
        EXPECT_EQ(shadow, c.records);
        EXPECT_EQ(std::count(all.begin(), all.end(), "ShadowBegin"), c.records.empty() ? 0 : 1);
        EXPECT_EQ(cars.shadowViews,
                  (c.race && c.carShadows && c.option != 0) ? std::vector<int>{27} : std::vector<int>{});
        // Nothing is left drawing the map after the pass.
        EXPECT_FALSE(IsDrawingShadowMap());
    }
    RenderPlatform::SetOption(14, 0);
}

// The per-frame shadow views: the sun camera 2000 along the sun from
// player 1's eye looking back at it (a sun straight above too), and the
// shadow projection (view 29) and light projection (view 31) through
// identity view matrices, M the shaders read.
TEST_F(FrameBuildTest, TheSunCameraLooksAtThePlayerAndTheShadowViewsCarryTheProjections) {
    MovingCamera cameras;
    ViewCamerasService::Scoped installedCameras(cameras);
    FaceCameras faces;
    FrameCamerasService::Scoped installedFaces(faces);
    static const int kCameraRecord = 0;
    GetView(1).camera = &kCameraRecord;
    // Looking along +x, level.
    Matrix4 look;
    const float eye[3] = {0, 0, 0}, ahead[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    eMatrixLookAt(look, eye, ahead, up);
    eViewPlatform::SetFromCamera(*eViewPlatform::Get(1), GetView(1), look, 0.5f, 1000.0f, Angle16(0x2000));
    RenderPlatform::SetOption(14, 1);
    ResetTimeOfDayLighting();
    TimeOfDayLighting& lighting = *GetTimeOfDayLighting();
    const float l = std::sqrt(0.5f);
    const float suns[][3] = {{l, 0.0f, l}, {0.0f, 0.0f, 1.0f}};
    for (const auto& sun : suns) {
        SCOPED_TRACE(sun[0]);
        std::copy(sun, sun + 3, lighting.sunDirection);
        faces.faces.clear();
        UpdateShadowViews();
        ASSERT_EQ(faces.faces.size(), 1u);
        const FaceCameras::Face& face = faces.faces[0];
        EXPECT_EQ(face.view, 27);
        EXPECT_EQ(face.fov, 910);
        EXPECT_EQ(face.nearClip, 1650.0f);
        EXPECT_EQ(face.farClip, 2250.0f);
        // The camera's eye lies 2000 along the sun and it looks at the player.
        float inView[3];
        for (int c = 0; c < 3; ++c)
            inView[c] = face.matrix.m[3][c];
        EXPECT_NEAR(inView[0], 0.0f, 1e-2f);
        EXPECT_NEAR(inView[1], 0.0f, 1e-2f);
        EXPECT_NEAR(inView[2], 2000.0f, 1e-1f);
        for (float v : inView)
            EXPECT_TRUE(std::isfinite(v));
        LiSPSMMatrices expected;
        ASSERT_TRUE(ComputeLiSPSM(eViewPlatform::Get(1)->view, 0x2000, float(RenderPlatform::ScreenWidth()),
                                  float(RenderPlatform::ScreenHeight()), sun, ShadowMapSize(1), false,
                                  &expected));
        const float* m = ShadowProjectionMatrix();
        ASSERT_NE(m, nullptr);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(m[i], (&expected.projection.m[0][0])[i]);
            EXPECT_EQ((&eViewPlatform::Get(29)->viewProjection.m[0][0])[i], m[i]);
            EXPECT_EQ((&eViewPlatform::Get(31)->viewProjection.m[0][0])[i], (&expected.light.m[0][0])[i]);
            EXPECT_EQ((&eViewPlatform::Get(29)->view.m[0][0])[i], i % 5 == 0 ? 1.0f : 0.0f);
        }
        // The road's light never lies flatter than z 0.1.
        EXPECT_GE(ShadowLightDirection()[2], 0.1f);
    }
    GetView(1).camera = nullptr;
    RenderPlatform::SetOption(14, 0);
    ResetTimeOfDayLighting();
}

} // namespace
} // namespace render
