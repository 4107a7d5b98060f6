/*
 * Moves the player's options, jukebox, profile name and online account between the live user
 * profile and the profile save file. Each record writes its values in a fixed order, so its Load
 * must read them back in that order and with the same types; a change to one side needs the same
 * change to the other. RegisterProfileRecords builds the records once and lists them for the
 * profile file. The options records share one live settings block and take their defaults from a
 * reset copy of it. The online record keeps the remembered login apart from the file, in a
 * settings store.
 */
#include "save/records/ProfileRecords.h"

#include "core/Console.h"
#include "core/String.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOnline.h"
#include "frontend/dal/DALOptionsRecord.h"
#include "frontend/dal/UserProfile.h"
#include "input/ControllerConfig.h"
#include "platform/settings/ISettingsStore.h"
#include "save/MemcardFiles.h"
#include "save/SaveFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace QZ::Memcard {
namespace {

// The live options block; the profile is created on first use.
SettingsSet& Settings() {
    // Has to run before GetSettings, whose result is dereferenced without a check.
    CreateUserProfiles();
    return *GetSettings();
}

// The whole block at its defaults, of which each record takes its share.
SettingsSet Defaults() {
    // Starts from a copy of the live block and resets only that copy, so the current options stay
    // as they are while a record picks out its part. A field the reset leaves alone would carry
    // its live value into the result.
    SettingsSet fresh = Settings();
    ResetSettingsToDefaults(fresh);
    return fresh;
}

} // namespace

// ---- video

void VideoSettingsSavable::Save(int) {
    const VideoSettings& v = Settings().mVideo;
    WriteFloat(v.mValue5001, 0);
    WriteFloat(v.mValue5002, 0);
    WriteFloat(v.mValue5003, 0);
    WriteByte(v.mWidescreen, 0);
}

bool VideoSettingsSavable::Load(int) {
    // Reads straight into the live block with no staging copy, so each value replaces the current
    // one as soon as it is read.
    VideoSettings& v = Settings().mVideo;
    v.mValue5001 = ReadFloat(true);
    v.mValue5002 = ReadFloat(true);
    v.mValue5003 = ReadFloat(true);
    v.mWidescreen = ReadByte(true);
    return true;
}

void VideoSettingsSavable::SetDefaults(int) {
    // Assigns the whole video part, so a field added to VideoSettings gets its default here
    // without a change to this method.
    Settings().mVideo = Defaults().mVideo;
}

// ---- force feedback

void ForceFeedbackSettingsSavable::Save(int) {
    WriteFloat(Settings().mForceFeedback.mStrength, 0);
}

bool ForceFeedbackSettingsSavable::Load(int) {
    // When SetFloat returns false the value is stored directly with the same floor: 0.1 becomes
    // 0.3, while 0.8 stays 0.8.
    const float value = ReadFloat(true);
    // Through the options layer, which keeps the floor and updates the
    // strength in use; without it the floor holds all the same.
    if (!DALManager::Get().SetFloat(5006, value, -1, -1, -1))
        Settings().mForceFeedback.mStrength = value < 0.3f ? 0.3f : value;
    return true;
}

void ForceFeedbackSettingsSavable::SetDefaults(int) {
    Settings().mForceFeedback.mStrength = Defaults().mForceFeedback.mStrength;
}

// ---- gameplay

void GameplaySettingsSavable::Save(int) {
    const GameplaySettings& g = Settings().mGameplay;
    // Some byte fields go out through WriteByte and others are widened through WriteInt. That
    // choice is part of the record's layout, so a field that changes its kind here must change it
    // in Load as well.
    WriteByte(g.mAutoSave, 0);
    WriteByte(g.mRearView, 0);
    WriteByte(g.mByte5049, 0);
    WriteByte(g.mDamage, 0);
    for (uint8_t b : {g.mSpeedUnits, g.mByte5134, g.mByte5051, g.mByte5064, g.mMinimap, g.mByte5055})
        WriteInt(b, 0);
    WriteInt(g.mMask, 0);
    for (uint8_t b : {g.mByte5058, g.mByte5059, g.mByte5060})
        WriteInt(b, 0);
    WriteByte(g.mSwitch5061, 0);
    WriteByte(g.mSwitch5062, 0);
    WriteByte(g.mMoments, 0);
    WriteFloat(g.mValue5000, 0);
}

