#pragma once
// The sound of one car's engine and exhaust (SFXObj_Engine, object 10 of the
// player-car manager; the AI car managers reuse it). Two engine-sound track
// blocks turn the engine controller's speed, load and throttle into layered
// recordings or granular synthesis, one for the engine side and one for the
// exhaust side; each side plays into a submix voice of its own (body,
// firing and resonance filters, low- and high-pass, a send into a short
// delay voice, a panner), and both end in the master mix. The side facing
// the listener dominates within 40 m. At the rev limiter the object dips the
// engine speed in short random cuts and fires the "FX_REV" effect.
//
// The object stays unstarted and silent while its voices could not all be
// built or either track data is missing.
#include "audio/engine/modules/Vrisk.h"
#include "audio/game/SndBase.h"
#include "audio/game/SubMixMgr.h"
#include "audio/game/mixer/TrackMixer.h"

#include <cstdint>

namespace Attrib {
class Instance;
}
class QZXCar;
class QZX_CarState;
class SFXCTL_Engine;

// The engine sound set's layout (after the mix data and bank references the
// car record reads) and the keys of its and the banks' keyed attributes.
namespace EngineSoundLayout {
inline constexpr uint32_t kExhaustBalance = 36; // float: the player car's
inline constexpr uint32_t kExhaustLevel = 40;   // u16, 0..32767
inline constexpr uint32_t kEngineLevel = 42;    // u16, 0..32767
inline constexpr uint32_t kVariantTop = 44;     // int32: the engine variant that takes the high values
// The player's filter table: gains at the low and at the high variant, then
// body frequency, body Q, firing Q and cylinders, for engine then exhaust.
inline constexpr uint32_t kEngineBodyGain = 48;    // low, high
inline constexpr uint32_t kEngineFiringGain = 56;  // low, high
inline constexpr uint32_t kExhaustBodyGain = 64;   // low, high
inline constexpr uint32_t kExhaustFiringGain = 72; // low, high
inline constexpr uint32_t kEngineFilter = 80;      // body frequency, body Q, firing Q, cylinders
inline constexpr uint32_t kExhaustFilter = 96;     // the same
inline constexpr uint32_t kLimiterTuningRef = 112; // reference to the limiter-tuning record
inline constexpr uint32_t kSize = 124;
// The limiter-tuning record: throttle scale in a cut, minimum and maximum
// depth.
inline constexpr uint32_t kLimiterSize = 12;
} // namespace EngineSoundLayout

namespace EngineSoundKey {
inline constexpr uint32_t kVariantBottom = 0x0A4358FFu; // engine sound set, int
inline constexpr uint32_t kDensityLow = 0x47A488ADu;    // float
inline constexpr uint32_t kDensityHigh = 0x1620258Du;   // float
inline constexpr uint32_t kRevVolume = 0x16659F86u;     // engine bank A, int 0..32767
// The limiter-tuning record.
inline constexpr uint32_t kThreshold = 0x708C60F6u;      // float
inline constexpr uint32_t kMinCutFrames = 0x4C147EC2u;   // int
inline constexpr uint32_t kMinCycleFrames = 0xD4F7C691u; // int
inline constexpr uint32_t kMaxCutFrames = 0x6AF211B9u;   // int
inline constexpr uint32_t kMaxCycleFrames = 0xABB7BCA2u; // int
inline constexpr uint32_t kLoadFloor = 0x89C4460Du;      // float
inline constexpr uint32_t kLoadCeiling = 0x24CDE302u;    // float
inline constexpr uint32_t kLoadScaleInCut = 0x46FA7565u; // float
inline constexpr uint32_t kCutRandomness = 0x6F3E574Eu;  // float
inline constexpr uint32_t kLongCutChance = 0x00776B90u;  // float
inline constexpr uint32_t kLongCutFrames = 0x2A63CF1Eu;  // int
} // namespace EngineSoundKey

// A bounded random walk: value, velocity, step, centre, half-range.
struct FilterWander {
    float value = 0.0f;
    float velocity = 0.0f;
    float step = 0.0f;
    float centre = 0.0f;
    float halfRange = 0.0f;

    // velocity += step x (RandomFloat(2) - 1), held within +-step; a move
    // past centre +- half-range turns back, reflected at the bound.
    void Step();
};

// The parameter record of an "FX_REV" instance.
struct RevEffectParams {
    VriskInstance* instance;
    int32_t volumeCeiling; // 0x7fff
    int32_t volume;        // 0..0x7fff
    int32_t value13;       // mixer output 13
    int32_t azimuth;       // the exhaust azimuth word
    int32_t pitch;         // 4096 = unity, 0..0x7fff
    int32_t value25000;
    int32_t zero;
    int32_t variant; // 0..2
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(RevEffectParams) == 36);
#endif

// What one side's voice is given.
struct EngineSideSettings {
    float level = 0.0f;
    float factor = 1.0f;
    float radius = 1.0f;
    float centre = 1.0f;
    float pitch = 1.0f;   // multiplier
    float azimuth = 0.0f; // degrees
    float delaySend = 0.0f;
};

