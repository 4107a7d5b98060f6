#pragma once
// The opponent manager: every opponent of the game lives in one of its 24
// fixed slots, filed under its key; the manager finds opponents by key, by
// vehicle and by local player and destroys them in place. Beside them it
// holds the two opponent pickers that choose the computer drivers of a race
// (offline from the current career hub, online from the characters whose
// level range holds the hub's tier), and the process-wide AI performance
// settings that make those drivers' cars as strong as the human players'.
#include "gameplay/GOpponent.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class GHub;
class GRaceParameters;

// Attribute keys of the opponent characters and their parent.
namespace GOpponentKeys {
constexpr uint32_t kCharacterRoot = 0xED12C9AFu;
constexpr uint32_t kLevelMin = 0x97C268E1u;
constexpr uint32_t kLevelMax = 0x681B145Eu;
constexpr uint32_t kHubOpponents = 0x5839FA1Au;
constexpr uint32_t kHubWildcardChance = 0x617018EFu;
constexpr uint32_t kVehicleReference = 0xCA832D18u;
} // namespace GOpponentKeys

// OpponentType values of a character.
enum GOpponentType : int32_t { kOpponentRegular = 0, kOpponentWildcard = 2, kOpponentRival = 3 };

class GOfflineOpponentPicker {
public:
    struct TotalledPair {
        uint32_t character;
        uint32_t car;
    };

    // Fills the hub's opponents, the wildcards and the regulars of the hub's
    // tier (0 without a hub); a rival in the hub's list ends the fill.
    void Rebuild(GHub* hub);
    // The order in which characters are offered for the next race.
    void BuildRaceList(GHub* hub);
    // The characters of the race list with a car for the race's class.
    std::vector<uint32_t> GetCandidates();
    std::vector<uint32_t> GetAllCharacters() const;
    // Empties the three character lists (the next race list rebuilds them).
    void Clear();
    void AddTotalledPair(uint32_t character, uint32_t car);

    std::vector<uint32_t> hubOpponents;
    std::vector<uint32_t> wildcards;
    std::vector<uint32_t> regulars;
    std::vector<TotalledPair> totalledPairs;
    std::vector<uint32_t> raceList;
    uint8_t rivalListed = 0;
};

class GOnlineOpponentPicker {
public:
    virtual ~GOnlineOpponentPicker() = default;
    // The regular characters whose range holds the hub's tier, each once.
    void Rebuild(GHub* hub);
    std::vector<uint32_t> GetCandidates();
    std::vector<uint32_t> GetCharacters() const { return characters; }

    std::vector<uint32_t> characters;
};

// How strong the computer drivers' cars are made, in percent of the human
// players' average performance.
struct AIPerformanceSettings {
    static constexpr int kNumTiers = 4;
    static constexpr int kNumKinds = 4;
    static constexpr int kNumSlots = 8;
    static constexpr uint32_t kClassKey = 0x06156061u;
    struct Range {
        int32_t min;
        int32_t max;
    };
    struct Clamp {
        float lo;
        float hi;
    };

    int32_t overrideMin = 0;
    int32_t overrideMax = 0;
    int32_t extraBonus = 0;
    int32_t extraBonusCount = 1;
    int32_t teamBonus = 0;
    int32_t slotBonus[kNumSlots] = {};
    int32_t kindBonus[kNumKinds] = {};
    Range tierRange[kNumTiers] = {};
    Clamp tierClamp[kNumTiers] = {};

    // The process-wide record.
    static AIPerformanceSettings& Get();
    // The fields from the "default" collection of the settings class; the
    // override, the extra bonus and the slot bonuses start again.
    void Load();
    void SetExtraBonus(int32_t value) { extraBonus = value; }
    // Grid slot k belongs to team k / teamSize: a team without a local
    // opponent makes its slots weaker (team 0) or stronger (any other).
    void ApplyTeamBonus(const uint8_t (&teamHasLocal)[kNumSlots], int teamSize);
    // A tier above 3 is read as tier 3 (below 0 as 0); a kind or slot
    // outside its table adds nothing.
    int32_t GetPerformancePercent(int tier, int kind, int slot);
    void ClampPerformance(int tier, float& target) const;
};

// The race preparation's part: the settings loaded afresh with the race's
// own range (none without a race), and, for a team race, the team bonus with
// team (racer slot / team size) marked for every opponent driven here.
void PrepareAIPerformanceSettings(GRaceParameters* race);
void ApplyRaceTeamBonus(int teamSize);

