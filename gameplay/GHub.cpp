/*
 * Runs race hubs from start to finish: picks and starts their events and races, counts points and
 * finished races, and keeps the win counts of the tiers that hold the hubs. Fixed data is read
 * from the attribute collection on each call, while progress lives in members that are copied to
 * and from the career entries. StartEventFromKey stores the activity from which StartRace takes
 * its race; AwardEventPoints then updates the results that the won and dominated tests read. In a
 * custom hub the race-day record is the source, and the race list is rebuilt from it after every
 * race.
 */
#include "gameplay/GHub.h"

#include "core/Hash.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GCareer.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"

#include <cstdio>
#include <cstring>
#include <vector>

using GameplayAttrib::ListLength;
using GameplayAttrib::Read;

namespace {

// Shared by all hubs and good for one use: the next Reset of whichever hub comes first keeps its
// progress and switches this off again.
bool gResetSuppressed = false;

const Attrib::Instance* Self(const Attrib::Instance* i) {
    return i;
}

} // namespace

GCareerElement::GCareerElement(uint32_t collectionKey) : Attrib::Gen::gameplay(collectionKey) {}

int GCareerElement::GetElementNumber() const {
    return Read<int32_t>(this, kElementNumber);
}

// The flags come from the collection opened by the base constructor, so the custom test already
// works here. Other hubs keep a null mRaceDay, which is why the race-day methods test the pointer.
GHub::GHub(uint32_t collectionKey) : GCareerElement(collectionKey) {
    if (IsCustomHub()) {
        mRaceDay = std::make_unique<GHubRaceDay>();
        mRaceDay->hub = this;
    }
}

GHub::~GHub() = default;

void GHub::SetResetSuppressed(bool b) {
    gResetSuppressed = b;
}

bool GHub::IsResetSuppressed() {
    return gResetSuppressed;
}

int32_t GHub::Flags() const {
    return Read<int32_t>(Self(this), kFlags);
}

// Compares the whole flag value, not one bit, so a hub with one more flag set is no longer a
// career hub. IsCustomHub below tests a single bit instead.
bool GHub::IsCareer() const {
    return Flags() == kCareerHubFlags;
}

bool GHub::IsCustomHub() const {
    return (Flags() & kFlagCustom) != 0;
}

bool GHub::IsOneAtATime() const {
    return Read<uint8_t>(this, kOneAtATime) != 0;
}

bool GHub::IsChallengeHub() const {
    return Read<uint8_t>(this, kChallenge) != 0;
}

bool GHub::IsFlag69DB2C6D() const {
    return Read<uint8_t>(this, kFlag69DB2C6D) != 0;
}

int GHub::GetIntAttrib66F40B55() const {
    return Read<int32_t>(this, kIntAttrib66F40B55);
}

// Flag 40 is required, and with it at least one of the three attributes.
bool GHub::IsSpecialFlagged() const {
    return IsFlag40() && (Read<uint8_t>(this, kFlag650BE38E) != 0 || IsChallengeHub() || IsFlag69DB2C6D());
}

// Entry flags are kept by the career game, not by the hub; without a career, or for a hub that is
// not a career hub, each flag reads as not set.
bool GHub::HasEntryFlag(uint32_t flag) const {
    GCareer* career = GCareer::Get();
    return IsCareer() && career && career->HasHubEntryFlag(*this, flag);
}

// Dropped silently outside the career, so a later HasEntryFlag still answers false there.
void GHub::SetEntryFlag(uint32_t flag) {
    GCareer* career = GCareer::Get();
    if (IsCareer() && career) career->SetHubEntryFlag(*this, flag);
}

bool GHub::HasDoneIntroNIS() const {
    return HasEntryFlag(CareerHubEntry::kIntroNISShown);
}
bool GHub::HasDoneDelayedNIS() const {
    return HasEntryFlag(CareerHubEntry::kDelayedNISShown);
}
bool GHub::HasDoneUnlockNIS() const {
    return HasEntryFlag(CareerHubEntry::kUnlockNISShown);
}
void GHub::SetDoneIntroNIS() {
    SetEntryFlag(CareerHubEntry::kIntroNISShown);
}
void GHub::SetDoneDelayedNIS() {
    SetEntryFlag(CareerHubEntry::kDelayedNISShown);
}
void GHub::SetDoneUnlockNIS() {
    SetEntryFlag(CareerHubEntry::kUnlockNISShown);
}

