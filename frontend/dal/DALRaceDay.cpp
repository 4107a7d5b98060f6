#include "frontend/dal/DALRaceDay.h"

#include "core/Format.h"
#include "core/Hash.h"
#include "frontend/dal/DALCommon.h"
#include "frontend/dal/DALGameHubs.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/UserProfile.h"
#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/RaceProgressTable.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <new>

namespace {

using Gameplay::GHubRecord;
using namespace DALRaceDayCommands;

const DALSubLayerRegistration gRegistration(
    DALRaceDay::kSubLayerIndex, []() -> DALInterface* { return new (std::nothrow) DALRaceDay; },
    DALSubLayerRegistration::kDefault);

constexpr uint32_t kExcludedRace = 0x90A4D09A;
constexpr DALDataId kSelectHub = 14001;

GHubRecord* ActiveRaceDay() {
    UserProfile* profile = GetUserProfile(0);
    return profile != nullptr ? &profile->mActiveRaceDay : nullptr;
}

GHub* SlotHub(int slot) {
    GKelmorathGame* game = DALGameHubs::Game();
    return game != nullptr && slot >= 0 && slot < kSlots ? game->GetCustomHub(slot) : nullptr;
}

// The record held by a slot's hub; false (record cleared) without a hub.
bool SlotRecord(int slot, GHubRecord& out) {
    out = GHubRecord();
    GHub* hub = SlotHub(slot);
    if (hub == nullptr) return false;
    hub->GetHubRecord(out);
    return true;
}

bool SlotSaved(int slot) {
    GHubRecord record;
    return SlotRecord(slot, record) && record.IsLoaded();
}

bool StoreSlot(int slot, const GHubRecord& record) {
    GHub* hub = SlotHub(slot);
    if (hub == nullptr) return false;
    hub->SetHubRecord(record);
    return true;
}

// Slots 0-7 of a record; any other index addresses slot 0.
int EventSlot(int i) {
    return i >= 0 && i < int(GHubRecord::kMaxEvents) ? i : 0;
}

GRaceParameters* FindRace(uint32_t key) {
    GRaceDatabase* db = GRaceDatabase::Get();
    return db != nullptr && key != 0 ? db->FindRace(key) : nullptr;
}

uint32_t TrackConfigKey(GRaceParameters& race) {
    GRaceDatabase* db = GRaceDatabase::Get();
    const int index = db != nullptr ? db->GetTrackConfigNumber(race.GetTrackLayoutKey()) : -1;
    return index >= 0 ? FEHashFormat("TRACK_CONFIG_%03d", index) : 0;
}

// The event layer's labels of a race, asked by its event-ID hash.
void DescribeRace(GRaceParameters& race, RaceEntry& entry) {
    const int hash = int(race.GetEventIDHash());
    entry.raceKey = race.GetCollectionKey();
    entry.nameKey = uint32_t(DALRead::Int(3047, hash));
    entry.disciplineLabel = uint32_t(DALRead::Int(3058, hash));
    entry.previewKey = uint32_t(DALRead::Int(3051, hash));
    entry.trackConfigKey = TrackConfigKey(race);
}

void AddOption(std::vector<Option>& list, const char* text, int32_t value) {
    Option o;
    DALCopyString(o.text, sizeof(o.text), text);
    o.value = value;
    list.push_back(o);
}

void AddLabelOption(std::vector<Option>& list, uint32_t label, int32_t value) {
    Option o;
    DALCopyText(o.text, sizeof(o.text), label);
    o.value = value;
    list.push_back(o);
}

bool HubKeyOf(const GHub* hub, uint32_t& key) {
    if (hub == nullptr) return false;
    key = hub->GetCollectionKey();
    return true;
}

int CustomSlotOf(const GHub* hub) {
    GKelmorathGame* game = DALGameHubs::Game();
    return game != nullptr && hub != nullptr ? game->GetCustomHubSlot(hub) : -1;
}

// The race a race day may hold: not the excluded key, known, not of the
// excluded kind, with a track.
bool UsableRace(uint32_t key) {
    if (key == kExcludedRace) return false;
    GRaceParameters* race = FindRace(key);
    return race != nullptr && !race->IsFlag8CB01ABF() && race->GetTrackKey() != 0;
}

void CollectRaces(std::set<uint32_t>& out, bool unlockedOnly) {
    out.clear();
    GKelmorathGame* game = DALGameHubs::Game();
    if (game == nullptr) return;
    for (int h = 0; h < game->GetHubCount(); ++h) {
        GHub* hub = game->GetHubByIndex(h);
        if (hub == nullptr || hub->IsCustomHub()) continue;
        if (unlockedOnly && !DALGameHubs::HubUnlocked(*hub)) continue;
        const uint32_t n = hub->GetRaceCount(true);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t key = hub->GetRaceKey(int(i), true);
            if (UsableRace(key)) out.insert(key);
        }
    }
}

