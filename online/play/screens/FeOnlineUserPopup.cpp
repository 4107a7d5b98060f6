/*
 * Runs the popup for one messenger user: an action menu cut down by a permission mask, the dialogs
 * behind its items and the requests they send. UserPopupMenu picks items from kOptionTreeTable,
 * the screen class draws rows, hints and statistics, and GameUserPopupFlow holds the state and
 * decides. Its input handlers branch on mSubState: OnItemChosen leads to RunAction, which acts at
 * once or shows a question that OnButtonSelected settles later. The flow looks the screen up
 * through Get() at each use and checks for null, since the chat and the blueprint chooser are
 * packages of their own. The messenger is looked up the same way, because it goes away at logout.
 */
#include "online/play/screens/FeOnlineUserPopup.h"

#include "frontend/dal/DALManager.h"
#include "frontend/screens/career/FEMapScreen.h"
#include "frontend/screens/common/FEBlueprintSummary.h"
#include "frontend/screens/online/FEOnlineSharing.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "online/play/screens/RaceDayPanel.h"

#include "core/Hash.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"
#include "frontend/engine/widgets/FEOptionTreeTable.h"
#include "frontend/screens/common/FEDialogButtonIndex.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "online/play/OnlineActiveGame.h"
#include "online/play/OnlineHelpers.h"
#include "online/play/OnlineHubMaps.h"
#include "online/play/screens/FeOnlineChatPopup.h"
#include "online/play/screens/FeOnlineMessenger.h"

#include <algorithm>
#include <cmath>

namespace {

// Non-owning pointers to the newest screen and flow. Each object enters itself in its constructor
// and clears the pointer in its destructor.
FeOnlineMessengerUserPopup* gPopup = nullptr;
GameUserPopupFlow* gLiveFlow = nullptr;

// The only value for which OnItemChosen acts; a call with another value is ignored.
constexpr int kChosen = 14;
// The second number of the "{0:d}/{1:d}" statistic; the other formats don't use it.
constexpr int kHighestAchievements = 49;

// The game's messenger side lives exactly from the login to the logout.
bool LoggedIn() {
    return GameMessenger::Get() != nullptr;
}

// One text object of the stats panel and how its value is written. ShowStats passes two arguments
// to each format: {0} is the value, {1} is kHighestAchievements.
struct StatObject {
    uint32_t hash;
    const char* format;
};
// By the command's value order: 100, 146, 164, 147, 172, 145, 173, 124.
constexpr StatObject kStatObjects[8] = {
    {0xAE028D24u, "{0:d}%"}, {0xE5FE7BE0u, "{0:d}"},       {0xDAA11A72u, "{0:d}%"}, {0x0A14A99Du, "{0:d}"},
    {0x5FEE8916u, "{0:d}%"}, {0x78AC1BE4u, "{0:d}/{1:d}"}, {0x17625F7Fu, "{0:d}"},  {0x855A2DE3u, "{0:d}"},
};

// The context must be the very GameUserPopupFlow pointer that OnActivate passes as this. The class
// has two bases, so a void pointer made from a base pointer could cast back to the wrong address.
void StatsAnswered(void* context, DALOnlineStats::StatsCommand* command) {
    auto* flow = static_cast<GameUserPopupFlow*>(context);
    auto* stats = static_cast<DALOnlineStats::GetUserStatsCommand*>(command);
    flow->OnStatsDone(stats->mValues, stats->GetState() != DALOnlineStats::kStateFailed);
}

} // namespace

// ------------------------------------------------------------------ the menu

uint32_t UserPopupMenu::PermissionBit(int item) {
    // Items 128, 145, 155 and 156 have actions in RunAction but no case here, so they share the
    // default bit 0x20. The report items 157-163 would get it too, which is why ShowMenu and
    // ShowItems don't test them against the mask.
    switch (item) {
    case 129:
        return 0x100;
    case 137:
        return 0x40000;
    case 138:
        return 0x1;
    case 139:
        return 0x2;
    case 140:
        return 0x4;
    case 141:
        return 0x8;
    case 142:
        return 0x2000;
    case 143:
        return 0x4000;
    case 144:
        return 0x10;
    case 146:
        return 0x200;
    case 147:
        return 0x400;
    case 148:
        return 0x800;
    case 149:
        return 0x1000;
    case 150:
        return 0x8000;
    case 151:
        return 0x10000;
    case 152:
        return 0x20000;
    case 153:
        return 0x200000;
    case 154:
        return 0x100000;
    default:
        return 0x20;
    }
}