// The key is remembered even when nothing starts. The current activity changes only on success, so
// after a result of 0 it still names the previous event.
uint32_t GHub::StartEventFromKey(uint32_t key) {
    mSelectedEventKey = key;
    const uint32_t activity = HubServicesService::Get().StartEventActivity(key, IsPracticeMode());
    if (activity != 0) mCurrentEventActivity = activity;
    return activity;
}

// In a one-at-a-time hub the index has no effect, since GetRaceKey then picks the next race that
// is not done.
uint32_t GHub::StartEventFromIndex(int i) {
    return StartEventFromKey(GetRaceKey(i, false));
}

void GHub::StartCurrentEvent() {
    HubServices& services = HubServicesService::Get();
    services.RestartActivity(mCurrentEventActivity);
    services.SendHubEventStarted();
}

// The index counts in the race list of the current activity, not in the hub's own list, so an
// event has to be started first. Nothing starts for a negative index, an unknown race or when no
// custom race is at hand.
void GHub::StartRace(int i) {
    GRaceDatabase* db = GRaceDatabase::Get();
    if (!db || i < 0) return;
    Attrib::Gen::gameplay activity(mCurrentEventActivity);
    const uint32_t raceKey = Read<uint32_t>(&activity, kActivityRaces, static_cast<uint32_t>(i));
    GRaceParameters* race = db->FindRace(raceKey);
    if (!race) return;
    GRaceCustom* custom = nullptr;
    if (IsCustomHub()) {
        // A custom hub's races already exist, made by AddCustomRace, so the one with this key is
        // looked up and not created again. Purging here, as the other branch does, would remove
        // the very races the hub lists.
        for (uint32_t slot = 0; slot < GRaceDatabase::kMaxCustomRaces && !custom; ++slot)
            if (GRaceCustom* c = db->GetCustomRace(slot); c && c->GetCollectionKey() == raceKey) custom = c;
        if (custom) custom->PreloadPacks();
    } else {
        db->PurgeCustomRaces();
        custom = db->CreateCustomRace(race);
    }
    if (!custom) return;
    // Practice mode and the lap rule are written into the race before either start call below, so
    // that they are in place when it begins.
    custom->SetPracticeMode(IsPracticeMode());
    HubServices& services = HubServicesService::Get();
    if (services.LoadedShadowCount() != 0) custom->SetIntAttrib(kShadowLapRule, 1);
    if (IsCustomHub())
        services.StartCustomRace(custom);
    else
        services.StartRaceByHash(race->GetEventIDHash());
}

// A car of -1 stands for the one the player already has; it is stored again and placed at the
// hub's car location.
void GHub::SetupPlayerCar(int car, int player) {
    HubServices& services = HubServicesService::Get();
    if (car == -1) car = services.GetHubCar(player);
    services.SetHubCar(player, car);
    services.PlaceHubCar(car, player, Read<uint32_t>(this, kCarLocation));
}

void GHub::UpdateCars() {
    HubServices& services = HubServicesService::Get();
    const int players = services.LocalPlayerCount();
    for (int player = 0; player < players; ++player) {
        const int car = services.GetHubCar(player);
        services.PlaceHubCar(car, player, Read<uint32_t>(this, kCarLocation));
        services.SendHubCarChanged(car, player);
    }
}

// The movie needs both the tutorial hub and a movie player. In every other case the finished
// message goes out at once.
void GHub::DoTutorial() {
    HubServices& services = HubServicesService::Get();
    if (GetCollectionKey() == kTutorialHub && services.HasMoviePlayer())
        services.PlayMovie(kTutorialMovie);
    else
        services.SendMovieFinished();
}

void GHub::UpdatePostEventStats() {
    HubServices& services = HubServicesService::Get();
    if (!services.BootedIntoRace()) services.NotifyStatisticsKeepers(kPostEventStatistics);
}

// The race status is cleaned up before the custom races are purged. ResetCustomRaces purges for
// custom hubs only, so the purge here is what removes the copy StartRace made for any other hub.
// The cars are put back last.
void GHub::CleanUpAfterRace() {
    HubServicesService::Get().CleanUpRaceStatus();
    if (GRaceDatabase* db = GRaceDatabase::Get()) db->PurgeCustomRaces();
    ResetCustomRaces();
    UpdateCars();
}

void GHub::SetPracticeMode(bool b) {
    if (b)
        mRuntimeFlags |= kPracticeMode;
    else
        mRuntimeFlags &= ~kPracticeMode;
}

