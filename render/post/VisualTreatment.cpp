/*
 * Keeps the state behind the final picture treatment and draws the scene onto the back buffer with
 * it. Update reads the view's player, camera and game state and advances the ramps, targets and
 * crash fade; Composite then turns the resulting numbers into shader parameters. Ramps and targets
 * share one convention: a start time of 0 means nothing is running. One global instance is held
 * here, and the free functions at the end do nothing, or return a default, while it does not
 * exist. Game events and flow hooks reach the treatment through those functions.
 */
#include "render/post/VisualTreatment.h"

#include "ai/IPerpetrator.h"
#include "core/Hash.h"
#include "core/Timer.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/sim/GameState.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "render/device/RenderServices.h"
#include "render/device/TextureRecords.h"
#include "render/effects/EffectDescriptors.h"
#include "render/effects/EffectParameters.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/effects/eEffect.h"
#include "render/frame/FramePasses.h"
#include "render/frame/RenderTargets.h"
#include "render/handoff/RenderOptions.h"
#include "render/handoff/RenderPlatform.h"
#include "render/lighting/LightContext.h"
#include "render/resources/Textures.h"
#include "render/resources/Views.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace gfx = platform::gfx;

namespace render {
namespace {

// The sole owner of the treatment; Get hands out a borrowed pointer that is null before creation
// and after release.
std::unique_ptr<IVisualTreatmentPlat> gTreatment;
// The restart action that was installed before ours; it runs first.
ERestartRace::Hook gRestartBefore = nullptr;

// Ramps run on this clock or on RealSeconds. A start time can only be compared with the clock it
// was taken from, which is why each ramp carries useSimClock.
float SimSeconds() {
    return Sim::GetTime();
}

float RealSeconds() {
    return float(RealTimeTicks) * Sim::kSecondsPerTimeTick;
}

bool CinematicPlays() {
    return CinematicsLinkService::Get().IsPlaying();
}

// The composite's constants.
constexpr float kCrashHoldSeconds = 2.25f;
// The blur speed at which the speed-dependent part of the blur is full.
constexpr float kBlurSpeedScale = 50.0f;
// Between these two blur speeds GetWorldFade slides from the slow reference to the fast one.
constexpr float kFadeSlowSpeed = 10.0f, kFadeFastSpeed = 30.0f;
constexpr float kFadeSlowReference = 180.0f, kFadeFastReference = 120.0f;
constexpr float kMinimumDepthBlur = 0.2f;
constexpr float kGradientFloor = 0.01f;

} // namespace

// Any value of 0 or more replaces the time-of-day bloom scale, so 0 is a real override; a negative
// value means none.
float BloomScaleOverride = -1.0f;

// --- looks ---

float VisualLook::Word(int i) const {
    // Copied byte by byte because the layout data is raw memory. The index counts four-byte words
    // and is not checked.
    float value;
    std::memcpy(&value, instance_.GetLayoutBytes() + i * 4, 4);
    return value;
}

// A missing attribute weighs 0, which removes the look from the amounts in UpdateLooks.
float VisualLook::Weight() const {
    const void* p = instance_.GetAttributePointer(kWeightKey, 0);
    if (!p) return 0.0f;
    float value;
    std::memcpy(&value, p, 4);
    return value;
}

// A cubic Bezier curve over four control values, starting at P(0) for x = 0 and ending at P(3) for
// x = 1. With values 0, 0, 1, 1 it gives 0.156 at x = 0.25 and 0.5 at x = 0.5.
float VisualLook::Curve(float x) const {
    const float y = 1.0f - x;
    return y * y * y * P(0) + 3.0f * y * y * x * P(1) + 3.0f * y * x * x * P(2) + x * x * x * P(3);
}

// Returns the look's scale times its curve at the time passed, and also retires the ramp, so it is
// called once per ramp and update. A ramp that is cancelled or finished here still returns its
// value this time and gives 0 from the next call on. One that is not one-shot holds its end value
// until the heat drops below the threshold.
float VisualLookRamp::Evaluate(float heat) {
    if (startTime == 0.0f) return 0.0f;
    const float now = useSimClock ? SimSeconds() : RealSeconds();
    // Kept aside because startTime may be cleared before the elapsed time is worked out.
    const float started = startTime;
    if (cancelBelowThreshold && look.Threshold() > heat) startTime = 0.0f;
    const float d = now - started;
    if (oneShot && d >= duration) startTime = 0.0f;
    if (d <= 0.0f) return look.Scale() * look.P(0);
    // Together with the check above this leaves only times strictly between 0 and the duration, so
    // a duration of 0 never reaches the division.
    if (d >= duration) return look.Scale() * look.P(3);
    return look.Scale() * look.Curve(d / duration);
}

// Moves current towards target along the look's curve and settles exactly on it once the duration
// is over. A falling value runs the same curve backwards: with a duration of 2, half a second into
// a fall reads Curve(0.75), and half a second into a rise reads Curve(0.25). If the clock stands
// before the start time, current is left as it is.
float VisualLookTarget::Evaluate() {
    if (startTime == 0.0f) return current;
    const float t = SimSeconds() - startTime;
    const float duration = look.Duration();
    if (t > duration) {
        startTime = 0.0f;
        current = target;
    } else if (t >= 0.0f) {
        current = current > target ? look.Curve(1.0f - t / duration) : look.Curve(t / duration);
    }
    return current;
}

// --- the treatment ---

IVisualTreatment::IVisualTreatment() {
    for (int i = 0; i < 4; ++i)
        ramps[i].look.Bind(kRampKeys[i]);
    for (int i = 0; i < 2; ++i)
        targets[i].look.Bind(kTargetKeys[i]);
    // Only the first two filter values get a start value here; SetGradientFilter replaces them
    // all, and Reset leaves them alone.
    gradientFilter[0] = gradientFilter[1] = 0.1f;
}

IVisualTreatment* IVisualTreatment::Get() {
    return gTreatment.get();
}

void IVisualTreatment::ClearCrash() {
    crashActive[0] = crashActive[1] = 0;
    crashHoldTime = crashFade = 0.0f;
    crashSpare[0] = crashSpare[1] = 0.0f;
}

// Returns looks, fades and ramps to rest and the mode to 0, so a caller that wants another mode
// has to set it afterwards.
void IVisualTreatment::Reset() {
    lookBrightness = 1.0f;
    lookAmount = engineLook = stateLook = 0.0f;
    // -1 stands for no level seen yet, so the first level after a reset is only recorded and does
    // not start the ramps.
    lastHeatLevel = -1.0f;
    mode = 0;
    heatLook = 0.0f;
    std::fill(fadeColour, fadeColour + 4, 0.0f);
    crashHoldTime = crashFade = 0.0f;
    crashSpare[0] = crashSpare[1] = 0.0f;
    for (VisualLookTarget& t : targets)
        t.startTime = t.current = t.target = 0.0f;
    for (VisualLookRamp& r : ramps)
        r.startTime = r.duration = 0.0f;
}

// A length of 0 means the look's own duration, and if that is 0 too there is no flash. The ramp
// runs on real time, ends by itself and ignores the heat level. Calling it again restarts the
// flash.
void IVisualTreatment::TriggerFlash(float seconds) {
    VisualLookRamp& flash = ramps[3];
    const float duration = seconds != 0.0f ? seconds : flash.look.Duration();
    if (duration == 0.0f) return;
    flash.duration = duration;
    flash.useSimClock = 0;
    flash.oneShot = 1;
    flash.cancelBelowThreshold = 0;
    flash.startTime = RealSeconds();
}

void IVisualTreatment::SetGradientFilter(const float values[kGradientCount]) {
    std::copy(values, values + kGradientCount, gradientFilter);
}

// Only marks the start; Update does the timing and drops the treatment again outside the racing
// state.
void IVisualTreatment::EnableCrashTreatment(bool on) {
    if (on) {
        crashActive[0] = crashActive[1] = 1;
        crashStartTime = RealSeconds();
    } else {
        ClearCrash();
    }
}

// Starts the three heat ramps and leaves ramp 3, the flash, alone. They hold their end value and
// stop only when the heat falls below their threshold. A look without a duration is skipped, and
// its ramp stays as it was.
void IVisualTreatment::StartLookRamps() {
    for (int i : {2, 1, 0}) {
        VisualLookRamp& r = ramps[i];
        if (r.look.Duration() == 0.0f) continue;
        r.duration = r.look.Duration();
        r.cancelBelowThreshold = 1;
        r.oneShot = 0;
        r.useSimClock = i == 0 ? 0 : 1;
        r.startTime = r.useSimClock ? SimSeconds() : RealSeconds();
    }
}

// Evaluates the ramps and targets and folds them into the values Composite reads. With g = 0.3, a
// state part of 0.5 * 0.8 = 0.4 and an engine part of 1.5 * 1 = 1.5, lookAmount is the largest of
// them, 1.5, not their sum.
void IVisualTreatment::UpdateLooks(float heat) {
    if (CinematicPlays()) {
        lastHeatLevel = -1.0f;
        for (int i : {0, 2})
            ramps[i].startTime = ramps[i].duration = 0.0f;
    }
    // Only whole levels count: going from 2.9 to 3.1 starts the ramps, going from 3.1 to 3.8 does
    // not.
    const float level = float(int32_t(heat));
    if (level > lastHeatLevel && lastHeatLevel != -1.0f) StartLookRamps();
    lastHeatLevel = level;
    heatLook = ramps[2].Evaluate(level);
    lookBrightness = ramps[0].Evaluate(level) + ramps[3].Evaluate(level);
    const float g = ramps[1].Evaluate(level);
    stateLook = targets[0].Evaluate();
    const float e = targets[1].Evaluate();
    float a = 0.0f;
    if (stateLook > 0.0f) a = std::clamp(targets[0].look.Weight() * stateLook, 0.0f, 1.0f);
    engineLook = 0.0f;
    // The engine part may go up to 2, unlike the state part, which stops at 1.
    if (e > 0.0f) engineLook = std::clamp(targets[1].look.Weight() * e, 0.0f, 2.0f);
    lookAmount = std::max({g, a, engineLook});
}

// Gathers the view's inputs and advances all time-based state. Without a player, or with one that
// has no simable, both interface pointers stay null, which counts as heat 0 and no nitrous.
void IVisualTreatment::Update(const eView& view) {
    IPerpetrator* perpetrator = nullptr;
    IEngine* engine = nullptr;
    if (IPlayer* player = FindPlayerForView(view.id))
        if (ISimable* simable = player->GetSimable()) {
            simable->QueryInterface(&perpetrator);
            simable->QueryInterface(&engine);
        }

    CameraLens lens;
    ViewCamerasService::Get().Lens(view.camera, lens);
    std::copy(lens.fadeColour, lens.fadeColour + 4, fadeColour);

    VisualLookTarget& state = targets[0];
    if (CinematicPlays()) {
        state.startTime = state.current = state.target = 0.0f;
    } else {
        const IGameState* game = IGameState::Get();
        const float wanted = game && game->Flag() ? 1.0f : 0.0f;
        // The clock starts only when the wanted value changes; restarting it on every update would
        // keep the transition at its beginning.
        if (state.target != wanted) {
            state.target = wanted;
            state.startTime = SimSeconds();
        }
    }

    if (mode == 0) {
        UpdateLooks(perpetrator ? perpetrator->GetHeat() : 0.0f);
    } else {
        // In the other modes the ramps are not evaluated and the two main looks are forced to 0.
        // Mode 2 also drops stateLook, which mode 1 leaves at its last value.
        lookBrightness = lookAmount = 0.0f;
        if (mode == 2) stateLook = 0.0f;
    }

    VisualLookTarget& nitrous = targets[1];
    float wanted = 0.0f;
    // Engaging jumps straight to 1 with no transition; only the release fades, from 1 to 0 along
    // the curve. This runs after UpdateLooks, so a change reaches engineLook on the next update.
    if (engine && engine->IsNOSEngaged()) {
        nitrous.current = nitrous.target = 1.0f;
        nitrous.startTime = 0.0f;
        wanted = 1.0f;
    }
    if (nitrous.target != wanted) {
        nitrous.target = wanted;
        nitrous.startTime = SimSeconds();
    }

    // During the hold crashHoldTime follows the clock and the fade stays 0; afterwards it stands
    // still and the fade fills in half a second. A crash at time 100 gives 0 until 102.25, about
    // 0.5 at 102.5 and 1 from about 102.75.
    if (crashActive[0] && GetGameFlowState() == kGameFlowState_Racing) {
        const float t = RealSeconds();
        if (t - crashStartTime < kCrashHoldSeconds) crashHoldTime = t;
        crashFade = std::clamp((t - crashHoldTime) * 2.0f, 0.0f, 1.0f);
    } else {
        ClearCrash();
    }
}

IVisualTreatmentPlat::IVisualTreatmentPlat() {
    vignetteTexture = GetTextureInfo(StringHash("UVESVIGNETTE"), 1);
}

// Blur speed 10 or less gives 180, 20 gives 150, and 30 or more gives 120. The flag is true only
// below 30.
WorldFade IVisualTreatmentPlat::GetWorldFade() const {
    const float c = std::clamp((blurSpeed - kFadeSlowSpeed) / (kFadeFastSpeed - kFadeSlowSpeed), 0.0f, 1.0f);
    return WorldFade{c < 1.0f, int32_t(kFadeSlowReference + (kFadeFastReference - kFadeSlowReference) * c)};
}

namespace {

// The plain treatment of an unfaded scene is the scene texel for texel: the
// scene copy is copied onto the back buffer as it stands when both are the
// same size, which spares the clear and a full-screen pass (the most costly
// part of a frame for a software rasteriser). The back buffer holds no alpha
// of its own (its format has none), so the copy's alpha is of no account.
bool CopySceneOnto(gfx::IGfxDevice& device, gfx::IBaseTexture* scene, const RenderTargetEntry& back) {
    gfx::ISurface* copy = SceneCopySurface();
    // The shortcut copies the scene copy's surface, so it applies only when the scene passed in is
    // that very texture. Returning false sends Composite on to its full-screen pass.
    if (scene == nullptr || scene != SceneCopyTexture() || copy == nullptr || back.colour == nullptr)
        return false;
    gfx::LevelDesc from{}, to{};
    if (copy->GetDesc(&from) != gfx::kOk || back.colour->GetDesc(&to) != gfx::kOk) return false;
    if (from.width != to.width || from.height != to.height) return false;
    return device.StretchRect(copy, back.colour, gfx::TextureFilter::None) == gfx::kOk;
}

} // namespace

// Takes one of three routes: a straight copy when bloom is off and nothing is faded, the full
// technique with bloom, or the simple technique without it. If the copy fails it falls through to
// the simple one.
void IVisualTreatmentPlat::Composite(int viewId, gfx::IBaseTexture* scene, gfx::IBaseTexture*,
                                     gfx::IBaseTexture* bloom) {
    eEffect* effect = GetEffect(EEFFECT_VISUAL_TREATMENT);
    gfx::IGfxDevice* device = EffectDevice();
    RenderTargetEntry* back = GetRenderTarget(kTargetBackBuffer);
    if (!effect || !device || !BindTarget(*back, false, 0)) return;
    const bool bloomOn = RenderPlatform::Options().bloom != 0;
    if (!bloomOn && fadeColour[3] <= 0.0f && CopySceneOnto(*device, scene, *back)) return;
    device->Clear(gfx::kClearTarget, 0, 1.0f, 0);
    if (bloomOn) {
        // The enhanced technique is chosen only when a heat look, a fade or a state look is
        // present.
        const bool enhanced = heatLook > 0.0f || fadeColour[3] > 0.0f || stateLook > 0.0f;
        effect->SetTexture(EffectParam::DIFFUSE_TEXTURE, scene);
        effect->SetTexture(EffectParam::MISCMAP2_TEXTURE, DeviceTextureOf(vignetteTexture));
        effect->SetTexture(EffectParam::BLOOM_TEXTURE, bloom);
        BindFogSnapshot(*effect);
        effect->Start(0, enhanced ? "visualtreatment_enchanced" : "visualtreatment", 0);
        effect->SetVector(EffectParam::cvVisualEffectFadeColour, fadeColour);
        effect->SetFloat(EffectParam::cfBloomScale, BloomScaleOverride >= 0.0f
                                                        ? BloomScaleOverride
                                                        : GetTimeOfDayLighting()->BloomScale());
        const float c = std::clamp(blurSpeed / kBlurSpeedScale, 0.0f, 1.0f);
        // With lookAmount 1 and blur speed 25 this is {0.1, 0.5, blurExtra, 0}: the first part
        // ignores speed, the second grows with it up to speed 50.
        const float blur[4] = {lookAmount * 0.1f, lookAmount * c, blurExtra, 0.0f};
        effect->SetVector(EffectParam::cvBlurParams, blur);
        SetDepthOfFieldParameters(viewId, *effect);
    } else {
        const bool faded = fadeColour[3] > 0.0f;
        if (faded) effect->SetVector(EffectParam::cvVisualEffectFadeColour, fadeColour);
        effect->Start(0, faded ? "visualtreatment_simple_enhanced" : "visualtreatment_simple", 0);
        effect->SetTexture(EffectParam::DIFFUSE_TEXTURE, scene);
    }
    // Depth testing is off only for the quad and is switched back on straight after.
    SetRenderStateCached(device, gfx::kRsZEnable, 0);
    effect->DrawFullScreenQuad(scene, false);
    SetRenderStateCached(device, gfx::kRsZEnable, 1);
}

// Returns the first player whose view index matches, or null, which Update accepts.
IPlayer* FindPlayerForView(int viewId) {
    for (IPlayer* p = IPlayer::GetFirst(PLAYER_ALL); p; p = IPlayer::Next(p, PLAYER_ALL))
        if (p->GetViewIndex() == viewId) return p;
    return nullptr;
}

// Without a camera nothing is uploaded. The first lens value is doubled and the third is never
// below 0.2, so a lens of {0.3, 0, 0.1, d} uploads {0.6, 0, 0.2, d}.
void SetDepthOfFieldParameters(int viewId, eEffect& effect) {
    if (!ViewHasCamera(viewId)) return;
    CameraLens lens;
    ViewCamerasService::Get().Lens(GetView(viewId).camera, lens);
    const float* d = lens.depthOfField;
    const float values[4] = {2.0f * d[0], d[1], std::max(d[2], kMinimumDepthBlur), d[3]};
    effect.SetVector(EffectParam::cvDepthOfFieldParams, values);
    // The depth-of-field texture is bound only when one of the first two values is distinctly away
    // from 0.
    if (values[0] > 0.0001f || values[0] < -0.0001f || values[1] > 0.0001f || values[1] < -0.0001f)
        effect.SetTexture(EffectParam::MISCMAP6_TEXTURE, DepthOfFieldTexture());
}

void SetGradientParameters(eEffect& effect) {
    const IVisualTreatment* t = IVisualTreatment::Get();
    if (!t) return;
    const float* g = t->GetGradientFilter();
    // g0 and g1 set to 0 or below read as 0.01; g0 is not uploaded. The
    // components nothing writes are 0.
    const float g1 = g[1] <= 0.0f ? kGradientFloor : g[1];
    // The values are not uploaded in their stored order: g[2] goes last here, and g1 travels with
    // the screen size below.
    const float params[4] = {g[3], g[4], 0.0f, g[2]};
    const float colour[4] = {g[5], g[6], g[7], 0.0f};
    const float colourE[4] = {g[8], g[9], g[10], 0.0f};
    const float screen[4] = {float(RenderPlatform::ScreenWidth()), float(RenderPlatform::ScreenHeight()), g1,
                             0.0f};
    effect.SetVector(EffectParam::cvGradientParams, params);
    effect.SetVector(EffectParam::cvGradientColour, colour);
    effect.SetVector(EffectParam::cvGradientColourE, colourE);
    effect.SetVector(EffectParam::cvScreenRez, screen);
}

// A second call keeps the existing treatment and its state.
void CreateVisualTreatment() {
    if (!gTreatment) gTreatment = std::make_unique<IVisualTreatmentPlat>();
}

void ReleaseVisualTreatment() {
    gTreatment.reset();
}

void ResetVisualTreatment() {
    if (gTreatment) gTreatment->Reset();
}

// Mode 0 runs the looks; Update holds them at 0 in the others.
void SetVisualTreatmentMode(int mode) {
    if (gTreatment) gTreatment->mode = uint32_t(mode);
}

// Without a treatment this reads 0, the same as the normal mode.
int VisualTreatmentMode() {
    return gTreatment ? int(gTreatment->mode) : 0;
}

void TriggerVisualTreatmentFlash(float seconds) {
    if (gTreatment) gTreatment->TriggerFlash(seconds);
}

void EnableCrashVisualTreatment(bool on) {
    if (gTreatment) gTreatment->EnableCrashTreatment(on);
}

namespace {

// Passes the event on to the action that was there before, so taking over the single action slot
// does not silence it.
void HearRestart(ERestartRace& event) {
    if (gRestartBefore) gRestartBefore(event);
    ResetVisualTreatment();
}

} // namespace

// Connects flashes, restarts and track changes to the treatment.
void InstallVisualTreatmentCallers(GameFlowManager& flow) {
    // An event length of 0 falls back to the flash look's own duration, which is also what the
    // photo finish below asks for.
    ENISScreenFlash::SetAction([](ENISScreenFlash& e) { TriggerVisualTreatmentFlash(e.mLength); });
    ECameraPhotoFinish::SetAction([](ECameraPhotoFinish&) { TriggerVisualTreatmentFlash(0.0f); });
    // Without this check a second call would store HearRestart as its own predecessor, and the
    // next restart would call itself without end.
    if (ERestartRace::GetAction() != &HearRestart) {
        gRestartBefore = ERestartRace::GetAction();
        ERestartRace::SetAction(&HearRestart);
    }
    // The reset also brings the mode back to 0, ending the mode 2 that unloading a track sets.
    flow.AddHook(GameFlowHook::TrackLoaded, "visual treatment", [](void*) { ResetVisualTreatment(); });
    flow.AddHook(GameFlowHook::UnloadTrack, "visual treatment", [](void*) {
        // The order matters: the reset sets mode 0, so mode 2 has to be set after it.
        ResetVisualTreatment();
        SetVisualTreatmentMode(2);
    });
}

} // namespace render
