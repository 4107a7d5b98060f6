#pragma once
// The world's acoustic (SFXObj_WorldReverb): a reverberator with an
// equaliser and two side-delay chains whose delays follow the room to either
// side of the player's car in its reverb zone. Each zone names one of sixteen
// presets; entering a zone of another preset cross-fades every parameter to
// it over the preset's fade time. Four presets are reported as mixer inputs.
#include "attrib/Instance.h"
#include "audio/game/SndBase.h"

#include <cstdint>

class SFXCTL_TrackPath;
class SFXCTL_Tunnel;
class voduWorldVerb;

namespace WorldReverbKey {
inline constexpr uint32_t kPresetClass = 0x41147393u;
// Bytes of a preset's record: 20 floats.
inline constexpr uint32_t kRecordSize = 80;
} // namespace WorldReverbKey

// Positions of the parameter block.
inline constexpr int kWrPositionalSend = 0;
inline constexpr int kWrSideSend = 1;
inline constexpr int kWrEqFrequency = 2;
inline constexpr int kWrEqQ = 3;
inline constexpr int kWrEqGain = 4;
inline constexpr int kWrWord3 = 5;
inline constexpr int kWrWord4 = 6;
inline constexpr int kWrSpaceSize = 7;
inline constexpr int kWrBrightness = 8;
inline constexpr int kWrReverbTime = 9;
inline constexpr int kWrOutputGain = 10;
inline constexpr int kWrLeftDistance = 11; // 11..17 the left chain, 18..24 the right
inline constexpr int kWrRightDistance = 18;
inline constexpr int kWrParamCount = 25;
// Offsets within a side chain's seven positions.
inline constexpr int kSideDistance = 0;
inline constexpr int kSideReference = 1;
inline constexpr int kSideFactor = 2;
inline constexpr int kSideDelay = 3;
inline constexpr int kSideHighPass = 4;
inline constexpr int kSideLowPass = 5;
inline constexpr int kSideGain = 6;

class SFXObj_WorldReverb : public SndBase {
public:
    static constexpr int kPresets = 16;
    // The longest side delay (seconds).
    static constexpr float kLongestDelay = 0.45f;

    ~SFXObj_WorldReverb() override = default;
    const SoundClassRecord* GetClassRecord() const override;
    const char* GetClassName() const override { return "SFXObj_WorldReverb"; }
    int GetDependencyType(int index) const override { return index == 0 ? 8 : (index == 1 ? 10 : -1); }
    void SetDependency(SndBase* controller) override;
    void Init() override;
    void Update(float dt) override;
    void Process() override;

    // The name of preset i ("world_reverb_00" .. "world_reverb_15").
    static void PresetName(int i, char (&out)[16]);

    uint32_t mPresetClass = WorldReverbKey::kPresetClass;
    uint32_t mCurrentKey = 0;
    uint32_t mPreviousKey = 0;
    Attrib::Instance mPreset;
    voduWorldVerb* mVoices = nullptr;
    SFXCTL_TrackPath* mTrackPath = nullptr;
    SFXCTL_Tunnel* mTunnel = nullptr;
    float mFadeElapsed = 0.0f;
    float mFadeTime = 0.0f;
    int32_t mPresetIndex = 0;
    struct PresetName_ {
        uint32_t nameHash; // StringHash of the name
        uint32_t key;      // attribute key of the name
    } mPresetNames[kPresets] = {};
    float mApplied[kWrParamCount] = {};
    float mTarget[kWrParamCount] = {};
    float mStart[kWrParamCount] = {};
    uint8_t mFading = 0;
    uint8_t mFadeDone = 0;

private:
    void FillTarget();
    void SideChain(int first);
    // Sets the plug-in parameters: every one, or the side chains only.
    void Apply(bool whole) const;
};

AudioMemBase* CreateWorldReverbObject(int createArgument);