// Indices run through the race list and then on through the events: with 3 listed races and 2
// events, index 4 gives event 1 and index 5 gives 0. With byIndex the one-at-a-time rule is
// skipped and the index is taken as it stands.
uint32_t GHub::GetRaceKey(int i, bool byIndex) const {
    const uint32_t listed = ListLength(this, kRaceList);
    if (!byIndex && IsOneAtATime()) {
        const uint32_t n = listed < kDoneSlots ? listed : kDoneSlots;
        // MarkRaceDone fills the slots from the front, so the first empty one equals the number of
        // races done. With two done, k stops at 2 and the third listed race comes next. This
        // relies on the races being finished in list order.
        for (uint32_t k = 0; k < n; ++k)
            if (mDone[k] == 0) return Read<uint32_t>(this, kRaceList, k);
        return 0;
    }
    if (i < 0) return 0;
    const uint32_t u = static_cast<uint32_t>(i);
    if (u < listed) return Read<uint32_t>(this, kRaceList, u);
    if (u - listed < ListLength(this, kEvents)) return Read<uint32_t>(this, kEvents, u - listed);
    return 0;
}

// A one-at-a-time hub offers a single race until all are done, then none. With `all` set it
// reports the full number, which matches the index range of GetRaceKey with byIndex.
uint32_t GHub::GetRaceCount(bool all) const {
    if (!all && IsOneAtATime()) return AreAllRacesDone() ? 0 : 1;
    return ListLength(this, kRaceList) + ListLength(this, kEvents);
}

// The result uses the same numbering as GetRaceKey with byIndex: events follow the listed races. A
// key found in neither list gives 0 too, so the result alone does not show that the key was found.
uint32_t GHub::FindRaceIndex(uint32_t key) const {
    const uint32_t listed = ListLength(this, kRaceList);
    for (uint32_t k = 0; k < listed; ++k)
        if (Read<uint32_t>(this, kRaceList, k) == key) return k;
    const uint32_t events = ListLength(this, kEvents);
    for (uint32_t k = 0; k < events; ++k)
        if (Read<uint32_t>(this, kEvents, k) == key) return listed + k;
    return 0;
}

// A key the race database does not know is opened as a plain gameplay collection and its ID read
// from there. The result is never null.
const char* GHub::GetRaceEventID(int i) const {
    const uint32_t key = GetRaceKey(i, false);
    GRaceDatabase* db = GRaceDatabase::Get();
    if (GRaceParameters* race = db ? db->FindRace(key) : nullptr) return race->GetEventID();
    Attrib::Gen::gameplay other(key);
    const char* id = Read<const char*>(&other, kEventIDAttribute);
    return id ? id : "";
}

uint32_t GHub::GetRaceEventIDHash(int i) const {
    const uint32_t key = GetRaceKey(i, false);
    GRaceDatabase* db = GRaceDatabase::Get();
    if (GRaceParameters* race = db ? db->FindRace(key) : nullptr) return race->GetEventIDHash();
    return Attrib::StringToKey(GetRaceEventID(i));
}

// Null means no result yet, which AwardEventPoints has to tell apart from a best of 0 points.
const uint32_t* GHub::FindRecordEntry(uint32_t hash) const {
    const auto it = mBestPoints.find(hash);
    return it == mBestPoints.end() ? nullptr : &it->second;
}

int GHub::FindPlace(uint32_t hash) const {
    const auto it = mPlaces.find(hash);
    return it == mPlaces.end() ? 0 : it->second;
}

// A key of 0 marks a free slot. A race already present is not added twice, because a second slot
// would push GetRaceKey one race too far. When all slots are taken the key is dropped.
void GHub::MarkRaceDone(uint32_t raceKey) {
    for (uint32_t k : mDone)
        if (k == raceKey) return;
    for (uint32_t& k : mDone)
        if (k == 0) {
            k = raceKey;
            return;
        }
}

// Looks at the race list only, not at the events, and accepts the done keys in any order. An empty
// list counts as done.
bool GHub::AreAllRacesDone() const {
    const uint32_t listed = ListLength(this, kRaceList);
    for (uint32_t i = 0; i < listed; ++i) {
        const uint32_t key = Read<uint32_t>(this, kRaceList, i);
        bool found = false;
        for (uint32_t k : mDone)
            found = found || k == key;
        if (!found) return false;
    }
    return true;
}

