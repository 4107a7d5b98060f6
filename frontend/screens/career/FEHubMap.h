#pragma once
// The career's front door: the hub map flow. From the main menu the player
// lands on the career map (entry 0), the race-day map (1), the car select of
// the current hub (2) or a showdown (3, 4; 5 the showdown's mode 2). The
// flow picks a hub and its cars and leaves the front end to race (result 1),
// or backs out (result 0); it fronts the career's tree menu on
// "FEHubTree.fng" (map, overview, garage folder, markers, statistics, code
// entry, save), opens the not-eligible screen when the player has no car for
// a hub, creates, edits and deletes user-made race days, and shows the
// one-time hints and the unlock animation.
//
// Its children are created by their flow names; a name without a row gives
// no child and the item stays inert. Game thread only.
#include "frontend/dal/DALHub.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/widgets/FEAnimMenu.h"

#include "core/Service.h"

#include <cstdint>
#include <memory>
#include <vector>

using DALHubCommands::MapHubEntry;
using DALHubCommands::MapTierEntry;

namespace FEHubMapStates {
inline constexpr int kMap = 0, kTree = 1, kUnlockAnimation = 2, kMovie = 3, kOverview = 5, kTreeChild = 6,
                     kCustomiseFromTree = 9, kCustomiseFromMap = 10, kCarSelect = 11, kCarSelectDirect = 12,
                     kNotEligible = 15, kNotEligibleAfterEdit = 16, kGarageFolder = 17, kRaceDayManage = 18,
                     kRaceDaySettingsNew = 21, kRaceDaySettingsSaved = 22, kDeleteSave = 23,
                     kDeleteSaving = 24, kPlayersForHub = 25, kPlayersForNewRaceDay = 26, kCannotCreate = 27,
                     kShowRaceDayQuestion = 28, kRaceDayQuestion = 29, kShowDeleteQuestion = 30,
                     kDeleteQuestion = 31, kShowDeletedNotice = 32, kDeletedNotice = 33, kShowdownA = 34,
                     kShowdownB = 35, kShowdownFinal = 36, kShowdownSaved = 37, kRaceDayMapAgain = 38,
                     kUnlockSave = 39, kTreeSave = 40, kRaceDayHint = 42, kUnlockHint = 43, kCodeEntry = 46,
                     kCodeSave = 47;
} // namespace FEHubMapStates

// What the hub map asks of the save layer: the next save keeps the data it
// has instead of defaulting it. Nothing until the memory-card layer installs
// its own.
class FEHubMapSaveHooks {
public:
    virtual ~FEHubMapSaveHooks() = default;
    virtual void SetDoNotDefaultData(bool) {}
};
class NullFEHubMapSaveHooks final : public FEHubMapSaveHooks {};
using FEHubMapSaveHooksService = Service<FEHubMapSaveHooks, NullFEHubMapSaveHooks>;

// The four race modes in the order grip, drift, drag, speed: whether the
// hub has races of the mode and the player owns no car for it.
struct FEHubMissingModes {
    bool missing[4] = {};
    bool Any() const { return missing[0] || missing[1] || missing[2] || missing[3]; }
};
FEHubMissingModes FEHubMissingModesFor(uint32_t hubKey);

class FEHubMapStateManager : public FEStateManager {
public:
    static constexpr const char* kFlowName = "FEHubMapStateManager";
    static constexpr const char* kTreePackage = "FEHubTree.fng";
    static constexpr const char* kNotEligiblePackage = "FEHubNotEligible.fng";
    static constexpr uint32_t kTreeTitle = 0x5815A2B5u;
    static constexpr uint32_t kTreeObjects[2] = {0xCE386166u, 0x32048027u};
    static constexpr uint32_t kRootTreeGroup = 44, kGarageTreeGroup = 47;

    FEHubMapStateManager(FEStateManager* parent, int entryValue);
    ~FEHubMapStateManager() override;
    static FEHubMapStateManager* Get();
    // The hub key the online flows put in focus (0: none).
    static void SetHubOverride(uint32_t key);
    static uint32_t GetHubOverride();