class SFXObj_Engine : public SndBase {
public:
    // Plug-ins of the submix voices and of the delay voice, in voice order.
    enum SubmixPlugIn : int {
        kSubMix,
        kBodyFilter,
        kFiringFilter,
        kLowPass,
        kHighPass,
        kResonanceFilter,
        kDelaySend,
        kPanner,
        kMasterSend,
        kSubmixPlugIns
    };
    enum DelayPlugIn : int {
        kDelaySubMix,
        kPositionalSend,
        kWorldSend,
        kDelayGain,
        kDelayLine,
        kDelayLowPass,
        kDelayPanner,
        kDelayMasterSend,
        kDelayPlugIns
    };
    enum Side : int { kEngineSide, kExhaustSide };

    // Builds the three voices (under the audio core's lock; none after one
    // that cannot be made) and points the track blocks at the submixes.
    SFXObj_Engine();
    // Destroys the voices, releases the rev effect and both track blocks.
    ~SFXObj_Engine() override;

    const SoundClassRecord* GetClassRecord() const override { return ClassRecord(); }
    static const SoundClassRecord* ClassRecord();
    // Index 0: the engine controller (class index 1).
    int GetDependencyType(int index) const override;
    void SetDependency(SndBase* controller) override;
    // Asks for the engine-side and then the exhaust-side track data.
    void Start() override;
    // Binds the track data and reads the attributes; starts the object when
    // every voice exists and both data are loaded.
    void Init() override;
    void Process() override;
    void Detach() override;

    bool IsStarted() const { return mStarted; }
    bool HasAllVoices() const;
    const VoduVoice& Voice(int i) const { return mVoices[i]; }
    // The engine speed the last Process gave the track blocks (rpm).
    float Rpm() const { return mRpm; }

    // One rev-limiter step on the engine speed n, the load and the throttle.
    void RevLimiter(float& n, float& load, float& throttle);
    // The engine and exhaust settings at distance d from the nearer view.
    void SideSettings(float d, EngineSideSettings& engine, EngineSideSettings& exhaust);
    // The delay voice's delay: d held within 10..100 m, 0.175 s over 90 m,
    // in whole 20 ms steps.
    static float DelayTime(float d);

    // Voice slots: the delay voice, then the engine and exhaust submixes.
    enum VoiceSlot : int { kDelayVoice, kEngineVoice, kExhaustVoice, kVoiceCount };

    BandAidPlayer mEngineTrack;
    BandAidPlayer mExhaustTrack;
    FilterWander mResonance{687.8f, 0.0f, 44.9f, 687.8f, 497.0f};
    FilterWander mLowPass;
    FilterWander mHighPass;
    SFXCTL_Engine* mController = nullptr;
    VoduVoice mVoices[kVoiceCount];
    RevEffectParams* mRevEffect = nullptr;
    float mRpmFloor = 0.0f;
    float mRpmSpan = 0.0f;
    float mDensityHigh = 12.0f;
    float mDensityLow = 4.0f;
    float mExhaustBalance = 0.65f;
    float mLimiterClock = 0.0f;
    uint32_t mLimiterFrame = 0;
    int32_t mCutFrames = 0;
    int32_t mCycleFrames = 0;
    float mCutDepth = 0.0f;
    float mLimiterThreshold = 0.99f;
    int32_t mMinCutFrames = 1;
    int32_t mMinCycleFrames = 2;
    int32_t mMaxCutFrames = 2;
    int32_t mMaxCycleFrames = 5;
    float mMinDepth = 0.05f;
    float mMaxDepth = 0.15f;
    float mLoadFloor = 0.0f;
    float mLoadCeiling = 0.05f;
    float mLoadScaleInCut = 0.4f;
    float mThrottleScaleInCut = 0.4f;
    float mCutRandomness = 0.4f;
    float mLongCutChance = 0.02f;
    int32_t mLongCutFrames = 10;
    // Engine then exhaust: cylinders, firing Q, firing gain, body frequency,
    // body Q, body gain.
    struct Filters {
        float cylinders = 8.0f;
        float firingQ = 1.0f;
        float firingGain = 1.0f;
        float bodyFrequency = 1000.0f;
        float bodyQ = 3.0f;
        float bodyGain = 1.0f;
    } mFilters[2];
    bool mStarted = false;
    float mRpm = 0.0f;

private:
    QZXCar* CarState() const;
    const QZX_CarState* Car() const;
    int CarKind() const;
    void ReadLimiterTuning(const Attrib::Instance& tuning);
    void PlayerFilterSetUp(const Attrib::Instance& set, const QZX_CarState& car);
    void FireRevEffect();
    void ReleaseRevEffect();
    void ReleaseTracks();
    void Silence();
    float NearestViewDistance() const;
};

// The engine speed (rpm) the engine object of the player's car at that
// index gave its track blocks in the last frame; 0 without one.
float PlayerEngineRpm(int player = 0);

// The create function of the class record.
AudioMemBase* CreateEngineObject(int createArgument);