// Practice races and players other than 0 and 1 earn nothing and leave no record. Only a first
// place marks the race as done.
void GHub::AwardEventPoints(int player, uint32_t raceKey, uint32_t points, int place) {
    if (IsPracticeMode() || player < 0 || player > 1) return;
    GRaceDatabase* db = GRaceDatabase::Get();
    GRaceParameters* race = db ? db->FindRace(raceKey) : nullptr;
    const uint32_t hash = race ? race->GetEventIDHash() : 0;
    // Alone, a player gains only the improvement on the best result: with a best of 300, a run of
    // 500 adds 200 and a run of 250 adds nothing. With two or more local players every run counts
    // in full.
    if (HubServicesService::Get().LocalPlayerCount() < 2) {
        const uint32_t* best = FindRecordEntry(hash);
        if (!best)
            mPoints[player] += points;
        else if (*best < points)
            mPoints[player] += points - *best;
    } else {
        mPoints[player] += points;
    }
    // Has to follow the comparison above, since it may overwrite the best result the gain is
    // measured against.
    RecordEventResult(hash, points, place);
    if (place == 1) MarkRaceDone(raceKey);
}

// A lower score leaves the record alone. An equal one is written again, so the place becomes that
// of the latest run, even if it is worse.
void GHub::RecordEventResult(uint32_t hash, uint32_t points, int place) {
    const auto it = mBestPoints.find(hash);
    if (it != mBestPoints.end() && it->second > points) return;
    mBestPoints[hash] = points;
    mPlaces[hash] = place;
}

// One player above the target is enough, and reaching it exactly does not count: with a target of
// 1000, 1000 points fail and 1001 win. Challenge hubs and those with flag 69DB2C6D are never won
// by points. The player count is held to 2, the number of totals kept.
bool GHub::IsWon() const {
    if (IsOneAtATime()) return AreAllRacesDone();
    if (IsChallengeHub() || IsFlag69DB2C6D()) return false;
    const uint32_t target = Read<uint32_t>(this, kWinPoints);
    int players = HubServicesService::Get().LocalPlayerCount();
    if (players > 2) players = 2;
    for (int i = 0; i < players; ++i)
        if (mPoints[i] > target) return true;
    return false;
}

// Works like IsWon with a higher-level target of its own, but without the exception for challenge
// hubs.
bool GHub::IsDominated() const {
    if (IsOneAtATime()) return AreAllRacesDone();
    const uint32_t target = Read<uint32_t>(this, kDominationPoints);
    int players = HubServicesService::Get().LocalPlayerCount();
    if (players > 2) players = 2;
    for (int i = 0; i < players; ++i)
        if (mPoints[i] > target) return true;
    return false;
}

// A custom hub's target grows with its race day: three events at level 0 give three times
// kRaceDayPointsEasy. Level 1 and unknown levels use the normal value. Other hubs read a fixed
// target.
uint32_t GHub::GetWinPointsTarget() const {
    if (!IsCustomHub() || !mRaceDay) return Read<uint32_t>(this, kPointsTarget);
    uint32_t perEvent = kRaceDayPointsNormal;
    switch (Read<int32_t>(this, kLevel)) {
    case 0:
        perEvent = kRaceDayPointsEasy;
        break;
    case 2:
        perEvent = kRaceDayPointsHard;
        break;
    case 3:
        perEvent = kRaceDayPointsExpert;
        break;
    default:
        break;
    }
    // A damaged record may name more events than it has slots.
    uint32_t events = mRaceDay->record.GetNumEvents();
    if (events > Gameplay::GHubRecord::kMaxEvents) events = Gameplay::GHubRecord::kMaxEvents;
    return events * perEvent;
}

const char* GHub::GetLocationName() const {
    const char* name = Read<const char*>(this, kLocationName);
    return name ? name : "";
}

// Hub number 7 gives the text HUB_NAME_007. The buffer holds even the longest 32-bit number with
// its sign.
uint32_t GHub::GetNameHash() const {
    char text[32];
    std::snprintf(text, sizeof(text), "HUB_NAME_%03d", Read<int32_t>(this, kHubNumber));
    return StringHash(text);
}

uint32_t GHub::GetNameHashLower() const {
    char text[40];
    std::snprintf(text, sizeof(text), "HUB_NAME_LOWER_%03d", Read<int32_t>(this, kHubNumber));
    return StringHash(text);
}

