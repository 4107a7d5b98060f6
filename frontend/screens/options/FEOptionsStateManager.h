#pragma once
// The options tree: the game's options shown as levels of the animated tree
// menu of the screen that opened them (entry 2: the hub screen; any other
// value: the main menu). Levels are built from the option tree table with
// the items hidden by the device, the online login and the host dropped;
// committed values are written through the data-access layer; pad button 5
// restores the defaults of a group; the display-mode screen runs its
// keep-or-revert countdown; the online account level logs in and out and
// shows the terms of service; leaving saves the profile when anything
// changed. Game thread only.
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/widgets/FETreeData.h"
#include "frontend/screens/options/FEOptionsServices.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class FEAnimMenu;
struct FEAnimMenuCopy;

namespace FEOptionsStates {
inline constexpr int kRestore = 0, kBrowse = 1, kLogin = 9, kLoggedOut = 10, kLoggedOutReturn = 11,
                     kTerms = 12, kTermsRequested = 13, kTermsFailed = 14, kNotLoggedIn = 15,
                     kController = 16, kDisplayMode = 17, kKeepOrRevert = 18, kApplyQuestion = 19,
                     kAssistDialog = 22, kRestoreQuestion = 23, kSaveOnExit = 24, kAutosaveOn = 25,
                     kJukebox = 171, kCredits = 172;
} // namespace FEOptionsStates

class FEOptionsStateManager : public FEStateManager, public ITosOnlineNotifyFrontend {
public:
    static constexpr const char* kFlowName = "FEOptionsStateManager";
    static constexpr const char* kControllerFlow = "PCFeControllerOptionsStateManager";
    static constexpr const char* kJukeboxFlow = "FEJukeboxStateManager";
    static constexpr const char* kCreditsFlow = "FECreditsStateManager";
    static constexpr const char* kLoginFlow = "FEOnlineLoginStateManager";
    static constexpr const char* kPCOptionsPackage = "FePCOptions.fng";
    static constexpr const char* kTermsPackage = "FEOnlineTOS.fng";
    static constexpr const char* kMainMenuPackage = "FeMainMenu.fng";
    static constexpr int kTermsUnits = 165000;
    // Ticks (4,000 a second) the keep-or-revert dialog waits.
    static constexpr uint32_t kRevertTicks = 39999;
    static constexpr uint32_t kOptionsRoot = 30;

    FEOptionsStateManager(FEStateManager* parent, int entryValue);
    ~FEOptionsStateManager() override;

    void Start() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;
    void OnMovieSkipped() override;
    void OnConnectionLost() override;
    void OnSelectionChanged(uintptr_t node) override;
    void OnItemChosen(uintptr_t item, int button) override;
    void OnAccept() override;
    void OnBack() override;
    void OnButtonPressed5() override;
    void OnLeft(uint32_t object) override;
    void OnRight(uint32_t object) override;
    void OnActivate() override;
    void Update() override;
    void ShowState() override;
    void OnSubStateChanged() override;
    void OnWidgetChanged(uintptr_t node, int dalId) override;

    void OnTermsArrived(const char* utf8) override;
    void OnTermsFailed() override;

    bool FromHub() const { return mEntryValue == 2; }
    // The menu the tree lives in (null when it is not up).
    FEAnimMenu* Menu() const;
    // The item ids of a level as it opens: the rows of the group (the
    // online-account items for 223) without the hidden ones.
    std::vector<uint32_t> LevelItems(uint32_t group) const;
    bool IsHidden(uint32_t item) const;
    // Restore-defaults may run for the node now.
    bool CanRestoreDefaults(uint32_t node) const;
    // Writes every default of the node's group; answers the ids written.
    std::vector<int32_t> RestoreDefaults(uint32_t node);
    bool IsDirty() const { return mDirty; }
    bool CanSave() const;
    bool IsRestorePromptShown() const { return mPromptShown; }
    bool IsCountdownRunning() const { return mCountdownRunning; }
    const std::vector<uint16_t>& GetTermsText() const { return mTerms; }
    int GetSavedDisplayMode() const { return mSavedDisplayMode; }
    int GetReturnSubState() const { return mReturnSubState; }
    // The node the menu highlights (the one the tests set without a menu).
    uint32_t HighlightedNode() const;
    void SetHighlightedNode(uint32_t node) { mHighlighted = node; }
    // The clock the countdown reads (ticks); tests set their own.
    using Clock = uint32_t (*)();
    static void SetClock(Clock clock);
    // The terms buffer's allocation (null when it fails); tests set their own.
    using TermsAllocator = uint16_t* (*)(size_t units);
    static void SetTermsAllocator(TermsAllocator allocate);
    // Writes a committed value: as a float, else as an integer (the
    // first items of the discipline groups again for player slot 1, that
    // write counting). False when the layer took neither.
    bool CommitValue(uint32_t node, int dalId, float value);

private:
    FETreeNodeList* BuildLevel(uint32_t group);
    void OpenLevel(uint32_t group);
    void ShowRestorePrompt(bool show);
    void LeaveOrSave();
    void PushMemcard(int mode, int subState);
    void PushSideFlow(const char* name, int subState);
    void SetMenuInput(bool enabled);
    void RefreshNode(uint32_t id);
    void RefreshMenu();
    void EndTerms();
    void Revert();
    bool MenuBusy() const;
    // Left (-1) or right (+1).
    void Step(int direction);

    std::vector<uint16_t> mTerms;
    std::unique_ptr<FEAnimMenuCopy> mSnapshot;
    FETreeNodeList mAccountNodes;
    bool mDirty = false;
    bool mTermsArrived = false;
    bool mCountdownRunning = false;
    uint32_t mCountdownStart = 0;
    int mReturnSubState = FEOptionsStates::kBrowse;
    int mSavedDisplayMode = 0;
    bool mAutosaveRestored = false;
    bool mPromptShown = false;
    uint32_t mHighlighted = 0;
};

// The flow-table row of the options tree, the display-mode screen and the
// terms screen.
void RegisterOptionsTree();
