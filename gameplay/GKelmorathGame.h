#pragma once
// The career game object: it builds the career's hubs and tiers from the
// gameplay collections, makes the collections of the six custom hubs (user
// race days), keeps the current hub and tier, owns the players' hub cars and
// a small store of their damage between races, counts broken track records
// per race mode, and starts a new or offline career. It is the vehicle cache
// of the hub cars and a provider of world selection names.
#include "core/Service.h"
#include "core/UCOM.h"
#include "core/Vector.h"
#include "gameplay/ISelectionSet.h"
#include "vehicle/behavior/IVehicleCache.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class GHub;
class GTier;
class GOpponent;
class IVehicle;
struct HSIMABLE__;
using HSIMABLE = HSIMABLE__*;
namespace Attrib {
class Instance;
}
namespace Hermes {
class Message;
}

// A part of the career game that a library above gameplay makes: the three
// script binders, the race-statistics keeper and the achievement tracker.
class KelmorathPart {
public:
    virtual ~KelmorathPart() = default;
};
enum class KelmorathPartKind : uint8_t {
    HubBinder,
    TierBinder,
    RaceParametersBinder,
    RaceStats,
    Achievements
};

// Where a hub car stands: position and the two axes of its orientation.
struct HubCarPlacement {
    Vector3 position;
    Vector3 forward;
    Vector3 up;
};

// The front end's data of the career game: the career car (data id 6025),
// a player's hub car (6002) and the end of the first-day flow (the command
// DDayFlowDone). The data-access layer installs its answers; until then no
// car is known and nothing happens.
class KelmorathFrontEndData {
public:
    virtual ~KelmorathFrontEndData() = default;
    virtual int GetCareerCar() { return -1; }
    virtual int GetHubCar(int /*player*/) { return -1; }
    virtual void SetHubCar(int /*player*/, int /*car*/) {}
    virtual void RunDDayFlowDone() {}
};
using KelmorathFrontEndDataService = Service<KelmorathFrontEndData, KelmorathFrontEndData>;

// What the career game asks of the front end's data, the game flow, the
// vehicles and their damage, the damage meter, cinematics and the parts
// made above gameplay. Until installed: one local player, no vehicles, no
// damage data, the front end's data as installed, and nothing happens.
class KelmorathServices {
public:
    virtual ~KelmorathServices() = default;
    // The race-statistics keeper and the achievement tracker.
    virtual std::unique_ptr<KelmorathPart> CreatePart(KelmorathPartKind /*kind*/) { return nullptr; }

    // Front-end data: the career car (data id 6025), a player's hub car
    // (6002), and the command DDayFlowDone, as the front end's data answers
    // them.
    virtual int GetCareerCar() { return KelmorathFrontEndDataService::Get().GetCareerCar(); }
    virtual int GetHubCar(int player) { return KelmorathFrontEndDataService::Get().GetHubCar(player); }
    virtual void SetHubCar(int player, int car) {
        KelmorathFrontEndDataService::Get().SetHubCar(player, car);
    }
    virtual void RunDDayFlowDone() { KelmorathFrontEndDataService::Get().RunDDayFlowDone(); }

    // The game flow: its state, the option that begins the career directly,
    // the quit to the front end, the region to load and its loading.
    virtual int GameFlowState() { return 0; }
    virtual bool BootsIntoCareer() { return false; }
    virtual void PostQuitToFrontEnd(int /*cause*/, int /*value*/) {}
    virtual uint32_t GetRegion() { return 0; }
    virtual void SetRegion(uint32_t /*region*/) {}
    virtual void PrepareFrontEndForLoading() {}
    virtual void LoadRegion() {}

    // The gameplay manager's hub: where hub cars stand and the hub's start.
    virtual void SetHubCarLocation(uint32_t /*locationKey*/) {}
    virtual void StartHub() {}
    // The event hears that the career car was made.
    virtual void NotifyEvent() {}

    // Vehicles: local players, a player's vehicle, hub cars made from the
    // player car database at a place, whether one still exists, its removal
    // from the world, its placement, the audio commit after a car change,
    // and the in-game cinematics' count of hub cars (false without them).
    virtual int LocalPlayerCount() { return 1; }
    virtual HSIMABLE PlayerVehicle(int /*player*/) { return nullptr; }
    virtual HSIMABLE CreateHubVehicle(int /*player*/, int /*car*/, const Vector3& /*position*/,
                                      float /*headingDegrees*/) {
        return nullptr;
    }
    virtual void CreateCareerVehicle(int /*car*/) {}
    virtual bool VehicleExists(HSIMABLE /*vehicle*/) { return false; }
    virtual void RemoveVehicle(HSIMABLE /*vehicle*/) {}
    virtual bool GetPlacement(HSIMABLE /*vehicle*/, HubCarPlacement& /*out*/) { return false; }
    virtual void SetPlacement(HSIMABLE /*vehicle*/, const HubCarPlacement& /*placement*/) {}
    virtual void PostCommitAudioAssets() {}
    virtual bool CinematicHubCarCount(int /*players*/, int& /*result*/) { return false; }