int GHub::GetOrgIndex() const {
    Attrib::Gen::gameplay org(Read<uint32_t>(this, kOrganisation));
    return Read<int32_t>(&org, kOrganisationIndex);
}

// The name is the part of the collection's name after its first slash, so "a/b" gives "b"; a name
// without a slash gives an empty text.
const char* GHub::GetTrackName() const {
    Attrib::Gen::gameplay track(Read<uint32_t>(this, kTrack));
    const GameplayLayout* layout = GameplayLayoutOf(track.GetCollection());
    if (!layout || !layout->name) return "";
    const char* slash = std::strchr(layout->name, '/');
    return slash ? slash + 1 : "";
}

// 0xFFFFFFFF stands for no movie, whichever step fails: no intro key, no such collection or no
// movie name.
uint32_t GHub::GetIntroMovieHash() const {
    const uint32_t key = Read<uint32_t>(this, kIntro);
    if (key == 0) return 0xFFFFFFFFu;
    Attrib::Gen::gameplay intro(key);
    if (!intro.IsValid()) return 0xFFFFFFFFu;
    const char* movie = Read<const char*>(&intro, kIntroMovie);
    if (!movie || !*movie) return 0xFFFFFFFFu;
    return StringHash(movie);
}

// Suppression spares the progress and the career vehicle slots only. The time of day, the tier's
// activity and the event are reset either way.
void GHub::Reset() {
    if (!gResetSuppressed) {
        mBestPoints.clear();
        mPlaces.clear();
        mPoints[0] = mPoints[1] = 0;
        mEventCount = 0;
        std::memset(mDone, 0, sizeof(mDone));
        mRuntimeFlags = 0;
        HubServicesService::Get().ClearCareerVehicleSlots();
    }
    gResetSuppressed = false;
    mTimeOfDay = -1;
    HubServices& services = HubServicesService::Get();
    if (IsCareer() && mTier) services.RestartActivity(mTier->GetCollectionKey());
    services.ResetEventForHub(*this, services.IsOnlineGameMode());
}

void GHub::NextTimeOfDay() {
    uint32_t count = ListLength(this, kTimesOfDay);
    if (count == 0) {
        Attrib::Gen::gameplay track(Read<uint32_t>(this, kTrack));
        count = ListLength(&track, kTimesOfDay);
    }
    // Reset leaves -1, so the first call selects entry 0. After that the index moves up by one and
    // stays on the last entry: with three entries it runs 0, 1, 2, 2.
    if (mTimeOfDay < 0) {
        mTimeOfDay = 0;
    } else if (count > 0) {
        const int last = static_cast<int>(count) - 1;
        mTimeOfDay = mTimeOfDay + 1 > last ? last : mTimeOfDay + 1;
    }
    HubServicesService::Get().SetTimeOfDayLighting(
        Read<uint32_t>(this, kTimesOfDay, static_cast<uint32_t>(mTimeOfDay)));
}

// At most kMaxResults results fit; further ones are left out. Unused places are zeroed because
// LoadFromCareerEntry takes the first event hash of 0 as the end of the list.
void GHub::SaveToCareerEntry(CareerHubState& entry) const {
    entry.runtimeFlags = mRuntimeFlags;
    entry.points[0] = mPoints[0];
    entry.points[1] = mPoints[1];
    entry.zero = 0;
    entry.eventCount = mEventCount;
    uint32_t n = 0;
    for (const auto& [hash, points] : mBestPoints) {
        if (n == CareerHubState::kMaxResults) break;
        entry.bestPoints[n] = points;
        entry.place[n] = static_cast<uint32_t>(FindPlace(hash));
        entry.eventIDHash[n] = hash;
        ++n;
    }
    for (; n < CareerHubState::kMaxResults; ++n)
        entry.bestPoints[n] = entry.place[n] = entry.eventIDHash[n] = 0;
    std::memcpy(entry.done, mDone, sizeof(mDone));
}

// Replaces the hub's results instead of adding to them, so nothing from an earlier career remains.
void GHub::LoadFromCareerEntry(const CareerHubState& entry) {
    mRuntimeFlags = entry.runtimeFlags;
    mPoints[0] = entry.points[0];
    mPoints[1] = entry.points[1];
    mEventCount = entry.eventCount;
    mBestPoints.clear();
    mPlaces.clear();
    for (uint32_t n = 0; n < CareerHubState::kMaxResults && entry.eventIDHash[n] != 0; ++n) {
        mBestPoints[entry.eventIDHash[n]] = entry.bestPoints[n];
        mPlaces[entry.eventIDHash[n]] = static_cast<int32_t>(entry.place[n]);
    }
    std::memcpy(mDone, entry.done, sizeof(mDone));
}

