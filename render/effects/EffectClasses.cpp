/*
 * Creates the effect object for an id and gives the effect classes their own behaviour. Most
 * technique begins here set the class's textures, colours or times as effect parameters and then
 * run the base begin; eEffect_CAR runs the base first and eEffect_WORLDDECAL leaves it out. The
 * texture look-ups store their results in members that the begins read, so they have to run before
 * a begin can bind those textures. The draws at the end of the chain set their own parameters,
 * commit them and only then call the device.
 */
#include "render/effects/EffectClasses.h"

#include "core/Hash.h"
#include "core/Math.h"
#include "game/flow/GameFlowManager.h"
#include "game/sim/SimClock.h"
#include "render/effects/DrawState.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/RenderRecords.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/RenderPlatform.h"
#include "render/handoff/ViewSetUp.h"
#include "render/lighting/Lighting.h"
#include "render/post/VisualTreatment.h"
#include "render/resources/Textures.h"
#include "render/view/SkyParameters.h"

#include <cmath>

using platform::gfx::IBaseTexture;
using namespace render;

namespace {

constexpr uint32_t kCullModeNone = 1; // the device's no-culling mode

// The car effects' environment map: the render context's cube map in race,
// the front end's map in the front end, unchanged otherwise.
void CarEnvironment(eEffect& e) {
    const GameFlowState state = GetGameFlowState();
    if (state == kGameFlowState_Racing)
        e.SetTexture(EffectParam::ENVIROMAP_TEXTURE, EnvironmentCubeMap());
    else if (state == kGameFlowState_InFrontEnd)
        e.SetTexture(EffectParam::ENVIROMAP_TEXTURE, FrontEndEnvironmentMap());
}

// Without a chunk volume texture the parameter is left alone, so it keeps what was last set and is
// not cleared to null.
void VolumeMap(eEffect& e) {
    if (IBaseTexture* volume = ChunkVolumeTexture()) e.SetTexture(EffectParam::VOLUMEMAP_TEXTURE, volume);
}

void WhiteOpacity(eEffect& e) {
    e.SetTexture(EffectParam::OPACITY_TEXTURE, RenderPlatform::WhiteTexture());
}

// Skipped when there are no sky parameters or the effect does not bind the colour; the last value
// then stays.
void SkySpecular(eEffect& e) {
    const SkyParameters* sky = GetSkyParameters();
    if (sky && e.IsBound(EffectParam::cvSpecularColour))
        e.SetVector(EffectParam::cvSpecularColour, sky->SpecularColour());
}

void SkyDome(eEffect& e) {
    if (e.IsBound(EffectParam::cfSkyDomeRotation))
        e.SetFloat(EffectParam::cfSkyDomeRotation, SkyDomeRotation());
}

// The tick count times the length of a tick, so times derived from it stand still whenever the
// tick count does.
float SimulationSeconds() {
    return float(Sim::GetTickTime()) * Sim::kSecondsPerTimeTick;
}

// A constructor's address cannot be taken, so each class gets a plain function of the one
// signature the table stores. T needs the four-argument constructor, which the classes inherit
// from eEffect.
template <class T>
eEffect* Make(uint32_t id, uint32_t flags, const EffectParameterTable* table,
              const EffectDescriptor* descriptor) {
    return new T(id, flags, table, descriptor);
}

// Indexed by effect id, so the rows must follow EffectId and not the descriptor table: rows 5, 6
// and 7 are CARNORMALMAP, CARVINYL and CAR, while the descriptors put CAR first of the three. A
// row left out at the end would be a null pointer that MakeEffectOfClass would call.
const EffectConstructor kClassConstructors[kEffectCount] = {
    &Make<eEffect_STANDARD>,
    &Make<eEffect_TREELEAVES>,
    &Make<eEffect_WORLD>,
    &Make<eEffect_WORLDBONE>,
    &Make<eEffect_WORLDNORMALMAP>,
    &Make<eEffect_CARNORMALMAP>,
    &Make<eEffect_CARVINYL>,
    &Make<eEffect_CAR>,
    &Make<eEffect_VISUAL_TREATMENT>,
    &Make<eEffect_PARTICLES>,
    &Make<eEffect_SKY>,
    &Make<eEffect_GRASSCARD>,
    &Make<eEffect_GRASSTERRAIN>,
    &Make<eEffect_WorldDepthShader>,
    &Make<eEffect_ScreenEffectShader>,
    &Make<eEffect_UCAP>,
    &Make<eEffect_WATER>,
    &Make<eEffect_GHOSTCAR>,
    &Make<eEffect_ROAD>,
    &Make<eEffect_ROADLIGHTMAP>,
    &Make<eEffect_WORLDCONSTANT>,
    &Make<eEffect_TERRAIN>,
    &Make<eEffect_WORLDBAKEDLIGHTING>,
    &Make<eEffect_SHADOWMAPMESH>,
    &Make<eEffect_DEBUGPOLY>,
    &Make<eEffect_CROWD>,
    &Make<eEffect_WORLDDECAL>,
    &Make<eEffect_SMOKE>,
    &Make<eEffect_FLAG>,
    &Make<eEffect_TUNNEL>,
    &Make<eEffect_WORLDENVIROMAP>,
    &Make<eEffect_ALWAYSFACING>,
};

} // namespace