int UserPopupMenu::GroupOfMode(int mode) {
    switch (mode) {
    case 1:
        return 124;
    case 2:
        return 125;
    case 3:
        return 126;
    case 4:
    case 5:
        return 127;
    default:
        return 123;
    }
}

std::vector<int> UserPopupMenu::Children(int node) {
    std::vector<int> out;
    // Scans the whole table, so siblings keep their table order, and a node without children gives
    // an empty list.
    for (const FETreeRow& row : kOptionTreeTable)
        if (int(row.parent) == node) out.push_back(int(row.id));
    return out;
}

bool UserPopupMenu::Allowed(int item, uint32_t mask) {
    if (item == 130) return true;
    if (item >= 131 && item <= 136) {
        // A group is allowed through its children, so one whose items are all refused disappears
        // instead of opening an empty sub-menu. The recursion ends only as long as no group in the
        // table is its own descendant.
        for (int child : Children(item))
            if (Allowed(child, mask)) return true;
        return false;
    }
    return (mask & PermissionBit(item)) != 0;
}

std::vector<int> UserPopupMenu::Build(int node, uint32_t mask, int mode) {
    std::vector<int> out;
    for (int item : Children(node))
        if (Allowed(item, mask) || (item == 129 && mode == 2)) out.push_back(item);
    return out;
}

uint32_t UserPopupMenu::ReportHint(int item) {
    static constexpr uint32_t kHints[] = {0x5E1F8F5Bu, 0x9E72B745u, 0x7CAD72B6u, 0xB5F64BD2u,
                                          0xADA9F468u, 0xB658E7AAu, 0xA496A58Au};
    // The range check guards the array index: 157 reads entry 0, 163 reads entry 6, and 159 reads
    // entry 2, 0x7CAD72B6.
    return item >= 157 && item <= 163 ? kHints[item - 157] : 0;
}

int UserPopupMenu::ReportType(int item) {
    // Same order as the hints above, so both arrays must change together; item 160 gives
    // kTypes[3], which is 21.
    static constexpr int kTypes[] = {60, 50, 14, 21, 12, 11, 13};
    return item >= 157 && item <= 163 ? kTypes[item - 157] : 0;
}

// ------------------------------------------------------------------ the screen

FeOnlineMessengerUserPopup::FeOnlineMessengerUserPopup(const ScreenConstructorData& data)
    : ArrayScrollerMenu(data, 1, kRows, true, false, true) {
    // The package numbers its row objects from 1, ITEM_1 to ITEM_8. A row the package lacks is
    // skipped and the list has one slot fewer.
    for (int row = 1; row <= kRows; ++row)
        if (FEObject* object = FEngFindObject(data.packageName, FEHashNumbered("ITEM_%d", row)))
            AddSlot(new StringArraySlot(object));
    gPopup = this;
}

FeOnlineMessengerUserPopup::~FeOnlineMessengerUserPopup() {
    // A newer screen may already have registered itself before this one is destroyed; the test
    // keeps its pointer intact.
    if (gPopup == this) gPopup = nullptr;
}

FeOnlineMessengerUserPopup* FeOnlineMessengerUserPopup::Get() {
    return gPopup;
}

void FeOnlineMessengerUserPopup::ShowItems(const std::vector<int>& items, uint32_t mask) {
    ClearData();
    for (int item : items) {
        // The label stays 0 for an item that isn't in the tree table; the row is still added, so
        // rows and items stay in step.
        uint32_t label = 0;
        for (const FETreeRow& row : kOptionTreeTable)
            if (int(row.id) == item) label = row.labelHash;
        // The item number travels as the row's value, which SelectedItem reads back.
        AddDatum(new ArrayDatum(label, uint32_t(item)));
    }
    // An empty list has no row to select.
    if (GetDatumCount() > 0) SetSelection(0, 0);
    RefreshSlots();
    UpdateScrollIndicator();
    cFEng* eng = cFEng::Get();
    for (size_t i = 0; eng != nullptr && i < items.size(); ++i) {
        // Report items have no permission bit of their own; they were reached through item 137, so
        // they are drawn as allowed.
        const bool report = items[i] >= 157 && items[i] <= 163;
        const bool allowed = report || UserPopupMenu::Allowed(items[i], mask);
        // Positions count from 0 and the objects from 1, so items[0] addresses ITEM_DATA_1 or
        // ITEM_DATA_GREY_1.
        eng->QueuePackageMessage(FEHashNumbered(allowed ? "ITEM_DATA_%d" : "ITEM_DATA_GREY_%d", int(i) + 1),
                                 Package(), nullptr);
    }
}