// The output is always emptied first, so a hub that is neither custom nor flagged as built from
// attributes yields a blank record. A race the database does not know is still entered, with 0
// laps.
void GHub::GetHubRecord(Gameplay::GHubRecord& out) const {
    out = Gameplay::GHubRecord();
    if (IsCustomHub() && mRaceDay) {
        out = mRaceDay->record;
        return;
    }
    if ((Flags() & kFlagBuiltFromAttributes) == 0) return;
    out.SetTrack(Read<uint32_t>(this, kTrack));
    const uint32_t listed = ListLength(this, kRaceList);
    GRaceDatabase* db = GRaceDatabase::Get();
    for (uint32_t i = 0; i < listed; ++i) {
        int slot = -1;
        // A slot is free while its race key is 0. When none is left, the remaining races are not
        // recorded.
        for (uint32_t s = 0; s < Gameplay::GHubRecord::kMaxEvents && slot < 0; ++s)
            if (out.GetEvent(static_cast<int>(s)).raceKey == 0) slot = static_cast<int>(s);
        if (slot < 0) break;
        const uint32_t key = Read<uint32_t>(this, kRaceList, i);
        GRaceParameters* race = db ? db->FindRace(key) : nullptr;
        out.SetEvent(slot, key, race ? race->GetNumLaps() : 0);
        out.SetNumEvents(out.GetNumEvents() + 1);
    }
}

Attrib::Attribute GHub::OwnAttribute(uint32_t key) {
    // An inherited attribute becomes the hub collection's own, with the same
    // element count and the inherited elements copied into it.
    if (!IsWritable()) return {};
    Attrib::Attribute a = Get(key);
    if (a.IsValid() && a.IsMutable()) return a;
    const uint32_t count = a.IsValid() ? a.GetLength() : 0;
    const uint32_t size = a.IsValid() ? a.mNode->mDefinition->mElementSize : 0;
    // The elements are saved before AddAttribute, because from then on the key leads to the hub's
    // own attribute and no longer to the inherited one.
    std::vector<uint8_t> inherited(size_t(count) * size);
    for (uint32_t i = 0; i < count; ++i)
        if (const void* p = a.GetElementPointer(i)) std::memcpy(&inherited[size_t(i) * size], p, size);
    if (!AddAttribute(key, count ? count : 1)) return {};
    Attrib::Attribute own = Get(key);
    if (!own.IsValid() || !own.IsMutable()) return {};
    for (uint32_t i = 0; i < count; ++i)
        if (void* p = own.GetElementPointer(i)) std::memcpy(p, &inherited[size_t(i) * size], size);
    return own;
}

// Fails without writing when the attribute cannot be made the hub's own, its elements are smaller
// than the value, or the index has no element.
bool GHub::WriteOwn(uint32_t key, uint32_t index, const void* value, uint32_t size) {
    const Attrib::Attribute a = OwnAttribute(key);
    if (!a.IsValid() || a.mNode->mDefinition->mElementSize < size) return false;
    void* p = a.GetElementPointer(index);
    if (!p) return false;
    std::memcpy(p, value, size);
    return true;
}

bool GHub::SetHubTrackKey(uint32_t track) {
    return WriteOwn(kTrack, 0, &track, sizeof(track));
}

bool GHub::SetHubLevel88A7E3BE(int32_t level) {
    return WriteOwn(kLevel, 0, &level, sizeof(level));
}

bool GHub::SetHubIntAttrib66F40B55(int32_t value) {
    return WriteOwn(kIntAttrib66F40B55, 0, &value, sizeof(value));
}

// The attribute stores a pointer to the text, not the text itself. mLocationName keeps that text
// alive, so any change to the string has to be followed by writing the pointer again.
bool GHub::SetHubLocationName(const char* name) {
    mLocationName = name ? name : "";
    const char* text = mLocationName.c_str();
    return WriteOwn(kLocationName, 0, &text, sizeof(text));
}

