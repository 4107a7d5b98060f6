#pragma once
// The user profile: the player's name, the garage (player car database) and
// the saved records around them, in one fixed layout. One profile exists; it
// is created at start-up and never freed. The profile table has four slots of
// which only the first is ever set.
#include "frontend/dal/DALOptionsRecord.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "gameplay/GRaceDayRecord.h"

#include <cstddef>
#include <cstdint>

class UserProfile {
public:
    static constexpr int kNameSize = 32;
    static constexpr int kMaxProfiles = 4;
    // Text hash of the name a profile starts with.
    static constexpr uint32_t kDefaultNameHash = 0x393CA814;

    UserProfile();

    // Copies at most 32 characters; a name of 32 or more fills the field
    // without a terminator.
    void SetName(const char* name);
    // Copies the name out, always terminated, never more than 32 characters
    // and never more than size - 1.
    void GetName(char* text, int size) const;
    // The localised default name; the name is left unchanged when the
    // language tables lack it.
    bool SetDefaultName();

    FEPlayerCarDB& GetCarDB() { return mCarDB; }

    // Save-record base; the saved-games code owns its contents.
    uint8_t mSaveRecordBase[24];
    char mName[kNameSize];
    Jukebox mJukebox;
    FEPlayerCarDB mCarDB;
    // The options block (the options layer reads and writes it in place).
    SettingsSet mSettingsRecord;
    // The race day being edited (not saved), and the settings screen's
    // editing words after it: three flag bytes (ids 17014, 17015, 17016), a
    // number (17018, 2 at construction) and a fourth flag (17019).
    Gameplay::GHubRecord mActiveRaceDay;
    uint8_t mRaceDayFlags[3];
    uint8_t mPad590907;
    uint32_t mRaceDayNumber;
    uint32_t mRaceDayFlag4;
    uint32_t mSavedValueB;
    uint32_t mSavedValueA;
    // The number that names the next saved race day (id 17008); saved with
    // the custom race days, not with the profile.
    int32_t mRaceDayCounter;
};
static_assert(sizeof(UserProfile) == 590928);
static_assert(offsetof(UserProfile, mName) == 24 && offsetof(UserProfile, mJukebox) == 56);
static_assert(offsetof(UserProfile, mCarDB) == 576);
static_assert(offsetof(UserProfile, mSettingsRecord) == 590148);
static_assert(offsetof(UserProfile, mActiveRaceDay) == 590696 && sizeof(Gameplay::GHubRecord) == 208);
static_assert(offsetof(UserProfile, mRaceDayFlags) == 590904);
static_assert(offsetof(UserProfile, mRaceDayNumber) == 590908 &&
              offsetof(UserProfile, mRaceDayFlag4) == 590912);
static_assert(offsetof(UserProfile, mSavedValueB) == 590916 && offsetof(UserProfile, mSavedValueA) == 590920);
static_assert(offsetof(UserProfile, mRaceDayCounter) == 590924);

// Creates the first profile (the table is zeroed first) when it does not exist
// yet; later calls do nothing. Ends the program when memory is exhausted.
void CreateUserProfiles();
// The profile in slot index (0-3); null for an empty slot or another index.
UserProfile* GetUserProfile(int index);
// The live car database: the first profile's, null before CreateUserProfiles.
FEPlayerCarDB* GetPlayerCarDB();