bool GameplaySettingsSavable::Load(int) {
    GameplaySettings& g = Settings().mGameplay;
    g.mAutoSave = ReadByte(true);
    g.mRearView = ReadByte(true);
    g.mByte5049 = ReadByte(true);
    g.mDamage = ReadByte(true);
    // The addresses stand in the order of Save's value list. Each stored integer is cut to its low
    // eight bits: 3 stays 3, and 259 would become 3 too.
    for (uint8_t* b : {&g.mSpeedUnits, &g.mByte5134, &g.mByte5051, &g.mByte5064, &g.mMinimap, &g.mByte5055})
        *b = static_cast<uint8_t>(ReadInt(true));
    // Kept at full width, unlike the byte fields on either side of it.
    g.mMask = ReadInt(true);
    for (uint8_t* b : {&g.mByte5058, &g.mByte5059, &g.mByte5060})
        *b = static_cast<uint8_t>(ReadInt(true));
    g.mSwitch5061 = ReadByte(true);
    g.mSwitch5062 = ReadByte(true);
    g.mMoments = ReadByte(true);
    g.mValue5000 = ReadFloat(true);
    return true;
}

void GameplaySettingsSavable::SetDefaults(int) {
    Settings().mGameplay = Defaults().mGameplay;
}

// ---- audio

void AudioSettingsSavable::Save(int) {
    const AudioSettings& a = Settings().mAudio;
    for (float v : a.mVolumes)
        WriteFloat(v, 0);
    // The order inside the braces is the order in the file; Load lists the addresses of the same
    // fields in the same order.
    for (int32_t v : {a.mOutputMode, a.mInt5067, a.mInt5068, a.mInt5070, a.mInt5071, a.mAudioDetail})
        WriteInt(v, 0);
}

bool AudioSettingsSavable::Load(int) {
    AudioSettings& a = Settings().mAudio;
    for (float& v : a.mVolumes)
        v = ReadFloat(true);
    for (int32_t* v : {&a.mOutputMode, &a.mInt5067, &a.mInt5068, &a.mInt5070, &a.mInt5071, &a.mAudioDetail})
        *v = ReadInt(true);
    // The sound manager takes the tenth value (the record keeps it as read).
    if (auto hand = GetMemcardGameHooks().audioOutputMode) hand(a.mOutputMode);
    return true;
}

void AudioSettingsSavable::SetDefaults(int) {
    Settings().mAudio = Defaults().mAudio;
}

// ---- PC controls

int PCControllerSettingsSavable::ControllersThatFit(int present, uint64_t room) {
    // Checking against kRoomAfter first keeps the unsigned subtraction from wrapping when little
    // room is left; the answer is then 0. With 12000 bytes, 12000 - 3584 = 8416, and 8416 / 1696
    // gives 4 whole controllers.
    const uint64_t fit = room > kRoomAfter ? (room - kRoomAfter) / kControllerBytes : 0;
    // A negative count of present controllers is taken as 0. With 8 present and room for 4 the
    // result is 4; with 2 present it is 2.
    return static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(std::max(present, 0)), fit));
}