    // A vehicle's damage: the size of its data (-1: cannot), the data
    // written out, restored (-1: failed), and a repair.
    virtual int32_t DamageDataSize(HSIMABLE /*vehicle*/) { return -1; }
    virtual void WriteDamageData(HSIMABLE /*vehicle*/, uint8_t* /*out*/, uint32_t /*size*/) {}
    virtual int32_t RestoreDamageData(HSIMABLE /*vehicle*/, const uint8_t* /*data*/, uint32_t /*size*/) {
        return 0;
    }
    virtual void RepairVehicle(HSIMABLE /*vehicle*/) {}

    // The player car database, the career's car table: the handle of the
    // car it keeps for a preset ride (-1 when it knows none), a garage car
    // made from that car with a class (its handle, -1 when none was made),
    // and the record of the last car given as a reward, with its class.
    virtual int32_t FindPresetCar(uint32_t /*presetKey*/) { return -1; }
    virtual int32_t CreateCustomizableCar(int32_t /*handle*/, int /*classValue*/) { return -1; }
    virtual void SetLastRewardCar(int32_t /*handle*/, int /*classValue*/) {}

    // The damage meter heard on "OverallDamage": MNotifyCarDamage, its value,
    // its alternative value (practice), and its reset.
    virtual void HearCarDamage(const Hermes::Message& /*message*/) {}
    virtual float GetMeterValue() { return 0.0f; }
    virtual float GetMeterAlternativeValue() { return 0.0f; }
    virtual void SetMeterValue(float /*value*/) {}
    virtual void ResetMeter() {}
};
class NullKelmorathServices final : public KelmorathServices {};
using KelmorathServicesService = Service<KelmorathServices, NullKelmorathServices>;

// The script binders of the hub, the tier and the race parameters, which
// the script library makes. Until installed: none.
class KelmorathBinderFactory {
public:
    virtual ~KelmorathBinderFactory() = default;
    virtual std::unique_ptr<KelmorathPart> CreateBinder(KelmorathPartKind /*kind*/) { return nullptr; }
};
class NullKelmorathBinderFactory final : public KelmorathBinderFactory {};
using KelmorathBinderFactoryService = Service<KelmorathBinderFactory, NullKelmorathBinderFactory>;

// The per-player hub-car operations the hubs use.
class GHubSimHelper {
public:
    virtual void CreateHubCar(int player, int car, uint32_t locationKey) = 0;
    // Has no effect.
    virtual void Idle() {}
    virtual void ReleaseHubCar(int player, bool keepDamage) = 0;
    virtual int SwitchHubCar(int player, int car, uint32_t locationKey) = 0;

protected:
    ~GHubSimHelper() = default;
};

class GKelmorathGame : public UCOM::Object, public IVehicleCache, public GHubSimHelper, public ISelectionSet {
public:
    // Collections the career data names.
    static constexpr uint32_t kHubParent = 0xD8DF001Au;
    static constexpr uint32_t kTierParent = 0x3379CF7Fu;
    static constexpr uint32_t kTemplateHub = 0xF73E31D7u;
    static constexpr uint32_t kStartTier = 0x446F3129u;
    static constexpr uint32_t kStartHub = 0x055DB9CAu;
    static constexpr uint32_t kNewCareerTier = 0x7ACAB1AFu;
    static constexpr uint32_t kNewCareerHub = 0x605EDDD2u;
    static constexpr uint32_t kNewCareerRace = 0x8B1671F4u;
    static constexpr uint32_t kCustomHubTier = 0xCDC737D6u;
    // Attributes.
    static constexpr uint32_t kLocationName = 0xEBDFE511u;
    static constexpr uint32_t kHubFlags = 0xD335030Bu;
    static constexpr uint32_t kTierHubList = 0x0260968Fu;
    static constexpr uint32_t kCarLocation = 0x2241F4CDu;
    static constexpr uint32_t kTrack = 0xD5F6FDCCu;
    static constexpr uint32_t kRegion = 0xF77B36C2u;
    static constexpr uint32_t kFireworkGroups = 0xD888C0A3u;
    static constexpr uint32_t kSelectionSets = 0xF4540F2Eu;
    static constexpr uint32_t kSelectionExtras = 0x0B730889u;
    static constexpr const char* kSceneryGroupPrefix = "SCENERY_GROUP_";

