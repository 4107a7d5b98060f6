#pragma once
// The hub sub-layer (ids 14000-14035): the current hub of the career game,
// its points, races, kind and flags, the player count, and the selection of
// hubs; and the hub commands behind the hub and map screens (the map's tiers
// and hubs, newly unlocked hubs, hub names, record holders, king hubs,
// required cars) and the messages that tell gameplay the car and event the
// player picked. Everything is read from the career game, its hubs and tiers
// and the career progress at the moment of the call; the layer keeps only
// the two-player flag and the practice flag.
#include "frontend/dal/DALInterface.h"
#include "frontend/dal/DALVehicleCommands.h"

#include <cstdint>
#include <vector>

class GHub;

class DALHub : public DALInterface {
public:
    static constexpr int kSubLayerIndex = 14;

    bool GetInt(DALDataId id, int* out, int a, int b, int c) override;
    bool SetInt(DALDataId id, int value, int a, int b, int c) override;
    bool GetString(DALDataId id, char* buffer, int size, int a, int b, int c) override;
    bool SetString(DALDataId, const char*, int, int, int, int) override { return false; }

    // The layer's words (the practice flag is set through SetPracticeMode).
    static bool GetTwoPlayerFlag();
    static bool GetPracticeFlag();
    static void ResetWords();
};

