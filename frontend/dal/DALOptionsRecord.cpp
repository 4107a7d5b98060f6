/*
 * Hands out the options and jukebox stored in user profile 0, and fills both with their defaults.
 * The accessors return pointers into the profile itself, so a change through them is a change to
 * the profile, and they give null while it does not exist. Option defaults are looked up by id
 * through DALManager and written field by field. The jukebox is built separately from the music
 * data, which may not be loaded yet, so a file-level flag records whether that has succeeded.
 */
#include "frontend/dal/DALOptionsRecord.h"

#include "attrib/Instance.h"
#include "core/Hash.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOptions.h"
#include "frontend/dal/UserProfile.h"

namespace {

constexpr uint32_t kMenuConfig = 0x26190AC6;
constexpr uint32_t kConfig1Clutch = 0x038BCA31;
constexpr uint32_t kConfig2Clutch = 0x38D80E96;

// The manager's result is not checked: v starts at 0, so an id for which it writes nothing yields
// 0.
int DefaultInt(DALDataId id) {
    int v = 0;
    DALManager::Get().GetDefaultInt(id, &v, -1, -1, -1);
    return v;
}

float DefaultFloat(DALDataId id) {
    float v = 0.0f;
    DALManager::Get().GetDefaultFloat(id, &v, -1, -1, -1);
    return v;
}

uint8_t DefaultByte(DALDataId id) {
    // Keeps the low eight bits only, so 256 would become 0 and -1 would become 255.
    return uint8_t(DefaultInt(id) & 0xFF);
}

} // namespace

int PlayerSettings::GetCameraForRace() const {
    const int aid = CameraAidForRaceType(CurrentRaceType());
    // A negative aid means the race type has no camera byte; the test keeps it from being used as
    // an index into mAids.
    return aid >= 0 ? mAids[aid] : 2;
}

void PlayerSettings::SetCameraForRace(int value) {
    const int aid = CameraAidForRaceType(CurrentRaceType());
    if (aid >= 0) mAids[aid] = uint8_t(value & 0xFF);
}

uint32_t PlayerSettings::GetControlConfigKey(int context, bool forceDefault) const {
    if (context == 0) return kMenuConfig;
    if (context != 1) return 0;
    // Only the configuration number is forced. The clutch test below still reads the player's
    // transmission, so a forced default with transmission 2 gives kConfig1Clutch.
    const int config = forceDefault ? 0 : mControllerConfig;
    const bool clutch = mAids[kTransmission] == 2;
    if (config == 0) return clutch ? kConfig1Clutch : UCrc32("config1").GetValue();
    if (config == 1) return clutch ? kConfig2Clutch : UCrc32("config2").GetValue();
    return UCrc32("config1").GetValue();
}

JukeboxEntry* Jukebox::GetEntry(int i) {
    return i >= 0 && i < GetCount() ? &mEntries[i] : nullptr;
}

int Jukebox::GetCount() const {
    // The comparison is unsigned and comes before the cast, so a stored count of 0xFFFFFFFF gives
    // 40 and not -1. GetEntry relies on this bound to stay inside mEntries.
    return mCount > uint32_t(kMaxEntries) ? kMaxEntries : int(mCount);
}

bool Jukebox::SetDefaults() {
    // Cleared before the music data is looked up, so the early returns below leave an empty list
    // and not the previous one.
    mCount = 0;
    mCapacity = kMaxEntries;
    const Attrib::Instance sound(kSoundClass, kSoundCollection);
    const auto* musicRef = static_cast<const Attrib::RefSpec*>(sound.GetAttributePointer(kMusicRef, 0));
    if (musicRef == nullptr) return false;
    const Attrib::Instance music(*musicRef);
    const Attrib::Attribute list = music.Get(kTrackList);
    if (!music.IsValid() || !list.IsValid()) return false;
    const uint32_t tracks = list.GetLength();
    for (uint32_t i = 0; i < tracks && mCount < uint32_t(kMaxEntries); ++i) {
        const auto* ref = static_cast<const Attrib::RefSpec*>(music.GetAttributePointer(kTrackList, i));
        // A null reference uses up no entry, so mTrack can run ahead of the entry's own index: if
        // only track 2 is null, entry 2 holds mTrack 3.
        if (ref == nullptr) continue;
        const Attrib::Instance track(*ref);
        const auto* mode = static_cast<const uint8_t*>(track.GetAttributePointer(kDefaultPlayModeKey, 0));
        JukeboxEntry& e = mEntries[mCount++];
        e = {};
        e.mTrack = int32_t(i);
        // When the track's collection cannot be resolved, the key held by the reference itself
        // still identifies the entry.
        e.mTrackKey = track.IsValid() ? track.GetCollectionKey() : ref->GetCollectionKey();
        e.mPlayFlag = mode != nullptr ? *mode : kDefaultPlayMode;
    }
    // A valid but empty track list also counts as built, so EnsureJukeboxDefaults does not try
    // again.
    return true;
}

SettingsSet* GetSettings() {
    UserProfile* profile = GetUserProfile(0);
    return profile != nullptr ? &profile->mSettingsRecord : nullptr;
}