// The average corrected performance of the human players' cars in the race's
// metric and class column; 0 when no car counts.
float GetAverageHumanPerformance();

// Car records by pvehicle name: the pvehicle record exists; a "vehicle"
// record of that name exists; the car may race a wheelie race.
bool PVehicleRecordExists(const char* name);
bool VehicleRecordExists(const char* name);
bool IsCarAllowedInWheelieRace(const char* name);

class GOpponentManager {
public:
    static constexpr int kNumSlots = 24;
    enum SlotKind : uint32_t {
        kSlotFree = 0,
        kSlotLocalHuman = 1,
        kSlotLocalAI = 2,
        kSlotRemoteHuman = 3,
        kSlotRemoteAI = 4,
    };
    static constexpr size_t kSlotStorage = 2304;
    struct Slot {
        uint32_t kind = kSlotFree;
        alignas(8) unsigned char storage[kSlotStorage] = {};
        // The opponent built in the storage, also once its key is removed,
        // so that destroying every opponent reaches it.
        GOpponent* object = nullptr;
    };
    // Walks the opponents in key order.
    class Iterator {
    public:
        Iterator(GOpponentManager* manager, std::map<uint32_t, GOpponent*>::iterator at)
            : mManager(manager), mAt(at) {}
        GOpponent* Get() const { return mAt != mManager->mOpponents.end() ? mAt->second : nullptr; }
        void Next() {
            if (mAt != mManager->mOpponents.end()) ++mAt;
        }

    private:
        GOpponentManager* mManager;
        std::map<uint32_t, GOpponent*>::iterator mAt;
    };

    GOpponentManager();
    ~GOpponentManager();
    GOpponentManager(const GOpponentManager&) = delete;
    GOpponentManager& operator=(const GOpponentManager&) = delete;

    // The manager of the process, null before CreateOpponentManager.
    static GOpponentManager* Get();

    // The first free slot takes the kind: its index and storage; -1 and
    // null when all 24 are in use.
    std::pair<int, void*> AllocateSlot(uint32_t kind);
    // Each returns the opponent already filed under the key, whatever its
    // kind; otherwise one made in a free slot of its kind, or null when
    // every slot is in use.
    GOpponent* CreateOpponent(const char* name, uint32_t key);
    GOpponent* CreateLocalAIOpponent(uint32_t characterKey, uint32_t key, int aiNumber);
    GOpponent* CreateRemoteHumanOpponent(const char* name, uint32_t key);
    GOpponent* CreateRemoteAIOpponent(uint32_t characterKey, uint32_t key);

    GOpponent* FindOpponent(uint32_t key) const;
    GOpponent* FindOpponentForSimable(const IPlayer* player) const;
    GOpponent* FindOpponentForPlayer(int n) const;
    Iterator Begin() { return Iterator(this, mOpponents.begin()); }
    // 1 after removing the key's entry (the opponent is untouched), 0 when
    // the key is not filed.
    int RemoveKey(uint32_t key);
    void DestroyMarkedOpponents();
    void DestroyAllOpponents();
    void RefreshVehicleAI();
    // A remote computer driver becomes one run here, in a new slot, driving
    // the same vehicle; null (nothing changed) for any other opponent or
    // without a free slot.
    GOpponent* TakeOverRemoteAI(uint32_t key);
    std::vector<uint32_t> GetCurrentOpponentList() const;
    bool AreAIOpponentsEnabled() const;

    GOfflineOpponentPicker& OfflinePicker() { return *mOfflinePicker; }
    GOnlineOpponentPicker& OnlinePicker() { return *mOnlinePicker; }
    int CountOpponents() const { return static_cast<int>(mOpponents.size()); }
    const Slot& GetSlot(int i) const { return mSlots[i]; }

private:
    template <class T, class... Args> GOpponent* Create(uint32_t kind, uint32_t key, Args... args);
    // Destroys the opponent in place and frees its slot.
    void DestroyInSlot(GOpponent* opponent);

    std::map<uint32_t, GOpponent*> mOpponents;
    Slot mSlots[kNumSlots];
    GOfflineOpponentPicker* mOfflinePicker;
    GOnlineOpponentPicker* mOnlinePicker;
};

// Start-up: the manager with free slots and empty pickers (a second call
// keeps the first); shutdown destroys it with its opponents.
void CreateOpponentManager();
void DestroyOpponentManager();