namespace {

// A saved race day's row: its name as the text, its slot as the value.
class RaceDayRow final : public ArrayDatum {
public:
    // The label hash is 0 because GetText supplies the text. The name is copied into the row since
    // RunAction's list of options is a local that is gone once the rows are on screen.
    explicit RaceDayRow(const DALRaceDayCommands::Option& day) : ArrayDatum(0, uint32_t(day.value)) {
        CopyDatumText(name, day.text);
    }
    const char* GetText() override { return name; }
    char name[65] = {};
};

} // namespace

void FeOnlineMessengerUserPopup::ShowRaceDays(const std::vector<DALRaceDayCommands::Option>& days) {
    ClearData();
    for (const DALRaceDayCommands::Option& day : days)
        AddDatum(new RaceDayRow(day));
    if (GetDatumCount() > 0) SetSelection(0, 0);
    RefreshSlots();
    UpdateScrollIndicator();
}

int FeOnlineMessengerUserPopup::SelectedItem() const {
    ArrayDatum* d = GetSelected();
    // 0 stands for no selection. In the race-day list the value is a save slot instead of an item
    // number.
    return d != nullptr ? int(d->value) : 0;
}

void FeOnlineMessengerUserPopup::ShowHint(bool shown) {
    if (FEObject* hint = FEngFindObject(Package(), kHint))
        FEngSetScript(hint, shown ? FEHashUpper("APPEAR") : FEHashUpper("HIDE"), true);
}

void FeOnlineMessengerUserPopup::SetHintText(uint32_t hash) {
    if (FEObject* text = FEngFindObject(Package(), kHintText)) FEngSetLanguageHash(text, hash);
}

void FeOnlineMessengerUserPopup::ShowWaiting(const char* name) {
    FEPrintf(Package(), kNameObject, "{0:s}", name != nullptr ? name : "");
    for (const StatObject& o : kStatObjects)
        FEPrintf(Package(), o.hash, "{0:s}", "...");
}

void FeOnlineMessengerUserPopup::ShowStats(const char* name, const float (&values)[8]) {
    FEPrintf(Package(), kNameObject, "{0:s}", name != nullptr ? name : "");
    for (int i = 0; i < 8; ++i) {
        // NaN, infinity and negative values become 0 before the conversion, since converting a
        // float that doesn't fit an int is undefined.
        const float v = std::isfinite(values[i]) && values[i] > 0.0f ? values[i] : 0.0f;
        // As a float 2147483647 rounds up to 2147483648, one past the largest int, so the test
        // must be >= and the limit is given as an int. An ordinary value is cut: 12.9 in entry 5
        // prints as "12/49".
        const int whole = v >= 2147483647.0f ? 2147483647 : int(v);
        FEPrintf(Package(), kStatObjects[i].hash, kStatObjects[i].format, whole, kHighestAchievements);
    }
}

// ------------------------------------------------------------------ the flow

void GameUserPopupFlow::OnOnlineGameLost() {
    // Losing the game matters only while the popup waits in kJoining; in another sub-state the
    // current menu or dialog stays.
    if (GetSubState() == kJoining) ShowSubState(kJoinEnded);
}

GameUserPopupFlow::GameUserPopupFlow(FEStateManager* parent, int mode, const MessengerUserInfo& user,
                                     std::vector<UserPopupBlueprint> blueprints)
    : FEOnlineUserPopupStateManager(parent, mode), mUser(user), mBlueprints(std::move(blueprints)) {
    SetPlayerName(user.name);
    gLiveFlow = this;
}

GameUserPopupFlow::~GameUserPopupFlow() {
    // The command holds this flow as its callback context, so it is cancelled before the flow goes
    // away.
    if (mStats != nullptr) mStats->Cancel();
    if (gLiveFlow == this) gLiveFlow = nullptr;
}