// The race-day record's own check reads the lists of the custom-hub
// commands and the player car database.
class RaceDayLists final : public RaceDayDataLayer {
public:
    void GetAllRaces(std::set<uint32_t>& out) override { CollectRaces(out, false); }
    void GetUnlockedTracks(std::set<uint32_t>& out) override {
        DALCustomHubCommands::GetUnlockedRaces races;
        races.Execute();
        DALCustomHubCommands::GetUnlockedTracks tracks(races.mRaces);
        tracks.Execute();
        out = tracks.mTracks;
    }
    void GetFilteredRaces(uint32_t track, std::set<uint32_t>& out) override {
        DALCustomHubCommands::GetUnlockedRaces races;
        races.Execute();
        DALCustomHubCommands::GetFilteredRaces filtered(races.mRaces, track, -1);
        filtered.Execute();
        out = filtered.mResult;
    }
    bool IsPlayerCar(uint32_t carKey) override {
        FEPlayerCarDB* db = GetPlayerCarDB();
        const int32_t handle = int32_t(carKey);
        return db != nullptr && handle != -1 && db->FindCarByHandle(handle) != nullptr;
    }
};

} // namespace

// --- the sub-layer -----------------------------------------------------------

bool DALRaceDay::GetInt(DALDataId id, int* out, int a, int, int) {
    if (out == nullptr || !IsAvailable(id, -1, -1, -1)) return false;
    UserProfile* profile = GetUserProfile(0);
    if (profile == nullptr) return false;
    const GHubRecord& r = profile->mActiveRaceDay;
    switch (id) {
    case 17000:
        *out = int(r.GetTrack());
        return true;
    case 17001:
        *out = r.GetDifficulty();
        return true;
    case 17002:
        *out = r.GetRepairMarkers();
        return true;
    case 17003:
        *out = int(r.GetPresetCar(a));
        return true;
    case 17004:
        *out = r.GetBackupCarMode();
        return true;
    case 17005:
        *out = r.IsChallenge() ? 1 : 0;
        return true;
    case 17006:
        *out = int(r.GetPlayMode());
        return true;
    case 17007:
        *out = int(r.GetNumEvents());
        return true;
    case 17008:
        *out = profile->mRaceDayCounter;
        return true;
    case 17009: {
        GRaceParameters* race = FindRace(r.GetEvent(EventSlot(a)).raceKey);
        if (race == nullptr) return false;
        *out = race->GetRaceType();
        return true;
    }
    case 17010:
        *out = int(r.GetEvent(EventSlot(a)).raceKey);
        return true;
    case 17011:
        *out = r.GetEvent(EventSlot(a)).laps;
        return true;
    case 17012:
        *out = r.GetEvent(EventSlot(a)).lapRule;
        return true;
    case 17014:
    case 17015:
    case 17016:
        *out = profile->mRaceDayFlags[id - 17014];
        return true;
    case 17017: {
        GHub* hub = DALGameHubs::CurrentHub();
        *out = hub != nullptr && hub->IsCustomHub() ? profile->mRaceDayFlags[2] : 1;
        return true;
    }
    case 17018:
        *out = int(profile->mRaceDayNumber);
        return true;
    case 17019:
        *out = int(profile->mRaceDayFlag4);
        return true;
    default:
        return false;
    }
}

