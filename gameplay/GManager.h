#pragma once
// The gameplay manager: the one object of the process that owns what of the
// race and career flow outlives a race. GManagerBase holds the data packs,
// the instance registry, the runtime store and the timers; GManager adds the
// race flow (start, per-step update and stop of gameplay), the start
// markers, the progress values, the jump to a marker, the preloaded-vehicle
// cache, the live characters, the activation list and the saved block.
//
// InitGameplayManager creates it at start-up and publishes it; it lives
// until the process ends.
#include "core/Vector.h"
#include "gameplay/GCharacter.h"
#include "gameplay/GManagerBase.h"
#include "world/WorldServices.h"

#include <cstdint>
#include <map>
#include <vector>

class GActivity;
class GMarker;
class GRaceParameters;
class GTrigger;
class ISimable;
struct WorldIcon;
struct WorldIconVisibility;

class GManager : public GManagerBase, public GCharacterHost {
public:
    // The save block: a digest of the rest, a header of counts, then the
    // store records, timers, progress values, milestones, speed traps, flag
    // set, saved values, the two start markers and the career section, each
    // section 16-byte aligned.
    static constexpr uint32_t kSaveBlockSize = 65536;
    static constexpr uint32_t kSaveBlockTag = 0x656D6147; // "Game"
    static constexpr uint32_t kSaveBlockVersion = 12;
    static constexpr uint32_t kSaveHeaderSize = 128;
    static constexpr uint32_t kSaveFlagBits = 512;
    static constexpr uint32_t kCareerSectionLimit = 0xFC00;
    static constexpr int kLiveCharacterRoom = 16;

    explicit GManager(const char* dataFileName);
    ~GManager() override;

    // The published manager; before InitGameplayManager, a manager without
    // data that keeps the saved state.
    static GManager& Get();

    // ---- the manager's operations (order as in GManagerBase)
    void TakePendingRace() override;
    void StartGameplay() override;
    // Once gameplay has started: whether every handler of the event race's
    // activity that carries a chunk has it loaded (each is loaded now); the
    // first handler whose chunk does not load is named in *failed.
    bool RaceScriptsLoad(uint32_t* failed);
    void StopGameplay() override;
    void Update(float dt) override;
    void ResetProgress() override;
    void OnRacePackLoaded(GameplayPack* pack) override;
    void OnRacePackUnloading(GameplayPack* pack) override;
    void Initialise() override;
    void ReleaseWorldObjects() override;
    void HideWorldIcons() override;
    void ClearCurrentRace() override;
    void OnGameplayStopped() override {}
    void PrepareCustomRace() override;
    void OnGameplayStarted() override;
    int GetMaxLoadedRacePacks() const override { return kMaxLoadedRacePacks; }
    // Fills the buffer (zeroed first): false when it is shorter than the
    // header or a section does not fit.
    bool WriteSaveBlock(void* buffer, uint32_t length) override;
    // Takes a block in: false, with nothing changed, for a short buffer, a
    // digest, tag or version that does not match, or any count, size or
    // offset that runs past the buffer.
    bool ReadSaveBlock(const void* buffer, uint32_t length) override;
    bool LoadCore(const char* dataFileName) override;
    void ActivateStartActivities() override;

    // ---- progress values: current and best per name
    struct ProgressValue {
        uint32_t key;
        float current;  // -1 when never set
        float best;     // -1 when never set
        uint32_t flags; // bit 0: a larger value is better
    };
    void SetProgressValue(const char* name, float value);
    void IncrementProgressValue(const char* name);
    const ProgressValue* FindProgressValue(const char* name) const;
    const ProgressValue* FindProgressValueByKey(uint32_t key) const;
    // Marks whether a larger value of the name is better.
    void SetProgressLargerIsBetter(const char* name, bool larger);