GameUserPopupFlow* GameUserPopupFlow::Live() {
    return gLiveFlow;
}

void GameUserPopupFlow::Refresh() {
    // Looks the user up again by registry number to get the current permission mask; without a
    // messenger the old copy stays.
    if (GameMessenger* messenger = Messenger()) mUser = messenger->FindUserInfoByNumber(mUser.registryNumber);
    // Only the main menu is rebuilt here. A sub-menu, the report menu or a question keeps what it
    // shows, though mUser is already new.
    if (mSubState == kMenu) {
        ShowMenu(UserPopupMenu::GroupOfMode(mEntryValue), kMenu);
    } else if (mSubState == kChat || mSubState == kChatEntry) {
        GameMessenger* messenger = Messenger();
        // Both chat states show the conversation again, asking for 10 entries of history; without
        // a messenger the text is empty.
        if (FeOnlineMessengerChatPopup* chat = FeOnlineMessengerChatPopup::Get())
            chat->Show(messenger != nullptr ? messenger->GetChatHistory(mUser.registryNumber, 10) : "");
    }
}

void GameUserPopupFlow::Start() {
    // Without a login there is nobody to act on, so the popup ends before its package is loaded.
    if (!LoggedIn()) return Leave();
    SwitchToPackage(FeOnlineMessengerUserPopup::kPackage, kMenu);
}

void GameUserPopupFlow::OnActivate() {
    // Entering the chat starts with an empty entry line, and Refresh then fills in the
    // conversation.
    if (mSubState == kChat) {
        if (FeOnlineMessengerChatPopup* chat = FeOnlineMessengerChatPopup::Get()) chat->ClearEntry();
        return Refresh();
    }
    if (mSubState != kMenu && mSubState != kSubMenu) return;
    FeOnlineMessengerUserPopup* screen = FeOnlineMessengerUserPopup::Get();
    // The placeholders go up before the request runs, so an answer arriving during Execute isn't
    // overwritten by them.
    if (screen != nullptr) screen->ShowWaiting(mUser.name);
    // Each return to this screen asks again. The earlier request is cancelled first, because the
    // assignment below destroys its command.
    if (mStats != nullptr) mStats->Cancel();
    // The 64-bit user id is passed as low half, then high half: 0x0000000500000007 goes in as 7
    // and 5.
    mStats = std::make_unique<DALOnlineStats::GetUserStatsCommand>(
        uint32_t(mUser.userId), uint32_t(mUser.userId >> 32), &StatsAnswered, this);
    mStats->Execute();
    if (mSubState == kMenu) ShowMenu(UserPopupMenu::GroupOfMode(mEntryValue), kMenu);
    // Back from the blueprint chooser: the sub-menu it was opened from.
    else if (mSubMenuNode != 0) ShowMenu(mSubMenuNode, kSubMenu);
}

// The success flag goes unused, as the values are shown either way. The screen may have been
// replaced by the chat or the chooser while the request ran, hence the null check.
void GameUserPopupFlow::OnStatsDone(const float (&values)[8], bool) {
    // A failed retrieval shows the defaults the retriever answers.
    if (FeOnlineMessengerUserPopup* screen = FeOnlineMessengerUserPopup::Get())
        screen->ShowStats(mUser.name, values);
}

void GameUserPopupFlow::ShowMenu(int node, int subState) {
    // The report items are allowed with the report entry (137) itself.
    mItems = subState == kReportMenu ? UserPopupMenu::Children(node)
                                     : UserPopupMenu::Build(node, mUser.actions, mEntryValue);
    // A node with nothing to offer closes the popup instead of showing an empty list; this can
    // also happen on a Refresh that takes the last permission away.
    if (mItems.empty()) return Leave();
    SetSubState(subState);
    if (FeOnlineMessengerUserPopup* screen = FeOnlineMessengerUserPopup::Get())
        screen->ShowItems(mItems, mUser.actions);
}

void GameUserPopupFlow::Refreshed() {
    // The list is refreshed first and the user read afterwards, so that the copy reflects the
    // request just made.
    TheGameMessengerHooks().RefreshList();
    if (GameMessenger* messenger = Messenger()) mUser = messenger->FindUserInfoByNumber(mUser.registryNumber);
}

