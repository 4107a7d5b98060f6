#pragma once
// Career hubs and tiers. A hub is one place of the career: the races held
// there, the points the local players earned, the best result per race, the
// races won. A tier groups hubs and counts how many were won, dominated or
// had a track record beaten. User-made race days are custom hubs whose races
// come from a stored race-day record.
#include "core/Service.h"
#include "gameplay/GCareerRecords.h"
#include "gameplay/GRaceDayRecord.h"
#include "gameplay/GameplayClass.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GHub;
class GTier;
class GRaceCustom;

// What hubs ask of the libraries above gameplay and of parts of the career
// built elsewhere. Until installed: one local player and nothing happens.
class HubServices {
public:
    virtual ~HubServices() = default;
    // Local (human) players of this machine.
    virtual int LocalPlayerCount() { return 1; }
    // Clears the career vehicle slots.
    virtual void ClearCareerVehicleSlots() {}
    // Stops and starts again the runtime activity of a collection.
    virtual void RestartActivity(uint32_t /*collectionKey*/) {}
    // Tells the event to reset for this hub (online form when asked).
    virtual void ResetEventForHub(GHub& /*hub*/, bool /*online*/) {}
    // True when the game-mode flags name an online game (bit 2 or 4).
    virtual bool IsOnlineGameMode() { return false; }
    // The global time-of-day lighting record's setting; false when it does
    // not exist.
    virtual bool SetTimeOfDayLighting(uint32_t /*settingKey*/) { return false; }
    // The in-game advertisement object, when active, hears the hub's track.
    virtual void TellAdvertisementTrack(const char* /*trackName*/) {}
    // The event's activity that runs a race (with the practice flag); its
    // collection key, 0 when there is none.
    virtual uint32_t StartEventActivity(uint32_t /*raceKey*/, bool /*practice*/) { return 0; }
    // MHubEventStarted on the gameplay port.
    virtual void SendHubEventStarted() {}
    // The gameplay manager starts a race: a custom race itself, or a race by
    // its event-ID hash.
    virtual void StartCustomRace(GRaceCustom* /*race*/) {}
    virtual void StartRaceByHash(uint32_t /*eventIDHash*/) {}
    // Shadows the shadow-car holder has loaded.
    virtual int LoadedShadowCount() { return 0; }
    // A player's hub car (front-end data id 6002), its placing by the career
    // vehicle cache at a car location, and MHubCarChanged on "Frontend".
    virtual int GetHubCar(int /*player*/) { return -1; }
    virtual void SetHubCar(int /*player*/, int /*car*/) {}
    virtual void PlaceHubCar(int /*car*/, int /*player*/, uint32_t /*carLocation*/) {}
    virtual void SendHubCarChanged(int /*car*/, int /*player*/) {}
    // Movies: whether the movie player exists, playing one, and
    // MNotifyMovieFinished on the gameplay port.
    virtual bool HasMoviePlayer() { return false; }
    virtual void PlayMovie(const char* /*name*/) {}
    virtual void SendMovieFinished() {}
    // The race status after a race: every racer's two attached objects are
    // stopped and deleted, an active race is ended and the race parameters
    // are forgotten.
    virtual void CleanUpRaceStatus() {}
    // Statistics keepers hear a gameplay event unless the game booted
    // straight into a race.
    virtual bool BootedIntoRace() { return false; }
    virtual void NotifyStatisticsKeepers(int event);
};
class NullHubServices final : public HubServices {};
using HubServicesService = Service<HubServices, NullHubServices>;

// One gameplay collection of the career.
class GCareerElement : public Attrib::Gen::gameplay {
public:
    static constexpr uint32_t kElementNumber = 0x6ADABCFAu;
    explicit GCareerElement(uint32_t collectionKey);
    virtual ~GCareerElement() = default;
    virtual int GetElementNumber() const;
};

// A custom hub's race day and the hub it belongs to.
struct GHubRaceDay {
    Gameplay::GHubRecord record;
    GHub* hub;
};

