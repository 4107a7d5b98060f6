#pragma once
// The loudspeaker reverb (SFXObj_PositionedReverb): speech and music sent
// through up to four loudspeakers placed in the world (the track's
// "SpeakerPosition" markers, or a cinematic scene's four speaker points),
// each a delayed, filtered and panned copy, plus a shared reverberator with
// two reflection delays. The four speakers nearest to the listener are
// followed by the four loudspeaker position controllers; one of sixteen
// presets sets the fixed part of the sound, chosen by the track-path zone
// in game and by the scene during a cinematic.
#include "attrib/Instance.h"
#include "audio/game/SndBase.h"
#include "audio/game/world/EnvironmentSounds.h"

#include <cstdint>

class SFXCTL_3DObjPos;
class SFXCTL_TrackPath;
class voduPosVerb;

namespace PositionedReverbKey {
inline constexpr uint32_t kPresetClass = 0x7D698CDDu;
inline constexpr uint32_t kCinematicClass = 0x3294DCB7u;
// A preset's record: 52 floats; a cinematic preset's: 11 words.
inline constexpr int kPresetWords = 52;
inline constexpr int kCinematicWords = 11;
inline constexpr uint32_t kPresetKeys[16] = {
    0x80C87D1Du, 0xB4319D01u, 0xED60D430u, 0x2144B05Eu, 0x72B38D47u, 0x195746C5u, 0x90FFF205u, 0xF3A2C77Eu,
    0x6839089Au, 0x7ECA67BCu, 0x2835E477u, 0xF6F24622u, 0x3B170918u, 0xD34BA34Du, 0x5D2A26E1u, 0x28871557u};
// The scene key each cinematic preset belongs to (row 0 for any other).
struct SceneRow {
    uint32_t sceneKey;
    uint32_t presetKey;
};
inline constexpr SceneRow kSceneTable[8] = {{0xF770A77Eu, 0xECCB410Bu}, {0x2575F4ABu, 0xF294D231u},
                                            {0x8A267167u, 0x5F643C08u}, {0xCBD2B3E3u, 0xB2C4DCDEu},
                                            {0x85A4A45Bu, 0x2DF2EA5Bu}, {0x6CC37087u, 0x27051047u},
                                            {0x3E77DF19u, 0x0F5AE78Bu}, {0x100CFE83u, 0x9CC6C969u}};
} // namespace PositionedReverbKey

// Positions of the parameter block (85 floats).
enum PrParam : int {
    kPrSpeechEqFrequency,
    kPrSpeechEqGain,
    kPrSpeechEqQ,
    kPrSpeechLfoPeriod,
    kPrSpeechLfoDepth,
    kPrSpeechReverbSend,
    kPrSpeechDelaySend, // 4: the sends to the speaker delays
    kPrMusicGain = kPrSpeechDelaySend + 4,
    kPrMusicEqFrequency,
    kPrMusicEqGain,
    kPrMusicEqQ,
    kPrMusicLfoPeriod,
    kPrMusicLfoDepth,
    kPrMusicSend3,
    kPrMusicDelaySend, // 4
    kPrSpeaker = kPrMusicDelaySend + 4,
    kPrReverbTime = kPrSpeaker + 4 * 7,
    kPrSpaceSize,
    kPrBrightness,
    kPrReflection, // left then right, 7 each
    kPrReflectionFilter = kPrReflection + 2 * 7,
    kPrUnread = kPrReflectionFilter + 2 * 7, // preset words 47..51, copied only
    kPrParamCount = kPrUnread + 5
};
static_assert(kPrParamCount == 85);
// Offsets within a speaker's seven positions.
inline constexpr int kSpkDelay = 0, kSpkFeedback = 1, kSpkHighPass = 2, kSpkLowPass = 3, kSpkSend = 4,
                     kSpkAzimuth = 5, kSpkLfe = 6;
// Offsets within a reflection delay's seven and a reflection filter's seven.
inline constexpr int kRefSend = 0, kRefGain = 1, kRefDelay = 2, kRefFeedback = 3, kRefSend4 = 4,
                     kRefLfoPeriod = 5, kRefLfoDepth = 6;
inline constexpr int kRflHighPass = 0, kRflLowPass = 1, kRflGain = 2, kRflAzimuth = 3, kRflLfe = 4,
                     kRflLfoPeriod = 5, kRflLfoDepth = 6;

struct SpeakerEntry {
    float position[3];
    uint8_t valid;
    float distance;
};

class SFXObj_PositionedReverb : public SndBase {
public:
    static constexpr int kPresets = 16;
    static constexpr int kSlots = 4;
    static constexpr int kPausePreset = 8;
    static constexpr float kLongestDelay = 0.45f;
    // The distance used for a slot that holds no speaker.
    static constexpr float kFarthest = 150.0f;

    SFXObj_PositionedReverb() : mSpeakers(1) {}
    ~SFXObj_PositionedReverb() override = default;
    const SoundClassRecord* GetClassRecord() const override;
    const char* GetClassName() const override { return "SFXObj_PositionedReverb"; }
    int GetDependencyType(int index) const override;
    void SetDependency(SndBase* controller) override;
    void Init() override;
    void Stop() override;
    void Update(float dt) override;
    void Process() override;

    // The four nearest speakers to `listener` followed by the slots.
    void ChooseNearest(const float listener[3]);
    // The number (0..15) of the preset with that collection key; -1 when none.
    static int PresetNumber(uint32_t collectionKey);

    struct Slot {
        int32_t speaker = -1;
        uint8_t assigned = 0;
        SFXCTL_3DObjPos* controller = nullptr;
    };

    uint32_t mPresetKeys[kPresets] = {};
    Attrib::Instance mPreset;
    Attrib::Instance mCinematicPreset;
    int32_t mPresetIndex = 0;
    voduPosVerb* mVoices = nullptr;
    float mParams[kPrParamCount] = {};
    // The current preset's words (finite).
    float mWords[PositionedReverbKey::kPresetWords] = {};
    AudioList<SpeakerEntry> mSpeakers;
    SFXCTL_TrackPath* mTrackPath = nullptr;
    Slot mSlots[kSlots];
    uint8_t mSpeakersPresent = 0;
    float mRunningTime = 0.0f;
    uint8_t mCinematicSeen = 0;
    float mCinematicPoints[kSlots][3] = {};
    int32_t mCinematicPresetIndex = 0;
    const PositionedReverbKey::SceneRow* mSceneTable = nullptr;
    // What Process last set on each speaker delay (seconds), for the
    // speaker slots in order.
    float mProcessDelay[kSlots] = {};

private:
    void CollectWorldSpeakers();
    void CollectCinematicSpeakers();
    void StartCinematic();
    void RefreshDistances(const float listener[3]);
    // The distance of slot k's speaker, limited to 0..150 (150 when none).
    float SlotDistance(int k) const;
    float SpeakerDelay(int k) const;
    float HighPass(int k) const;
    float LowPass(int k) const;
    float Azimuth(int k) const;
    float Level(int output) const;
    void ApplyPreset(int n);
};

AudioMemBase* CreatePositionedReverbObject(int createArgument);