void GHub::ClearRaceLists() {
    // Only lists the hub owns are emptied; an inherited list belongs to another collection and is
    // left alone.
    for (uint32_t key : {kEvents, kRaceList}) {
        Attrib::Attribute a = Get(key);
        if (a.IsValid() && a.IsMutable()) a.Resize(0);
    }
    if (GRaceDatabase* db = GRaceDatabase::Get()) db->PurgeCustomRaces();
}

// Appends a custom copy of the race to the hub's list. The list grows before the copy is made; if
// no copy results, the new element holds key 0 and the method returns false. The slot and lap rule
// have no effect here.
bool GHub::AddCustomRace(uint32_t raceKey, int32_t laps, int32_t /*lapRule*/, int slot) {
    GRaceDatabase* db = GRaceDatabase::Get();
    GRaceParameters* templateRace = db ? db->FindRace(raceKey) : nullptr;
    Attrib::Attribute list = OwnAttribute(kRaceList);
    if (!list.IsValid() || !templateRace) return false;
    const uint32_t n = list.GetLength();
    if (!list.Resize(n + 1)) return false;
    GRaceCustom* race = db->CreateCustomRace(templateRace);
    uint32_t key = 0;
    if (race) {
        // The requested laps apply only if the template passes both tests; otherwise the copy's
        // lap count is not touched here.
        if (templateRace->GetIntAttribCC46590B() <= 1 && templateRace->IsFlag6A9A6F5B())
            race->SetNumLaps(laps);
        key = race->GetCollectionKey();
    }
    (void)slot;
    list = Get(kRaceList);
    if (void* p = list.GetElementPointer(n)) std::memcpy(p, &key, sizeof(key));
    return race != nullptr;
}

// Purges the old custom races and rebuilds both them and the list from the race-day record. Empty
// slots are skipped, so list positions can differ from record slots: slots A, empty, B give a list
// of A and B. The advertisement track is reported for every hub, custom or not.
void GHub::ResetCustomRaces() {
    if (IsCustomHub() && mRaceDay) {
        if (GRaceDatabase* db = GRaceDatabase::Get()) db->PurgeCustomRaces();
        Attrib::Attribute list = OwnAttribute(kRaceList);
        if (list.IsValid()) list.Resize(0);
        // A damaged record may claim more events than it has slots.
        uint32_t events = mRaceDay->record.GetNumEvents();
        if (events > Gameplay::GHubRecord::kMaxEvents) events = Gameplay::GHubRecord::kMaxEvents;
        for (uint32_t i = 0; i < events; ++i) {
            const Gameplay::GHubEvent& e = mRaceDay->record.GetEvent(static_cast<int>(i));
            if (e.raceKey != 0) AddCustomRace(e.raceKey, e.laps, e.lapRule, static_cast<int>(i));
        }
    }
    HubServicesService::Get().TellAdvertisementTrack(GetTrackName());
}

void GHub::ResetCustomRaceDay() {
    if (!mRaceDay) return;
    mRaceDay->record = Gameplay::GHubRecord();
    SetHubTrackKey(0);
    ClearRaceLists();
}

// The reset clears the track and the stored record, so it must come before the new values are
// written. For the same reason the argument must not be the hub's own race-day record. Difficulty
// counts from 1 and the level from 0: difficulty 1 becomes level 0, the easy one. The race list
// stays empty until ResetCustomRaces runs.
void GHub::SetHubRecord(const Gameplay::GHubRecord& record) {
    if (!IsCustomHub() || !mRaceDay) return;
    ResetCustomRaceDay();
    SetHubTrackKey(record.GetTrack());
    SetHubLevel88A7E3BE(record.GetDifficulty() - 1);
    mRaceDay->record = record;
}

namespace {

// Built on first use, so a wrapper constructed during program start finds the list ready. The
// pointers are not owned; each wrapper enters and removes itself.
std::vector<GProgressionActivityWrapper*>& WrapperList() {
    static std::vector<GProgressionActivityWrapper*> list = [] {
        std::vector<GProgressionActivityWrapper*> v;
        v.reserve(100);
        return v;
    }();
    return list;
}

} // namespace

GProgressionActivityWrapper::GProgressionActivityWrapper(uint32_t collectionKey)
    : Attrib::Gen::gameplay(collectionKey) {
    WrapperList().push_back(this);
}

GProgressionActivityWrapper::~GProgressionActivityWrapper() {
    std::vector<GProgressionActivityWrapper*>& list = WrapperList();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == this) {
            list.erase(it);
            break;
        }
}