    void Start() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;
    // The returns on which the flow leaves for a race: a car selection that
    // picked the cars, a king duel whose race starts.
    static bool LeavesForRace(int subState, int result);
    void OnExit() override;
    void OnSelectionChanged(uintptr_t item) override;
    void OnItemChosen(uintptr_t item, int button) override;
    void OnAccept() override;
    void OnBack() override;
    void OnButtonPressed4() override;
    void OnLeftTriggerPressed() override;
    void OnLeft(uint32_t object) override;
    void OnRightTriggerPressed() override;
    void OnActivate() override;
    void Update() override;
    void ShowState() override;
    void OnSubStateChanged() override;
    // Shows the players question of a new race day (the online map asks
    // its own).
    virtual void ShowCreateRaceDayChoice();

    void SetSelectedHub(uint32_t key) { mSelectedHub = key; }
    uint32_t GetSelectedHub() const { return mSelectedHub; }
    // The hub override when set, else the selected hub.
    uint32_t HubInFocus() const;
    bool GetTwoPlayerChoice() const { return mTwoPlayers; }
    bool GetCameraDonePending() const { return mCameraDonePending; }
    int GetTreeSubState() const { return mTreeSubState; }
    bool HasSavedTree() const { return mSavedTree != nullptr; }
    const char* GetMovieName() const { return mMovieName; }
    std::vector<MapTierEntry>& GetTiers() { return mTiers; }
    // Whether the player may race the hub in focus.
    bool IsEligible() const;

protected:
    // Opens the race-day flow for a new race day in the map's custom slot,
    // in mode 0 (one player), 1 (split screen) or 2 (online play), forward
    // as kRaceDayManage; false when the flow has no row.
    bool OpenRaceDayFlow(int mode);
    // The sub-state in which the race-day map comes up again on the race
    // day the flow just made, or -1 to stay: this map opens none for a
    // race day made for online play.
    virtual int MadeRaceDayMapState(uint32_t hubKey) const;
    // The race-day map up again after a race day was made: the tiers
    // fetched again and the made race day selected.
    void ReloadHubs();
    // The made race day's settings in the given mode, pushed as
    // settingsState; the not-eligible screen when the player has no car
    // for it.
    void OpenMadeRaceDaySettings(int mode, int settingsState);

private:
    // Fetches the tiers again and selects the hub in focus (or the default).
    void LoadHubs();
    void SelectAfterActivate();
    bool CareerMap() const { return mEntryValue != 1 && mEntryValue != 2; }
    void ShowMapPackage();
    void PushCarSelect(int countdown);
    void PushShowdown(int mode, uint32_t hub, int subState, bool forward);
    void PushMemcard(int mode, int subState);
    void EnterTreeChild(FEStateManager* child, int subState);
    void HideTreeObjects();
    void SetTreeInput(bool enabled);
    void OpenRaceDaySettings(int subState, int countdown, bool forward);

    uint32_t mSelectedHub = 0;
    std::vector<MapTierEntry> mTiers;
    uint32_t mFirstHub = 0;
    std::unique_ptr<FEAnimMenuCopy> mSavedTree;
    int mTreeSubState = 1;
    bool mTwoPlayers = false;
    // The tiers were fetched on entry and no package has taken them yet.
    bool mTiersFresh = false;
    char mMovieName[64] = {};
    bool mCameraDonePending = false;
};

// The tree menu on "FEHubTree.fng".
class FEMapTreeMenu : public FEAnimMenu {
public:
    explicit FEMapTreeMenu(const ScreenConstructorData& data);
    ~FEMapTreeMenu() override;
    static FEMapTreeMenu* Get();
};

// "FEHubNotEligible.fng": the race modes the player has no car for.
class FEHubNotEligible : public MenuScreen {
public:
    static constexpr uint32_t kText = 0xDACD79D0u;
    static constexpr uint32_t kModeTexts[4] = {0x41C65667u, 0x7A5AD8CEu, 0x41C4B033u, 0x7B691E66u};
    explicit FEHubNotEligible(const ScreenConstructorData& data);
    ~FEHubNotEligible() override;
    static FEHubNotEligible* Get();
    void Fill(const FEHubMissingModes& modes);
};

void RegisterHubMap();