void PCControllerSettingsSavable::Save(int) {
    const PCControllerSettings& pc = Settings().mPCController;
    WriteInt(pc.mDevice, 0);
    WriteInt(pc.mMode, 0);
    using namespace ControllerConfig;
    const bool open = IsOpen();
    // The row count goes ahead of the rows so that Load can tell whether the layout is the one it
    // knows.
    WriteInt(kKeyboardRows, 0);
    for (int row = 0; row < kKeyboardRows; ++row) {
        for (bool primary : {true, false}) {
            // With the controller configuration closed, or no binding for a row, zeros are written
            // in its place. The number of values stays the same, which keeps everything after the
            // keyboard rows at the position Load expects.
            const ControllerBinding* b = open ? GetBinding(kDeviceKeyboard, row, primary, 0) : nullptr;
            WriteInt(b ? b->type : 0, 0);
            WriteInt(b ? b->key : 0, 0);
        }
    }
    const int present = open ? std::min(GetGameControllerCount(), kMaxControllers) : 0;
    // Eight controllers' rows do not fit the profile block beside the other
    // records: as many as fit are stored (their count first).
    const uint64_t room = Cursor() ? static_cast<uint64_t>(Limit() - Cursor()) : 0;
    // The 16 bytes taken off are for the stored count itself, which is written before the first
    // controller. Without a cursor the room is 0 and no controller is stored.
    const int stored = ControllersThatFit(present, room > 16 ? room - 16 : 0);
    WriteInt(stored, 0);
    for (int c = 0; c < stored; ++c) {
        const InputLayerController* device = GetController(c);
        // The id, not the index, is stored, because a controller may have another index when the
        // file is loaded. A missing device still gets a full set of rows, under id -1.
        WriteInt(device ? device->GetId() : -1, 0);
        WriteInt(kControllerRows, 0);
        for (int row = 0; row < kControllerRows; ++row) {
            for (bool primary : {true, false}) {
                const ControllerBinding* b = GetBinding(kDeviceController, row, primary, c);
                WriteInt(b ? b->type : 0, 0);
                WriteInt(b ? b->code : 0, 0);
            }
        }
    }
}

bool PCControllerSettingsSavable::Load(int) {
    PCControllerSettings& pc = Settings().mPCController;
    pc.mDevice = ReadInt(true);
    pc.mMode = ReadInt(true);
    using namespace ControllerConfig;
    const bool open = IsOpen();
    // The position of everything that follows depends on the row count, so a different one ends
    // the load here. The device and mode read above are already in place by then.
    if (ReadInt(true) != kKeyboardRows) return false;
    for (int row = 0; row < kKeyboardRows; ++row) {
        for (bool primary : {true, false}) {
            const int32_t type = ReadInt(true);
            const int32_t key = ReadInt(true);
            // Both values are read before this test, so a row that cannot be applied is still
            // consumed and the next row starts at the right place.
            if (ControllerBinding* b = open ? GetBinding(kDeviceKeyboard, row, primary, 0) : nullptr)
                *b = ControllerBinding{type, key, 0};
        }
    }
    const uint32_t stored = static_cast<uint32_t>(ReadInt(true));
    // A count beyond what the chunk can hold ends with the chunk.
    const int present = open ? std::min(GetGameControllerCount(), kMaxControllers) : 0;
    // One mark per present controller, set once a stored set of rows has been matched to its id.
    std::vector<bool> taken(static_cast<size_t>(present), false);
    // The count is read as unsigned, so a negative one turns into a huge number and the second
    // condition ends the loop. For a chunk of 5000 bytes that is 5000 / 1696 + 1, at most 3
    // rounds.
    for (uint32_t s = 0; s < stored && s < ChunkLength() / kControllerBytes + 1; ++s) {
        const int32_t id = ReadInt(true);
        if (ReadInt(true) != kControllerRows) return false;
        int target = -1;
        // Looks for the first present controller with the stored id that has no rows yet; target
        // stays -1 if there is none.
        for (int c = 0; c < present && target < 0; ++c) {
            const InputLayerController* device = GetController(c);
            if (device && device->GetId() == id && !taken[static_cast<size_t>(c)]) target = c;
        }
        // Of two present controllers with one id the first takes the rows.
        for (int c = 0; c < present && target >= 0; ++c) {
            // Marks every present controller with this id, not just the target. With two present
            // under id 7 and two stored sets for 7, the first set goes to the first controller and
            // the second set finds no target.
            const InputLayerController* device = GetController(c);
            if (device && device->GetId() == id) taken[static_cast<size_t>(c)] = true;
        }
        for (int row = 0; row < kControllerRows; ++row) {
            for (bool primary : {true, false}) {
                const int32_t type = ReadInt(true);
                const int32_t code = ReadInt(true);
                // Tested only after both reads: the rows of an absent controller have to be passed
                // over for the next stored controller to line up.
                if (target < 0) continue;
                // The second member takes the controller's index in this session. Save does not
                // write it, since it follows from the id match.
                if (ControllerBinding* b = GetBinding(kDeviceController, row, primary, target))
                    *b = ControllerBinding{type, target, code};
            }
        }
    }
    return true;
}

