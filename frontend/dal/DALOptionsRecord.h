#pragma once
// The player's options as the user profile holds them: six records in one
// 548-byte block (video, force feedback, gameplay, audio, four per-player
// records, PC controller), and the jukebox. Each record starts with the
// 24-byte save-record base whose contents belong to the saved games; the
// fields after it are those the options layer reads and writes in place.
// The per-player record is the 76-byte settings record that the drivers and
// the input consumers read through the local player.
#include "core/Hash.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct VideoSettings {
    uint8_t mSaveRecordBase[24]; // the save-record base
    float mValue5001;
    float mValue5002;
    float mValue5003;
    uint8_t mWidescreen; // 5065
    uint8_t mPad[3];
};

struct ForceFeedbackSettings {
    uint8_t mSaveRecordBase[24]; // the save-record base
    float mStrength;             // 5006
};

struct GameplaySettings {
    uint8_t mSaveRecordBase[24]; // the save-record base
    uint8_t mAutoSave;           // 5047
    uint8_t mRearView;           // 5048
    uint8_t mByte5049;           // 5049
    uint8_t mDamage;             // 5050
    uint8_t mSpeedUnits;         // 5052 and 5135: 1 metric, 0 imperial
    uint8_t mMinimap;            // 5054
    uint8_t mByte5055;           // 5055
    uint8_t mByte5134;           // 5134
    uint8_t mByte5064;           // 5064
    uint8_t mByte5051;           // 5051
    uint8_t mPad10[2];
    int32_t mMask;       // 5056; 5057 addresses its bits
    uint8_t mByte5058;   // 5058
    uint8_t mByte5059;   // 5059
    uint8_t mByte5060;   // 5060
    uint8_t mSwitch5061; // 5061
    uint8_t mSwitch5062; // 5062
    uint8_t mMoments;    // 5063: "Moment" cinematics play
    uint8_t mPad22[2];
    float mValue5000; // 5000
};

struct AudioSettings {
    uint8_t mSaveRecordBase[24]; // the save-record base
    static constexpr int kNumVolumes = 9;
    // 5007 (master), 5008, 5011, 5013, 5015, 5017, 5019, 5021, 5023.
    float mVolumes[kNumVolumes];
    int32_t mOutputMode;  // the saved copy of the audio output mode (5066)
    int32_t mInt5067;     // 5067
    int32_t mInt5068;     // 5068
    int32_t mInt5070;     // 5070
    int32_t mAudioDetail; // the saved copy of the audio detail (5009)
    int32_t mInt5071;     // 5071: the jukebox play mode
};

// One player's driving and display settings (selector a = its index 0-3).
struct PlayerSettings {
    uint8_t mSaveRecordBase[24]; // the save-record base
    static constexpr int kNumFlags = 11;
    static constexpr int kNumAids = 15;
    // The aid and view bytes in stored order.
    enum Aid : int {
        kTransmission = 0,   // 5102: 0 automatic, 1 manual, 2 manual with clutch
        kCameraGrip = 1,     // 5103
        kAntiLock = 2,       // 5104
        kTractionGrip = 3,   // 5105
        kStabilityGrip = 4,  // 5106
        kByte5107 = 5,       // 5107
        kCameraDrift = 6,    // 5108
        kTractionDrift = 7,  // 5109
        kStabilityDrift = 8, // 5110
        kByte5113 = 9,       // 5113
        kCameraDrag = 10,    // 5112
        kByte5116 = 11,      // 5116
        kCameraSpeed = 12,   // 5117
        kTractionSpeed = 13, // 5118
        kStabilitySpeed = 14 // 5119
    };

    uint8_t mFlags[kNumFlags]; // 5025-5035
    uint8_t mAids[kNumAids];
    uint8_t mPad26[2];
    int32_t mInt5036;          // 5036
    int32_t mControllerConfig; // 5037
    int32_t mCameraView;       // 5038: the view outside a race
    int32_t mInt5042;          // 5042
    uint8_t mByte5039;         // 5039: the HUD's split time
    uint8_t mByte5040;         // 5040
    uint8_t mByte5041;         // 5041
    uint8_t mPlayerIndex;      // set when the options block is built
    uint8_t mByte5044;         // 5044
    uint8_t mByte5045;         // 5045
    uint8_t mByte5046;         // 5046: the turn indicator
    uint8_t mLeaderboard;      // 5043

    // The camera view byte of the running race's discipline: race types 0-5
    // 5117, 6-14 5103, 16-21 5112, 23-31 5108; 2 without a race or for
    // another type, whose set does nothing.
    int GetCameraForRace() const;
    void SetCameraForRace(int value);
    // The attribute key of the controller configuration for a context
    // (0 menus and cinematics, 1 driving); forceDefault ignores the player's
    // configuration.
    uint32_t GetControlConfigKey(int context, bool forceDefault) const;
};

struct PCControllerSettings {
    uint8_t mSaveRecordBase[24]; // the save-record base
    int32_t mDevice;             // 5076
    int32_t mMode;               // 5077
    uint8_t mReserved[8];        // kept for the saved bindings
};

// The six records in member order.
struct SettingsSet {
    static constexpr int kNumPlayers = 4;