namespace DALHubCommands {

// Map-hub flags.
enum : uint32_t {
    kMapHubUnlocked = 0x001,
    kMapHubWon = 0x002,
    kMapHubDominated = 0x004,
    kMapHubChallengeDay = 0x008,
    kMapHubFlag69 = 0x010,
    kMapHubNext = 0x020,
    kMapHubCustom = 0x040,
    kMapHubNotCareer = 0x080,
    kMapHubOneAtATime = 0x100,
    kMapHubPlain = 0x200,
    kMapHubSplitScreen = 0x400,
    kMapHubMultiplayer = 0x800,
    kMapHubPlayModes = 0xE00,
};

// One race line of a map hub.
struct MapHubEventLine {
    uint32_t eventKey;        // event-ID hash or race key
    uint32_t disciplineLabel; // event id 3058
    uint32_t preview;         // event id 3051
    int32_t length;           // event id 3001
    uint32_t nameKey;         // event id 3047
    int32_t laps;
    uint32_t flags; // 1: a race of mode id 29-31; 2: the laps are the race's lap rule
};

// The map-hub widget's record: what the map screen builds its widget from.
struct MapHubEntry {
    GHub* hub = nullptr;
    uint32_t flags = 0;
    uint32_t key = 0;
    uint32_t nameHash = 0;
    const char* location = nullptr;
    uint32_t track = 0;
    int32_t number = -1; // 16 + slot for a custom hub, 99 for the garage
    int32_t reward = 0;
    uint32_t detail = 0; // a label key, or the bits of a float (flag 0x200)
    uint32_t secondLabel = 0;
    uint32_t difficultyLabel = 0;
    std::vector<MapHubEventLine> events;
};

// One tier of the map with its hubs.
struct MapTierEntry {
    uint32_t tierKey = 0;
    uint32_t leadHub = 0;
    int index = 0;
    bool firstFlag = false;
    bool secondFlag = false;
    uint32_t words[6] = {}; // won, dominated, records and their previous values
    int32_t attributes[3] = {};
    int32_t recordCount = 0;
    std::vector<MapHubEntry> hubs;
};

// Posts MHubCarChanged (car handle, player) to "Frontend" with the online
// flag, else to "Gameplay".
class SelectCar : public DLCommandObject {
public:
    SelectCar(int32_t handle, int player, bool online) : mHandle(handle), mPlayer(player), mOnline(online) {}
    bool Execute() override;
    int32_t mHandle;
    int mPlayer;
    bool mOnline;
};

class StartEvent : public DLCommandObject {
public:
    explicit StartEvent(uint32_t eventKey) : mEventKey(eventKey) {}
    bool Execute() override;
    uint32_t mEventKey;
};

class ChangeEvent : public DLCommandObject {
public:
    ChangeEvent(uint32_t eventIndex, int32_t minimumPlayers, const uint8_t bytes[6]);
    bool Execute() override;
    uint32_t mEventIndex;
    int32_t mMinimumPlayers;
    uint8_t mBytes[6];
};

class SetPracticeMode : public DLCommandObject {
public:
    explicit SetPracticeMode(bool on) : mOn(on) {}
    bool Execute() override;
    bool mOn;
};

class GetScoresAndConditions : public DLCommandObject {
public:
    bool Execute() override;
    int mPoints[2] = {};
    int mWinPoints = 0;
    int mDominationPoints = 0;
};

class GetHubIsType : public DLCommandObject {
public:
    GetHubIsType(uint32_t hubKey, int32_t kind) : mHubKey(hubKey), mKind(kind) {}
    bool Execute() override;
    uint32_t mHubKey;
    int32_t mKind;
    bool mResult = false;
};

// Localised texts of 64 characters at most.
class GetHubOrgName : public DLCommandObject {
public:
    explicit GetHubOrgName(uint32_t hubKey) : mHubKey(hubKey) {}
    bool Execute() override;
    uint32_t mHubKey;
    char mText[64] = {};
};

class GetHubLocationName : public DLCommandObject {
public:
    explicit GetHubLocationName(uint32_t hubKey) : mHubKey(hubKey) {}
    bool Execute() override;
    uint32_t mHubKey;
    char mText[64] = {};
};

class GetHubPreviewDisplay : public DLCommandObject {
public:
    explicit GetHubPreviewDisplay(uint32_t hubKey) : mHubKey(hubKey) {}
    bool Execute() override;
    uint32_t mHubKey;
    char mTitle[64] = {};
    char mSubtitle[64] = {};
};

class GetHubRecordHolder : public DLCommandObject {
public:
    explicit GetHubRecordHolder(uint32_t hubKey) : mHubKey(hubKey) {}
    bool Execute() override;
    uint32_t mHubKey;
    char mName[64] = {};
    int32_t mValue = 0;
};

class GetKingHubRewardData : public DLCommandObject {
public:
    explicit GetKingHubRewardData(uint32_t hubKey) : mHubKey(hubKey) {}
    bool Execute() override;
    uint32_t mHubKey;
    int32_t mReward = 0;
    uint32_t mProfileWords[2] = {};
};

class GetKingHubData : public DLCommandObject {
public:
    static constexpr int kMaxRaces = 5;
    explicit GetKingHubData(uint32_t hubKey) : mHubKey(hubKey) {}
    bool Execute() override;
    uint32_t mHubKey;
    int32_t mKind = -1; // left as it is for a hub that is no king hub
    uint32_t mLabels[2] = {};
    uint32_t mImage = 0;
    int mRaceCount = 0;
    uint32_t mRaceNames[kMaxRaces] = {};
    uint32_t mEventLabels[kMaxRaces] = {};
};

// Per discipline (grip, drift, drag, speed): whether the hub has races of it
// and whether the player has a car for them.
class GetRequiredCarsToRaceHub : public DLCommandObject {
public:
    explicit GetRequiredCarsToRaceHub(uint32_t hubKey) : mHubKey(hubKey) {}
    bool Execute() override;
    uint32_t mHubKey;
    bool mNeeded[4] = {};
    bool mHasCars[4] = {};
};

class CreateHubCars : public DLCommandObject {
public:
    bool Execute() override;
    // Whether the cars were made (once per process).
    static bool HaveRun();
    static void ResetForTests();
};

class GetMapHubs : public DLCommandObject {
public:
    explicit GetMapHubs(bool allTiers, bool everyHub = false) : mAllTiers(allTiers), mEveryHub(everyHub) {}
    bool Execute() override;
    bool mAllTiers;
    bool mEveryHub;
    uint32_t mCurrentHub = 0;
    std::vector<MapTierEntry> mTiers;
    // The entry of the current hub when it can be selected: tier and hub
    // index (-1 none).
    int mCurrentTier = -1;
    int mCurrentEntry = -1;
};

class GetNewlyUnlockedHubs : public DLCommandObject {
public:
    GetNewlyUnlockedHubs(const std::vector<MapTierEntry>* map, bool keep) : mMap(map), mKeep(keep) {}
    bool Execute() override;
    const std::vector<MapTierEntry>* mMap;
    bool mKeep;
    std::vector<const MapHubEntry*> mFirst;
    std::vector<const MapHubEntry*> mSecond;
    const MapHubEntry* mSpecial = nullptr;
    const MapTierEntry* mCurrentTierEntry = nullptr;
    const MapHubEntry* mHubEntry = nullptr;
    const MapTierEntry* mHubTierEntry = nullptr;
};

class InitNewCustomMapHub : public DLCommandObject {
public:
    explicit InitNewCustomMapHub(MapHubEntry& entry) : mEntry(entry) {}
    bool Execute() override;
    MapHubEntry& mEntry;
};

class DeleteCustomMapHub : public DLCommandObject {
public:
    explicit DeleteCustomMapHub(MapHubEntry& entry) : mEntry(entry) {}
    bool Execute() override;
    MapHubEntry& mEntry;
};

} // namespace DALHubCommands