// The caller's buffer must have room for the whole progress block. The returned size tells how far
// to move on to the next block; Load reads the same layout back.
uint32_t GProgressionActivityWrapper::Save(uint8_t* out) const {
    std::memcpy(out, mProgress, sizeof(mProgress));
    return sizeof(mProgress);
}

uint32_t GProgressionActivityWrapper::Load(const uint8_t* in) {
    std::memcpy(mProgress, in, sizeof(mProgress));
    return sizeof(mProgress);
}

const std::vector<GProgressionActivityWrapper*>& GProgressionActivityWrapper::All() {
    return WrapperList();
}

void NotifyProgressWrappers() {
    // By index over the live list: a notified wrapper may add or remove one.
    const std::vector<GProgressionActivityWrapper*>& list = WrapperList();
    // The size is read again on each pass, so a wrapper added during the loop is notified as well.
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->NotifyProgress();
}

GTier::GTier(uint32_t collectionKey) : GProgressionActivityWrapper(collectionKey) {}

int GTier::GetHubWonThreshold() const {
    return Read<int32_t>(this, kWonThreshold);
}
int GTier::GetHubDominatedThreshold() const {
    return Read<int32_t>(this, kDominatedThreshold);
}
int GTier::GetHubRecordThreshold() const {
    return Read<int32_t>(this, kRecordThreshold);
}
uint32_t GTier::GetNextTierKey() const {
    return Read<uint32_t>(this, kNextTier);
}
uint32_t GTier::GetHubCount() const {
    return ListLength(this, kHubList);
}
uint32_t GTier::GetHubKey(uint32_t i) const {
    return Read<uint32_t>(this, kHubList, i);
}
bool GTier::StartsUnlocked() const {
    return Read<uint8_t>(this, kStartsUnlocked) != 0;
}

// Copies the three current counts into the career's entry for this tier. The previous counts and
// the streaks are not part of it.
void GTier::UpdateEntry() const {
    GCareer* career = GCareer::Get();
    CareerTierEntry* entry = career ? career->FindTierEntry(GetCollectionKey()) : nullptr;
    if (!entry) return;
    entry->dominated = mDominated;
    entry->won = mWon;
    entry->records = mRecords;
}

// The previous count takes the value before the increase: from 4 it stays 4 while the count
// becomes 5. The two differ until AcknowledgeCounts makes them equal, which is how a new win can
// be noticed.
void GTier::IncrementHubWon() {
    mPreviousWon = mWon++;
    UpdateEntry();
}

void GTier::IncrementHubRecordReached() {
    mPreviousRecords = mRecords++;
    UpdateEntry();
}

void GTier::IncrementHubDominated() {
    mPreviousDominated = mDominated++;
    UpdateEntry();
    GCareer* career = GCareer::Get();
    if (career && career->AreAllTierHubsComplete(GetCollectionKey())) career->RememberEliteTier(this);
}

// Unlocks the tier that follows this one, together with its hubs, not this tier itself. Nothing
// happens on the last tier or without a career.
void GTier::Unlock() {
    GCareer* career = GCareer::Get();
    GTier* next = career ? career->FindTier(GetNextTierKey()) : nullptr;
    if (!next) return;
    career->UnlockTier(*next);
    career->UnlockTierHubs(*next);
}

// A win ends the losing streak and a loss the winning one, so these two methods never leave both
// above 0.
void GTier::IncrementConsecutiveRacesWon() {
    ++mConsecutiveWon;
    mConsecutiveLost = 0;
}

void GTier::IncrementConsecutiveRacesLost() {
    ++mConsecutiveLost;
    mConsecutiveWon = 0;
}

void GTier::AcknowledgeCounts() {
    mPreviousWon = mWon;
    mPreviousDominated = mDominated;
    mPreviousRecords = mRecords;
}

// Current and previous counts are set alike, so loaded progress does not look newly earned. The
// streaks are not restored.
void GTier::RestoreCounts(const CareerTierEntry& entry) {
    mWon = mPreviousWon = entry.won;
    mDominated = mPreviousDominated = entry.dominated;
    mRecords = mPreviousRecords = entry.records;
}

// Clears the tier's own members only; the career entry keeps its values until the next
// UpdateEntry.
void GTier::ClearCounts() {
    mWon = mDominated = mRecords = 0;
    mPreviousWon = mPreviousDominated = mPreviousRecords = 0;
    mConsecutiveWon = mConsecutiveLost = 0;
}