    // ---- start markers
    uint32_t GetStartMarkerKey();
    bool GetStartPosition(Vector3& position, Vector3& direction);
    void SetCareerStartMarker(uint32_t key) { mCareerStartMarker = key; }
    void SetAlternateStartMarker(uint32_t key) { mAlternateStartMarker = key; }
    void SetUseAlternateStartMarker(bool use) { mUseAlternateStartMarker = use ? 1 : 0; }
    void SetOverrideStartMarker(uint32_t key) { mOverrideStartMarker = key; }
    uint32_t GetCareerStartMarker() const { return mCareerStartMarker; }
    uint32_t GetAlternateStartMarker() const { return mAlternateStartMarker; }
    uint32_t GetOverrideStartMarker() const { return mOverrideStartMarker; }
    bool GetUseAlternateStartMarker() const { return mUseAlternateStartMarker != 0; }

    // ---- the jump to a marker
    bool JumpToMarker(uint32_t markerKey, bool resetWorld);
    void ServiceJump();
    // Read by the quick game's readiness test and the driving camera.
    bool IsJumpPending() const { return mJumpPending != 0; }

    // ---- races started from the world
    void StartRaceFromInGame(uint32_t eventIdHash);
    void StartRace(GRaceParameters* race, bool alreadyCustom);

    // ---- the preloaded-vehicle cache
    void PrepareRaceVehicles(GRaceParameters* race);
    bool CreateCachedVehicle(const char* vehicleName);
    ISimable* TakeCachedVehicle(const char* vehicleName) override;
    // The characters' side of the cache.
    ISimable* TakeRandomCachedVehicle() override;
    void ReturnCachedVehicle(uint32_t key, ISimable* vehicle) override;
    IVehicleCache* VehicleCache() override { return nullptr; }
    int CurrentRaceMode() override;
    ISimable* CreateVehicle(int driverClass, uint32_t vehicleKey, const Vector3& position,
                            const Vector3& facing) override;
    bool AreCachedVehiclesReady() const;
    void ClearVehicleCache();
    uint32_t CachedVehicleCount() const { return static_cast<uint32_t>(mVehicleCache.size()); }
    // The cache's side of a vehicle release: a cached vehicle may go when its
    // cinematic matches (the entry is then removed); a live character's only
    // when it did not come from the cache, has been unseen for a while and
    // the character is the first live one; any other vehicle may go.
    bool CanReleaseVehicle(ISimable* vehicle, bool cinematic, bool cinematicPlaying);
    void OnVehicleReleased(ISimable* vehicle);

    // ---- world icons and effects
    // Places the world icons of the loaded track sections.
    void PlaceStandingIcons();
    // Whether the icon is one of the manager's world icons.
    bool IsWorldIcon(const WorldIcon* icon) const;
    // Every trigger re-creates and re-places its effects, and every world
    // icon is renewed.
    void RefreshWorldEffects();
    // The hiding-spot icons again from the track's path zones; while
    // gameplay runs the standing icons are placed.
    void AddHidingSpotIcons();

    // ---- live characters
    // Every live character is despawned and the live list emptied.
    void DespawnLiveCharacters();
    void AddLiveCharacter(GCharacter* character) override;
    void RemoveLiveCharacter(GCharacter* character) override;
    const std::vector<GCharacter*>& LiveCharacters() const { return mLiveCharacters; }

    // ---- the activation list and start callbacks
    void QueueActivation(uint32_t key) { mActivationList.push_back(key); }
    void CancelActivation(uint32_t key);
    const std::vector<uint32_t>& ActivationList() const { return mActivationList; }
    using StartCallback = void (*)();
    void AddStartCallback(StartCallback callback) { mStartCallbacks.push_back(callback); }

    // ---- opponents
    void AddOpponentCharacter(uint32_t characterKey);
    uint32_t GetOpponentCandidate(int index);
    const char* GetCharacterCarForRace(uint32_t characterKey);

    // ---- lookups
    GRuntimeInstance* FindInstanceByKeyRef(const uint32_t* key) const {
        return key ? FindInstance(*key) : nullptr;
    }
    static GActivity* FindActivityByKey(uint32_t key);
    static GCharacter* FindCharacterByKey(uint32_t key);
    static GTrigger* FindTriggerByKey(uint32_t key);
    static GMarker* FindMarkerByKey(uint32_t key);

    // ---- the pending race (set by the reload-game event)
    void SetPendingRace(uint32_t eventIdHash) { mPendingRace = eventIdHash; }
    uint32_t GetPendingRace() const { return mPendingRace; }