    VideoSettings mVideo;
    ForceFeedbackSettings mForceFeedback;
    GameplaySettings mGameplay;
    AudioSettings mAudio;
    PlayerSettings mPlayers[kNumPlayers];
    PCControllerSettings mPCController;
};

static_assert(sizeof(VideoSettings) == 40 && offsetof(VideoSettings, mValue5001) == 24 &&
              offsetof(VideoSettings, mWidescreen) == 36);
static_assert(sizeof(ForceFeedbackSettings) == 28 && offsetof(ForceFeedbackSettings, mStrength) == 24);
static_assert(sizeof(GameplaySettings) == 52 && offsetof(GameplaySettings, mAutoSave) == 24 &&
              offsetof(GameplaySettings, mByte5051) == 33 && offsetof(GameplaySettings, mMask) == 36 &&
              offsetof(GameplaySettings, mByte5058) == 40 && offsetof(GameplaySettings, mMoments) == 45 &&
              offsetof(GameplaySettings, mValue5000) == 48);
static_assert(sizeof(AudioSettings) == 84 && offsetof(AudioSettings, mVolumes) == 24 &&
              offsetof(AudioSettings, mOutputMode) == 60 && offsetof(AudioSettings, mInt5071) == 80);
static_assert(sizeof(PlayerSettings) == 76 && offsetof(PlayerSettings, mFlags) == 24 &&
              offsetof(PlayerSettings, mAids) == 35 && offsetof(PlayerSettings, mInt5036) == 52 &&
              offsetof(PlayerSettings, mControllerConfig) == 56 &&
              offsetof(PlayerSettings, mCameraView) == 60 && offsetof(PlayerSettings, mInt5042) == 64 &&
              offsetof(PlayerSettings, mByte5039) == 68 && offsetof(PlayerSettings, mPlayerIndex) == 71 &&
              offsetof(PlayerSettings, mLeaderboard) == 75);
static_assert(sizeof(PCControllerSettings) == 40 && offsetof(PCControllerSettings, mDevice) == 24);
static_assert(sizeof(SettingsSet) == 548 && offsetof(SettingsSet, mForceFeedback) == 40 &&
              offsetof(SettingsSet, mGameplay) == 68 && offsetof(SettingsSet, mAudio) == 120 &&
              offsetof(SettingsSet, mPlayers) == 204 && offsetof(SettingsSet, mPCController) == 508);
static_assert(std::is_trivially_copyable_v<SettingsSet> && std::is_standard_layout_v<SettingsSet>);

// One jukebox entry: the track's position in the jukebox list, its track
// collection and its play flag (0 off, 2 on).
struct JukeboxEntry {
    int32_t mTrack;
    uint32_t mTrackKey;
    uint8_t mPlayFlag;
    uint8_t mPad[3];
};

struct Jukebox {
    static constexpr int kMaxEntries = 40;
    // Where the music data lists its tracks: the sound system's collection
    // (class, collection), its reference to the music collection, and that
    // collection's array of track references.
    static constexpr uint32_t kSoundClass = 0xD3C18F03u, kSoundCollection = 0x8BAA8566u;
    static constexpr uint32_t kMusicRef = 0x52F48987u, kTrackList = 0x737714DEu;
    // A track's default play mode (a byte attribute of the track, named
    // "DefaultPlayMode"); a track without one plays (mode 2, the data
    // layer's "on").
    static constexpr uint32_t kDefaultPlayModeKey = Attrib::StringToKey("DefaultPlayMode");
    static constexpr uint8_t kDefaultPlayMode = 2;

    uint8_t mSaveRecordBase[24];
    uint32_t mCount; // entries in use, at most 40
    uint32_t mCapacity;
    uint8_t mReserved[8];
    JukeboxEntry mEntries[kMaxEntries];

    // Entry i, null outside 0..count-1 (a count above 40 counts as 40).
    JukeboxEntry* GetEntry(int i);
    int GetCount() const;
    // The entries rebuilt from the music data: one per track of the sound
    // collection's track list, in list order, at most 40, each with the
    // track's default play mode. False, with the list empty, when the music
    // data is not loaded.
    bool SetDefaults();
};
static_assert(sizeof(JukeboxEntry) == 12);
static_assert(sizeof(Jukebox) == 520 && offsetof(Jukebox, mCount) == 24 && offsetof(Jukebox, mEntries) == 40);
static_assert(std::is_trivially_copyable_v<Jukebox> && std::is_standard_layout_v<Jukebox>);

// The live options: the first profile's, null before it exists.
SettingsSet* GetSettings();
// The settings record of player index 0-3; null without a profile or for
// another index.
PlayerSettings* GetPlayerSettings(int index);
Jukebox* GetJukebox();
// The profile's jukebox built from the music data the first time that data
// is there; later calls keep the entries (and the player's play modes).
// True once built.
bool EnsureJukeboxDefaults();
// Tests: the next EnsureJukeboxDefaults builds again.
void ForgetJukeboxDefaults();

// Every field of the block from the options layer's defaults, in the order
// the saved games reset them (video, force feedback, audio, gameplay, the
// players, PC controller), each player record numbered with its index.
void ResetSettingsToDefaults(SettingsSet& settings);
// The profile's options reset to these defaults (start-up, after the
// profile is created); false without a profile.
bool ResetProfileOptions();