class GHub : public GCareerElement {
public:
    // Collection keys and attributes.
    static constexpr uint32_t kHubParent = 0xD8DF001Au;
    static constexpr uint32_t kFlags = 0xD335030Bu;
    static constexpr int32_t kCareerHubFlags = 6;
    static constexpr int32_t kFlagBuiltFromAttributes = 0x2;
    static constexpr int32_t kFlagCustom = 0x8;
    static constexpr uint32_t kRaceList = 0x68E54E10u;
    static constexpr uint32_t kEvents = 0xB4BA7399u;
    static constexpr uint32_t kOneAtATime = 0x97D64B08u;
    static constexpr uint32_t kChallenge = 0x9AEAAF86u;
    static constexpr uint32_t kFlag69DB2C6D = 0x69DB2C6Du;
    static constexpr uint32_t kFlag650BE38E = 0x650BE38Eu;
    static constexpr uint32_t kWinPoints = 0x8A2D102Cu;
    static constexpr uint32_t kDominationPoints = 0x5187BF01u;
    static constexpr uint32_t kHubNumber = 0xDB89AB5Cu;
    static constexpr uint32_t kLocationName = 0xEBDFE511u;
    static constexpr uint32_t kTrack = 0xD5F6FDCCu;
    static constexpr uint32_t kOrganisation = 0xB9CB167Eu;
    static constexpr uint32_t kOrganisationIndex = 0x439456C3u;
    static constexpr uint32_t kCarLocation = 0x2241F4CDu;
    static constexpr uint32_t kTimesOfDay = 0xF0DE5021u;
    static constexpr uint32_t kIntro = 0xA71FBA02u;
    static constexpr uint32_t kIntroMovie = 0xBEAB64C5u;
    static constexpr uint32_t kIntAttrib66F40B55 = 0x66F40B55u;
    static constexpr uint32_t kPointsTarget = 0x6C6B7DB8u;
    static constexpr uint32_t kLevel = 0x88A7E3BEu;
    static constexpr uint32_t kEventIDAttribute = 0xA78403ECu;
    static constexpr uint32_t kActivityRaces = 0x50FF45C2u;
    static constexpr uint32_t kShadowLapRule = 0xCC46590Bu;
    static constexpr uint32_t kTutorialHub = 0x055DB9CAu;
    static constexpr const char* kTutorialMovie = "Tutorial08_ChallengeHub";
    static constexpr int kPostEventStatistics = 2;

    // Runtime flags.
    static constexpr uint32_t kPracticeMode = 0x001;
    static constexpr uint32_t kRuntimeFlag40 = 0x040;
    static constexpr uint32_t kTrackRecordBroken = 0x100;

    static constexpr uint32_t kDoneSlots = 8;
    // Per-event points of a race day by its level (race-day difficulty - 1).
    static constexpr uint32_t kRaceDayPointsEasy = 4500;   // level 0
    static constexpr uint32_t kRaceDayPointsNormal = 4750; // level 1 and any other
    static constexpr uint32_t kRaceDayPointsHard = 5250;   // level 2
    static constexpr uint32_t kRaceDayPointsExpert = 5500; // level 3

    explicit GHub(uint32_t collectionKey);
    ~GHub() override;
    GHub(const GHub&) = delete;
    GHub& operator=(const GHub&) = delete;

    // Script methods.
    bool IsCareer() const;
    bool IsWon() const;
    bool IsDominated() const;
    uint32_t GetEventCount() const { return mEventCount; }
    void IncrementEventCount() { ++mEventCount; }
    void Reset();
    void SetPracticeMode(bool b);
    bool IsPracticeMode() const { return (mRuntimeFlags & kPracticeMode) != 0; }
    void SetSelectedEventIndex(int i) { mSelectedEventIndex = i; }
    int GetSelectedEventIndex() const { return mSelectedEventIndex; }
    bool Unlock() { return false; }
    void OnExitHubSelect() {}
    // The event's activity for a race of the hub; null key (0) when none.
    uint32_t StartEventFromKey(uint32_t key);
    uint32_t StartEventFromIndex(int i);
    void StartCurrentEvent();
    void StartRace(int i);
    void SetupPlayerCar(int car, int player);
    void UpdateCars();
    void DoTutorial();
    void UpdatePostEventStats();
    // Back from a race to the hub.
    void CleanUpAfterRace();
    uint32_t GetCurrentEventActivity() const { return mCurrentEventActivity; }
    uint32_t GetSelectedEventKey() const { return mSelectedEventKey; }
    void SetSelectedEventKey(uint32_t key) { mSelectedEventKey = key; }
    // Cinematic flags of a career hub's career entry (false / nothing for
    // other hubs and without an entry).
    bool HasDoneIntroNIS() const;
    bool HasDoneDelayedNIS() const;
    bool HasDoneUnlockNIS() const;
    void SetDoneIntroNIS();
    void SetDoneDelayedNIS();
    void SetDoneUnlockNIS();