bool DALRaceDay::SetInt(DALDataId id, int value, int a, int b, int) {
    if (!IsAvailable(id, -1, -1, -1)) return false;
    UserProfile* profile = GetUserProfile(0);
    if (profile == nullptr) return false;
    GHubRecord& r = profile->mActiveRaceDay;
    switch (id) {
    case 17000:
        r.SetTrack(uint32_t(value));
        return true;
    case 17001:
        r.SetDifficulty(value);
        return true;
    case 17002:
        r.SetRepairMarkers(value);
        return true;
    case 17003:
        r.SetPresetCar(a, uint32_t(value));
        return true;
    case 17004:
        r.SetBackupCarMode(value);
        return true;
    case 17005:
        r.SetIsChallenge(value != 0);
        return true;
    case 17006:
        r.SetPlayMode(uint32_t(value));
        return true;
    case 17007:
        r.SetNumEvents(uint32_t(value));
        return true;
    case 17008:
        profile->mRaceDayCounter = value;
        return true;
    case 17013:
        r.SetEvent(EventSlot(value), uint32_t(a), b);
        return true;
    case 17014:
        profile->mRaceDayFlags[0] = value != 0 ? 1 : 0;
        return true;
    case 17015:
    case 17016:
        profile->mRaceDayFlags[id - 17014] = value == 1 ? 1 : 0;
        return true;
    case 17018:
        profile->mRaceDayNumber = uint32_t(value);
        return true;
    case 17019:
        profile->mRaceDayFlag4 = value == 1 ? 1 : 0;
        return true;
    default:
        return false;
    }
}

bool DALRaceDay::AddInt(DALDataId id, int delta, int, int, int) {
    if (!IsAvailable(id, -1, -1, -1)) return false;
    UserProfile* profile = GetUserProfile(0);
    if (profile == nullptr) return false;
    switch (id) {
    case 17007: {
        GHubRecord& r = profile->mActiveRaceDay;
        r.SetNumEvents(r.GetNumEvents() + uint32_t(delta));
        return true;
    }
    case 17008:
        profile->mRaceDayCounter = int32_t(uint32_t(profile->mRaceDayCounter) + uint32_t(delta));
        return true;
    default:
        return false;
    }
}

bool DALRaceDay::SetString(DALDataId id, const char* text, int, int, int, int) {
    if (!IsAvailable(id, -1, -1, -1)) return false;
    GHubRecord* r = ActiveRaceDay();
    if (r == nullptr || text == nullptr || id != 17020) return false;
    r->SetRaceName(text);
    return true;
}

// --- reset and load ----------------------------------------------------------

void ResetCustomRaceDays() {
    if (UserProfile* profile = GetUserProfile(0)) profile->mRaceDayCounter = 0;
    for (int slot = 0; slot < kSlots; ++slot)
        StoreSlot(slot, GHubRecord());
}

bool LoadCustomRaceDays(int32_t counter, const DALCustomRaceDayEntry* entries, uint32_t count) {
    ResetCustomRaceDays();
    if (UserProfile* profile = GetUserProfile(0)) profile->mRaceDayCounter = counter;
    if (count > uint32_t(kSlots)) return false;
    if (count > 0 && entries == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].slot > uint32_t(kSlots - 1)) return false;
        GHubRecord record = entries[i].record;
        // Another player's or a damaged save's race day is used only once
        // its full check accepts it.
        if (!record.Validate(false)) record = GHubRecord();
        record.SetLoaded(true);
        StoreSlot(int(entries[i].slot), record);
    }
    return true;
}

