#pragma once
// The in-race pause: resume, restart, quit, options and controls over a
// running race. FEPauseStateManager holds the confirmation dialogs, the
// repair rule on restart and the exit handling; FEDemoPauseStateManager,
// the flow this build's root creates, shows a fixed four-row menu
// ("DEMO_PAUSE_MENU.fng"). The result returned to the root: 0 resume,
// 1 restart, 2 quit the race.
//
// Game thread only.
#include "frontend/dal/DALCareer.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/widgets/ArrayScroller.h"
#include "frontend/engine/widgets/FEAnimMenu.h"
#include "frontend/screens/common/TuningFlowName.h"

#include <memory>
#include <string>
#include <vector>

namespace FEPauseStates {
inline constexpr int kMenu = 0;
inline constexpr int kRepair = 11;
inline constexpr int kRestartQuestion = 12;
inline constexpr int kRestartQuestionOnline = 13;
inline constexpr int kQuitQuestion = 14;
inline constexpr int kQuitQuestionOnline = 15;
inline constexpr int kPhotoMode = 7;
inline constexpr int kTuning = 9;
inline constexpr int kRestoreDefaults = 20;
inline constexpr int kMemcard = 24;
inline constexpr int kDemoOptions = 25;
inline constexpr int kDemoControls = 26;
} // namespace FEPauseStates

class FEPauseStateManager : public FEStateManager {
public:
    static constexpr int kResume = 0, kRestart = 1, kQuit = 2;
    static constexpr int kItemQuit = 56, kItemRestart = 57, kItemPhotoMode = 58, kItemTuning = 60;
    // The garage's tuning flow, made by name; entry 1 tunes the car being
    // raced.
    static constexpr const char* kTuningFlow = kGarageTuningFlowName;
    // The memory-card flow's mode the options' save asks for.
    static constexpr int kMemcardSaveMode = 6;

    explicit FEPauseStateManager(FEStateManager* parent);
    ~FEPauseStateManager() override;

    // The full menu of the options tree ("FePauseMain.fng"): opened when
    // nothing forbids it, else the flow resumes at once.
    void Start() override;
    void OnActivate() override;
    void OnItemChosen(uintptr_t item, int button) override;
    void OnSelectionChanged(uintptr_t item) override;
    void Update() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;
    void Finish() override { ResumeGame(); }
    void OnExit() override;
    bool IsStateType(int type) override { return type == FEStateType_Pause; }
    void OnBack() override;
    void OnStart() override;
    void OnLeft(uint32_t) override;
    void OnButtonPressed5() override;
    void OnWidgetChanged(uintptr_t item, int dalId) override;
    void OnSubStateChanged() override;
    void ShowState() override;

    // Shows the restart or quit question; false for any other item.
    bool RunCommand(int item);
    // Photo mode for the player's car, forward from the menu.
    void OpenPhotoMode();
    void ConfirmRestart();
    void OnRepairFinished(int result);
    void ResumeGame() { LeaveWithResult(kResume); }
    void LeaveWithResult(int result);

    const DALCareerCommands::CarDamageInfoFromRace& GetRepairRecord() const { return *mRepair; }

    // The full menu: whether it may open, the root group of the options
    // tree it shows, whether an item is hidden, and the item ids of the
    // level shown last.
    bool CanOpen();
    uint32_t RootGroup();
    bool IsItemHidden(uint32_t item);
    void BuildMenu();
    const std::vector<uint32_t>& GetShownLevel() const { return mShownLevel; }

    // Restoring defaults: allowed for an item of levels 2 to 6 that has a
    // parent in the options tree and is not one of the fixed items; the
    // defaults of the item's siblings (less the hidden ones) written for the
    // root's current player. Switching the memory-card option on that way
    // asks for the memory-card flow.
    bool CanRestoreDefaults(uint32_t item);
    void RestoreDefaults(uint32_t item);
    void ApplyDefaultValues(int32_t dalId);
    // A changed option written for the root's current player (SetFloat, or
    // SetInt where the float is not served); true when it was written.
    bool WriteOption(uint32_t item, int32_t dalId, float value);
    void RefreshMenuItem(uint32_t item);
    // The focused item of the full menu's open level (0 without the screen).
    uint32_t FocusedItem() const;
    bool IsMenuReady() const { return mMenuReady; }
    bool WidgetChanged() const { return mWidgetChanged; }
    int GetOnlinePlayerCount() const { return int(mOnlinePlayers.size()); }
    // The online players' list: one item per other player (ids from 62)
    // with the player's name and record flag; a change is stored in the
    // record and the list.
    void BuildOnlinePlayerList();
    void SetOnlinePlayerOption(uint32_t item, float value);
    int GetOnlinePlayerFlag(uint32_t item) const;

protected:
    void ShowLevel(uint32_t group, int subState);
    void ShowOnlinePlayers(bool first);
    // Hands the nodes to the menu as its first level or the next one; the
    // list is emptied.
    void OpenMenuNodes(FETreeNodeList& nodes, bool first);
    std::vector<uint32_t> mShownLevel;
    std::vector<uint32_t> mOnlinePlayers;
    // The menu's levels kept while a child flow has the screen.
    std::unique_ptr<FEAnimMenuCopy> mSavedMenu;
    std::vector<std::string> mOnlinePlayerNames;
    std::vector<int> mOnlinePlayerFlags;
    bool mAutoResumed = false;
    std::unique_ptr<DALCareerCommands::CarDamageInfoFromRace> mRepair;
    bool mOnline = false;
    bool mLeft = false;
    bool mWidgetChanged = false;
    bool mMemcardRequest = false;
    bool mMenuReady = true;

private:
    void PushMemcard();
};

class FEDemoPauseStateManager final : public FEPauseStateManager {
public:
    static constexpr const char* kMenuPackage = "DEMO_PAUSE_MENU.fng";

    explicit FEDemoPauseStateManager(FEStateManager* parent);

    void Start() override;
    void OnChildFinished(int result) override;
    void OnItemChosen(uintptr_t item, int button) override;
    void OnBack() override;
    // The demonstration's menu has no help text and no levels to rebuild.
    void OnSelectionChanged(uintptr_t) override {}
    void OnActivate() override {}
};

// The demo pause menu: four rows (restart, options, controller settings,
// quit) on the package's "DATA_ROW_1" to "DATA_ROW_4".
class FEDemoPauseScreen final : public ArrayScrollerMenu {
public:
    static constexpr uint32_t kRowTexts[4] = {0x1DA94388u, 0x19A8C0AFu, 0xCB02C38Bu, 0x2DF709C0u};

    explicit FEDemoPauseScreen(const ScreenConstructorData& data);
    ~FEDemoPauseScreen() override;
    static FEDemoPauseScreen* Get();
};

MenuScreen* CreateFEDemoPauseScreen(const ScreenConstructorData& data);

// The full pause menu's screen: help text and title on its objects.
class FePauseMain final : public FEAnimMenu {
public:
    explicit FePauseMain(const ScreenConstructorData& data);
    ~FePauseMain() override;
    static FePauseMain* Get();
    void SetHelpText(const char* text);
    void ShowHelp(bool show);
    void SetTitle(uint32_t languageHash);
};

MenuScreen* CreateFePauseMain(const ScreenConstructorData& data);