    static constexpr int kCustomHubs = 5;
    static constexpr int kCustomHubNameSize = 10;
    static constexpr const char* kCustomHubFormat = "ctm%d";
    static constexpr const char* kCornerHubName = "crnr";
    // GetCustomHubSlot of a hub that is no custom hub.
    static constexpr int kNotCustomHub = 0x7FFFFFFD;

    // The career's play mode, the game-flow state of the front end, and the
    // cause of the offline career's quit to the front end.
    static constexpr int kCareerPlayMode = 3;
    static constexpr int kGameFlowInFrontEnd = 3;
    static constexpr int kQuitCause = 25;

    // Elite tiers: a flag per type and the movie it queues.
    struct EliteType {
        int type;
        uint8_t flag;
        const char* movie;
    };
    static constexpr EliteType kEliteTypes[] = {{1, 0x01, "FMV07_Geffect"},
                                                {2, 0x08, "FMV09_Nitrocide"},
                                                {3, 0x02, "FMV06_RogueSpeed"},
                                                {4, 0x04, "FMV08_NoiseBomb"}};

    static constexpr int kPlayers = 2;
    static constexpr int kDamageSlots = 10;
    static constexpr uint32_t kDamageDataSize = 15240;

    // One player's hub car damage kept between races.
    struct DamageSlot {
        int32_t car = -1;    // -1: free
        int32_t player = -1; // -1 when free
        uint32_t length = 0;
        uint8_t restoreFailed = 0;
        uint8_t captureFailed = 0;
        uint8_t data[kDamageDataSize] = {};

        bool IsFree() const { return car == -1; }
        void Free();
        void Capture(int player, int car, HSIMABLE vehicle);
        void Restore(HSIMABLE vehicle, int player, int car);
    };

    // Builds hubs, tiers and the custom hubs' links; makes the parts owned
    // by the game. The first game made is the one Get gives while it lives.
    GKelmorathGame();
    ~GKelmorathGame() override;
    GKelmorathGame(const GKelmorathGame&) = delete;
    GKelmorathGame& operator=(const GKelmorathGame&) = delete;
    static GKelmorathGame* Get();

    // Script methods.
    uint32_t GetTrackRecordCount(int mode) const;
    void RepairAllLocalPlayers();
    void RepairAllLocalAIs();
    void UnlockEliteOrgTier(int type, uint32_t tierKey);
    void ShowFireworks();

    // Hubs and tiers.
    int GetHubCount() const { return static_cast<int>(mHubs.size()); }
    GHub* GetHubByIndex(int i) const;
    GHub* FindHub(uint32_t key) const;
    int GetTierCount() const { return static_cast<int>(mTiers.size()); }
    GTier* GetTierByIndex(int i) const;
    GTier* FindTier(uint32_t key) const;
    std::vector<GHub*> HubList() const;
    std::vector<GTier*> TierList() const;
    GHub* GetCustomHub(int slot) const;
    int GetCustomHubSlot(const GHub* hub) const;
    uint32_t GetCustomHubKey(int slot) const;
    const char* GetCustomHubName(int slot) const;
    static bool IsHubCollection(uint32_t key);
    // The current hub is a career hub (the movie player's career question).
    static bool IsCareerMovieHub();

    GHub* GetCurrentHub() const { return mCurrentHub; }
    // The achievement tracker (null before the game is set up).
    KelmorathPart* GetAchievements() const { return mAchievements.get(); }
    GTier* GetCurrentTier() const { return mCurrentTier; }
    void SetCurrentHub(GHub* hub);
    void SetCurrentTier(GTier* tier);

    // Track records per race mode 1..4, counted while in a hub.
    void IncrementTrackRecordCount(int mode);
    // The stored order: modes 1, 3, 4, 2.
    void GetTrackRecordCounts(uint32_t out[4]) const;
    void SetTrackRecordCounts(const uint32_t counts[4]);
    uint8_t GetEliteMovieFlags() const { return mEliteMovieFlags; }
    void SetEliteMovieFlags(uint8_t flags) { mEliteMovieFlags = flags; }

    // Careers.
    void BeginOfflineCareer();
    void NewCareer();
    static void SpawnCareerCar();

