#pragma once
// Career progress: which hubs and tiers are unlocked, their progress entries,
// the progress of the hub the player was in when saving, per-mode event
// counters and the hubs unlocked since the front end last looked. It is kept
// in the career section of the gameplay save block.
#include "core/Service.h"
#include "gameplay/GCareerRecords.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class GHub;
class GTier;

// One career vehicle slot as the section stores it.
struct CareerVehicleSlot {
    static constexpr uint32_t kMaxData = 15240;
    uint32_t carKey;
    int32_t player;
    uint32_t length;
    std::vector<uint8_t> data; // kMaxData bytes
};

// The parts of the career section whose owners sit elsewhere: the career
// game's vehicle slots, track-record counts and elite-movie flags, the
// movie player's section, the current hub and the game flow. Until
// installed: no slots, zero counts, an empty movie section.
class CareerSectionParts {
public:
    virtual ~CareerSectionParts() = default;
    virtual void GetVehicleSlots(std::vector<CareerVehicleSlot>& out) { out.clear(); }
    virtual void SetVehicleSlots(const std::vector<CareerVehicleSlot>& /*slots*/) {}
    // Counts of race modes 1, 3, 4 and 2.
    virtual void GetTrackRecordCounts(uint32_t out[4]) { out[0] = out[1] = out[2] = out[3] = 0; }
    virtual void SetTrackRecordCounts(const uint32_t /*counts*/[4]) {}
    virtual uint8_t GetEliteMovieFlags() { return 0; }
    virtual void SetEliteMovieFlags(uint8_t /*flags*/) {}
    // The movie player's section at `offset` bytes from the block start:
    // its size, its writing (exactly that size) and its reading (the bytes
    // used, or -1 when the section is damaged).
    virtual uint32_t MovieSectionSize(uint32_t offset);
    virtual void WriteMovieSection(uint8_t* out, uint32_t offset);
    virtual int32_t ReadMovieSection(const uint8_t* in, uint32_t available, uint32_t offset);
    virtual void ClearMovieQueue() {}
    // The career hub the player is in (null when none) and the game flow.
    virtual GHub* CurrentHub() { return nullptr; }
    virtual int GameFlowState() { return 0; }
    virtual bool BootedIntoCareer() { return false; }
};
class NullCareerSectionParts final : public CareerSectionParts {};
using CareerSectionPartsService = Service<CareerSectionParts, NullCareerSectionParts>;

// The front end's side of unlocking: reward markers redeemed through its
// marker manager (kinds 15 and 16). Until installed: nothing is redeemed.
class CareerRewards {
public:
    virtual ~CareerRewards() = default;
    virtual void RedeemMarker(int /*kind*/) {}
};
class NullCareerRewards final : public CareerRewards {};
using CareerRewardsService = Service<CareerRewards, NullCareerRewards>;

// What the career asks of the event, the race status, the front end, the
// code-entry table, telemetry and the career game. Until installed: no
// current event, no win, and the rest does nothing.
class CareerServices {
public:
    virtual ~CareerServices() = default;
    // The current event's race collection key (0 without an event).
    virtual uint32_t CurrentEventRaceKey() { return 0; }
    // Whether a local player won the race just run.
    virtual bool DidPlayerWin() { return false; }
    // The front end is told the hub to show (data id 14001).
    virtual void ShowHub(uint32_t /*hubKey*/) {}
    // A new career: the telemetry event, the code-entry table, the movie
    // player's played list and the career game.
    virtual void LogTelemetry(int /*category*/, int /*code*/, const char* /*text*/) {}
    virtual void ResetCodeEntryForNewCareer() {}
    virtual void EmptyPlayedMovies() {}
    virtual void StartNewCareerGame() {}
};
class NullCareerServices final : public CareerServices {};
using CareerServicesService = Service<CareerServices, NullCareerServices>;

// The bytes a stored movie section takes at `offset` bytes from the block
// start (count, keys, ten 32-byte queue slots, padding to 16); -1 when it
// does not fit in `available`.
int32_t CareerMovieSectionBytes(const uint8_t* in, uint32_t available, uint32_t offset);

class GCareer {
public:
    static constexpr uint8_t kSectionMarker = 206;
    static constexpr uint32_t kSectionLimit = 0xFC00;
    static constexpr uint32_t kAlign = 16;
    static constexpr uint32_t kMaxVehicleSlots = 10;

    // Hub attributes read by unlocking and completion counts.
    static constexpr uint32_t kLockedWithoutTier = 0x73A5392Au;
    static constexpr uint32_t kOutsideProgression = 0xCFBB1A59u;
    static constexpr uint32_t kOutsideProgression2 = 0xA38CE91Eu;
    static constexpr uint32_t kHubOutsideProgression = 0x605EDDD2u;
    static constexpr int kMarkerA = 15;
    static constexpr int kMarkerB = 16;