void PCControllerSettingsSavable::SetDefaults(int) {
    PCControllerSettings& pc = Settings().mPCController;
    const PCControllerSettings fresh = Defaults().mPCController;
    // Only the two plain values come from the settings defaults; the bindings live in the
    // controller configuration and are rebuilt below if it is open.
    pc.mDevice = fresh.mDevice;
    pc.mMode = fresh.mMode;
    using namespace ControllerConfig;
    if (!IsOpen()) return;
    RestoreDefaultBindings();
    for (int c = 0; c < GetGameControllerCount(); ++c)
        BuildDefaultControllerMapping(c);
}

// ---- players

PlayerSettingsSavable::PlayerSettingsSavable(int index) : mIndex(index) {
    // The prefix has 14 characters and an int needs at most 11, so 32 bytes hold any index with
    // its terminator. Index 2 gives "PlayerSettings2".
    char name[32];
    std::snprintf(name, sizeof(name), "PlayerSettings%d", index);
    Register(name, kFileKindProfile);
}

void PlayerSettingsSavable::Save(int) {
    // mIndex selects the slot in mPlayers with no range check, so a record may only be built for
    // an index the array has; RegisterProfileRecords uses 0 to 3.
    const PlayerSettings& p = Settings().mPlayers[mIndex];
    for (int i = 0; i < 8; ++i)
        WriteByte(p.mFlags[i], 0); // 5025-5032
    // The flags are not written in index order: 0 to 7 come first, then 9 and 10, and flag 8 near
    // the end of the record. Load follows the same sequence.
    WriteByte(p.mFlags[9], 0);     // 5034
    WriteByte(p.mFlags[10], 0);    // 5035
    WriteInt(p.mControllerConfig, 0);
    WriteInt(p.mCameraView, 0);
    for (uint8_t b : {p.mByte5039, p.mByte5040, p.mByte5041})
        WriteInt(b, 0);
    for (uint8_t b : p.mAids)
        WriteInt(b, 0);
    for (uint8_t b : {p.mLeaderboard, p.mByte5046, p.mByte5045, p.mByte5044})
        WriteInt(b, 0);
    WriteByte(p.mFlags[8], 0); // 5033
    WriteInt(p.mInt5036, 0);
    WriteInt(p.mInt5042, 0);
}

bool PlayerSettingsSavable::Load(int) {
    PlayerSettings& p = Settings().mPlayers[mIndex];
    for (int i = 0; i < 8; ++i)
        p.mFlags[i] = ReadByte(true);
    p.mFlags[9] = ReadByte(true);
    p.mFlags[10] = ReadByte(true);
    p.mControllerConfig = ReadInt(true);
    p.mCameraView = ReadInt(true);
    for (uint8_t* b : {&p.mByte5039, &p.mByte5040, &p.mByte5041})
        *b = static_cast<uint8_t>(ReadInt(true));
    for (uint8_t& b : p.mAids)
        b = static_cast<uint8_t>(ReadInt(true));
    for (uint8_t* b : {&p.mLeaderboard, &p.mByte5046, &p.mByte5045, &p.mByte5044})
        *b = static_cast<uint8_t>(ReadInt(true));
    p.mFlags[8] = ReadByte(true);
    p.mInt5036 = ReadInt(true);
    p.mInt5042 = ReadInt(true);
    return true;
}

