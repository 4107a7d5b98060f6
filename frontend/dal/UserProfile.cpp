/*
 * Creates the single user profile in memory from the core allocator and hands out pointers to it
 * and to its car database. CreateUserProfiles has to run first, since until then the table holds
 * nulls and both getters return null. The name field may be completely full with no terminator, so
 * code outside should read it through GetName.
 */
#include "frontend/dal/UserProfile.h"

#include "core/Allocator.h"
#include "core/Console.h"
#include "frontend/dal/FECarDataSource.h"

#include <cstring>
#include <new>

namespace {

UserProfile* gProfiles[UserProfile::kMaxProfiles];
bool gProfilesCreated = false;

} // namespace

UserProfile::UserProfile() {
    std::memset(mSaveRecordBase, 0, sizeof(mSaveRecordBase));
    std::memset(mName, 0, sizeof(mName));
    std::memset(&mJukebox, 0, sizeof(mJukebox));
    mJukebox.mCapacity = Jukebox::kMaxEntries;
    new (&mCarDB) FEPlayerCarDB();
    std::memset(&mSettingsRecord, 0, sizeof(mSettingsRecord));
    // The zeroed settings would give all players index 0, so the real indices are written
    // afterwards.
    for (int i = 0; i < SettingsSet::kNumPlayers; ++i)
        mSettingsRecord.mPlayers[i].mPlayerIndex = uint8_t(i);
    std::memset(mRaceDayFlags, 0, sizeof(mRaceDayFlags));
    mPad590907 = 0;
    mRaceDayNumber = 2;
    mRaceDayFlag4 = 0;
    mSavedValueB = 0;
    mSavedValueA = 0;
    mRaceDayCounter = 0;
}

void UserProfile::SetName(const char* name) {
    int k = 0;
    if (name)
        for (; k < kNameSize && name[k] != '\0'; ++k)
            mName[k] = name[k];
    // Clearing the rest of the field removes the tail of a longer earlier name.
    for (; k < kNameSize; ++k)
        mName[k] = '\0';
}

void UserProfile::GetName(char* text, int size) const {
    if (!text || size <= 0) return;
    int length = 0;
    // The length tests come before the read because a full name has no terminator to stop at. With
    // size 8, a 12-character name is cut to 7 characters.
    while (length < kNameSize && length + 1 < size && mName[length] != '\0')
        ++length;
    std::memcpy(text, mName, size_t(length));
    text[length] = '\0';
}

bool UserProfile::SetDefaultName() {
    const char* text = GetFECarDataSource().GetText(kDefaultNameHash);
    if (!text) return false;
    SetName(text);
    return true;
}

void CreateUserProfiles() {
    if (gProfilesCreated) return;
    std::memset(gProfiles, 0, sizeof(gProfiles));
    void* block =
        QZ::Allocator::GetDefaultCoreAllocator()->Alloc(sizeof(UserProfile), "Player 1 UserProfile", 0);
    if (!block) FatalStop("Out of memory for the user profile (%u bytes)", unsigned(sizeof(UserProfile)));
    gProfiles[0] = new (block) UserProfile();
    gProfilesCreated = true;
}

UserProfile* GetUserProfile(int index) {
    if (index < 0 || index >= UserProfile::kMaxProfiles) return nullptr;
    return gProfiles[index];
}

FEPlayerCarDB* GetPlayerCarDB() {
    UserProfile* profile = gProfiles[0];
    return profile ? &profile->mCarDB : nullptr;
}