// The meaning of chosen depends on the sub-state: an item number in the menus, a save slot in the
// race-day choice, and an index into Choices() in the blueprint chooser.
void GameUserPopupFlow::OnItemChosen(uintptr_t chosen, int value) {
    if (!LoggedIn()) return Leave();
    if (value != kChosen) return;
    const int item = int(chosen);
    if (mSubState == kMenu) {
        if (item == 130) return ViewBlueprints();
        if (item >= 131 && item <= 136) {
            // Remembered because the race-day list and the chooser both come back to this
            // sub-menu, through OnBack and OnActivate.
            mSubMenuNode = item;
            return ShowMenu(item, kSubMenu);
        }
        if (item == 137) return ShowMenu(item, kReportMenu);
        return RunAction(item);
    }
    if (mSubState == kRaceDayChoice) {
        // The chosen slot's race day goes to the user.
        FEPlayEventSound(1);
        // The panel is hidden before the share flow starts on top of the popup; item is the save
        // slot here.
        HideRaceDayPanel();
        return PushChild(new FEOnlineShareRaceDayStateManager(this, uint32_t(mUser.userId),
                                                              uint32_t(mUser.userId >> 32), item),
                         kRaceDayShare);
    }
    if (mSubState == kBlueprintChoice) {
        FeOnlineShareSendBlueprint* chooser = FeOnlineShareSendBlueprint::Get();
        // The index is checked against the list as it is now; with three choices only 0, 1 and 2
        // pass.
        if (chooser == nullptr || item < 0 || size_t(item) >= chooser->Choices().size()) return;
        // A copy is kept, so OnAccept can send this blueprint from kBlueprintChosen without asking
        // the chooser again.
        mChosen = chooser->Choices()[size_t(item)];
        SetSubState(kBlueprintChosen);
        return chooser->ShowCar(mChosen);
    }
    if (mSubState != kSubMenu && mSubState != kReportMenu) return;
    // Item 153 is handled here since RunAction has no case for it.
    if (item == 153) return OpenChooser();
    RunAction(item);
}

void GameUserPopupFlow::LocateHub() {
    const uint32_t key = GetPlayerHubValue(mEntryValue == 4 ? 0 : 1, mUser.name);
    // Key 0 means no hub was found for the name, and the map stays as it is.
    if (key == 0) return;
    if (FEMapScreen* map = FEMapScreen::Get()) map->SelectHubByKey(key);
}

void GameUserPopupFlow::ViewBlueprints() {
    // Takes the first entry owned by this user; later ones of the same owner are not looked at.
    const auto entry = std::find_if(mBlueprints.begin(), mBlueprints.end(),
                                    [&](const UserPopupBlueprint& b) { return b.ownerId == mUser.userId; });
    if (entry == mBlueprints.end()) return ShowSubState(kNoBlueprints);
    FEBlueprintSummarySubject subject;
    subject.blueprint = entry->blueprint;
    subject.carKey = entry->carKey;
    subject.hasOnlineRecords = true;
    subject.fromOnlineShare = true;
    int self = 0;
    // The cast through uint32_t stops a negative int from being sign-extended: -1 compares as
    // 0xFFFFFFFF, not as 64 set bits.
    if (DALManager::Get().GetInt(12005, &self, -1, -1, -1) && entry->ownerId == uint64_t(uint32_t(self))) {
        // The player's own entry shows the player's car with its records.
        subject.carHandle = FEScreenInt(6002, -1, -1);
        // The own car is identified by handle and active slot, so a car key of 0 doesn't matter on
        // this path.
        DALVehicleCommands::GetActiveBlueprintNumber active{subject.carHandle};
        active.Execute();
        subject.slot = active.mSlot;
    } else if (entry->carKey == 0) {
        // For another player's entry the car key is the only link to a car; without it there is
        // nothing to show.
        return GoBackToState(mPreviousSubState);
    }
    PushChild(new FEBlueprintSummaryStateManager(this, subject), kBlueprintView);
}