    // ---- flags and state read by others
    bool AllowEngageEvents() const { return mAllowEngageEvents != 0; }
    bool AllowEngageSafehouse() const { return mAllowEngageSafehouse != 0; }
    bool AllowMenuGates() const { return mAllowMenuGates != 0; }
    // The seven icon category bytes the scripts set (cleared at every
    // gameplay start) and the icon switches of the update.
    uint8_t* IconCategories() { return mIconCategories; }
    WorldIconVisibility IconVisibility() const;
    float GetFade() const { return mFade; }
    uint8_t* GameplayFlags() { return mFlags; }

    // ---- the saved values (kept in the save block, in list order)
    void AddSavedValue(uint32_t value) { mSavedValues.push_back(value); }
    const std::vector<uint32_t>& SavedValues() const { return mSavedValues; }
    // Sets a progress value's entry whole (the save block's reader).
    void RestoreProgressValue(const ProgressValue& value) { mProgress[value.key] = value; }

    // The zone callback added while gameplay runs.
    static void OnZoneChanged(uint32_t sectionKey, bool entered);

private:
    bool IsCachedVehicle(ISimable* vehicle) const;
    // Position and facing of the marker instance of the key; false when the
    // key names no registered marker.
    bool FindMarkerPose(uint32_t key, Vector3& position, Vector3& direction) const;
    // The race's activity is reset and activated.
    void RestartRaceActivity(GRaceParameters* race);
    void CollectCachedVehicles(uint32_t collectionKey, int depth);

    const char* mFileName;
    std::vector<GCharacter*> mLiveCharacters;
    std::map<uint32_t, ISimable*> mVehicleCache;
    std::map<uint32_t, ProgressValue> mProgress;
    uint8_t mAllowEngageEvents = 0;
    uint8_t mAllowEngageSafehouse = 0;
    uint8_t mAllowMenuGates = 0;
    uint8_t mIconCategories[7] = {};
    uint8_t mFlags[64] = {};
    uint32_t mCareerStartMarker = 0;
    uint32_t mAlternateStartMarker = 0;
    uint8_t mUseAlternateStartMarker = 0;
    uint32_t mOverrideStartMarker = 0;
    std::vector<uint32_t> mSavedValues;
    uint8_t mJumpPending = 0;
    uint8_t mJumpResetWorld = 0;
    uint32_t mJumpTarget = 0;
    uint32_t mPendingRace = 0;
    std::vector<uint32_t> mActivationList;
    std::vector<StartCallback> mStartCallbacks;
    float mFade = 0.0f;
    float mFadeDirection = 1.0f;
};

// Position and facing of a gameplay collection's layout: the stored (x, y, z)
// is placed at (-y, z, x) and the facing is (0, 0, 1) turned about the
// vertical axis by -heading/360 of a turn. False without a layout.
bool GameplayLayoutPose(uint32_t collectionKey, Vector3& position, Vector3& direction);

// The published manager, null before InitGameplayManager.
GManager* TheGManager();

// What the world tells gameplay: its markers changed (the pursuit-breaker
// icons are made again), its path zones changed (the hiding-spot icons), a
// section has no knocked-over props record (its pending kind-14 icons are
// wanted). It answers the world's race-status questions from the race status:
// its state word is the race-set-up word (1 while a race is set up, 0 when
// roaming), its mode value the play mode (1 in a quick race); both 0 outside
// a race. Whether a race holds the world's state fixed keeps the world's
// answer (no).
class GameplayWorldNotifications : public WorldGameplayServices {
public:
    void NotifyMarkersChanged() override;
    void NotifyZonesChanged() override;
    void MarkPendingOfKind14(uint32_t sectionKey) override;
    int GetRaceStatusState() override;
    int GetRaceStatusMode() override;
};

// Start-up: creates the manager with the data file, publishes it, runs
// Initialise and LoadCore. False (nothing published) when the data does not
// load.
bool InitGameplayManager(const char* fileName);
// Why the last InitGameplayManager failed over its data files (the manager's
// LoadError); empty after a success or a failure of another kind.
const std::string& GameplayDataLoadError();
// Drops the published manager (tests, shutdown).
void ShutdownGameplayManager();
