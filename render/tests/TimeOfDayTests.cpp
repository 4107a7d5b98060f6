// The time-of-day record built from its collections (directions, colours,
// the cinematic override, the front end's collection), the sky styles'
// texture requests, and the sky dome's submission by pass and view.
#include "render/lighting/TimeOfDay.h"

#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "core/FrameAllocator.h"
#include "files/ResourceFile.h"
#include "game/events/Events.h"
#include "render/device/RenderServices.h"
#include "render/frame/RenderRecords.h"
#include "render/lighting/Lighting.h"
#include "render/resources/Textures.h"
#include "render/tests/RecordFixture.h"
#include "render/world/SkyDome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace render {
namespace {

// Attribute keys under which LoadTimeOfDay defines and fills the class. kAmbient is defined there,
// but no collection is given a value for it.
constexpr uint32_t kPitch = 0xB1CE58F1u, kSecondPitch = 0x0D1F88D6u, kSunColour = 0xDAE25361u,
                   kIntensity = 0x6083E82Du, kAmbient = 0x52194D72u, kSunMute = 0x066B1A4Cu,
                   kStyle = 0x295014E6u, kSpecularPower = 0x55BE4BF8u;

// Flow state reported through FlowState, which the fixtures install as the game-flow query. Being
// a global, it can be changed between two updates in one test: 6 is the starting value, 3 selects
// the "fe" collection and 4 stops the sky being drawn.
int gFlowState = 6;
int FlowState() {
    return gFlowState;
}

// One collection's inputs. Angles are in degrees, and pitch is measured down from +Z, so 0 points
// straight up and 90 lies flat. Both directions share the one heading.
struct Collection {
    const char* name;
    float heading, pitch, secondPitch;
    float sun[4];
    uint32_t style;
};

// Builds an in-memory vault with one class and one collection per list entry. The tests keep the
// returned pointer in a local for as long as they update from it; it is destroyed before TearDown
// runs.
std::unique_ptr<Attrib::Test::LoadedVault> LoadTimeOfDay(std::initializer_list<Collection> list) {
    const uint32_t cls = kTimeOfDayClass, f = Attrib::StringToKey("QZ::Reflection::Float"),
                   v = Attrib::StringToKey("UMath::Vector4"),
                   i = Attrib::StringToKey("QZ::Reflection::Int32");
    Attrib::Test::VaultWriter w("timeofday");
    // The 8 layout bytes hold two floats: the heading at offset 0 and, at offset 4, the 15.0 that
    // comes back as the sky value.
    w.AddClass(cls, 8);
    for (uint32_t key : {kPitch, kSecondPitch, kIntensity, kSunMute, kSpecularPower})
        w.Define(cls, key, f, 4);
    for (uint32_t key : {kSunColour, kAmbient})
        w.Define(cls, key, v, 16);
    w.Define(cls, kStyle, i, 4);
    for (const Collection& c : list) {
        const uint32_t key = Attrib::StringToKey(c.name);
        w.AddCollection(cls, key);
        w.SetLayout(cls, key, 0, c.heading);
        w.SetLayout(cls, key, 4, 15.0f);
        w.Set(cls, key, kPitch, c.pitch);
        w.Set(cls, key, kSecondPitch, c.secondPitch);
        w.SetBytes(cls, key, kSunColour, c.sun, 16);
        w.Set(cls, key, kIntensity, 2.0f);
        w.Set(cls, key, kSunMute, 0.5f);
        w.Set(cls, key, kSpecularPower, 12.0f);
        w.Set(cls, key, kStyle, c.style);
    }
    return std::make_unique<Attrib::Test::LoadedVault>("timeofday", w.Build());
}

class TimeOfDay : public ::testing::Test {
protected:
    void SetUp() override {
        gFlowState = 6;
        EventSys::SetGameFlowStateQuery(&FlowState);
        ResetTimeOfDayLighting();
        ResetSkyDome();
    }
    // The lighting, sky and colours are global state, so whatever a test changed is put back here.
    // The final service call lets a completion still pending from a sky load run now and not in
    // the next test.
    void TearDown() override {
        EventSys::SetGameFlowStateQuery(nullptr);
        ResetTimeOfDayLighting();
        ResetSkyDome();
        ClearTimeOfDayColours();
        SetSkyDome(0.0f, nullptr);
        ServiceResourceLoading();
    }
};

TEST_F(TimeOfDay, DirectionsPositionsAndColoursComeFromTheCollection) {
    auto vault = LoadTimeOfDay({{"default", 90.0f, 45.0f, 90.0f, {1.0f, 0.0f, 0.0f, 0.5f}, 1}});
    UpdateTimeOfDay();
    const TimeOfDayLighting& t = *GetTimeOfDayLighting();
    // Direction is (sin pitch * cos heading, sin pitch * sin heading, cos pitch). Heading 90 and
    // pitch 45 give (0, 0.70711, 0.70711), with a fourth word of 0.
    const float sun[4] = {0.0f, 0.70711f, 0.70711f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(t.sunDirection[i], sun[i], 1e-5f) << i;
        // Positions are the direction times kSkyDistance with a fourth word of 1. The rounding in
        // 0.70711 is scaled up by that distance too, hence the much wider tolerance.
        EXPECT_NEAR(t.sunPosition[i], i < 3 ? sun[i] * kSkyDistance : 1.0f, 2.0f) << i;
    }
    EXPECT_NEAR(t.secondDirection[1], 1.0f, 1e-5f); // T = 90: flat, along the heading
    EXPECT_NEAR(t.secondDirection[2], 0.0f, 1e-5f);
    EXPECT_EQ(t.secondPosition[3], 0.0f);
    // Colour x intensity (fourth word kept); its muted form by 0.5.
    EXPECT_EQ(t.sunColour[0], 2.0f);
    EXPECT_EQ(t.sunColour[3], 0.5f);
    EXPECT_EQ(t.skyValue, 15.0f);
    EXPECT_EQ(SkyValue(), 15.0f);
    EXPECT_EQ(t.SpecularPower(), 12.0f);
    ASSERT_NE(TimeOfDayColours(), nullptr); // the effects get the colours
    EXPECT_EQ(TimeOfDayColours()->specularPower, 12.0f);

    float grey[4];
    const float red[4] = {1, 0, 0, 0};
    // Halfway between the colour and its grey level. Pure red has grey 0.2125, so red becomes 0.5
    // + 0.5 * 0.2125 = 0.60625 and the others 0.10625. The fourth word comes out as 1 although the
    // input's is 0.
    DesaturateColour(grey, red, 0.5f);
    EXPECT_NEAR(grey[0], 0.60625f, 1e-6f);
    EXPECT_NEAR(grey[1], 0.10625f, 1e-6f);
    EXPECT_NEAR(grey[2], 0.10625f, 1e-6f);
    EXPECT_EQ(grey[3], 1.0f);
}

TEST_F(TimeOfDay, TheOverrideMovesOnlyTheSunsHeadingAndThePitch) {
    auto vault = LoadTimeOfDay({{"default", 90.0f, 45.0f, 30.0f, {1, 1, 1, 1}, 1}});
    // Arguments are the sun's heading, its pitch and the sky value.
    SetTimeOfDayOverride(0.0f, 90.0f, 40.0f);
    UpdateTimeOfDay();
    const TimeOfDayLighting& t = *GetTimeOfDayLighting();
    EXPECT_NEAR(t.sunDirection[0], 1.0f, 1e-5f); // heading 0, pitch 90
    EXPECT_NEAR(t.sunDirection[2], 0.0f, 1e-5f);
    EXPECT_NEAR(t.sunPosition[1], kSkyDistance, 2.0f); // the position keeps the heading
    // The second direction ignores the override: it keeps heading 90 and its own pitch of 30, so y
    // is sin 30 = 0.5.
    EXPECT_NEAR(t.secondDirection[1], std::sin(30.0f * 3.1415927f / 180.0f), 1e-5f);
    EXPECT_EQ(SkyValue(), 40.0f);
    ClearTimeOfDayOverride();
    UpdateTimeOfDay();
    // The reference taken earlier sees the new values because updates rewrite the same record in
    // place.
    EXPECT_NEAR(t.sunDirection[1], 0.70711f, 1e-5f);
}

TEST_F(TimeOfDay, TheFrontEndsCollectionWinsOutsideARace) {
    auto vault = LoadTimeOfDay({{"default", 0.0f, 10.0f, 0.0f, {1, 1, 1, 1}, 1},
                                {"fe", 0.0f, 80.0f, 0.0f, {1, 1, 1, 1}, 2},
                                {"TRACK_A", 0.0f, 30.0f, 0.0f, {1, 1, 1, 1}, 3}});
    // Recovers the pitch from the z component, which is cos pitch whatever the heading. The three
    // collections differ in pitch, so the angle tells which one was used.
    const auto pitchNow = [] {
        UpdateTimeOfDay();
        return std::acos(GetTimeOfDayLighting()->sunDirection[2]) * 180.0f / 3.1415927f;
    };
    EXPECT_NEAR(pitchNow(), 10.0f, 1e-3f);
    SelectTimeOfDay(Attrib::StringToKey("missing"));
    EXPECT_NEAR(pitchNow(), 10.0f, 1e-3f) << "an unknown collection falls back to default";
    SetTimeOfDayTrackName("TRACK_A");
    EXPECT_NEAR(pitchNow(), 30.0f, 1e-3f);
    EXPECT_EQ(GetTimeOfDayLighting()->collectionKey, Attrib::StringToKey("TRACK_A"));
    // The track name is still set, so this shows that the flow state outranks it.
    gFlowState = 3;
    EXPECT_NEAR(pitchNow(), 80.0f, 1e-3f);
    EXPECT_EQ(GetTimeOfDayLighting()->skyStyle, 2u);
}

// No vault is loaded, so the update finds nothing and the values from the reset in SetUp remain:
// the sun straight up and a bloom scale of 1.
TEST_F(TimeOfDay, WithoutAnyCollectionTheRecordKeepsItsValues) {
    UpdateTimeOfDay();
    EXPECT_EQ(GetTimeOfDayLighting()->sunDirection[2], 1.0f);
    EXPECT_EQ(GetTimeOfDayLighting()->BloomScale(), 1.0f);
}

TEST_F(TimeOfDay, SkyStylesAreRequestedAtTheFirstLoadAndReloadedOnlyWhenChanged) {
    // Before the first load a style change waits for it.
    SetSkyStyle(3, 4, 0.0f);
    EXPECT_FALSE(SkyTexturesRequested());
    LoadSky();
    EXPECT_TRUE(SkyTexturesRequested());
    // The first style number names the four layers, slots 0 to 3; the second names the environment
    // map in slot 4. Using 3 and 4 keeps the two distinguishable.
    EXPECT_STREQ(SkyReplacementName(0), "SKY_STYLE_03_LAYER1");
    EXPECT_STREQ(SkyReplacementName(3), "SKY_STYLE_03_LAYER4");
    EXPECT_STREQ(SkyReplacementName(4), "SKY_STYLE_04_ENVMAP");
    EXPECT_STREQ(SkyStockName(4), "GL_SKY_STYLE1ENVMAP_01_D");
    EXPECT_FALSE(SkyTexturesReady());
    ServiceResourceLoading(); // nothing to read: the completion runs next
    EXPECT_TRUE(SkyTexturesReady());
    EXPECT_EQ(SkyEnvMapTexture(), GetDefaultTexture()) << "no such texture loaded";
    SetSkyStyle(3, 4, 0.0f);
    EXPECT_TRUE(SkyTexturesReady()) << "the same style loads nothing";
    SetSkyStyle(5, 5, 0.0f);
    // A changed style drops readiness at once, and it returns only after the loader has been
    // serviced.
    EXPECT_FALSE(SkyTexturesReady());
    EXPECT_STREQ(SkyReplacementName(1), "SKY_STYLE_05_LAYER2");
    ServiceResourceLoading();
    EXPECT_TRUE(SkyTexturesReady());
    UnloadSky();
    EXPECT_FALSE(SkyTexturesRequested());
    EXPECT_FALSE(SkyTexturesReady());
}

// Fixed eye at (10, 20, 2) looking along +X, whichever camera is passed. The dome's translation is
// checked against these numbers.
struct EyeAt final : ViewCameras {
    void EyeAndForward(const void*, float eye[3], float forward[3]) override {
        const float e[3] = {10, 20, 2};
        for (int i = 0; i < 3; ++i)
            eye[i] = e[i], forward[i] = i == 0 ? 1.0f : 0.0f;
    }
    const void* MoverCamera(const CameraMoverNode*) override { return nullptr; }
    void DeleteMover(CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
};

class SkyDomeDrawing : public testing::RecordFixture {
protected:
    void SetUp() override {
        RecordFixture::SetUp();
        EventSys::SetGameFlowStateQuery(&FlowState);
        gFlowState = 6;
        // Both models borrow the fixture's solid, so TearDown must null them before the base class
        // tears down.
        SkyDomeModel(kSkyDome).solid = &solid.solid;
        SkyDomeModel(kSkyDomeEnvMap).solid = &solid.solid;
    }
    void TearDown() override {
        SkyDomeModel(kSkyDome).solid = nullptr;
        SkyDomeModel(kSkyDomeEnvMap).solid = nullptr;
        SkyDomeDrawSettings() = SkyDomeSettings{};
        EventSys::SetGameFlowStateQuery(nullptr);
        ResetTimeOfDayLighting();
        RecordFixture::TearDown();
    }
    // The diagonal scale and translation of the one record drawn, or -1
    // scale when nothing was.
    float Drawn(int viewId, int pass, float* z = nullptr) {
        ResetRenderRecords();
        eView view{viewId, "VIEW"};
        // The fake never reads the camera; the view just gets a non-null address that outlives the
        // call.
        static const int kCamera = 0;
        view.camera = &kCamera;
        DrawSkyDome(view, pass);
        // -1 cannot be confused with a drawn scale here: even the flipped reflection is only about
        // -0.042. On this path z is left untouched.
        if (RenderRecordCount() == 0) return -1.0f;
        const float* m = GetRenderRecord(0).worldMatrix;
        EXPECT_EQ(m[12], 10.0f);
        if (z) *z = m[14];
        return m[10];
    }
    EyeAt eye;
    ViewCamerasService::Scoped installed{eye};
};

TEST_F(SkyDomeDrawing, ScaleByPassAndView) {
    EXPECT_EQ(Drawn(1, 0), -1.0f);
    EXPECT_EQ(Drawn(1, 2), -1.0f);
    float z = 0.0f;
    EXPECT_FLOAT_EQ(Drawn(1, 1, &z), 0.7f);
    EXPECT_EQ(z, 2.0f);
    EXPECT_FLOAT_EQ(Drawn(41, 3), 0.02f);
    EXPECT_FLOAT_EQ(Drawn(3, 1), 0.015f);
    EXPECT_FLOAT_EQ(Drawn(20, 1), 1.0f);
    // The reflection: flipped, small and raised.
    EXPECT_FLOAT_EQ(Drawn(1, 4, &z), -0.06f * 0.7f);
    EXPECT_FLOAT_EQ(z, 132.0f);
    SkyDomeDrawSettings().inEnvironmentViews = false;
    EXPECT_EQ(Drawn(41, 3), -1.0f);
    SkyDomeDrawSettings().inPlayerViews = false;
    EXPECT_EQ(Drawn(1, 1), -1.0f);
    // Restores the defaults so that the next refusal comes from the pass filter alone: with 3 set,
    // pass 1 is skipped.
    SkyDomeDrawSettings() = SkyDomeSettings{};
    SkyDomeDrawSettings().passFilter = 3;
    EXPECT_EQ(Drawn(1, 1), -1.0f);
    SkyDomeDrawSettings() = SkyDomeSettings{};
    gFlowState = 4; // loading: no sky
    EXPECT_EQ(Drawn(1, 1), -1.0f);
}

} // namespace
} // namespace render
