#pragma once
// The visual treatment: the last step of a player view, compositing the
// scene with the bloom texture onto the back buffer through the
// VISUAL_TREATMENT effect, with a vignette, a fade colour, a blur driven by
// time-varying looks, depth of field and a gradient filter. One object,
// made at the renderer start; updated on the game thread while the frame is
// built and read on the render thread by the composite and the effect's
// technique begin.
#include "attrib/Gen.h"
#include "core/Service.h"
#include "platform/gfx/GfxDevice.h"

#include <cstdint>

class eEffect;
class GameFlowManager;
class IPlayer;
struct TextureInfo;

namespace render {

struct eView;

// The in-game cinematics, as the renderer asks them: whether one plays, and
// the playing one's frame service (run by the world render service). None
// plays until the animation library installs its own.
class CinematicsLink {
public:
    virtual ~CinematicsLink() = default;
    virtual bool IsPlaying() = 0;
    virtual void ServiceFrame() = 0;
};
class NullCinematicsLink final : public CinematicsLink {
public:
    bool IsPlaying() override { return false; }
    void ServiceFrame() override {}
};
using CinematicsLinkService = Service<CinematicsLink, NullCinematicsLink>;

// A look of the attribute class "VisualLookEffect": the curve's control
// values p0-p3, its scale, duration (seconds) and heat threshold, in this
// order in the layout; the weight is a keyed attribute.
class VisualLook {
public:
    static constexpr uint32_t kClassKey = 0x6AB2D241u;
    static constexpr uint32_t kWeightKey = 0xD0B003F4u;
    static constexpr uint32_t kLayoutSize = 28;
    using Instance = Attrib::Gen::TypedInstance<kClassKey, kLayoutSize>;

    void Bind(uint32_t collectionKey) { instance_.BindKey(collectionKey); }
    float P(int i) const { return Word(i); }
    float Scale() const { return Word(4); }
    float Duration() const { return Word(5); }
    float Threshold() const { return Word(6); }
    // The class default when the collection lacks it, 0 when neither has it.
    float Weight() const;
    // The one-dimensional cubic Bézier of p0-p3 at x in [0, 1].
    float Curve(float x) const;

private:
    float Word(int i) const;
    Instance instance_;
};

struct VisualLookRamp {
    VisualLook look;
    float startTime = 0.0f; // 0: not running
    float duration = 0.0f;
    uint8_t useSimClock = 1;
    uint8_t cancelBelowThreshold = 1;
    uint8_t oneShot = 0;
    // The ramp's value at the heat level; 0 while it does not run.
    float Evaluate(float heat);
};

struct VisualLookTarget {
    VisualLook look;
    float startTime = 0.0f; // simulation seconds, 0: settled
    float current = 0.0f;
    float target = 0.0f;
    float Evaluate();
};

// The world pass's fade: whether it fades, with which alpha reference.
struct WorldFade {
    bool fade;
    int32_t alphaReference;
};

class IVisualTreatment {
public:
    static constexpr uint32_t kRampKeys[4] = {0x334F1E4Du, 0xBFA7B6ACu, 0x15746132u, 0x30656612u};
    static constexpr uint32_t kTargetKeys[2] = {0x90D06C71u, 0x6B40EB80u};
    static constexpr int kGradientCount = 11;

    IVisualTreatment();
    virtual ~IVisualTreatment() = default;
    IVisualTreatment(const IVisualTreatment&) = delete;
    IVisualTreatment& operator=(const IVisualTreatment&) = delete;

    // The global object, or null before it is made.
    static IVisualTreatment* Get();

    // Game thread, once a frame with the first player view.
    virtual void Update(const eView& view);
    void Reset();
    // Starts the flash ramp for that many real seconds; 0 takes the look's
    // duration; when that is 0 too nothing happens.
    void TriggerFlash(float seconds);
    void SetGradientFilter(const float values[kGradientCount]);
    const float* GetGradientFilter() const { return gradientFilter; }
    void EnableCrashTreatment(bool on);
    void StartLookRamps();
    // The looks at a heat level (run by Update in mode 0).
    void UpdateLooks(float heat);
    // Render thread: the scene composited onto the back buffer.
    virtual void Composite(int viewId, platform::gfx::IBaseTexture* scene, platform::gfx::IBaseTexture* depth,
                           platform::gfx::IBaseTexture* bloom) = 0;
    virtual WorldFade GetWorldFade() const = 0;

    uint32_t mode = 0;
    float heatLook = 0.0f;
    float fadeColour[4] = {};
    float crashHoldTime = 0.0f;
    float crashFade = 0.0f;
    float crashSpare[2] = {};
    float lookBrightness = 1.0f;
    float lookAmount = 0.0f;
    float stateLook = 0.0f;
    float engineLook = 0.0f;
    float crashStartTime = 0.0f;
    VisualLookRamp ramps[4];
    VisualLookTarget targets[2];
    float lastHeatLevel = -1.0f;
    uint8_t crashActive[2] = {};
    float gradientFilter[kGradientCount] = {};

private:
    void ClearCrash();
};

class IVisualTreatmentPlat final : public IVisualTreatment {
public:
    IVisualTreatmentPlat();
    void Composite(int viewId, platform::gfx::IBaseTexture* scene, platform::gfx::IBaseTexture* depth,
                   platform::gfx::IBaseTexture* bloom) override;
    WorldFade GetWorldFade() const override;
    // The blur's speed and extra amount, read by the composite and the world
    // fade; both 0 until their source sets them.
    void SetBlur(float speed, float extra) {
        blurSpeed = speed;
        blurExtra = extra;
    }

    TextureInfo* vignetteTexture = nullptr;
    float blurSpeed = 0.0f;
    float blurExtra = 0.0f;
};

// The bloom scale cinematics set (−1: none; the time of day's scale is used).
extern float BloomScaleOverride;

// The first player of the player list whose view is the given one, or null.
IPlayer* FindPlayerForView(int viewId);
// cvDepthOfFieldParams from the view's camera (nothing without a camera).
void SetDepthOfFieldParameters(int viewId, eEffect& effect);

// The visual treatment's gradient parameters, set when its effect begins a
// technique; none until the visual treatment exists.
void SetGradientParameters(eEffect& effect);
// Makes the visual treatment when none exists; releasing takes it away
// (tests and exit).
void CreateVisualTreatment();
void ReleaseVisualTreatment();
// Back to rest, its mode 0 included; the mode it composites in. Nothing
// before it exists (the mode reads 0).
void ResetVisualTreatment();
void SetVisualTreatmentMode(int mode);
int VisualTreatmentMode();
// The callers' way in (the driving camera, the scripts): nothing before the
// treatment exists.
void TriggerVisualTreatmentFlash(float seconds);
void EnableCrashVisualTreatment(bool on);
// Installs the treatment's callers among the libraries below the renderer:
// the screen-flash and photo-finish events flash, the restart event resets
// (after any restart action installed before), and the game flow resets
// when a track has loaded and, holding the looks (mode 2), when it unloads.
void InstallVisualTreatmentCallers(GameFlowManager& flow);

} // namespace render