void GameUserPopupFlow::OpenChooser() {
    DALVehicleCommands::GetCustomizableCars customisable(4);
    customisable.Execute();
    DALVehicleCommands::GetSharedBlueprintCars shared(4);
    shared.Execute();
    // Cars from either list are enough to open the chooser; only when both are empty does the
    // notice appear.
    if (customisable.mCars.empty() && shared.mCars.empty()) return ShowSubState(kNothingToSend);
    // Resets the choice to handle -1, which SendBlueprint refuses, so an earlier pick can't be
    // sent by mistake.
    mChosen = {};
    GoForwardToPackage(FeOnlineShareSendBlueprint::kPackage, kBlueprintChoice, 0);
}

void GameUserPopupFlow::MoveRaceDayEvent(int step) {
    FeOnlineMessengerUserPopup* screen = FeOnlineMessengerUserPopup::Get();
    if (mSubState != kRaceDayChoice || screen == nullptr) return;
    RaceDayPanel& panel = RaceDayPanel::Get();
    // The panel is one shared object. It is pointed at the popup's package for this call and
    // released with nullptr afterwards, as in ShowRaceDayPanel and HideRaceDayPanel.
    panel.SetPackage(screen->Package());
    panel.MoveSelection(step);
    panel.SetPackage(nullptr);
}

void GameUserPopupFlow::SendBlueprint(const ShareableBlueprint& choice) {
    // A default-built choice has handle -1, so an empty selection ends here with a sound and no
    // child flow.
    if (choice.carHandle < 0) return FEPlayEventSound(18);
    FEPlayEventSound(1);
    PushChild(new FEOnlineShareBlueprintStateManager(this, uint32_t(mUser.userId), uint32_t(mUser.userId >> 32),
                                                     uint32_t(choice.carHandle), choice.slot),
              kBlueprintShare);
}

// Carries out a menu item. Requests that need no confirmation are sent here and followed by
// Refreshed; the others only show their question, and OnButtonSelected sends the request.
void GameUserPopupFlow::RunAction(int item) {
    GameMessenger* messenger = Messenger();
    if (messenger == nullptr) return Leave();
    const int32_t number = mUser.registryNumber;
    switch (item) {
    case 128:
        return LocateHub();
    case 138:
        messenger->AddBuddy(mUser.name);
        Refreshed();
        return ShowSubState(kAdded);
    case 139:
        return ShowSubState(kBuddyAnswer);
    case 142:
    case 143:
        return GoForwardToPackage(FeOnlineMessengerChatPopup::kPackage, kChat, 0);
    case 140:
        return ShowSubState(kCancelRequest);
    case 141:
        return ShowSubState(kRemoveBuddy);
    case 144:
        return ShowSubState(kBlockQuestion);
    case 145:
        messenger->UnblockUser(number);
        Refreshed();
        return Leave();
    case 150:
        messenger->InviteToGame(number);
        Refreshed();
        return Leave();
    case 155:
        Refreshed();
        return Leave();
    case 151:
        return ShowSubState(kRevoke);
    case 152:
        return ShowSubState(kInvitation);
    case 156:
        return ShowSubState(kBlockChoice);
    case 154: {
        DALRaceDayCommands::FindFirstSavedRaceDay first;
        first.Execute();
        // A negative slot means no saved race day exists, so the list is never opened empty for
        // that reason.
        if (first.mSlot < 0) return ShowSubState(kNoRaceDays);
        DALRaceDayCommands::GetRaceDaySavesOptionsForShareScreen days;
        days.Execute();
        // No package change here: the race days replace the menu rows on the same screen, and
        // OnBack has to rebuild the sub-menu.
        SetSubState(kRaceDayChoice);
        if (FeOnlineMessengerUserPopup* screen = FeOnlineMessengerUserPopup::Get())
            screen->ShowRaceDays(days.mOptions);
        return;
    }
    default:
        if (item >= 157 && item <= 163) {
            // The report type is held until the player confirms; item 157 stores 60, which
            // OnButtonSelected passes to ReportPlayer.
            mPendingValue = UserPopupMenu::ReportType(item);
            return ShowSubState(kReport);
        }
        break;
    }
}