// The class follows from the id argument alone; descriptor->id is not compared with it, so the
// caller has to pass a matching pair. Ids of 32 and above give null, and the object comes from
// new.
eEffect* MakeEffectOfClass(uint32_t id, uint32_t flags, const EffectParameterTable* table,
                           const EffectDescriptor* descriptor) {
    return id < kEffectCount ? kClassConstructors[id](id, flags, table, descriptor) : nullptr;
}

void eEffect_STANDARD::OnBeginTechnique() {
    WhiteOpacity(*this);
    eEffect::OnBeginTechnique();
}

void eEffect_WORLD::OnBeginTechnique() {
    SetAmbientColour();
    eEffect::OnBeginTechnique();
}

void eEffect_PARTICLES::OnBeginTechnique() {
    SetAmbientColour();
    eEffect::OnBeginTechnique();
}

// Takes the cube map in every game-flow state, unlike the effects that go through CarEnvironment.
void eEffect_WORLDBONE::OnBeginTechnique() {
    SetTexture(EffectParam::ENVIROMAP_TEXTURE, EnvironmentCubeMap());
    eEffect::OnBeginTechnique();
}

void eEffect_GHOSTCAR::OnBeginTechnique() {
    SetTexture(EffectParam::ENVIROMAP_TEXTURE, EnvironmentCubeMap());
    eEffect::OnBeginTechnique();
}

// The base begin runs first here, so these two bindings come after anything it sets; the other
// users of CarEnvironment call the base last.
void eEffect_CAR::OnBeginTechnique() {
    eEffect::OnBeginTechnique();
    VolumeMap(*this);
    CarEnvironment(*this);
}

// scratchTexture is null until UpdateTextures has run, and a null is bound like any other value.
void eEffect_CARNORMALMAP::OnBeginTechnique() {
    CarEnvironment(*this);
    VolumeMap(*this);
    SetTexture(EffectParam::MISCMAP1_TEXTURE, scratchTexture);
    eEffect::OnBeginTechnique();
}

// Keeps the device texture itself, so the name is not hashed and looked up at each begin; a
// replaced texture is seen only after another call.
void eEffect_CARNORMALMAP::UpdateTextures() {
    scratchTexture = DeviceTextureOf(GetTextureInfo(StringHash("CAR_SCRATCH"), 1));
}

void eEffect_CARVINYL::OnBeginTechnique() {
    CarEnvironment(*this);
    VolumeMap(*this);
    SetAmbientColour();
    eEffect::OnBeginTechnique();
}

void eEffect_UCAP::OnBeginTechnique() {
    CarEnvironment(*this);
    VolumeMap(*this);
    eEffect::OnBeginTechnique();
}

