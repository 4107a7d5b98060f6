#pragma once
// The saved form of the profile file's records: the player's options (video,
// force feedback, gameplay, audio, PC controls, four players), the jukebox,
// the profile's name and easter-egg mask, and the online account texts. The
// live values stay in the user profile, where the options layer reads and
// writes them; these records give them their chunks.
#include "save/MemcardSavable.h"

#include <cstdint>

struct SettingsSet;
namespace platform::settings {
class ISettingsStore;
}

namespace QZ::Memcard {

class VideoSettingsSavable : public IMemcardSavable {
public:
    VideoSettingsSavable() : IMemcardSavable("VideoSettings", 0) {}
    void Save(int) override;
    bool Load(int) override;
    void SetDefaults(int) override;
};

class ForceFeedbackSettingsSavable : public IMemcardSavable {
public:
    ForceFeedbackSettingsSavable() : IMemcardSavable("ForceFeedbackSettings", 0) {}
    void Save(int) override;
    // The loaded strength is applied through the options layer (0.3 at least).
    bool Load(int) override;
    void SetDefaults(int) override;
};

class GameplaySettingsSavable : public IMemcardSavable {
public:
    GameplaySettingsSavable() : IMemcardSavable("GameplaySettings", 0) {}
    void Save(int) override;
    bool Load(int) override;
    void SetDefaults(int) override;
};

class AudioSettingsSavable : public IMemcardSavable {
public:
    AudioSettingsSavable() : IMemcardSavable("AudioSettings", 0) {}
    void Save(int) override;
    bool Load(int) override;
    void SetDefaults(int) override;
};

// The two PC-control values and the bindings of the keyboard (25 rows) and
// of each present game controller (26 rows, found again by its id).
class PCControllerSettingsSavable : public IMemcardSavable {
public:
    static constexpr int kKeyboardRows = 25;
    static constexpr int kControllerRows = 26;
    // The bytes one stored controller takes (its id, its row count and four
    // values per row, 16 bytes each).
    static constexpr uint32_t kControllerBytes = (2 + 4 * kControllerRows) * 16;
    // Room kept for the records that follow this one in the profile file.
    static constexpr uint32_t kRoomAfter = 3584;
    PCControllerSettingsSavable() : IMemcardSavable("PCControllerSettings", 0) {}
    // Stores as many present controllers as the data block has room for; the
    // stored count says how many.
    void Save(int) override;
    // A row count other than 25 / 26 fails the load; stored controllers that
    // are not present are skipped. Of two present controllers with one id,
    // the first takes the rows.
    bool Load(int) override;
    void SetDefaults(int) override;
    // How many of `present` controllers fit in `room` bytes.
    static int ControllersThatFit(int present, uint64_t room);
};

class PlayerSettingsSavable : public IMemcardSavable {
public:
    // Named "PlayerSettings<index>".
    explicit PlayerSettingsSavable(int index);
    void Save(int) override;
    bool Load(int) override;
    void SetDefaults(int) override;

private:
    int mIndex;
};

// The jukebox's entries: the count is never taken from the file.
class JukeboxSavable : public IMemcardSavable {
public:
    JukeboxSavable() : IMemcardSavable("Jukebox", 0) {}
    void Save(int) override;
    bool Load(int) override;
    void SetDefaults(int) override;
};

// The profile name, the easter-egg mask and the reserved word.
class UserProfileSavable : public IMemcardSavable {
public:
    // The localised key of the name a new profile starts with.
    static constexpr uint32_t kDefaultNameKey = 0x393CA814;
    UserProfileSavable() : IMemcardSavable("UserProfile", 0) {}
    void Save(int) override;
    bool Load(int) override;
    // Name from its localised default, options from their defaults, mask and
    // reserved word 0.
    void SetDefaults(int) override;
};

// The online account texts and flags (the data layer's live record). The
// password never reaches the file (its block is stored as zeros) nor the
// settings: while the account is to be remembered, the token the service
// issued for it lives in the user's settings store instead (the settings
// file is readable by the user alone), kept as soon as it changes and
// dropped there when the flag is cleared or the account reset. A password
// that a settings file from before kept is read once, for the next
// automatic login, and removed from the file at once.
class OnlineUserProfileSavable : public IMemcardSavable {
public:
    static constexpr const char* kSettingsKey = "Software\\Tarmac\\Online";
    static constexpr const char* kLoginTokenValue = "AccountLoginToken";
    // What settings files from before kept in its place.
    static constexpr const char* kPasswordValue = "AccountPassword";
    OnlineUserProfileSavable() : IMemcardSavable("OnlineUserProfile", 0) {}
    void Save(int) override;
    bool Load(int) override;
    void SetDefaults(int) override;
};
// The settings store that keeps the remembered login (null: none is kept).
void SetOnlineLoginStore(platform::settings::ISettingsStore* store);

// Creates the profile records once per process and registers them in their
// order: the jukebox, the settings (video, force feedback, gameplay, audio,
// PC controls, players 0-3), the user profile, then the online account.
void RegisterProfileRecords();

// The name a profile is saved under (the user profile's, terminated).
const char* CurrentProfileName();

} // namespace QZ::Memcard