    // Races.
    uint32_t GetRaceKey(int i, bool byIndex) const;
    uint32_t GetRaceCount(bool all) const;
    uint32_t FindRaceIndex(uint32_t key) const;
    const char* GetRaceEventID(int i) const;
    uint32_t GetRaceEventIDHash(int i) const;
    // Best points of a race here; null when it has none.
    const uint32_t* FindRecordEntry(uint32_t hash) const;
    int FindPlace(uint32_t hash) const;
    void MarkRaceDone(uint32_t raceKey);
    bool AreAllRacesDone() const;
    uint32_t GetDoneKey(int slot) const { return slot >= 0 && slot < int(kDoneSlots) ? mDone[slot] : 0; }

    // Points: the racer of local player `player` scored `points` (the sum of
    // its standing's three values) with `place` in the race `raceKey`.
    void AwardEventPoints(int player, uint32_t raceKey, uint32_t points, int place);
    void RecordEventResult(uint32_t hash, uint32_t points, int place);
    uint32_t GetPlayerScore(int i) const { return i >= 0 && i < 2 ? mPoints[i] : 0; }
    uint32_t GetWinPointsTarget() const;

    // Attributes.
    const char* GetLocationName() const;
    uint32_t GetNameHash() const;
    uint32_t GetNameHashLower() const;
    int GetOrgIndex() const;
    const char* GetTrackName() const;
    uint32_t GetIntroMovieHash() const;
    bool IsCustomHub() const;
    bool IsChallengeHub() const;
    bool IsOneAtATime() const;
    bool IsFlag69DB2C6D() const;
    int GetIntAttrib66F40B55() const;
    bool IsTrackRecordFlagSet() const { return (mRuntimeFlags & kTrackRecordBroken) != 0; }
    void SetTrackRecordFlag() { mRuntimeFlags |= kTrackRecordBroken; }
    void ClearTrackRecordFlag() { mRuntimeFlags &= ~kTrackRecordBroken; }
    bool IsFlag40() const { return (mRuntimeFlags & kRuntimeFlag40) != 0; }
    bool IsSpecialFlagged() const;
    uint32_t GetRuntimeFlags() const { return mRuntimeFlags; }

    // Custom hubs.
    void GetHubRecord(Gameplay::GHubRecord& out) const;
    void SetHubRecord(const Gameplay::GHubRecord& record);
    void ResetCustomRaceDay();
    // Custom hubs: the race list is made again from the race day's events.
    void ResetCustomRaces();
    void ClearRaceLists();
    // Appends a custom race made from the race `raceKey` (laps kept for a
    // lap race whose lap rule is at most 1). False when no race was made.
    bool AddCustomRace(uint32_t raceKey, int32_t laps, int32_t lapRule, int slot);
    void SetTrackKey(uint32_t track) { SetHubTrackKey(track); }
    // Writers of the hub's own copy of an attribute (custom hubs' runtime
    // collections); false when the hub's collection is not writable.
    bool SetHubTrackKey(uint32_t track);
    bool SetHubLevel88A7E3BE(int32_t level);
    bool SetHubIntAttrib66F40B55(int32_t value);
    bool SetHubLocationName(const char* name);
    const GHubRaceDay* GetRaceDay() const { return mRaceDay.get(); }

    // Time of day: the index into the hub's list, -1 before the first call.
    void NextTimeOfDay();
    int GetTimeOfDayIndex() const { return mTimeOfDay; }

    // Career entry exchange.
    void SaveToCareerEntry(CareerHubState& entry) const;
    void LoadFromCareerEntry(const CareerHubState& entry);

    GTier* GetTier() const { return mTier; }
    void SetTier(GTier* tier) { mTier = tier; }

    // The next Reset keeps the hub's progress (set when a saved hub is
    // restored; a new career clears it).
    static void SetResetSuppressed(bool b);
    static bool IsResetSuppressed();

private:
    int32_t Flags() const;
    bool HasEntryFlag(uint32_t flag) const;
    void SetEntryFlag(uint32_t flag);
    bool WriteOwn(uint32_t key, uint32_t index, const void* value, uint32_t size);
    Attrib::Attribute OwnAttribute(uint32_t key);