void GameUserPopupFlow::OnButtonSelected(uint32_t button) {
    GameMessenger* messenger = Messenger();
    const int index = FEDialogButtonIndex(button);
    const int32_t number = mUser.registryNumber;
    const bool confirmed = index == 1;
    // A case that breaks ends the popup through Refreshed and Leave at the bottom; a case that
    // returns keeps it open or has already handled its own exit.
    switch (mSubState) {
    case kBuddyAnswer:
        // The button index itself is the answer, so an index outside 0 to 2 must not reach the
        // messenger.
        if (messenger != nullptr && index >= 0 && index <= 2) messenger->AnswerBuddyRequest(number, index);
        break;
    case kCancelRequest:
    case kRemoveBuddy:
        if (messenger != nullptr && confirmed) messenger->RemoveBuddy(number);
        break;
    case kBlockQuestion:
        if (messenger != nullptr && confirmed) {
            // An open invitation gets answer 1, the same answer the invitation dialog gives below,
            // before the user is blocked.
            messenger->AnswerInvitation(number, 1);
            messenger->BlockUser(mUser.name, number);
        }
        break;
    case kRevoke:
        if (messenger != nullptr && confirmed) messenger->RevokeInvitation(number);
        break;
    case kReport:
        if (messenger != nullptr && confirmed) messenger->ReportPlayer(number, mPendingValue);
        break;
    case kBlockChoice:
        // The first two answers change nothing.
        if (messenger != nullptr && index == 2) messenger->BlockUser(mUser.name, number);
        break;
    case kInvitation:
        if (messenger == nullptr) return Leave();
        // The invitation can vanish while the question is on screen, so it is checked again when
        // the answer comes.
        if (!messenger->HasInvitationFrom(number)) return ShowSubState(kCannotAnswer);
        if (index == 0) {
            if (IsOnlineRaceActive()) return ShowSubState(kRaceActive);
            LogTelemetryEvent(kTelemetryMulti, kTelemetryInvite, "");
            // kJoining is set before the answer is sent: if the game is lost during that call,
            // OnOnlineGameLost finds this sub-state and can show the join's end. The return keeps
            // the popup open while joining.
            ShowSubState(kJoining);
            messenger->AnswerInvitation(number, 0);
            return Refreshed();
        }
        // The invitation isn't answered yet; the block question does that once confirmed.
        if (index == 2) return ShowSubState(kBlockQuestion);
        messenger->AnswerInvitation(number, 1);
        break;
    case kAdded:
    case kJoinEnded:
    case kCannotAnswer:
    case kRaceActive:
        break;
    case kNoRaceDays:
    case kNoBlueprints:
    case kNothingToSend:
        // These notices only report that there is nothing to show or send, so the player returns
        // to where the choice was made.
        return GoBackToState(mPreviousSubState);
    default:
        return;
    }
    Refreshed();
    Leave();
}

void GameUserPopupFlow::OnBack() {
    switch (mSubState) {
    case kMenu:
        FEPlayEventSound(2);
        return Leave();
    case kChatEntry:
        // Closes the keyboard but stays in the chat; nothing is sent.
        FEKeyboardInput::Get().Close();
        return SetSubState(kChat);
    case kReportMenu:
        // The hint belongs to the report items and is hidden before the main menu's rows return.
        if (FeOnlineMessengerUserPopup* screen = FeOnlineMessengerUserPopup::Get()) screen->ShowHint(false);
        return ShowMenu(UserPopupMenu::GroupOfMode(mEntryValue), kMenu);
    case kSubMenu:
        return ShowMenu(UserPopupMenu::GroupOfMode(mEntryValue), kMenu);
    case kRaceDayChoice:
        HideRaceDayPanel();
        // The rows still hold race days, so the sub-menu is built again from the remembered node.
        return ShowMenu(mSubMenuNode, kSubMenu);
    case 27:
        return SetSubState(kMenu);
    case kBlueprintChoice:
        // Changes the package back; OnActivate then restores the rows from mSubMenuNode.
        return GoBackToPackage(FeOnlineMessengerUserPopup::kPackage, kSubMenu, 0);
    case kBlueprintChosen:
        return SetSubState(kBlueprintChoice);
    default:
        return Leave();
    }
}