void eEffect_GRASSTERRAIN::OnBeginTechnique() {
    SetTexture(EffectParam::MISCMAP1_TEXTURE, noiseTexture);
    eEffect::OnBeginTechnique();
}

void eEffect_GRASSTERRAIN::UpdateTextures() {
    noiseTexture = DeviceTextureOf(GetTextureInfo(StringHash("2DNOISE"), 1));
}

// The ticker is the simulation time itself, where eEffect_WATER accumulates its own at a speed
// taken from the sky.
void eEffect_FLAG::OnBeginTechnique() {
    SetFloat(EffectParam::cfTimeTicker, SimulationSeconds());
    eEffect::OnBeginTechnique();
}

void eEffect_TUNNEL::OnBeginTechnique() {
    SkySpecular(*this);
    eEffect::OnBeginTechnique();
}

void eEffect_WORLDENVIROMAP::OnBeginTechnique() {
    SkySpecular(*this);
    SkyDome(*this);
    SetTexture(EffectParam::MISCMAP1_TEXTURE, SkyDomeReflectionTexture());
    eEffect::OnBeginTechnique();
}

void eEffect_VISUAL_TREATMENT::OnBeginTechnique() {
    SetGradientParameters(*this);
    eEffect::OnBeginTechnique();
}

// Draws in the -1 to 1 range that covers the whole target, with culling off so the winding does
// not matter. Without a device it returns before any state or parameter is touched.
void eEffect_VISUAL_TREATMENT::DrawFullScreenQuad(IBaseTexture* texture, bool flip) {
    platform::gfx::IGfxDevice* device = EffectDevice();
    if (!device) return;
    SetRenderStateCached(device, platform::gfx::kRsCullMode, kCullModeNone);
    const QuadTexCoords c = ScreenQuadTexCoords(texture, flip);
    struct Vertex {
        float x, y, z;
        float uv[8][2];
    };
    // 12 bytes of position and 8 pairs of 8 bytes make 76, the same size as the VISUAL_TREATMENT
    // row of the descriptor table: one Float3 and eight Float2. Change both together.
    static_assert(sizeof(Vertex) == 76);
    // Clockwise from the top left. The fan makes triangles 0-1-2 and 0-2-3, and coords must keep
    // the same order so that vTop stays with y = 1.
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const float coords[4][2] = {{c.u0, c.vTop}, {c.u1, c.vTop}, {c.u1, c.vBottom}, {c.u0, c.vBottom}};
    Vertex quad[4];
    for (int i = 0; i < 4; ++i) {
        quad[i].x = corners[i][0];
        quad[i].y = corners[i][1];
        quad[i].z = 0.0f;
        for (auto& pair : quad[i].uv) {
            pair[0] = coords[i][0];
            pair[1] = coords[i][1];
        }
    }
    // The texture has to be set before CommitChanges, and the commit has to come before the draw,
    // or the quad would be drawn with the earlier parameters.
    SetTexture(EffectParam::DIFFUSE_TEXTURE, texture);
    CommitChanges();
    device->DrawPrimitiveUP(platform::gfx::PrimitiveType::TriangleFan, 2, quad, sizeof(Vertex));
}

// The base begin is not called, so opacity is the one parameter set here.
void eEffect_WORLDDECAL::OnBeginTechnique() {
    WhiteOpacity(*this);
}

// Commits pending parameter changes before the draw. The indices form a triangle list, so
// primitiveCount triangles read three times as many indices from startIndex on.
void eEffect_SKY::DrawIndexedOverride(uint32_t vertexCount, int32_t baseVertex, uint32_t startIndex,
                                      uint32_t primitiveCount) {
    platform::gfx::IGfxDevice* device = EffectDevice();
    if (!device) return;
    CommitChanges();
    device->DrawIndexedPrimitive(platform::gfx::PrimitiveType::TriangleList, baseVertex, 0, vertexCount,
                                 startIndex, primitiveCount);
}