    uint32_t mReserved0 = 0;
    uint32_t mRuntimeFlags = 0;
    uint32_t mPoints[2] = {};
    uint32_t mEventCount = 0;
    uint32_t mCurrentEventActivity = 0;
    uint32_t mSelectedEventKey = 0;
    int32_t mSelectedEventIndex = 0;
    GTier* mTier = nullptr;
    std::unique_ptr<GHubRaceDay> mRaceDay;
    std::map<uint32_t, uint32_t> mBestPoints; // event-ID hash -> best points
    std::map<uint32_t, int32_t> mPlaces;      // event-ID hash -> place with them
    uint32_t mReserved1 = 0;
    int32_t mTimeOfDay = -1;
    uint32_t mDone[kDoneSlots] = {};
    std::string mLocationName; // text the location-name attribute points at
};

// An attribute instance of a gameplay collection with a 32-bit progress word
// (two 16-bit halves). Every live wrapper is in one list, which the race
// database notifies when race progress changes.
class GProgressionActivityWrapper : public Attrib::Gen::gameplay {
public:
    explicit GProgressionActivityWrapper(uint32_t collectionKey);
    virtual ~GProgressionActivityWrapper();
    GProgressionActivityWrapper(const GProgressionActivityWrapper&) = delete;
    GProgressionActivityWrapper& operator=(const GProgressionActivityWrapper&) = delete;

    // Hears that race progress changed; nothing by default.
    virtual void NotifyProgress() {}
    // The progress word; each returns the 4 bytes it used.
    virtual uint32_t Save(uint8_t* out) const;
    virtual uint32_t Load(const uint8_t* in);

    uint16_t GetProgressLow() const { return mProgress[0]; }
    uint16_t GetProgressHigh() const { return mProgress[1]; }
    void SetProgress(uint16_t low, uint16_t high) {
        mProgress[0] = low;
        mProgress[1] = high;
    }

    static const std::vector<GProgressionActivityWrapper*>& All();

private:
    uint16_t mProgress[2] = {};
};

// Every live progression wrapper hears that race progress changed.
void NotifyProgressWrappers();

class GTier : public GProgressionActivityWrapper {
public:
    static constexpr uint32_t kTierParent = 0x3379CF7Fu;
    static constexpr uint32_t kHubList = 0x0260968Fu;
    static constexpr uint32_t kWonThreshold = 0xB6D66D6Au;
    static constexpr uint32_t kDominatedThreshold = 0x0F539E91u;
    static constexpr uint32_t kRecordThreshold = 0xA0F0A5BCu;
    static constexpr uint32_t kNextTier = 0xDA8CDAFBu;
    static constexpr uint32_t kStartsUnlocked = 0xEA855EAFu;

    explicit GTier(uint32_t collectionKey);

    uint32_t GetHubWonCount() const { return mWon; }
    uint32_t GetHubDominatedCount() const { return mDominated; }
    uint32_t GetHubRecordCount() const { return mRecords; }
    int GetHubWonThreshold() const;
    int GetHubDominatedThreshold() const;
    int GetHubRecordThreshold() const;
    uint32_t GetPreviousWon() const { return mPreviousWon; }
    uint32_t GetPreviousDominated() const { return mPreviousDominated; }
    uint32_t GetPreviousRecords() const { return mPreviousRecords; }
    uint32_t GetConsecutiveRacesWon() const { return mConsecutiveWon; }
    uint32_t GetConsecutiveRacesLost() const { return mConsecutiveLost; }

    // Each count moves after its previous value takes the old count; the
    // tier's career entry then gets the three counts. A dominated hub that
    // completes the tier's hubs makes the career remember the tier.
    void IncrementHubWon();
    void IncrementHubRecordReached();
    void IncrementHubDominated();
    // The career unlocks the next tier and its hubs (nothing when there is
    // no such tier).
    void Unlock();
    void IncrementConsecutiveRacesWon();
    void IncrementConsecutiveRacesLost();
    void AcknowledgeCounts();
    // Counts and previous values taken from a stored entry.
    void RestoreCounts(const CareerTierEntry& entry);
    // Counts, previous values and streaks back to zero.
    void ClearCounts();
    void Initialize() {}

    uint32_t GetCollectionKey() const { return Instance::GetCollectionKey(); }
    uint32_t GetNextTierKey() const;
    uint32_t GetHubCount() const;
    uint32_t GetHubKey(uint32_t i) const;
    bool StartsUnlocked() const;

private:
    void UpdateEntry() const;

    uint32_t mWon = 0, mDominated = 0, mRecords = 0;
    uint32_t mPreviousWon = 0, mPreviousDominated = 0, mPreviousRecords = 0;
    uint32_t mConsecutiveWon = 0, mConsecutiveLost = 0;
};
