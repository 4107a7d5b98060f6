/*
 * Fills, checks and stores race-day records as a fixed memory image. Setters keep the image in a
 * form that can be copied as raw bytes, and SetEvent takes lap data from the race database.
 * ToBytes copies the image out. ReadRaceDayRecord brings it back, rebuilds its events and runs the
 * full Validate, which also needs the data layer and the race database, so both must be ready
 * before records are read.
 */
#include "gameplay/GRaceDayRecord.h"

#include "core/String.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"

#include <cstdio>
#include <cstring>

namespace Gameplay {

// Fixes the stored format at compile time; as a friend it can reach the private fields. The
// offsets follow from the sizes: eight events of 12 bytes from 16 end at 112, where the name
// starts, and its 32 bytes end at 144. A moved field would make existing stored records
// unreadable.
struct GHubRecordLayout {
    static_assert(sizeof(GHubRecord) == GHubRecord::kSize);
    static_assert(offsetof(GHubRecord, mTrack) == 0);
    static_assert(offsetof(GHubRecord, mDifficulty) == 4);
    static_assert(offsetof(GHubRecord, mRepairMarkers) == 8);
    static_assert(offsetof(GHubRecord, mNumEvents) == 12);
    static_assert(offsetof(GHubRecord, mEvents) == 16);
    static_assert(offsetof(GHubRecord, mRaceName) == 112);
    static_assert(offsetof(GHubRecord, mPlayMode) == 144);
    static_assert(offsetof(GHubRecord, mIsShared) == 148);
    static_assert(offsetof(GHubRecord, mLoaded) == 152);
    static_assert(offsetof(GHubRecord, mGUID) == 153);
    static_assert(offsetof(GHubRecord, mSpare174) == 174);
    static_assert(offsetof(GHubRecord, mPresetCar) == 176);
    static_assert(offsetof(GHubRecord, mBackupCarMode) == 196);
    static_assert(offsetof(GHubRecord, mIsChallenge) == 200);
    static_assert(offsetof(GHubRecord, mSpare201) == 201);
    static_assert(offsetof(GHubRecord, mCreatorID) == 204);
};

GHubRecord::GHubRecord() {
    // The whole image is cleared, spare bytes included, so stored copies of
    // equal records are equal byte for byte.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    // Zero is itself an accepted mode, so the cleared image needs this separate value.
    mBackupCarMode = kNoBackupCarMode;
}

const GHubEvent& GHubRecord::GetEvent(int i) const {
    return (i >= 0 && i < static_cast<int>(kMaxEvents)) ? mEvents[i] : mEvents[0];
}

void GHubRecord::SetEvent(int slot, uint32_t raceKey, int32_t value) {
    if (slot < 0 || slot >= static_cast<int>(kMaxEvents)) return;
    GHubEvent& e = mEvents[slot];
    e.raceKey = raceKey;
    GRaceDatabase* db = GRaceDatabase::Get();
    GRaceParameters* race = db ? db->FindRace(raceKey) : nullptr;
    // An unknown race still keeps its key and the caller's laps, but the full Validate refuses
    // such an event.
    if (!race) {
        e.lapRule = 1;
        e.laps = value;
        return;
    }
    e.lapRule = race->GetIntAttribCC46590B();
    // The caller's value counts only when the rule is below 2 and the race has flag 6A9A6F5B. A
    // value of 3 is then stored as 3; in other cases the race's own lap count replaces it.
    if (e.lapRule < 2)
        e.laps = race->IsFlag6A9A6F5B() ? value : race->GetNumLaps();
    else
        e.laps = race->GetNumLaps();
}

void GHubRecord::AddEvent(uint32_t raceKey, int32_t value) {
    // A slot is free when its race key is 0, whatever its laps hold.
    for (uint32_t i = 0; i < kMaxEvents; ++i) {
        if (mEvents[i].raceKey != 0) continue;
        SetEvent(static_cast<int>(i), raceKey, value);
        ++mNumEvents;
        return;
    }
}

void GHubRecord::SetPresetCar(int slot, uint32_t car) {
    if (slot >= 0 && slot < static_cast<int>(kPresetCarSlots)) mPresetCar[slot] = car;
}

uint32_t GHubRecord::GetPresetCar(int slot) const {
    return (slot >= 0 && slot < static_cast<int>(kPresetCarSlots)) ? mPresetCar[slot] : 0;
}

void GHubRecord::SetBackupCarMode(int32_t mode) {
    if ((mode >= 0 && mode <= 3) || mode == kNoBackupCarMode) mBackupCarMode = mode;
}

void GHubRecord::SetRaceName(const char* text) {
    // Clearing the whole field first removes the tail of a longer earlier name, which would
    // otherwise stay in the stored image.
    std::memset(mRaceName, 0, sizeof(mRaceName));
    StrNCpy(mRaceName, text, kMaxRaceNameLength);
}

void GHubRecord::SetGUID(const char* text) {
    std::memset(mGUID, 0, sizeof(mGUID));
    StrNCpy(mGUID, text, kMaxGUIDLength);
}

// The search stops at the field's size, because bytes copied from a stored record may hold no
// terminator.
bool GHubRecord::TextsTerminated() const {
    return std::memchr(mRaceName, 0, sizeof(mRaceName)) && std::memchr(mGUID, 0, sizeof(mGUID));
}

bool GHubRecord::Validate(bool quick) const {
    RaceDayDataLayer& dal = RaceDayDataLayerService::Get();
    std::set<uint32_t> keys;
    dal.GetAllRaces(keys);

    dal.GetUnlockedTracks(keys);
    if (!keys.count(mTrack)) return false;
    if (mDifficulty < 1 || mDifficulty > 4) return false;
    if (mRepairMarkers < 0 || mRepairMarkers > kMaxRepairMarkers) return false;
    // The event count must be checked before the loop below uses it to index the eight slots.
    if (mIsShared > 1 || mNumEvents > kMaxEvents) return false;
    // Texts are read as terminated strings wherever the record goes.
    if (!TextsTerminated()) return false;
    if (quick) return true;

    if (mPlayMode > kMaxPlayMode) return false;
    for (uint32_t car : mPresetCar)
        if (car != 0 && !dal.IsPlayerCar(car)) return false;
    if (!((mBackupCarMode >= 0 && mBackupCarMode <= 3) || mBackupCarMode == kNoBackupCarMode)) return false;

    dal.GetFilteredRaces(mTrack, keys);
    GRaceDatabase* db = GRaceDatabase::Get();
    for (uint32_t i = 0; i < mNumEvents; ++i) {
        const GHubEvent& e = mEvents[i];
        if (e.raceKey == 0) continue;
        if (!keys.count(e.raceKey)) return false;
        // Without a race database no race is found, so a record with a used event among those
        // counted fails.
        GRaceParameters* race = db ? db->FindRace(e.raceKey) : nullptr;
        if (!race) return false;
        const int mode = GetRaceMode(race);
        // Race modes 1 and 2 need 1 to 5 laps; for the other modes the laps are not checked, but
        // lap rule 0 is refused.
        if (mode == 1 || mode == 2) {
            if (e.laps < 1 || e.laps > 5) return false;
        } else if (e.lapRule == 0) {
            return false;
        }
    }
    return true;
}

int GHubRecord::FormatEventLine(int slot, char* out, int size) const {
    if (!out || size <= 0) return 0;
    const GHubEvent& e = GetEvent(slot);
    const int n = std::snprintf(out, static_cast<size_t>(size), "%d\t0x%X\t%d", slot, e.raceKey, e.laps);
    // snprintf returns the length the full text needs, so a cut line is reported as size - 1. A
    // line of 10 characters with size 8 returns 7.
    return n < 0 ? 0 : (n < size ? n : size - 1);
}

void GHubRecord::ToBytes(uint8_t out[kSize]) const {
    std::memcpy(out, static_cast<const void*>(this), kSize);
}

bool ReadRaceDayRecord(const void* bytes, size_t size, GHubRecord& out) {
    if (!bytes || size != GHubRecord::kSize) return false;
    // Works on a local record, so out is not touched until the size and event count have been
    // accepted.
    GHubRecord r;
    std::memcpy(static_cast<void*>(&r), bytes, GHubRecord::kSize);
    if (r.mNumEvents > GHubRecord::kMaxEvents) return false;
    // Spare bytes carry nothing; keep them zero.
    std::memset(r.mSpare174, 0, sizeof(r.mSpare174));
    std::memset(r.mSpare201, 0, sizeof(r.mSpare201));
    for (uint32_t i = 0; i < r.mNumEvents; ++i) {
        const GHubEvent e = r.mEvents[i];
        // The stored lap rule is dropped and read again from the race. Stored laps are passed only
        // as a request: 9 laps for a race fixed at 3 become 3.
        if (e.raceKey != 0) r.SetEvent(static_cast<int>(i), e.raceKey, e.laps);
    }
    const bool valid = r.Validate(false);
    if (!valid) r = GHubRecord();
    // Set after the possible clearing, which would have put it back to 0.
    r.mLoaded = 1;
    out = r;
    return valid;
}

} // namespace Gameplay