void InstallRaceDayDataAccess() {
    static RaceDayLists lists;
    RaceDayDataLayerService::Install(&lists);
}

// --- race-day commands -------------------------------------------------------

namespace DALRaceDayCommands {

bool FindAllSavedSlots::Execute() {
    mCount = 0;
    for (int slot = 0; slot < kSlots && mCount < std::min(mCapacity, kSlots); ++slot)
        if (SlotSaved(slot)) mSlots[mCount++] = slot;
    return true;
}

bool FindFirstSavedRaceDay::Execute() {
    mSlot = -1;
    for (int slot = 0; slot < kSlots && mSlot < 0; ++slot)
        if (SlotSaved(slot)) mSlot = slot;
    return mSlot >= 0;
}

bool FindEmptyRaceDay::Execute() {
    mSlot = -1;
    for (int slot = 0; slot < kSlots && mSlot < 0; ++slot) {
        GHubRecord record;
        if (SlotRecord(slot, record) && !record.IsLoaded()) mSlot = slot;
    }
    return mSlot >= 0;
}

bool DeleteRaceDay::Execute() {
    GHub* hub = SlotHub(mSlot);
    if (hub == nullptr) return false;
    if (RaceProgressTable* progress = RaceProgressTable::Get())
        for (uint32_t i = 0; i < hub->GetRaceCount(true); ++i)
            progress->ResetRecord(hub->GetRaceEventIDHash(int(i)));
    hub->ResetCustomRaceDay();
    if (GCareer* career = GCareer::Get()) career->ResetHubEntry(*hub);
    hub->Reset();
    return true;
}

bool AddCarsToCustomChallengeRaceDay::Execute() {
    GHubRecord record;
    const FECareer* career = GetFECareer();
    FEPlayerCarDB* db = GetPlayerCarDB();
    if (!SlotRecord(mSlot, record) || career == nullptr || db == nullptr) return false;
    const FECareerCarTable& table = career->mTables[0];
    auto known = [&](int32_t handle) { return handle != -1 && db->FindCarByHandle(handle) != nullptr; };
    for (int mode = 0; mode < 4; ++mode) {
        const int32_t handle = table.mHandles[mode][0];
        record.SetPresetCar(mode, known(handle) ? uint32_t(handle) : 0u);
    }
    const int32_t backup = table.mHandles[4][0];
    if (known(backup)) {
        record.SetPresetCar(4, uint32_t(backup));
        const uint32_t mode = db->FindCarByHandle(backup)->GetCarMode();
        record.SetBackupCarMode(mode >= 1 && mode <= 3 ? int32_t(mode) : 0);
    }
    return StoreSlot(mSlot, record);
}

bool SaveActiveRaceDay::Execute() {
    GHubRecord record;
    UserProfile* profile = GetUserProfile(0);
    if (profile == nullptr || !SlotRecord(mSlot, record)) return false;
    const char* word = DALTextsService::Get().GetText(kRaceDayWord);
    char name[GHubRecord::kRaceNameSize] = {};
    // Five saved names can block at most five numbers.
    for (int attempt = 0; attempt <= kSlots; ++attempt) {
        int32_t& counter = profile->mRaceDayCounter;
        counter = counter < INT32_MAX ? counter + 1 : 1;
        FormatStringN(name, sizeof(name), "%s %d", word != nullptr ? word : "", counter);
        // Compared as the record keeps a name.
        GHubRecord probe;
        probe.SetRaceName(name);
        bool used = false;
        for (int slot = 0; slot < kSlots && !used; ++slot) {
            GHubRecord other;
            used = SlotRecord(slot, other) && other.IsLoaded() &&
                   DALSameTextAZ(other.GetRaceName(), probe.GetRaceName(), int(GHubRecord::kRaceNameSize));
        }
        if (!used) break;
    }
    record.SetRaceName(name);
    record.SetLoaded(true);
    return StoreSlot(mSlot, record);
}

bool GetSharedRaceDaySaveName::Execute() {
    GHubRecord record;
    mName[0] = '\0';
    if (!SlotRecord(mSlot, record)) return false;
    DALCopyString(mName, sizeof(mName), record.GetRaceName());
    return true;
}

bool CancelSaveForActiveRaceDay::Execute() {
    return StoreSlot(mSlot, GHubRecord());
}

bool DoesUserHaveCustomHub::Execute() {
    mFound = false;
    mFoundHubKey = 0;
    char guid[GHubRecord::kGUIDSize] = {};
    if (mHubKey != 0) {
        const GHub* hub = DALGameHubs::FindHub(mHubKey);
        const int slot = CustomSlotOf(hub);
        GHubRecord own;
        if (slot < 0 || slot >= kSlots || !SlotRecord(slot, own)) return false;
        std::memcpy(guid, own.GetGUID(), sizeof(guid) - 1);
    } else if (mGuid != nullptr) {
        std::strncpy(guid, mGuid, sizeof(guid) - 1);
    } else {
        return false;
    }
    for (int slot = 0; slot < kSlots && !mFound; ++slot) {
        GHubRecord record;
        if (!SlotRecord(slot, record) || !record.IsLoaded()) continue;
        if (std::strncmp(record.GetGUID(), guid, GHubRecord::kGUIDSize) != 0) continue;
        mFound = HubKeyOf(SlotHub(slot), mFoundHubKey);
    }
    return mFound;
}

bool GetRaceDaySavesOptionsForShareScreen::Execute() {
    mOptions.clear();
    for (int slot = 0; slot < kSlots; ++slot) {
        GHubRecord record;
        if (SlotRecord(slot, record) && record.IsLoaded()) AddOption(mOptions, record.GetRaceName(), slot);
    }
    return true;
}

bool CreateActiveRaceDay::Execute() {
    mHubKey = 0;
    GHub* hub = SlotHub(mSlot);
    if (hub == nullptr) return false;
    GHubRecord record;
    record.SetDifficulty(mSelections.difficulty);
    record.SetIsChallenge(mSelections.challenge);
    record.SetRepairMarkers(mSelections.repairMarkers);
    record.SetPlayMode(mSelections.playMode);
    record.SetTrack(mSelections.track);
    const int events = std::clamp(mSelections.eventCount, 0, int(GHubRecord::kMaxEvents));
    for (int i = 0; i < events; ++i)
        record.AddEvent(mSelections.events[i].raceKey, mSelections.events[i].laps);
    char guid[21];
    MakeBlueprintGuid(uint32_t(std::time(nullptr)), guid);
    record.SetGUID(guid);
    hub->SetHubRecord(record);
    hub->ResetCustomRaces();
    mHubKey = hub->GetCollectionKey();
    DALManager::Get().SetInt(kSelectHub, int(mHubKey), -1, -1, -1);
    return true;
}

bool DefaultRaceDaySettings::Execute() {
    DALManager& dal = DALManager::Get();
    const bool first = mMode == 1;
    dal.SetInt(17014, first ? 0 : 1, -1, -1, -1);
    dal.SetInt(17015, 1, -1, -1, -1);
    dal.SetInt(17016, first ? 0 : 1, -1, -1, -1);
    dal.SetInt(17018, 2, -1, -1, -1);
    dal.SetInt(17019, 0, -1, -1, -1);
    return true;
}

bool GetRaceDaySettingsScreenData::Execute() {
    mFlag17014 = DALRead::Int(17014);
    mFlag17015 = DALRead::Int(17015);
    mFlag17016 = DALRead::Int(17016);
    mNumber17018 = DALRead::Int(17018);
    mFlag17019 = DALRead::Int(17019);
    return true;
}

bool GetRaceDaySettingsScreenDataSD::Execute() {
    mFlag17016 = DALRead::Int(17016);
    return true;
}

bool GetRaceDaySettingsScreenOptions::Execute() {
    for (std::vector<Option>& list : mLists)
        list.clear();
    AddLabelOption(mLists[0], 0x8C73C18E, 0);
    AddLabelOption(mLists[0], 0x07039A8B, 1);
    for (int i = 1; i <= 2; ++i) {
        AddLabelOption(mLists[i], 0x70DFE5C2, 0);
        AddLabelOption(mLists[i], 0x417B2604, 1);
    }
    for (int n = 2; n <= 8; ++n) {
        char text[8];
        FormatStringN(text, sizeof(text), "%d", n);
        AddOption(mLists[3], text, n);
    }
    AddLabelOption(mLists[4], kChallengeOff, 0);
    AddLabelOption(mLists[4], kChallengeOn, 1);
    return true;
}

bool GetRaceDaySettingsScreenOptionsSD::Execute() {
    mList.clear();
    AddLabelOption(mList, 0x70DFE5C2, 0);
    AddLabelOption(mList, 0x417B2604, 1);
    return true;
}

bool GetRaceDaySlotOptionsForIndex::Execute() {
    mTracks.clear();
    mChallenge.clear();
    mDifficulty.clear();
    mRepairMarkers.clear();
    mTrackCount = mChallengeCount = mDifficultyCount = mRepairMarkerCount = 0;
    mSaved = mShared = false;
    mEventCount = 0;
    for (RaceEntry& e : mEvents)
        e = RaceEntry();
    GHubRecord record;
    SlotRecord(mSlot, record);
    mSaved = record.IsLoaded();
    if (mSaved) {
        const uint32_t track = record.GetTrack();
        mTracks.push_back({track, uint32_t(DALRead::Int(4009, int(track)))});
        mChallenge.push_back(
            {record.IsChallenge() ? 1u : 0u, record.IsChallenge() ? kChallengeOn : kChallengeOff});
        const int d = record.GetDifficulty(), m = record.GetRepairMarkers();
        mDifficulty.push_back({uint32_t(d), FEHashFormat("RACE_DAY_DIFFICULTY_%d", d)});
        mRepairMarkers.push_back({uint32_t(m), FEHashFormat("RACE_DAY_REPAIR_MARKERS_%d", m)});
        mShared = record.GetIsShared() != 0;
        mPlayMode = record.GetPlayMode();
        mEventCount = int(std::min(record.GetNumEvents(), GHubRecord::kMaxEvents));
        for (int i = 0; i < mEventCount; ++i) {
            const Gameplay::GHubEvent& e = record.GetEvent(i);
            RaceEntry& entry = mEvents[i];
            GRaceParameters* race = FindRace(e.raceKey);
            if (race != nullptr) DescribeRace(*race, entry);
            entry.raceKey = e.raceKey;
            entry.lapKind = e.laps < e.lapRule ? 2 : (e.laps >= 2 ? 1 : 0);
            entry.laps = entry.lapKind == 2 ? e.lapRule : e.laps;
        }
    } else {
        DALCustomHubCommands::GetUnlockedRaces races;
        races.Execute();
        DALCustomHubCommands::GetUnlockedTracks tracks(races.mRaces);
        tracks.Execute();
        for (uint32_t track : tracks.mTracks)
            mTracks.push_back({track, uint32_t(DALRead::Int(4009, int(track)))});
        mChallenge.push_back({0, kChallengeOff});
        mChallenge.push_back({1, kChallengeOn});
        for (int d = 1; d <= 4; ++d)
            mDifficulty.push_back({uint32_t(d), FEHashFormat("RACE_DAY_DIFFICULTY_%d", d)});
        if (mPlayMode == GHubRecord::PLAY_MODE_MULTIPLAYER) {
            mRepairMarkers.push_back({0, kOnlyNoMarkers});
        } else {
            for (int m = 0; m <= 5; ++m)
                mRepairMarkers.push_back({uint32_t(m), FEHashFormat("RACE_DAY_REPAIR_MARKERS_%d", m)});
        }
    }
    mTrackCount = int(mTracks.size());
    mChallengeCount = int(mChallenge.size());
    mDifficultyCount = int(mDifficulty.size());
    mRepairMarkerCount = int(mRepairMarkers.size());
    return true;
}

bool GetRaceDayAvailableRaces::Execute() {
    for (int m = 0; m < 4; ++m) {
        mModes[m].clear();
        mGroupCounts[m] = 0;
    }
    DALCustomHubCommands::GetUnlockedRaces races;
    races.Execute();
    for (int mode = 1; mode <= 4; ++mode) {
        DALCustomHubCommands::GetUnlockedRaceModes types(races.mRaces, mTrack, mode);
        types.Execute();
        for (int type : types.mTypes) {
            // The one-on-one type only in solo play; the wheelie types only
            // at the two hardest difficulties.
            if (type == 8 && mPlayMode != GHubRecord::PLAY_MODE_SOLO) continue;
            if (type >= 19 && type <= 21 && (mDifficulty == 1 || mDifficulty == 2)) continue;
            Group group;
            group.raceType = type;
            group.label = uint32_t(DALRead::Int(3060, type));
            DALCustomHubCommands::GetFilteredRaces filtered(races.mRaces, mTrack, type);
            filtered.Execute();
            for (uint32_t key : filtered.mResult) {
                GRaceParameters* race = FindRace(key);
                if (race == nullptr) continue;
                RaceEntry entry;
                DescribeRace(*race, entry);
                const int rule = race->GetIntAttribCC46590B();
                if (rule >= 2) {
                    entry.lapKind = 2;
                    entry.laps = rule;
                    entry.lapChoices = 1;
                } else if (race->IsFlag6A9A6F5B() && mode != 2) {
                    entry.lapKind = 1;
                    entry.laps = race->GetNumLaps();
                    entry.lapChoices = 5;
                } else {
                    entry.lapKind = 0;
                    entry.laps = 1;
                    entry.lapChoices = 1;
                }
                group.races.push_back(entry);
            }
            mModes[mode - 1].push_back(std::move(group));
            ++mGroupCounts[mode - 1];
        }
    }
    return true;
}

} // namespace DALRaceDayCommands