void PlayerSettingsSavable::SetDefaults(int) {
    Settings().mPlayers[mIndex] = Defaults().mPlayers[mIndex];
    // Set again after the copy so that the slot carries its own number whatever the default block
    // holds there.
    Settings().mPlayers[mIndex].mPlayerIndex = static_cast<uint8_t>(mIndex);
}

// ---- jukebox

void JukeboxSavable::Save(int) {
    // The comma expression creates the profile before the jukebox is fetched from it.
    Jukebox* j = (CreateUserProfiles(), GetJukebox());
    for (int i = 0; i < j->GetCount(); ++i) {
        const JukeboxEntry* e = j->GetEntry(i);
        // Three integers per entry and no count in front, so entries are matched by position alone
        // when they are read back.
        WriteInt(e->mTrack, 0);
        WriteInt(static_cast<int32_t>(e->mTrackKey), 0);
        WriteInt(e->mPlayFlag, 0);
    }
}

bool JukeboxSavable::Load(int) {
    Jukebox* j = (CreateUserProfiles(), GetJukebox());
    // As many entries as the jukebox holds now: the file never sets the count.
    for (int i = 0; i < j->GetCount(); ++i) {
        JukeboxEntry* e = j->GetEntry(i);
        e->mTrack = ReadInt(true);
        e->mTrackKey = static_cast<uint32_t>(ReadInt(true));
        e->mPlayFlag = static_cast<uint8_t>(ReadInt(true));
    }
    return true;
}

void JukeboxSavable::SetDefaults(int) {
    // The entries are built from the music data once (with the profile's
    // defaults); later defaults keep them.
}

// ---- user profile

const char* CurrentProfileName() {
    // One static buffer serves all calls, so a returned name lasts only until the next call. The
    // extra byte leaves room for a terminator after a name of full length.
    static char name[UserProfile::kNameSize + 1];
    std::memset(name, 0, sizeof(name));
    // No profile is created here; without one the cleared buffer gives an empty name.
    if (const UserProfile* profile = GetUserProfile(0)) profile->GetName(name, sizeof(name));
    return name;
}

void UserProfileSavable::Save(int) {
    CreateUserProfiles();
    UserProfile* profile = GetUserProfile(0);
    // The name is written as a block of fixed size, not up to its terminator, so the two words
    // after it keep their place for any name length.
    WriteBlock(profile->mName, UserProfile::kNameSize, 0);
    WriteInt(static_cast<int32_t>(profile->mSavedValueA), 0);
    WriteInt(static_cast<int32_t>(profile->mSavedValueB), 0);
}

bool UserProfileSavable::Load(int) {
    CreateUserProfiles();
    UserProfile* profile = GetUserProfile(0);
    char name[UserProfile::kNameSize] = {};
    ReadBlock(name, sizeof(name), true);
    std::memcpy(profile->mName, name, sizeof(name));
    profile->mSavedValueA = static_cast<uint32_t>(ReadInt(true));
    profile->mSavedValueB = static_cast<uint32_t>(ReadInt(true));
    return true;
}

void UserProfileSavable::SetDefaults(int) {
    CreateUserProfiles();
    UserProfile* profile = GetUserProfile(0);
    profile->mSavedValueA = 0;
    std::memset(profile->mName, 0, sizeof(profile->mName));
    profile->SetDefaultName();
    // Resets the live options themselves, unlike Defaults(), which works on a copy.
    ResetSettingsToDefaults(profile->mSettingsRecord);
    // The entries are ensured before the hook is called, so a mask rebuilt from the jukebox finds
    // them in place. The hook may be unset and is then skipped.
    EnsureJukeboxDefaults();
    if (auto rebuild = GetMemcardGameHooks().rebuildJukeboxMask) rebuild(1);
    profile->mSavedValueB = 0;
}

