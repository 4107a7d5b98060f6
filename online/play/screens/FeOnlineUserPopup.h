#pragma once
// The popup for one user of the messenger: the user's statistics, an action
// menu filtered by what the messenger allows towards that user, the
// questions behind the actions, and the messenger requests they make.
//
// Game thread only.
#include "core/Hash.h"
#include "frontend/dal/DALOnlineStats.h"
#include "frontend/dal/DALRaceDay.h"
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "frontend/engine/widgets/ArrayScroller.h"
#include "frontend/screens/online/FEMessenger.h"
#include "online/play/screens/GameMessenger.h"
#include "online/play/screens/FeOnlineShareSendBlueprint.h"
#include "online/play/screens/OnlineGameLost.h"

#include <cstdint>
#include <memory>
#include <vector>

// The menu items, the permission each needs and the menu groups.
namespace UserPopupMenu {
// The mask bit an item needs (0x20 for an item the table does not name).
uint32_t PermissionBit(int item);
// The menu group of a popup mode: 1 → 124, 2 → 125, 3 → 126, 4 and 5 →
// 127, else 123.
int GroupOfMode(int mode);
// The items under a node of the menu tree, in tree order.
std::vector<int> Children(int node);
// 130 always; 131-136 when any of their sub-menu's items is; others by
// their bit.
bool Allowed(int item, uint32_t mask);
// The node's items the mask allows (item 129 stays in mode 2).
std::vector<int> Build(int node, uint32_t mask, int mode);
// The hint text of a report item (157-163), 0 for another.
uint32_t ReportHint(int item);
// The feedback type of a report item (157-163), 0 for another.
int ReportType(int item);
} // namespace UserPopupMenu

// The popup's screen: up to eight menu rows, the hint object and the stats
// panel.
class FeOnlineMessengerUserPopup final : public ArrayScrollerMenu {
public:
    static constexpr const char* kPackage = "FeOnlineMessengerUserPopup.fng";
    static constexpr int kRows = 8;
    // The stats panel's objects: name, then the values in the command's
    // order (100, 146, 164, 147, 172, 145, 173, 124).
    static constexpr uint32_t kNameObject = 0x2FDBAAF7u;
    // The hint under the menu and its text.
    static constexpr uint32_t kHint = FEHashUpper("HINT"), kHintText = FEHashUpper("HINT_TEXT");

    explicit FeOnlineMessengerUserPopup(const ScreenConstructorData& data);
    ~FeOnlineMessengerUserPopup() override;
    static FeOnlineMessengerUserPopup* Get();

    // The items as rows (their tree labels), each marked allowed or grey.
    void ShowItems(const std::vector<int>& items, uint32_t mask);
    // The player's saved race days as rows (their names), each row's value
    // its slot.
    void ShowRaceDays(const std::vector<DALRaceDayCommands::Option>& days);
    int SelectedItem() const;
    // "..." in every value while the statistics are asked for.
    void ShowWaiting(const char* name);
    // The values (below 0 counts as 0, fractions cut).
    void ShowStats(const char* name, const float (&values)[8]);
    // The hint appears ("APPEAR") or hides; its text by language hash.
    void ShowHint(bool shown);
    void SetHintText(uint32_t hash);
    const char* Package() const { return MenuScreen::GetPackageName(); }
};

// A blueprint the opener knows for a user: whose it is, and the blueprint
// with its car (car key 0: the entry carries none).
struct UserPopupBlueprint {
    uint64_t ownerId = 0;
    FEBlueprint blueprint{};
    uint32_t carKey = 0;
};

// The popup's flow: menu, actions, questions, and leaving.
class GameUserPopupFlow final : public FEOnlineUserPopupStateManager, public OnlineGameLostHandler {
public:
    enum SubState { kMenu = 0, kSubMenu = 1, kChat = 9, kChatEntry = 10, kReportMenu = 13 };
    // The dialog sub-states of the actions.
    static constexpr int kBuddyAnswer = 4, kCancelRequest = 5, kRemoveBuddy = 6, kBlockQuestion = 7,
                         kBlockChoice = 8, kInvitation = 11, kRevoke = 12, kReport = 14, kAdded = 15,
                         kJoining = 19, kJoinEnded = 20, kCannotAnswer = 21, kRaceActive = 22,
                         kNoBlueprints = 26, kBlueprintView = 28;
    // Sending a blueprint: the chooser, the chosen car, the send flow as a
    // child, and the notice that the player has no blueprint to send.
    static constexpr int kBlueprintChoice = 29, kBlueprintChosen = 30, kBlueprintShare = 33,
                         kNothingToSend = 35;
    // Sending a race day: the share flow as a child, the slot choice, and
    // the notice that there is no saved race day.
    static constexpr int kRaceDayShare = 23, kRaceDayChoice = 24, kNoRaceDays = 25;

    GameUserPopupFlow(FEStateManager* parent, int mode, const MessengerUserInfo& user,
                      std::vector<UserPopupBlueprint> blueprints = {});
    ~GameUserPopupFlow() override;
    void Start() override;
    void OnActivate() override;
    void OnItemChosen(uintptr_t item, int value) override;
    void OnButtonSelected(uint32_t button) override;
    void OnBack() override;
    void OnAccept() override;
    void OnStart() override;
    void OnSelectionChanged(uintptr_t item) override;
    // Left and right move the race-day panel's highlight in the race-day
    // choice (the lists move themselves).
    void OnLeft(uint32_t) override { MoveRaceDayEvent(-1); }
    void OnRight(uint32_t) override { MoveRaceDayEvent(1); }
    void OnChildFinished(int result) override;
    // The game an accepted invitation was joining is gone: the join's end.
    void OnOnlineGameLost() override;
    // The messenger changed: the menu filtered again by the user's allowed
    // actions, or the conversation shown again.
    void Refresh();
    // The live popup, or null.
    static GameUserPopupFlow* Live();

    const MessengerUserInfo& User() const { return mUser; }
    const std::vector<int>& Items() const { return mItems; }
    int PendingValue() const { return mPendingValue; }
    const ShareableBlueprint& ChosenBlueprint() const { return mChosen; }
    // The statistics command's answer (also called by tests).
    void OnStatsDone(const float (&values)[8], bool ok);

private:
    void ShowMenu(int node, int subState);
    void RunAction(int item);
    // The messenger's operation, then its list refreshed.
    GameMessenger* Messenger() const { return GameMessenger::Get(); }
    void Refreshed();
    void Leave() { ExitWithResult(0, false); }
    // The race-day choice's panel for the highlighted slot, and hidden.
    void ShowRaceDayPanel(int slot);
    void HideRaceDayPanel();
    // The user's hub on the online hub map, selected on the map screen.
    void LocateHub();
    // The user's entry of the opener's blueprints in the summary.
    void ViewBlueprints();
    void OpenChooser();
    void MoveRaceDayEvent(int step);
    void SendBlueprint(const ShareableBlueprint& choice);

    MessengerUserInfo mUser;
    std::vector<int> mItems;
    int mSubMenuNode = 0; // the sub-menu shown in 1
    int mPendingValue = 0;
    std::unique_ptr<DALOnlineStats::GetUserStatsCommand> mStats;
    std::vector<UserPopupBlueprint> mBlueprints;
    ShareableBlueprint mChosen;
};
