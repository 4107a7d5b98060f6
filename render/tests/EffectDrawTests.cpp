/*
 * Drives the effect classes against a device that records its calls, and checks what a technique
 * begin, an upload or a draw leaves behind. The fixture creates the device, empties the state
 * caches and creates the effects; a test starts an effect, feeds it inputs and reads the outcome
 * from the runtime effect's parameters, the render state cache, the device's log or its last user
 * vertices. Markers written straight into the runtime effect show whether an upload happened: one
 * that survives means no set. Much of the input is global and is reset after use. The table test
 * needs no device.
 */
#include "render/device/TextureRecords.h"
#include "render/effects/DrawState.h"
#include "render/effects/EffectClasses.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/effects/eEffect.h"
#include "render/frame/FrameBuild.h"
#include "render/handoff/RenderOptions.h"
#include "render/handoff/ViewSetUp.h"
#include "render/lighting/Lighting.h"
#include "render/tests/SkyVault.h"
#include "render/view/SkyParameters.h"

#include "game/flow/GameFlowManager.h"
#include "platform/gfx/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fx = platform::gfx::fx;
using namespace platform::gfx;
using namespace render;

namespace {

class EffectDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        system_ = new RecordingSystem();
        PresentParameters pp;
        pp.windowed = 1;
        IGfxDevice* base = nullptr;
        ASSERT_EQ(
            system_->CreateDevice(0, DeviceType::Hal, nullptr, kCreateHardwareVertexProcessing, &pp, &base),
            kOk);
        // CreateDevice hands back the plain interface; the tests need the recording type for its
        // log and user vertices, so the device is fetched again from the system that made it.
        device_ = system_->LastDevice();
        // The caches are global and outlive a device. Values remembered from an earlier test would
        // suppress calls that this new device has yet to see.
        ResetRenderStateCache();
        ResetSamplerStateCache();
        ResetDrawCaches();
        ASSERT_TRUE(InitEffects(device_));
    }
    // The order matters: the globals that name the test's textures are cleared,
    // ClearEffectDrawState ends a technique still running, and ShutdownEffects follows while the
    // device that made the effects still exists. The device goes before the system.
    void TearDown() override {
        for (ITexture* t : textures_)
            t->Release();
        SetEnvironmentMaps(nullptr, nullptr);
        SetSkyParameters(nullptr);
        SetSkyDome(0.0f, nullptr);
        ClearTimeOfDayColours();
        DepthOnlyMode = 0;
        EffectPassMode = 0;
        WorldAlphaReference = 0;
        // Other tests count on being in neither race nor front end, such as the one that expects
        // CAR to bind no map and the one that checks the brightness vector.
        TheGameFlowManager().Reset();
        ClearEffectDrawState();
        ShutdownEffects();
        ResetDrawCaches();
        RenderPlatform::ResetOptionsState();
        device_->Release();
        system_->Release();
    }
    // The list keeps the creation reference and TearDown releases it, so callers must not release
    // the pointer they get.
    ITexture* Texture(uint32_t w, uint32_t h) {
        ITexture* t = nullptr;
        EXPECT_EQ(device_->CreateTexture(w, h, 1, 0, Format::A8R8G8B8, Pool::Managed, &t), kOk);
        textures_.push_back(t);
        return t;
    }
    // The reference that GetTexture hands out is given back at once, so looking leaves the count
    // as it was. The result is for comparing, not for keeping.
    static IBaseTexture* Bound(eEffect* e, uint32_t n) {
        IBaseTexture* t = nullptr;
        e->RuntimeEffect()->GetTexture(e->Slot(n).handle, &t);
        if (t) t->Release();
        return t;
    }
    // The count is in floats while the runtime effect takes bytes: 4 floats ask for 16 bytes. A
    // count smaller than the parameter reads its beginning, so 4 on a matrix gives the first row.
    static std::vector<float> Value(eEffect* e, uint32_t n, uint32_t count) {
        std::vector<float> v(count);
        e->RuntimeEffect()->GetValue(e->Slot(n).handle, v.data(), count * 4);
        return v;
    }
    // Fills a parameter with a marker value, whatever its size.
    static void Poke(eEffect* e, uint32_t n, float x) {
        fx::ParameterDesc desc;
        ASSERT_EQ(e->RuntimeEffect()->GetParameterDesc(e->Slot(n).handle, &desc), kOk);
        // Sized from the description, so one helper serves a single float and a matrix: 64 bytes
        // make 16 markers.
        std::vector<float> v(desc.bytes / 4, x);
        // Written to the runtime effect directly, so the eEffect's own record of what it last
        // uploaded does not learn of the marker.
        ASSERT_EQ(e->RuntimeEffect()->SetRawValue(e->Slot(n).handle, v.data(), 0, desc.bytes), kOk);
    }
    // Requests a state and services the flow until it arrives, because the request alone does not
    // complete the change. Reset comes first so that the way there does not depend on the state
    // before.
    static void EnterState(GameFlowState state) {
        GameFlowManager& flow = TheGameFlowManager();
        flow.Reset();
        if (state == kGameFlowState_InFrontEnd) flow.LoadFrontEnd();
        if (state == kGameFlowState_Racing) {
            flow.SetPendingTrack("TEST", 0);
            flow.BootIntoRace();
        }
        // The bound of eight turns a flow that does not arrive into a failed assertion instead of
        // an endless loop.
        for (int i = 0; i < 8 && flow.GetState() != state; ++i)
            flow.Service();
        ASSERT_EQ(flow.GetState(), state);
    }

    RecordingSystem* system_ = nullptr;
    RecordingDevice* device_ = nullptr;
    std::vector<ITexture*> textures_;
};