    // Entries sized and keyed by the career game's hubs and tiers, then
    // reset. The first career made is the one Get gives while it lives.
    GCareer(std::vector<GHub*> hubs, std::vector<GTier*> tiers);
    ~GCareer();
    GCareer(const GCareer&) = delete;
    GCareer& operator=(const GCareer&) = delete;
    static GCareer* Get();

    GHub* FindHub(uint32_t key) const;
    // The career's hubs in its order.
    const std::vector<GHub*>& Hubs() const { return mHubs; }
    GTier* FindTier(uint32_t key) const;
    bool IsHubUnlocked(const GHub& hub);
    bool IsTierUnlocked(const GTier& tier);
    bool IsHubEntryFlag4(const GHub& hub);
    bool IsHubCompleted(const GHub& hub);
    void UnlockHub(GHub& hub);
    void UnlockTier(GTier& tier);
    // Runs on a tier: every listed hub that exists and starts unlocked is
    // unlocked.
    void UnlockTierHubs(const GTier& tier);
    bool AreAllTierHubsComplete(uint32_t tierKey);
    uint32_t CountCompletedCareerHubs();
    uint32_t CountProgressionHubs() const;
    // Hub entry flags of career hubs (false / nothing without an entry).
    bool HasHubEntryFlag(const GHub& hub, uint32_t flag);
    void SetHubEntryFlag(const GHub& hub, uint32_t flag);
    void RememberEliteTier(GTier* tier) { mRememberedTier = tier; }
    GTier* GetRememberedTier() const { return mRememberedTier; }
    void AcknowledgeEliteTier();
    // Counts the current event's race into its mode's counters.
    void CountEventResult();
    // The saved hub state is zero-filled.
    void ClearStats();
    // Hands the saved hub to the front end and keeps its progress through
    // the hub's next reset; then the saved state is cleared.
    void RestoreSavedHub();
    void ResetHubEntry(const GHub& hub);
    void ResetCareerHubEntries();
    void NewCareer();
    void SetPlayerVehicleDestroyed() { mVehicleDestroyed = 1; }
    bool IsPlayerVehicleDestroyed() const { return mVehicleDestroyed != 0; }
    const std::vector<GHub*>& NewlyUnlockedHubs() const { return mNewlyUnlocked; }
    void ClearNewlyUnlockedHubs() { mNewlyUnlocked.clear(); }

    CareerHubEntry* FindHubEntry(uint32_t hubKey);
    CareerTierEntry* FindTierEntry(uint32_t tierKey);
    const std::vector<CareerHubEntry>& HubEntries() const { return mHubEntries; }
    const std::vector<CareerTierEntry>& TierEntries() const { return mTierEntries; }
    CareerSavedBlock& SavedBlock() { return mSaved; }
    bool IsCareerStarted() const { return mSaved.careerStarted != 0; }
    bool HasSavedHub() const { return mSaved.hub.hubKey != 0; }
    void SetCaptureHubKey(bool b) { mCaptureHubKey = b ? 1 : 0; }
    bool CapturesHubKey() const { return mCaptureHubKey != 0; }

    void InitHubEntries();
    void InitTierEntries();
    void ResetCareer();

    // Writes the section at `cursor` (blockStart is the save block's start,
    // for alignment); nothing past `limit` bytes from the cursor. Vehicle
    // slots that do not fit are left out. False when even the rest does not
    // fit. `sizeOut` gets the bytes written.
    bool Save(uint8_t* cursor, const uint8_t* blockStart, uint32_t limit, uint32_t* sizeOut);
    // Reads a section of at most `limit` bytes. The career is reset first; a
    // wrong marker or any count or length outside the section refuses it and
    // leaves the career reset.
    bool Load(const uint8_t* cursor, const uint8_t* blockStart, uint32_t limit);
    // Whether Load would take the section: the same checks, nothing changed.
    static bool CheckSection(const uint8_t* cursor, const uint8_t* blockStart, uint32_t limit);

private:
    struct SectionLayout;
    static bool ReadLayout(const uint8_t* cursor, const uint8_t* blockStart, uint32_t limit,
                           SectionLayout& out);
    bool IsProgressionHub(const GHub& hub) const;

    std::vector<GHub*> mHubs;
    std::vector<GTier*> mTiers;
    std::vector<CareerHubEntry> mHubEntries;
    std::vector<CareerTierEntry> mTierEntries;
    std::vector<GHub*> mNewlyUnlocked;
    CareerSavedBlock mSaved{};
    GTier* mRememberedTier = nullptr;
    uint8_t mVehicleDestroyed = 0;
    uint8_t mCaptureHubKey = 1;
};