void GameUserPopupFlow::OnSelectionChanged(uintptr_t chosen) {
    const int item = int(chosen);
    if (mSubState == kBlueprintChoice) {
        ShareableBlueprint choice;
        FeOnlineShareSendBlueprint* chooser = FeOnlineShareSendBlueprint::Get();
        // The chooser is asked for its highlighted blueprint instead of using the argument; an
        // empty list leaves the panel alone.
        if (chooser != nullptr && chooser->Selected(choice)) chooser->ShowCar(choice);
        return;
    }
    FeOnlineMessengerUserPopup* screen = FeOnlineMessengerUserPopup::Get();
    if (screen == nullptr) return;
    if (mSubState == kMenu && item == 129)
        screen->ShowHint((mUser.actions & MessengerActions::kHasPlayed) != 0 || mEntryValue == 2);
    else if (mSubState == kReportMenu && UserPopupMenu::ReportHint(item) != 0)
        screen->SetHintText(UserPopupMenu::ReportHint(item));
    else if (mSubState == kRaceDayChoice)
        ShowRaceDayPanel(item);

}

void GameUserPopupFlow::ShowRaceDayPanel(int slot) {
    FeOnlineMessengerUserPopup* screen = FeOnlineMessengerUserPopup::Get();
    if (screen == nullptr) return;
    // The popup's own copy of the panel: a slot holding a custom race day
    // shows it, any other hides it.
    RaceDayPanel& panel = RaceDayPanel::Get();
    panel.SetPackage(screen->Package());
    Gameplay::GHubRecord record;
    GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->GetCustomHub(slot) : nullptr;
    // The record is filled only if the slot has a hub, and the test below checks the hub first, so
    // an unfilled record is never read.
    if (hub != nullptr) hub->GetHubRecord(record);
    if (hub != nullptr && record.IsLoaded()) {
        panel.Fill(&record);
        panel.SetVisible(true);
    } else {
        panel.SetVisible(false);
    }
    panel.SetPackage(nullptr);
}

void GameUserPopupFlow::HideRaceDayPanel() {
    FeOnlineMessengerUserPopup* screen = FeOnlineMessengerUserPopup::Get();
    if (screen == nullptr) return;
    RaceDayPanel& panel = RaceDayPanel::Get();
    panel.SetPackage(screen->Package());
    panel.SetVisible(false);
    panel.SetPackage(nullptr);
}

void GameUserPopupFlow::OnAccept() {
    if (mSubState == 27) return ViewBlueprints();
    if (mSubState == kBlueprintChoice) {
        ShareableBlueprint choice;
        FeOnlineShareSendBlueprint* chooser = FeOnlineShareSendBlueprint::Get();
        if (chooser == nullptr || !chooser->Selected(choice)) return FEPlayEventSound(18);
        return SendBlueprint(choice);
    }
    // Sends the copy stored in OnItemChosen, while the branch above sends whatever is highlighted.
    if (mSubState == kBlueprintChosen) return SendBlueprint(mChosen);
    if (mSubState != kChat) return;
    FeOnlineMessengerChatPopup* chat = FeOnlineMessengerChatPopup::Get();
    if (chat == nullptr) return;
    // The sub-state changes before the entry opens, so that OnStart and OnBack already treat input
    // as belonging to the entry.
    SetSubState(kChatEntry);
    chat->OpenEntry();
}

void GameUserPopupFlow::OnStart() {
    if (mSubState != kChatEntry) return;
    FeOnlineMessengerChatPopup* chat = FeOnlineMessengerChatPopup::Get();
    GameMessenger* messenger = Messenger();
    if (chat == nullptr || messenger == nullptr) return Leave();
    // Copied out before ClearEntry empties the field. An empty line isn't sent, but the entry
    // still ends.
    const std::string line = chat->EntryText();
    if (!line.empty()) messenger->SendChat(mUser.registryNumber, line.c_str());
    chat->ClearEntry();
    // Refresh runs after the return to kChat and shows the conversation again, now after the send.
    SetSubState(kChat);
    Refresh();
}

// The child's result isn't used; the sub-state it was pushed under tells which child ended.
void GameUserPopupFlow::OnChildFinished(int) {
    if (!LoggedIn()) return Leave();
    if (mSubState == kBlueprintView) return SetSubState(kMenu);
    if (mSubState == 32 || mSubState == kBlueprintShare) return GoBackToState(mPreviousSubState);
    if (mSubState == kRaceDayShare) {
        // Only the list is refreshed, not mUser, since the popup closes right after.
        TheGameMessengerHooks().RefreshList();
        Leave();
    }
}