// ---- online account

namespace {
// Held but not owned: nothing here deletes the store, so it must stay alive until
// SetOnlineLoginStore replaces it or clears it with null.
platform::settings::ISettingsStore* gLoginStore = nullptr;

// Keeps or drops the remembered login's token in the settings store; a
// password a settings file from before kept goes in any case.
void StoreLogin(const ::OnlineUserProfile& account) {
    if (!gLoginStore) return;
    const platform::settings::Key key =
        platform::settings::OpenKeyForWriting(*gLoginStore, OnlineUserProfileSavable::kSettingsKey);
    // After this check each path runs down to CloseKey, so an added early return would leave the
    // key open.
    if (key == platform::settings::kNoKey) return;
    gLoginStore->DeleteValue(key, OnlineUserProfileSavable::kPasswordValue);
    const char* token = GetRememberedLoginToken();
    // A token too long for the store is not kept: the next login asks.
    if (account.mRememberAccount && token[0] != '\0' &&
        std::strlen(token) < platform::settings::kMaxStringBytes)
        gLoginStore->SetString(key, OnlineUserProfileSavable::kLoginTokenValue, token);
    else
        gLoginStore->DeleteValue(key, OnlineUserProfileSavable::kLoginTokenValue);
    gLoginStore->CloseKey(key);
}

// The callback handed to SetRememberedLoginKeeper. It takes no account, so it uses the live one.
void KeepRememberedLogin() {
    StoreLogin(GetOnlineUserProfile());
}

void RestoreLogin(::OnlineUserProfile& account) {
    std::memset(account.mPassword, 0, sizeof(account.mPassword));
    // The keeper is taken off while the token is cleared. Left in place it would run StoreLogin
    // with an empty token and delete the stored one before it is read below.
    const RememberedLoginKeeper keeper = SetRememberedLoginKeeper(nullptr);
    SetRememberedLoginToken("");
    SetRememberedLoginKeeper(keeper);
    if (!gLoginStore) return;
    const platform::settings::Key key =
        gLoginStore->OpenKey(OnlineUserProfileSavable::kSettingsKey, platform::settings::Access::Read);
    if (key == platform::settings::kNoKey) return;
    std::string token, password;
    // Queried even if the account is not to be remembered, because the old value must be removed
    // in that case too.
    const bool hadPassword =
        gLoginStore->QueryString(key, OnlineUserProfileSavable::kPasswordValue, password);
    if (account.mRememberAccount) {
        // Off again while the stored token is put in use, as the keeper would open the same key
        // for writing in the middle of this read and store the value it came from.
        SetRememberedLoginKeeper(nullptr);
        if (gLoginStore->QueryString(key, OnlineUserProfileSavable::kLoginTokenValue, token))
            SetRememberedLoginToken(token.c_str());
        else if (hadPassword)
            // A settings file from before kept the password itself: it serves
            // the next automatic login once, whose token takes its place.
            StrCpyTruncate(account.mPassword, password.c_str(), sizeof(account.mPassword));
        SetRememberedLoginKeeper(keeper);
    }
    // Closed before StoreLogin below, which opens the same key for writing.
    gLoginStore->CloseKey(key);
    std::fill(password.begin(), password.end(), '\0');
    // Such a file is written again at once without it.
    if (hadPassword) StoreLogin(account);
}
} // namespace

void SetOnlineLoginStore(platform::settings::ISettingsStore* store) {
    gLoginStore = store;
    // The keeper is installed only along with a store, so token changes lead to no store access
    // while there is none.
    SetRememberedLoginKeeper(store != nullptr ? KeepRememberedLogin : nullptr);
}