    // Gameplay start and stop.
    void CreateHubActivities();
    void DestroyHubActivities();
    void OnVehicleDestroyed(const Hermes::Message& message);
    // A game booted straight into a race: the first hub without a hub id
    // lends its tier, is reset and moves to its next time of day; the
    // opponent picker of the game mode is rebuilt for the current hub; the
    // scenery groups the hub names are switched on.
    void SetUpBootHub();

    // The event's questions: the damage meter is there (between the start
    // of gameplay and its stop); the car table knows a preset ride; a rival's
    // preset ride given to the player's garage with a class.
    bool HasDamageMeter() const { return mDamageMeterSubscription != 0; }
    bool IsCareerCarKnown(uint32_t presetKey) const;
    void GiveCareerCar(uint32_t presetKey, int classValue);

    // Hub cars.
    void CreateHubCar(int player, int car, uint32_t locationKey) override;
    void ReleaseHubCar(int player, bool keepDamage) override;
    int SwitchHubCar(int player, int car, uint32_t locationKey) override;
    HSIMABLE GetHubVehicle(int player) const;
    int GetHubCarKey(int player) const;

    // Damage slots.
    DamageSlot* FindDamageSlot(int player, int car);
    const DamageSlot& GetDamageSlot(int i) const { return mDamageSlots[i]; }
    void ClearDamageSlots();
    void CaptureDamage(HSIMABLE vehicle);
    void RestoreDamage(HSIMABLE vehicle);
    void ReleasePlayerDamage(const GOpponent* opponent);
    // The career section's slot list: the used slots, and their replacement.
    struct SavedSlot {
        int32_t car;
        int32_t player;
        uint32_t length;
        const uint8_t* data; // kDamageDataSize bytes
    };
    std::vector<SavedSlot> SaveDamageSlots() const;
    void LoadDamageSlots(const std::vector<SavedSlot>& slots);

    // The front end's damage meter of a hub challenge.
    float GetDamageForHubChallenge();
    void ApplyDamageForHubChallenge(float value);

    // Position (-y, z, x) and heading in degrees of a collection's layout;
    // false when it has none.
    static bool GetCollectionPosition(uint32_t key, Vector3& position, float& headingDegrees);
    static void FormatSceneryGroupName(const char* text, char* out, uint32_t size);

    // The vehicle cache of the hub cars.
    uint32_t GetOwnerValue() const override { return 0; }
    const char* GetCacheName() const override { return "GKelmorathGame"; }
    bool CanRelease(const IVehicle& vehicle, const IVehicleCache* requester) const override;
    void OnVehicleReleased(const IVehicle& vehicle) override;
    bool MayTakeVehicle(HSIMABLE vehicle, const IVehicleCache* asking) const;
    void ForgetVehicle(HSIMABLE vehicle);

    // The world selection names of the current hub.
    void AddSelectionSets(ISelectionConsumer& consumer, bool withoutExtras) override;

private:
    void BuildHubs();
    void BuildTiers();
    void LinkCustomHubs();
    void MakeCustomHubCollection(int slot, const char* name);
    static void HearCarDamage(const Hermes::Message& message);
    static void HearVehicleDestroyed(const Hermes::Message& message);

    std::map<uint32_t, GHub*> mHubMap;
    std::vector<std::unique_ptr<GHub>> mHubs;
    GHub* mCurrentHub = nullptr;
    std::vector<std::unique_ptr<GTier>> mTiers;
    GTier* mCurrentTier = nullptr;
    HSIMABLE mHubVehicle[kPlayers] = {};
    int32_t mHubCar[kPlayers] = {-1, -1};
    uint32_t mDamageMeterSubscription = 0;
    char mCustomHubNames[kCustomHubs][kCustomHubNameSize] = {};
    // The five "ctm" hubs, then "crnr".
    uint32_t mCustomHubKeys[kCustomHubs + 1] = {};
    // The writable collections made for them, kept while the game lives.
    std::vector<std::unique_ptr<Attrib::Instance>> mCustomHubCollections;
    std::unique_ptr<KelmorathPart> mBinders[3];
    uint32_t mTrackRecords[4] = {}; // modes 1, 3, 4, 2
    uint8_t mEliteMovieFlags = 0;
    std::unique_ptr<KelmorathPart> mRaceStats;
    std::unique_ptr<KelmorathPart> mAchievements;
    uint32_t mVehicleDestroyedSubscription = 0;
    bool mOfflineCareerBegun = false;
    DamageSlot mDamageSlots[kDamageSlots];
};