void eEffect_SMOKE::DrawFullScreenQuad(IBaseTexture* texture, bool flip) {
    platform::gfx::IGfxDevice* device = EffectDevice();
    if (!device) return;
    SetRenderStateCached(device, platform::gfx::kRsCullMode, 1);
    const QuadTexCoords c = ScreenQuadTexCoords(texture, flip);
    // Position, uv and a normal the smoke layout carries but the quad leaves
    // unfilled.
    struct Vertex {
        float x, y, z, u, v;
        uint8_t normal[8];
    };
    // Position 12, uv 8 and normal 8 bytes make 28, matching the SMOKE descriptor's Float3, Float2
    // and Short4N. The empty braces below zero the normal.
    static_assert(sizeof(Vertex) == 28);
    const Vertex quad[4] = {{-1, 1, 0, c.u0, c.vTop, {}},
                            {1, 1, 0, c.u1, c.vTop, {}},
                            {1, -1, 0, c.u1, c.vBottom, {}},
                            {-1, -1, 0, c.u0, c.vBottom, {}}};
    SetTexture(EffectParam::DIFFUSE_TEXTURE, texture);
    CommitChanges();
    device->DrawPrimitiveUP(platform::gfx::PrimitiveType::TriangleFan, 2, quad, sizeof(Vertex));
}

// The loop lasts frameCount / 28 seconds. With 56 frames it is 2 s, so t = 3.5 leaves 1.5 and
// gives frame 42. A count of zero or less returns 0 before it can become the divisor.
int16_t WaterFrameNumber(float t, int32_t frameCount) {
    if (frameCount <= 0) return 0;
    const float r = FModPositiveTrunc(t, float(frameCount) / 28.0f);
    int32_t frame = int32_t(r * 28.0f);
    // Float rounding can bring r * 28 up to frameCount itself, one past the last frame.
    if (frame >= frameCount) frame = frameCount - 1;
    return int16_t(frame);
}

// Keeps the texture records, not device textures, so each begin asks for the device texture anew.
// The frame count is read from the first texture's extra data, or from null if that texture is not
// found. The ticker carries on across the call.
void eEffect_WATER::UpdateTextures() {
    pcaTexture0 = GetTextureInfo(StringHash("PCAWATER0"), 1);
    pcaTexture1 = GetTextureInfo(StringHash("PCAWATER1"), 1);
    animation = Animation{};
    frameSource = pcaTexture0 ? pcaTexture0->extraData : nullptr;
}

void eEffect_WATER::OnBeginTechnique() {
    animation.frame = WaterFrameNumber(SimulationSeconds(), PcaAnimationFrameCount(frameSource));
    // The technique may begin several times within one simulation frame; the ticker advances only
    // on the first, so those draws share one time. The initial 0xFFFFFFFF lets the first begin
    // count as a new frame.
    if (SimFrameCounter != lastSimFrame) {
        lastSimFrame = SimFrameCounter;
        const SkyParameters* sky = GetSkyParameters();
        // Adds 0.02 times the sky's speed scale times the frame's simulation time: a scale of 1
        // and a time of 0.5 add 0.01. Without sky parameters the ticker holds still.
        ticker += (sky ? sky->SpeedScale() : 0.0f) * 0.5f * (Sim::GetFrameSimTime() * 0.04f);
    }
    SetFloat(EffectParam::cfTimeTicker, ticker);
    SkyDome(*this);
    SetTexture(EffectParam::PCA_COMPONENTS0_TEXTURE, DeviceTextureOf(pcaTexture0));
    SetTexture(EffectParam::PCA_COMPONENTS1_TEXTURE, DeviceTextureOf(pcaTexture1));
    // The 16-byte animation record starts at offset 8, behind two zero words. This is a copy on
    // the stack, valid only until the method returns.
    struct {
        uint32_t words[2];
        Animation animation;
    } payload{{0, 0}, animation};
    RunAnimationDataCommand(*this, &payload);
    SetTexture(EffectParam::MISCMAP1_TEXTURE, SkyDomeReflectionTexture());
    eEffect::OnBeginTechnique();
}