// Which textures and colours each class sets when a technique begins.
TEST_F(EffectDrawTest, EachClassBeginsItsTechniqueWithItsOwnParameters) {
    ITexture* cube = Texture(4, 4);
    ITexture* reflection = Texture(4, 4);
    SetEnvironmentMaps(cube, nullptr);
    SetSkyDome(0.5f, reflection);
    // Collections A and C alike: with the sun high the block is theirs.
    test::SkyCollection lit;
    // Words 12 to 14 come out as the ambient colour checked below, with 1 as its fourth component,
    // and word 0 as the first component of the sky's specular colour.
    lit.words = {{12, 0.1f}, {13, 0.2f}, {14, 0.3f}, {0, 7.0f}};
    const auto vault = test::LoadSkyVault({{0, lit}, {2, lit}});
    SkyParameters sky;
    sky.Create();
    sky.SetCarLotValue(1);
    SetSkyParameters(&sky);
    // The specular colour's own fourth component is 0 and the intensity is 0.5, so the 0.5 found
    // in cvSpecularColour further down can only be the intensity.
    EffectWorldColours colours{{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 0}, 0.5f, 4.0f, 5.0f};
    SetTimeOfDayColours(colours);
    // No class is given this texture as an input. Anything else found in a slot after Start, null
    // included, was therefore put there by Start.
    ITexture* sentinel = Texture(2, 2);
    IBaseTexture* white = nullptr; // the white texture exists with the device only

    enum Set { Opacity, Enviro, Misc1, Ambient, SkyRotation, WorldColours };
    // An id missing from this table is expected to set the world colours and nothing else, while
    // an empty set demands that every probed parameter keeps its marker.
    const std::map<uint32_t, std::set<Set>> expected = {
        {EEFFECT_STANDARD, {Opacity, WorldColours}},
        {EEFFECT_WORLD, {Ambient, WorldColours}},
        {EEFFECT_PARTICLES, {Ambient, WorldColours}},
        {EEFFECT_WORLDBONE, {Enviro, WorldColours}},
        {EEFFECT_GHOSTCAR, {Enviro, WorldColours}},
        {EEFFECT_CAR, {WorldColours}}, // not in race or front end: no map
        {EEFFECT_CARNORMALMAP, {Misc1, WorldColours}},
        {EEFFECT_CARVINYL, {Ambient, WorldColours}},
        {EEFFECT_UCAP, {WorldColours}},
        {EEFFECT_GRASSTERRAIN, {Misc1, WorldColours}},
        {EEFFECT_WORLDENVIROMAP, {Misc1, SkyRotation, WorldColours}},
        {EEFFECT_WATER, {Misc1, SkyRotation, WorldColours}},
        {EEFFECT_WORLDDECAL, {Opacity}},
        {EEFFECT_WORLDCONSTANT, {}},
        {EEFFECT_SMOKE, {}},
        {EEFFECT_SHADOWMAPMESH, {}},
        {EEFFECT_DEBUGPOLY, {}},
        {EEFFECT_WorldDepthShader, {}},
        {EEFFECT_ScreenEffectShader, {}},
    };
    for (uint32_t id = 0; id < kEffectCount; ++id) {
        eEffect* e = GetEffect(id);
        SCOPED_TRACE(e->Descriptor()->name);
        // The markers go in before Start, because the sets under test happen while the technique
        // begins.
        for (uint32_t n :
             {EffectParam::OPACITY_TEXTURE, EffectParam::ENVIROMAP_TEXTURE, EffectParam::MISCMAP1_TEXTURE})
            e->RuntimeEffect()->SetTexture(e->Slot(n).handle, sentinel);
        for (uint32_t n : {EffectParam::cvAmbientColour, EffectParam::cfSkyDomeRotation,
                           EffectParam::cvWorldSunColour, EffectParam::cvSpecularColour})
            Poke(e, n, -9.0f);
        e->Start(0, nullptr, 0);
        std::set<Set> seen;
        // The white texture is null here, so a null slot still counts as set: the comparison is
        // with the sentinel, not with null.
        if (Bound(e, EffectParam::OPACITY_TEXTURE) != sentinel) seen.insert(Opacity);
        if (Bound(e, EffectParam::ENVIROMAP_TEXTURE) != sentinel) seen.insert(Enviro);
        if (Bound(e, EffectParam::MISCMAP1_TEXTURE) != sentinel) seen.insert(Misc1);
        if (Value(e, EffectParam::cvAmbientColour, 1)[0] != -9.0f) seen.insert(Ambient);
        if (Value(e, EffectParam::cfSkyDomeRotation, 1)[0] != -9.0f) seen.insert(SkyRotation);
        // The sun colour stands in for the whole group of world colours, which are uploaded
        // together.
        if (Value(e, EffectParam::cvWorldSunColour, 1)[0] != -9.0f) seen.insert(WorldColours);
        auto it = expected.find(id);
        const std::set<Set> want = it != expected.end() ? it->second : std::set<Set>{WorldColours};
        EXPECT_EQ(seen, want);
        EndCurrentEffect();
    }
    // The loop shows that a slot was changed, not to what. Parameter values outlive the end of the
    // technique, so they can still be read here.
    EXPECT_EQ(Bound(GetEffect(EEFFECT_WORLDBONE), EffectParam::ENVIROMAP_TEXTURE), cube);
    EXPECT_EQ(Bound(GetEffect(EEFFECT_WORLDENVIROMAP), EffectParam::MISCMAP1_TEXTURE), reflection);
    EXPECT_EQ(Value(GetEffect(EEFFECT_WORLD), EffectParam::cvAmbientColour, 4),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_EQ(Bound(GetEffect(EEFFECT_STANDARD), EffectParam::OPACITY_TEXTURE), white);
    // TUNNEL and WORLDENVIROMAP take the sky's specular colour; the base,
    // running last, replaces it while there are time-of-day colours.
    EXPECT_EQ(Value(GetEffect(EEFFECT_TUNNEL), EffectParam::cvSpecularColour, 4)[3], 0.5f);
    ClearTimeOfDayColours();
    // With the time-of-day colours gone nothing replaces the sky's specular colour, and 7.0 from
    // word 0 stays visible. WORLD takes no specular colour from the sky, so its marker survives.
    for (uint32_t id : {EEFFECT_TUNNEL, EEFFECT_WORLDENVIROMAP, EEFFECT_WORLD}) {
        eEffect* e = GetEffect(id);
        Poke(e, EffectParam::cvSpecularColour, -9.0f);
        e->Start(0, nullptr, 0);
        EXPECT_EQ(Value(e, EffectParam::cvSpecularColour, 1)[0], id == EEFFECT_WORLD ? -9.0f : 7.0f);
    }
}

// The map is chosen when the technique begins, so the state has to be entered before Start. Racing
// selects the first map given to SetEnvironmentMaps and the front end the second.
TEST_F(EffectDrawTest, CarEffectsTakeTheEnvironmentMapOfTheGameState) {
    ITexture* cube = Texture(4, 4);
    ITexture* frontEnd = Texture(4, 4);
    SetEnvironmentMaps(cube, frontEnd);
    for (GameFlowState state : {kGameFlowState_Racing, kGameFlowState_InFrontEnd}) {
        EnterState(state);
        for (uint32_t id : {EEFFECT_CAR, EEFFECT_CARNORMALMAP, EEFFECT_CARVINYL, EEFFECT_UCAP}) {
            eEffect* e = GetEffect(id);
            e->Start(0, nullptr, 0);
            EXPECT_EQ(Bound(e, EffectParam::ENVIROMAP_TEXTURE),
                      state == kGameFlowState_Racing ? static_cast<IBaseTexture*>(cube) : frontEnd)
                << e->Descriptor()->name;
        }
    }
}

TEST_F(EffectDrawTest, TransformsUploadOnlyWhatChanged) {
    eEffect* world = GetEffect(EEFFECT_WORLD);
    world->Start(0, nullptr, 0);
    ViewRenderState view;
    view.viewProjection[0] = 2.0f;
    const float W[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    // World times view-projection moves x by 5 * 2 = 10. The upload is transposed, so that 10 ends
    // the first row instead of starting the fourth.
    world->SetTransforms(W, &view, false);
    EXPECT_EQ(Value(world, EffectParam::WorldViewProj, 4), (std::vector<float>{2, 0, 0, 10})); // transposed
    EXPECT_EQ(Value(world, EffectParam::cmWorldMat, 4), (std::vector<float>{1, 0, 0, 5}));
    // The same world matrix, view and effect: nothing is uploaded again.
    Poke(world, EffectParam::WorldViewProj, -1.0f);
    float copy[16];
    std::memcpy(copy, W, sizeof(copy));
    // The copy has the same contents at another address, so the surviving marker shows that
    // matrices are compared by value and not by pointer.
    world->SetTransforms(copy, &view, false);
    EXPECT_EQ(Value(world, EffectParam::WorldViewProj, 1)[0], -1.0f);
    // A changed view is uploaded.
    view.viewProjection[0] = 3.0f;
    // The view object is the one passed before, changed in place; recognising it by its address
    // would miss this upload.
    world->SetTransforms(W, &view, false);
    EXPECT_EQ(Value(world, EffectParam::WorldViewProj, 1)[0], 3.0f);
    // The rotation rows of cmWorldMatTranspose are normalised, the third
    // their cross product, the fourth row (0, 0, 0, 1).
    const float scaled[16] = {2, 0, 0, 0, 0, 0, 3, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    // The rows (2, 0, 0) and (0, 0, 3) are scaled to length 1, and their cross product is (0, -1,
    // 0). The matrix's own third row, (0, 1, 0), has the opposite sign, so copying it would fail
    // here.
    world->SetTransforms(scaled, &view, false);
    EXPECT_EQ(Value(world, EffectParam::cmWorldMatTranspose, 16),
              (std::vector<float>{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}));

    // Depth only: WorldViewProj and nothing else.
    DepthOnlyMode = 1;
    Poke(world, EffectParam::cmWorldMat, -1.0f);
    // Going from the scaled matrix back to W is a real change, so the untouched cmWorldMat is due
    // to the depth-only mode and not to the check for unchanged inputs. The first value is 1 * 3;
    // the scaled matrix had left 6.
    world->SetTransforms(W, &view, false);
    EXPECT_EQ(Value(world, EffectParam::WorldViewProj, 1)[0], 3.0f);
    EXPECT_EQ(Value(world, EffectParam::cmWorldMat, 1)[0], -1.0f);
    EffectMaterial material;
    material.renderState = kStateAlphaBlend | kStateAlphaTest | kStateCull;
    // With an empty cache every state set below reaches the log, even one the device already
    // holds.
    ResetRenderStateCache();
    device_->ClearLog();
    world->SetMaterial(material, 0);
    world->ApplyBlendState(material.renderState);
    // The material asks for blending and alpha test, yet depth-only mode ends with two states set
    // to 0. State 22 is the cull mode and state 7 the depth test. The comparison covers the order
    // of the calls too.
    EXPECT_EQ(device_->Log(),
              (std::vector<std::string>{"SetRenderState 22 3", "SetRenderState 14 1", "SetRenderState 7 1",
                                        "SetRenderState 27 0", "SetRenderState 15 0"}));
}

// Each effect holds its own parameters: a second effect drawn with the same
// world matrix and view as the first gets the values that follow them (the
// sun's direction in the object's frame, the world matrix) and the
// material's scaling and scroll, not whatever it held before.
TEST_F(EffectDrawTest, AnotherEffectWithTheSameWorldAndViewGetsItsOwnValues) {
    ViewRenderState view;
    const float W[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}; // a quarter turn about z
    // Room for the fixed part of the record and four bytes more, for the pair of 16-bit offsets
    // copied in at byte 68.
    std::vector<uint8_t> bytes(kTextureInfoFixedSize + 4, 0);
    auto* info = reinterpret_cast<TextureInfo*>(bytes.data());
    info->scrollType = 3;
    const int16_t uv[2] = {512, 0};
    std::memcpy(bytes.data() + 68, uv, 4);
    EffectMaterial material;
    material.textureInfo = info;
    eEffect* world = GetEffect(EEFFECT_WORLD);
    // WORLD goes first so that its matrix and view are the ones last uploaded when the other
    // effects present the same ones.
    world->Start(0, nullptr, 0);
    world->SetMaterial(material, kDrawScaleUVs);
    world->SetTransforms(W, &view, false);
    // Taken from the first effect instead of being written out, since the point is that the others
    // agree with it.
    const std::vector<float> light = Value(world, EffectParam::cvLocalLightVec, 4);
    for (uint32_t id : {EEFFECT_ROAD, EEFFECT_GRASSTERRAIN}) {
        eEffect* other = GetEffect(id);
        Poke(other, EffectParam::cvLocalLightVec, -7.0f);
        Poke(other, EffectParam::cmWorldMat, -7.0f);
        Poke(other, EffectParam::cfScaleUVs, -7.0f);
        Poke(other, EffectParam::cvTextureOffset, -7.0f);
        other->Start(0, nullptr, 0);
        other->SetMaterial(material, kDrawScaleUVs);
        other->SetTransforms(W, &view, false);
        EXPECT_EQ(Value(other, EffectParam::cvLocalLightVec, 4), light) << other->Descriptor()->name;
        // The first column of W, turned into a row: the quarter turn gives 0, -1, 0 and the
        // translation 5.
        EXPECT_EQ(Value(other, EffectParam::cmWorldMat, 4), (std::vector<float>{0, -1, 0, 5}));
        EXPECT_EQ(Value(other, EffectParam::cfScaleUVs, 1)[0], 6.0f);
        EXPECT_EQ(Value(other, EffectParam::cvTextureOffset, 2), (std::vector<float>{-0.5f, 0.0f}));
    }
}

TEST_F(EffectDrawTest, CullWindingFollowsThePassAndTheInvertFlag) {
    eEffect* world = GetEffect(EEFFECT_WORLD);
    struct Case {
        int32_t pass;
        uint32_t flags, state;
        int32_t culling;
        uint32_t mode;
    };
    const Case cases[] = {
        {kPassScene, 0, kStateCull, 1, 2},               // CW in the scene pass
        {kPassEnvironment, 0, kStateCull, 1, 3},         // CCW in environment faces
        {kPassScene, kDrawInvertCull, kStateCull, 1, 3}, // bit 18 swaps
        {kPassEnvironment, kDrawInvertCull, kStateCull, 1, 2},
        {kPassScene, 0, 0, 1, 1},          // culling not wanted
        {kPassScene, 0, kStateCull, 0, 1}, // culling switched off
    };
    for (const Case& c : cases) {
        EffectPassMode = c.pass;
        CullingEnabled = c.culling;
        world->SetCullMode(c.state, c.flags);
        // Read from the cache and not the log: neighbouring cases want the same mode, and an
        // unchanged state makes no device call.
        EXPECT_EQ(uint32_t(RenderStateCache[kRsCullMode]), c.mode) << c.pass << " " << c.flags;
    }
    // TearDown does not restore this global, and the last case has left it at 0.
    CullingEnabled = 1;
}

TEST_F(EffectDrawTest, MaterialsUploadOnceAndTextureOffsetsFollowTheScrollType) {
    eEffect* world = GetEffect(EEFFECT_WORLD);
    world->Start(0, nullptr, 0);
    std::vector<uint8_t> bytes(kTextureInfoFixedSize + 4, 0);
    auto* info = reinterpret_cast<TextureInfo*>(bytes.data());
    info->scrollType = 3;
    // With scroll type 3 each offset is divided by 1024 and negated: 512 gives -0.5 and -1024
    // gives 1.0.
    const int16_t uv[2] = {512, -1024};
    std::memcpy(bytes.data() + 68, uv, 4);
    EffectMaterial material;
    material.textureInfo = info;
    material.textureCount = 1;
    // A material names its texture parameters by the handles of one effect, so the handle must
    // come from the effect that will draw it.
    material.handles[0] = world->Slot(EffectParam::DIFFUSE_TEXTURE).handle;
    material.textures[0] = Texture(4, 4);
    world->SetMaterial(material, kDrawScaleUVs);
    EXPECT_EQ(Value(world, EffectParam::cvTextureOffset, 4), (std::vector<float>{-0.5f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Value(world, EffectParam::cfScaleUVs, 1)[0], 6.0f);
    EXPECT_EQ(Bound(world, EffectParam::DIFFUSE_TEXTURE), material.textures[0]);
    // Unchanged inputs: nothing set again.
    world->RuntimeEffect()->SetTexture(world->Slot(EffectParam::DIFFUSE_TEXTURE).handle, nullptr);
    // SetMaterial does not notice a texture removed through the runtime effect. Code that bypasses
    // it must not expect the next identical material to repair the slot.
    world->SetMaterial(material, kDrawScaleUVs);
    EXPECT_EQ(Bound(world, EffectParam::DIFFUSE_TEXTURE), nullptr);
    // A stepped scroll at the render time.
    info->scrollType = 2;
    info->scrollStep = 256;
    info->scrollSpeedU = 1024;
    SetRenderTime(2.5f);
    // Called directly, on a record changed in place behind the same pointer.
    world->SetTextureOffset(info);
    EXPECT_EQ(Value(world, EffectParam::cvTextureOffset, 2), (std::vector<float>{0.5f, 0.0f}));
    // The render time is global and TearDown leaves it alone.
    SetRenderTime(0.0f);
}

TEST_F(EffectDrawTest, QuadsDrawFromUserMemoryWithHalfTexelUvs) {
    eEffect* standard = GetEffect(EEFFECT_STANDARD);
    // Width and height differ so that a mix-up of the axes shows: half a texel is 0.5 / 256 =
    // 0.001953125 across and 0.5 / 128 = 0.00390625 down.
    ITexture* t = Texture(256, 128);
    // Mirrors the 24 bytes of a quad vertex: 12 of position, 4 of colour and 8 of uv. The memcpy
    // below depends on this layout.
    struct V24 {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    auto vertices = [&] {
        const std::vector<uint8_t>& b = device_->LastUserVertices();
        std::vector<V24> out(b.size() / sizeof(V24));
        std::memcpy(out.data(), b.data(), out.size() * sizeof(V24));
        return out;
    };
    standard->DrawFullScreenQuad(t, false);
    std::vector<V24> q = vertices();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[0].u, 0.001953125f);
    EXPECT_EQ(q[0].v, 0.00390625f);
    // The far edge is shifted by the same half texel, so the quad still spans exactly one texture
    // width.
    EXPECT_EQ(q[2].u, 1.001953125f);
    EXPECT_EQ(q[2].v, 1.00390625f);
    EXPECT_EQ(q[0].y, 1.0f);
    EXPECT_EQ(q[1].colour, 0xFFFFFFFFu);
    EXPECT_EQ(uint32_t(RenderStateCache[kRsCullMode]), 1u);
    // The second argument turns the picture upside down: the top vertices now carry the larger v.
    standard->DrawFullScreenQuad(t, true);
    q = vertices();
    EXPECT_EQ(q[0].v, 1.00390625f);
    EXPECT_EQ(q[3].v, 0.00390625f);
    standard->DrawLetterboxQuad(t, false);
    q = vertices();
    EXPECT_EQ(q[0].y, 0.75f);
    EXPECT_EQ(q[3].y, -0.75f);
    // SMOKE's own quad: 28-byte vertices, the uv right after the position.
    GetEffect(EEFFECT_SMOKE)->DrawFullScreenQuad(t, false);
    ASSERT_EQ(device_->LastUserVertices().size(), 4u * 28u);
    float uv[2];
    // Byte 12 is where the three position floats end.
    std::memcpy(uv, device_->LastUserVertices().data() + 12, 8);
    EXPECT_EQ(uv[0], 0.001953125f);
    EXPECT_EQ(uv[1], 0.00390625f);
}

TEST_F(EffectDrawTest, IndexedDrawsUseTheWorldAlphaReferenceOnlyWhenSet) {
    eEffect* world = GetEffect(EEFFECT_WORLD);
    world->Start(0, nullptr, 0);
    // Written into the cache without a device call, as a marker that a changed reference would
    // replace.
    RenderStateCache[kRsAlphaRef] = 7;
    world->DrawIndexed(4, 0, 0, 2, kStateWorldAlphaReference); // no world reference
    EXPECT_EQ(RenderStateCache[kRsAlphaRef], 7);
    // Both conditions are needed: a reference other than zero and the state bit of the draw. The
    // calls around this line supply one without the other, then both.
    WorldAlphaReference = 0x60;
    world->DrawIndexed(4, 0, 0, 2, 0); // the bit is not set
    EXPECT_EQ(RenderStateCache[kRsAlphaRef], 7);
    world->DrawIndexed(4, 0, 0, 2, kStateWorldAlphaReference);
    EXPECT_EQ(RenderStateCache[kRsAlphaRef], 0x60);
    // SKY draws through its own indexed draw, leaving the reference alone.
    RenderStateCache[kRsAlphaRef] = 7;
    device_->ClearLog();
    GetEffect(EEFFECT_SKY)->DrawIndexed(4, 1, 6, 2, kStateWorldAlphaReference);
    EXPECT_EQ(RenderStateCache[kRsAlphaRef], 7);
    // The distinct arguments 1, 6 and 2 show where each lands in the device call: 1 in second
    // place, 6 and 2 at the end.
    EXPECT_EQ(device_->Log().back(), "DrawIndexedPrimitive 4 1 0 4 6 2");
}

TEST_F(EffectDrawTest, ShadowBiasesByEffectFlagsAndCulling) {
    struct Bias {
        uint32_t id, flags;
        bool culled;
        float first, second;
    };
    // WORLD appears twice: culled it gets the pair 0.0009 and 0.0001, not culled a single 0.006
    // with the second value 0. Both outputs are checked, so a bias without a second part must
    // still write 0.
    const Bias biases[] = {
        {EEFFECT_WORLDBONE, 0, true, 0.015706f, 0},
        {EEFFECT_CAR, kDrawSecondCarShadowBias, true, 0.000166f, 0},
        {EEFFECT_CARNORMALMAP, 0, true, 0.0004f, 0.0002f},
        {EEFFECT_WORLD, 0, true, 0.0009f, 0.0001f},
        {EEFFECT_WORLD, kDrawSecondCarShadowBias, false, 0.006f, 0},
    };
    for (const Bias& b : biases) {
        float out[2];
        ShadowBias(GetEffect(b.id), b.flags, b.culled, out);
        EXPECT_EQ(out[0], b.first) << b.id;
        EXPECT_EQ(out[1], b.second) << b.id;
    }
}

TEST(EffectTables, PcaKindsBrightnessAndWaterFrames) {
    // Each record is 12 bytes, with the kind at byte 0 and the number to be filled in at byte 8.
    uint8_t records[12 * 4] = {};
    const uint8_t kinds[4] = {0, 5, 8, 9};
    for (int i = 0; i < 4; ++i) {
        records[i * 12] = kinds[i];
        // A marker: kind 9 has no number of its own and must leave the 77 standing, while 0, 5 and
        // 8 become 99, 104 and 33.
        records[i * 12 + 8] = 77;
    }
    MapPcaWeightKinds(records, 4);
    const uint8_t numbers[4] = {99, 104, 33, 77};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(records[i * 12 + 8], numbers[i]) << i;

    float v[4];
    VertexBrightnessVector(2.0f, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{1.0f, 1.0f, 0.3f, 1.0f})); // not in race

    // 28 frames play once a second and loop.
    const std::pair<float, int16_t> frames[] = {{0.0f, 0}, {0.5f, 14}, {0.99f, 27}, {1.0f, 0}, {2.25f, 7}};
    // The frame is the time times 28, cut to a whole number and wrapped: 0.99 gives 27.72 and so
    // 27, while 2.25 gives 63 and so 63 - 56 = 7.
    for (const auto& [t, frame] : frames)
        EXPECT_EQ(WaterFrameNumber(t, 28), frame) << t;
    // With no frames there is nothing to wrap around, and the answer is frame 0.
    EXPECT_EQ(WaterFrameNumber(5.0f, 0), 0);
}

} // namespace