// --- custom-hub race lists ---------------------------------------------------

namespace DALCustomHubCommands {

bool GetAllRaces::Execute() {
    CollectRaces(mRaces, false);
    return true;
}

bool GetUnlockedRaces::Execute() {
    CollectRaces(mRaces, true);
    return true;
}

bool GetUnlockedTracks::Execute() {
    mTracks.clear();
    for (uint32_t key : mRaces)
        if (GRaceParameters* race = FindRace(key)) mTracks.insert(race->GetTrackKey());
    return true;
}

bool GetUnlockedRaceModes::Execute() {
    mTypes.clear();
    for (uint32_t key : mRaces) {
        GRaceParameters* race = FindRace(key);
        if (race == nullptr || race->GetTrackKey() != mTrack) continue;
        const int type = race->GetRaceType();
        if (mMode == 5 || RaceTypeToRaceMode(type) == mMode) mTypes.insert(type);
    }
    return true;
}

bool GetFilteredRaces::Execute() {
    mResult.clear();
    std::set<uint32_t> layouts;
    for (uint32_t key : mRaces) {
        GRaceParameters* race = FindRace(key);
        if (race == nullptr || race->GetTrackKey() != mTrack) continue;
        if (mType == -1) {
            mResult.insert(key);
            continue;
        }
        if (race->GetRaceType() != mType) continue;
        if (layouts.insert(race->GetTrackLayoutKey()).second) mResult.insert(key);
    }
    return true;
}

} // namespace DALCustomHubCommands