void OnlineUserProfileSavable::Save(int) {
    const ::OnlineUserProfile& a = GetOnlineUserProfile();
    const char noPassword[::OnlineUserProfile::kPasswordSize] = {};
    WriteBlock(a.mAccountName, sizeof(a.mAccountName), 0);
    // A block of zeros holds the password's place, which keeps the later texts and flags where
    // Load expects them.
    WriteBlock(noPassword, sizeof(noPassword), 0);
    WriteBlock(a.mShortText, sizeof(a.mShortText), 0);
    WriteBlock(a.mText, sizeof(a.mText), 0);
    for (uint8_t f : {a.mFlag1, a.mRememberAccount, a.mFlag2, a.mFlag3, a.mFirstTime})
        WriteByte(f, 0);
    StoreLogin(a);
}

bool OnlineUserProfileSavable::Load(int) {
    ::OnlineUserProfile& a = GetOnlineUserProfile();
    char skipped[::OnlineUserProfile::kPasswordSize] = {};
    ReadBlock(a.mAccountName, sizeof(a.mAccountName), true);
    // Read into a scratch buffer just to move past the block; its content is not used.
    ReadBlock(skipped, sizeof(skipped), true);
    ReadBlock(a.mShortText, sizeof(a.mShortText), true);
    ReadBlock(a.mText, sizeof(a.mText), true);
    for (uint8_t* f : {&a.mFlag1, &a.mRememberAccount, &a.mFlag2, &a.mFlag3, &a.mFirstTime})
        *f = ReadByte(true);
    // Has to follow the flags, since RestoreLogin decides by mRememberAccount whether a stored
    // login is taken up.
    RestoreLogin(a);
    return true;
}

void OnlineUserProfileSavable::SetDefaults(int) {
    GetOnlineUserProfile().Reset();
    SetRememberedLoginToken(""); // kept (dropped) through the keeper
    // With the token empty StoreLogin takes its delete branch, whatever the remember flag holds
    // after the reset.
    StoreLogin(GetOnlineUserProfile());
}

void RegisterProfileRecords() {
    CreateUserProfiles();
    // Static objects, registered when first built and kept for the program.
    static JukeboxSavable jukebox;
    static VideoSettingsSavable video;
    static ForceFeedbackSettingsSavable forceFeedback;
    static GameplaySettingsSavable gameplay;
    static AudioSettingsSavable audio;
    static PCControllerSettingsSavable pc;
    static PlayerSettingsSavable players[4] = {PlayerSettingsSavable(0), PlayerSettingsSavable(1),
                                               PlayerSettingsSavable(2), PlayerSettingsSavable(3)};
    static UserProfileSavable profile;
    static OnlineUserProfileSavable online;
    // The loop adds a record only if the list lacks it. A second call therefore changes nothing,
    // and an emptied list is filled again in the same order.
    std::vector<IMemcardSavable*>& list = RegisteredSavables(kFileKindProfile);
    for (IMemcardSavable* record :
         {static_cast<IMemcardSavable*>(&jukebox), static_cast<IMemcardSavable*>(&video),
          static_cast<IMemcardSavable*>(&forceFeedback), static_cast<IMemcardSavable*>(&gameplay),
          static_cast<IMemcardSavable*>(&audio), static_cast<IMemcardSavable*>(&pc),
          static_cast<IMemcardSavable*>(&players[0]), static_cast<IMemcardSavable*>(&players[1]),
          static_cast<IMemcardSavable*>(&players[2]), static_cast<IMemcardSavable*>(&players[3]),
          static_cast<IMemcardSavable*>(&profile), static_cast<IMemcardSavable*>(&online)})
        if (std::find(list.begin(), list.end(), record) == list.end()) list.push_back(record);
}

} // namespace QZ::Memcard