PlayerSettings* GetPlayerSettings(int index) {
    SettingsSet* settings = GetSettings();
    if (settings == nullptr || index < 0 || index >= SettingsSet::kNumPlayers) return nullptr;
    return &settings->mPlayers[index];
}

Jukebox* GetJukebox() {
    UserProfile* profile = GetUserProfile(0);
    return profile != nullptr ? &profile->mJukebox : nullptr;
}

namespace {
// Kept outside the profile: set by a successful build and cleared only by ForgetJukeboxDefaults.
bool gJukeboxBuilt = false;
}

bool EnsureJukeboxDefaults() {
    if (gJukeboxBuilt) return true;
    Jukebox* jukebox = GetJukebox();
    if (jukebox == nullptr) return false;
    // A failed build leaves the flag false, so a later call tries again once the music data is
    // there.
    gJukeboxBuilt = jukebox->SetDefaults();
    return gJukeboxBuilt;
}

void ForgetJukeboxDefaults() {
    gJukeboxBuilt = false;
}

// Writes the option fields in place and leaves the save-record bases, the padding and the PC
// controller's mReserved bytes as they were.
void ResetSettingsToDefaults(SettingsSet& s) {
    VideoSettings& video = s.mVideo;
    video.mValue5001 = DefaultFloat(5001);
    video.mValue5002 = DefaultFloat(5002);
    video.mValue5003 = DefaultFloat(5003);
    video.mWidescreen = DefaultByte(5065);

    s.mForceFeedback.mStrength = DefaultFloat(5006);

    AudioSettings& audio = s.mAudio;
    // The ids follow the order of mVolumes and have gaps, so they are listed and not computed from
    // the index.
    const DALDataId volumes[AudioSettings::kNumVolumes] = {5007, 5008, 5011, 5013, 5015,
                                                           5017, 5019, 5021, 5023};
    for (int i = 0; i < AudioSettings::kNumVolumes; ++i)
        audio.mVolumes[i] = DefaultFloat(volumes[i]);
    audio.mOutputMode = DefaultInt(5066);
    audio.mInt5067 = DefaultInt(5067);
    audio.mInt5068 = DefaultInt(5068);
    audio.mInt5070 = DefaultInt(5070);
    // The one audio field set to a constant here instead of a looked-up default.
    audio.mAudioDetail = 3;
    audio.mInt5071 = DefaultInt(5071);

    GameplaySettings& g = s.mGameplay;
    g.mAutoSave = DefaultByte(5047);
    g.mRearView = DefaultByte(5048);
    g.mByte5049 = DefaultByte(5049);
    g.mDamage = DefaultByte(5050);
    g.mSpeedUnits = DefaultByte(5052);
    g.mByte5134 = DefaultByte(5134);
    g.mByte5051 = DefaultByte(5051);
    g.mByte5064 = DefaultByte(5064);
    g.mMinimap = DefaultByte(5054);
    g.mByte5055 = DefaultByte(5055);
    g.mMask = DefaultInt(5056);
    g.mByte5058 = DefaultByte(5058);
    g.mByte5059 = DefaultByte(5059);
    g.mByte5060 = DefaultByte(5060);
    g.mSwitch5061 = DefaultByte(5061);
    g.mSwitch5062 = DefaultByte(5062);
    g.mMoments = DefaultByte(5063);
    g.mValue5000 = DefaultFloat(5000);

    // The ids do not depend on i, so the four players get the same defaults and differ only in
    // mPlayerIndex.
    for (int i = 0; i < SettingsSet::kNumPlayers; ++i) {
        PlayerSettings& p = s.mPlayers[i];
        // The flag ids are consecutive: f runs from 0 to 10 and reads 5025 to 5035.
        for (int f = 0; f < PlayerSettings::kNumFlags; ++f)
            p.mFlags[f] = DefaultByte(5025 + f);
        // Must stay in the order of the Aid enum, which is not numeric throughout: 5113 is at
        // index 9 and 5112 at index 10, matching kByte5113 and kCameraDrag.
        const DALDataId aids[PlayerSettings::kNumAids] = {5102, 5103, 5104, 5105, 5106, 5107, 5108, 5109,
                                                          5110, 5113, 5112, 5116, 5117, 5118, 5119};
        for (int k = 0; k < PlayerSettings::kNumAids; ++k)
            p.mAids[k] = DefaultByte(aids[k]);
        p.mInt5036 = DefaultInt(5036);
        p.mControllerConfig = DefaultInt(5037);
        p.mCameraView = DefaultInt(5038);
        p.mInt5042 = DefaultInt(5042);
        p.mByte5039 = DefaultByte(5039);
        p.mByte5040 = DefaultByte(5040);
        p.mByte5041 = DefaultByte(5041);
        p.mPlayerIndex = uint8_t(i);
        p.mByte5044 = DefaultByte(5044);
        p.mByte5045 = DefaultByte(5045);
        p.mByte5046 = DefaultByte(5046);
        p.mLeaderboard = DefaultByte(5043);
    }

    s.mPCController.mDevice = DefaultInt(5076);
    s.mPCController.mMode = DefaultInt(5077);
}

// Resets the settings block only; the jukebox in the same profile is untouched.
bool ResetProfileOptions() {
    SettingsSet* settings = GetSettings();
    if (settings == nullptr) return false;
    ResetSettingsToDefaults(*settings);
    return true;
}
