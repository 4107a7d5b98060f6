/*
 * Runs the pause menu of a race, from the check that it may open to the events that resume,
 * restart or quit. The flow's sub-state says where the player is: the root menu, a deeper level
 * from 1 to 6, a question, or a child flow whose end OnChildFinished sorts by that same sub-state.
 * Flow and screen meet through a global pointer that is null while no screen exists, so it is
 * tested before use. Option values live in the data layer, while the online players' flags are
 * kept in lists beside it. Leaving goes through LeaveWithResult, which accepts the first result
 * only, and OnExit turns that result into race events.
 */
#include "frontend/screens/race/FEPause.h"

#include "frontend/dal/DALOptions.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/widgets/FEOptionTreeTable.h"
#include "frontend/engine/widgets/FETreeData.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/race/FEPhotoMode.h"
#include "frontend/screens/race/FERaceMessages.h"
#include "input/InputSystem.h"

#include "core/Hash.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/main/StartupOptions.h"
#include "render/device/RenderServices.h"

#include <cstdio>

namespace {

using namespace FEPauseStates;

constexpr DALDataId kDalRepairsApply = 3034;
constexpr DALDataId kDalOnline = 3036;
constexpr DALDataId kDalPlayerCar = 6002;
constexpr DALDataId kDalFlaggedRace = 3027;
constexpr DALDataId kDalChallengeHub = 14018;
constexpr uint32_t kRestartText = 0x8A215978u;
constexpr uint32_t kOnlineText = 0x0EFF7C91u;
constexpr uint32_t kQuitText = 0x47103A4Du;
constexpr uint32_t kRestoreText = 0x25B3C0DEu;
constexpr int kPauseSoundReason = 1;

FEDemoPauseScreen* gDemoPauseScreen = nullptr;

int DalInt(DALDataId id) {
    return FEScreenInt(id);
}

// The career-data value the race-leaving flows reset (6006).
constexpr DALDataId kDalLeftRaceValue = 6006;

} // namespace

// --- the shared pause machinery ----------------------------------------------

FEPauseStateManager::FEPauseStateManager(FEStateManager* parent)
    : FEStateManager(parent), mRepair(std::make_unique<DALCareerCommands::CarDamageInfoFromRace>(0)) {
    // The damage record is filled when the flow is created, because ConfirmRestart later reads its
    // level without asking again. A race booted directly skips this.
    if (!TheBootToRace.active) ScreenDataAccess().ExecuteCommand(mRepair.get());
}

FEPauseStateManager::~FEPauseStateManager() = default;

// --- the full menu ------------------------------------------------------------

namespace {
constexpr DALDataId kDalRestartLocked = 1059, kDalRaceProgress = 1002, kDalHubFlag = 3050,
                    kDalTwoPlayers = 14024;
constexpr uint32_t kPauseTitle = 0x4B4972B2u, kOnlineTitle = 0x19A8C0AFu, kHelpText = 0x57198FFFu;
constexpr uint32_t kHelpObject = 0xBC928EF4u, kHelpGroup = 0xCE386166u, kTitleObject = 0x0D555245u;
constexpr uint32_t kOnlinePlayersItem = 61, kFirstOnlinePlayer = 62, kLastOnlinePlayer = 73,
                   kControllerItem = 168, kJukeboxItem = 171;
// The item ids set the size: 73 - 62 + 1 = 12 players at most.
constexpr size_t kOnlinePlayerSlots = kLastOnlinePlayer - kFirstOnlinePlayer + 1,
                 kOnlinePlayerNameLength = 55;
constexpr int32_t kOnlinePlayerOption = 5136;
// Set by the screen's constructor and cleared by its destructor.
FePauseMain* gPauseMain = nullptr;

// Gives null for an id that is not in the table; callers then treat the item as having no value to
// change and no defaults to restore.
const FETreeRow* TreeRow(uint32_t id) {
    for (const FETreeRow& row : kOptionTreeTable)
        if (row.id == id) return &row;
    return nullptr;
}
} // namespace

// Refuses an online pause in the final stretch and any pause while the services block it. The
// climb to the outermost manager is needed because the match-up or memory-card state is asked of
// the whole flow, not of this branch.
bool FEPauseStateManager::CanOpen() {
    FEShellServices& services = FEShellServicesService::Get();
    if (DalInt(kDalOnline) != 0 && !services.IsBeforeFinalStretch()) return false;
    if (services.PauseMenuBlocked()) return false;
    FEStateManager* root = this;
    while (root->GetParent() != nullptr)
        root = root->GetParent();
    return !root->IsInStateOfType(FEStateType_PreRaceMatchup) &&
           !root->IsInStateOfType(FEStateType_MemoryCard);
}

void FEPauseStateManager::Start() {
    // On a refusal the game resumes before any package or sound pause has been set up.
    if (!CanOpen()) {
        ResumeGame();
        return;
    }
    // Kept for the life of the menu: the root group, the quit item and Update go by this copy.
    mOnline = DalInt(kDalOnline) != 0;
    render::SoundPausesService::Get().SetPauseReason(true, kPauseSoundReason,
                                                     "FEManager::HandlePauseRequest::PAUSE_MENU");
    // Must come before the package is up, since an empty list hides the online players' item when
    // the menu is built.
    BuildOnlinePlayerList();
    SwitchToPackage("FePauseMain.fng", kMenu);
}

// The three lists run in step: entry i belongs to item 62 + i in each, and the flag getter and
// setter rely on that. Of 14 names only the first 12 are taken.
void FEPauseStateManager::BuildOnlinePlayerList() {
    // One list item per other player of the online game (ids 62 to 73):
    // the name and the flag of the player's record.
    mOnlinePlayers.clear();
    mOnlinePlayerNames.clear();
    mOnlinePlayerFlags.clear();
    FEShellServices& services = FEShellServicesService::Get();
    const std::vector<std::string> names = services.OnlinePlayerNames();
    for (size_t i = 0; i < names.size() && i < kOnlinePlayerSlots; ++i) {
        mOnlinePlayers.push_back(kFirstOnlinePlayer + uint32_t(i));
        mOnlinePlayerNames.push_back(names[i].substr(0, kOnlinePlayerNameLength));
        mOnlinePlayerFlags.push_back(services.OnlinePlayerFlag(int(i)));
    }
}

void FEPauseStateManager::SetOnlinePlayerOption(uint32_t item, float value) {
    // Unsigned arithmetic: item 64 gives index 2, but 61 would wrap to a huge number, so the next
    // line also tests the id itself.
    const size_t index = item - kFirstOnlinePlayer;
    if (item < kFirstOnlinePlayer || index >= mOnlinePlayerFlags.size()) return;
    const int flag = value >= 0.5f ? 1 : 0;
    FEShellServicesService::Get().SetOnlinePlayerFlag(int(index), flag);
    // The local copy has to change before the refresh, which reads the flag back through
    // GetOnlinePlayerFlag.
    mOnlinePlayerFlags[index] = flag;
    RefreshMenuItem(item);
}

int FEPauseStateManager::GetOnlinePlayerFlag(uint32_t item) const {
    const size_t index = item - kFirstOnlinePlayer;
    return item >= kFirstOnlinePlayer && index < mOnlinePlayerFlags.size() ? mOnlinePlayerFlags[index] : 0;
}

// The order of the tests is the priority: a flagged race wins over the hub flag, and that over an
// online game. BuildMenu also picks the title by comparing the result with 52.
uint32_t FEPauseStateManager::RootGroup() {
    if (DalInt(kDalFlaggedRace) == 1) return 55;
    if (DalInt(kDalHubFlag) == 1) return FEShellServicesService::Get().CarHasBlueprintPart() ? 54 : 53;
    if (mOnline) return 52;
    return 51;
}

// Decides both what ShowLevel lists and what RestoreDefaults touches, so hiding an item here also
// protects its value from a reset of its group.
bool FEPauseStateManager::IsItemHidden(uint32_t item) {
    FEShellServices& services = FEShellServicesService::Get();
    switch (item) {
    case 205:
    case 210:
    case 215:
    case 219:
    case 260:
    case 262:
    case 189:
    case 185:
    case 178:
        return true;
    case kItemRestart:
        return FEScreenInt(kDalRestartLocked, 0, 0) != 0;
    case 250: {
        const int type = services.RaceType();
        return type == 0 || type == 3 || type == 16 || type == 26;
    }
    // Offline the quit item stays. Online it goes once the race clock flag is set or progress
    // reaches 90: at 89.5 it is still offered, at 90 it is not.
    case kItemQuit: {
        if (!mOnline) return false;
        float progress = 0.0f;
        ScreenDataAccess().GetFloat(kDalRaceProgress, &progress, -1, -1, -1);
        return services.RaceClockFlag() || progress >= 90.0f;
    }
    case 169:
    case 170:
    case kItemPhotoMode:
        return DalInt(kDalTwoPlayers) == 1;
    case kOnlinePlayersItem:
        return mOnlinePlayers.empty();
    case 166:
        return !InputSystem::Get().IsSteeringWheelConnected(0);
    default:
        return false;
    }
}

// The sub-state only tells the root level, which is pushed as the first, from a deeper one, which
// is opened behind it. The online players are handled apart because their rows come from the
// running game and not from the options table.
void FEPauseStateManager::ShowLevel(uint32_t group, int subState) {
    if (group == kOnlinePlayersItem) {
        ShowOnlinePlayers(subState == kMenu);
        return;
    }
    // The group's rows as the options tree makes them (sliders and lists
    // with their data ids and values), less the hidden ones.
    FETreeNodeList rows, shown;
    AddFETreeNodesForGroup(group, &rows);
    mShownLevel.clear();
    // RemoveHead takes the node out of the list, so each one must be either deleted here or handed
    // on to the shown list.
    while (FETreeDataNode* node = rows.RemoveHead()) {
        if (IsItemHidden(node->mId)) {
            delete node;
            continue;
        }
        mShownLevel.push_back(node->mId);
        shown.AddTail(node);
    }
    OpenMenuNodes(shown, subState == kMenu);
}

// Takes over the caller's nodes: the list is emptied whether or not a screen was there to show it,
// so the caller must not touch the nodes afterwards.
void FEPauseStateManager::OpenMenuNodes(FETreeNodeList& nodes, bool first) {
    if (gPauseMain != nullptr) {
        if (first)
            gPauseMain->PushLevelWrapper(&nodes);
        else
            gPauseMain->OpenLevel(&nodes);
    }
    ClearNodeList(&nodes);
}

void FEPauseStateManager::ShowOnlinePlayers(bool first) {
    // Recorded before the screen test, so the shown level is right even when there is no screen to
    // draw it.
    mShownLevel = mOnlinePlayers;
    if (gPauseMain == nullptr) return;
    // The choices are the same for each player, so they are fetched once and shared by the rows.
    DALOptionsCommands::GetOptionList choices(kOnlinePlayerOption);
    ScreenDataAccess().ExecuteCommand(&choices);
    FETreeNodeList list;
    for (size_t i = 0; i < mOnlinePlayers.size(); ++i) {
        const FETreeRow row{mOnlinePlayers[i], kOnlinePlayersItem, FETreeDataNode::kNoLabelHash,
                            uint32_t(FETreeDataNode::kList), kOnlinePlayerOption};
        auto* node = new FETreeListDataNode(row, float(mOnlinePlayerFlags[i]), choices.mItems);
        // The row was made without a label hash, so the player's name has to be set as plain text.
        node->SetLabel(mOnlinePlayerNames[i].c_str());
        list.AddTail(node);
    }
    OpenMenuNodes(list, first);
}

void FEPauseStateManager::BuildMenu() {
    // Back from a child: the levels as they were when it opened.
    if (mSavedMenu != nullptr) {
        if (gPauseMain != nullptr) gPauseMain->BuildLevels(*mSavedMenu);
        // The saved levels are used once; the next activation without a new copy builds the menu
        // from its root group.
        mSavedMenu.reset();
        return;
    }
    const uint32_t group = RootGroup();
    if (gPauseMain != nullptr) gPauseMain->SetTitle(group == 52 ? kOnlineTitle : kPauseTitle);
    ShowLevel(group, kMenu);
}

void FEPauseStateManager::OnActivate() {
    // Sub-state 1 counts too, because the controller and jukebox flows return to it with a fresh
    // package that still has to get its saved levels back.
    if (mSubState == kMenu || mSubState == 1) BuildMenu();
}

void FEPauseStateManager::OnSelectionChanged(uintptr_t item) {
    // Toggles and lists carry the help line on changing their value.
    if (gPauseMain != nullptr) {
        const FETreeRow* row = TreeRow(uint32_t(item));
        // Player items are recognised by their id range, as their rows are made in
        // ShowOnlinePlayers.
        const bool player = item >= kFirstOnlinePlayer && item <= kLastOnlinePlayer;
        const bool valued =
            player ||
            (row != nullptr && (row->kind == FETreeDataNode::kSlider || row->kind == FETreeDataNode::kList));
        if (valued) gPauseMain->SetHelpText(GetLocalizedString(kHelpText));
        gPauseMain->ShowHelp(valued);
    }
    // Moving the focus already opens the group below the newly focused item; the 1 marks it as a
    // level that is not the root.
    ShowLevel(uint32_t(item), 1);
}

void FEPauseStateManager::OnItemChosen(uintptr_t item, int) {
    const int id = int(item);
    if (mSubState == kMenu) {
        if (id == kItemPhotoMode) {
            OpenPhotoMode();
            return;
        }
        // RunCommand answers true for an item it knows, even when its flow could not be created,
        // so the menu then stays where it is. Other items go one level down.
        if (!RunCommand(id)) SetSubState(1);
        return;
    }
    if (mSubState == 1 && (id == int(kControllerItem) || id == int(kJukeboxItem))) {
        const char* flow =
            id == int(kControllerItem) ? "PCFeControllerOptionsStateManager" : "JukeboxStateManager";
        FEStateManager* child = FEFlows::Create(flow, {this, 0});
        if (child == nullptr) return;
        // The copy must be taken while the screen still exists, because the child flow takes its
        // place; BuildMenu puts the levels back on return.
        if (gPauseMain != nullptr) mSavedMenu = gPauseMain->CopyItems();
        // 10 and 8 are the sub-states by which OnChildFinished knows these two children and
        // returns to level 1.
        GoForwardToManager(child, id == int(kControllerItem) ? 10 : 8, 1);
        return;
    }
    // Each choice goes one level deeper, 3 to 4 for example; 6 is the deepest, so a choice there
    // changes nothing.
    if (mSubState >= 1 && mSubState <= 5) SetSubState(mSubState + 1);
}

void FEPauseStateManager::OpenPhotoMode() {
    FEFlowRequest request;
    request.parent = this;
    // The player's car value travels to the photo flow as the request's variant.
    request.variant = DalInt(kDalPlayerCar);
    FEStateManager* photo = FEFlows::Create(FEPhotoModeStateManager::kFlowName, request);
    if (photo == nullptr) return;
    GoForwardToManager(photo, kPhotoMode, 1);
}

// Only an online race goes on behind the menu, so only there is the menu closed by itself: once
// the final stretch begins it leaves with a resume, one time.
void FEPauseStateManager::Update() {
    if (!mOnline) return;
    if (!FEShellServicesService::Get().IsBeforeFinalStretch()) {
        if (mAutoResumed) return;
        mAutoResumed = true;
        LeaveWithResult(kResume);
        return;
    }
    // The player's car stays without input while the menu is up.
    FERootHooksService::Get().TogglePlayerCarInput(true);
}

// The player's choice and the automatic resume can both ask to leave; the first one wins and later
// calls do nothing.
void FEPauseStateManager::LeaveWithResult(int result) {
    if (mLeft) return;
    mLeft = true;
    ExitWithResult(result, false);
}

// True means the item was a command and has been dealt with; false tells OnItemChosen to open a
// level instead.
bool FEPauseStateManager::RunCommand(int item) {
    if (item == kItemTuning) {
        if (FEStateManager* tuning = FEFlows::Create(kTuningFlow, {this, 1}))
            GoForwardToManager(tuning, FEPauseStates::kTuning, 1);
        return true;
    }
    if (item != kItemQuit && item != kItemRestart) return false;
    const int online = DalInt(kDalOnline) != 0 ? 1 : 0;
    // Adding 0 or 1 relies on each online question's value being exactly one above its offline
    // question. Keep them adjacent when changing the sub-states.
    ShowSubState((item == kItemQuit ? kQuitQuestion : kRestartQuestion) + online);
    return true;
}

void FEPauseStateManager::ShowState() {
    uint32_t text = 0;
    switch (mSubState) {
    case kRestartQuestion:
        text = kRestartText;
        break;
    case kRestartQuestionOnline:
    case kQuitQuestionOnline:
        text = kOnlineText;
        break;
    case kQuitQuestion:
        text = kQuitText;
        break;
    case kRestoreDefaults:
        text = kRestoreText;
        break;
    default:
        return;
    }
    FEShowDialogChoice(GetLocalizedString(text));
}

// Confirming an offline restart passes through the repair step first, while an online restart
// leaves at once. Declining returns to the menu or to the sub-state before the question.
void FEPauseStateManager::OnButtonSelected(uint32_t button) {
    const bool confirm = FEIsConfirmButton(button);
    switch (mSubState) {
    case kRestartQuestion:
        if (confirm)
            ConfirmRestart();
        else
            GoBackToState(kMenu);
        break;
    case kRestartQuestionOnline:
        if (confirm)
            LeaveWithResult(kRestart);
        else
            GoBackToState(mPreviousSubState);
        break;
    case kQuitQuestion:
    case kQuitQuestionOnline:
        if (confirm)
            LeaveWithResult(kQuit);
        else
            GoBackToState(kMenu);
        break;
    case kRestoreDefaults:
        if (confirm) RestoreDefaults(FocusedItem());
        GoBackToState(mPreviousSubState);
        break;
    default:
        break;
    }
}

// --- options, defaults and the memory card ---------------------------------------

namespace {
constexpr DALDataId kDalMemcardOption = 5047, kDalWidescreen = 5065;
constexpr uint32_t kMemcardItem = 195;
constexpr uint32_t kRestoreSound = 0x4E7D0080u, kNoRestoreSound = 0xEB369C8Au;

int CurrentPlayer() {
    const FEManager* root = FEManager::Get();
    return root != nullptr ? root->GetCurrentPlayer() : 0;
}
} // namespace

// Returns 0 when there is no screen, level or selected node; CanRestoreDefaults refuses that
// value.
uint32_t FEPauseStateManager::FocusedItem() const {
    if (gPauseMain == nullptr) return 0;
    const FEAnimMenuLevel* level = gPauseMain->GetFrontLevel();
    const FETreeDataNode* node = level != nullptr ? level->GetSelectedNode() : nullptr;
    return node != nullptr ? node->mId : 0;
}

// Defaults exist only from the second level down. An item must also have a parent in the table,
// since the reset works on all visible items that share it.
bool FEPauseStateManager::CanRestoreDefaults(uint32_t item) {
    if (mSubState < 2 || mSubState > 6) return false;
    switch (item) {
    case 0:
    case 166:
    case 170:
    case 196:
    case 197:
    case 201:
    case 202:
    case 203:
    case 204:
    case 223:
    case 224:
        return false;
    default:
        break;
    }
    const FETreeRow* row = TreeRow(item);
    return row != nullptr && row->parent != 0;
}

void FEPauseStateManager::ApplyDefaultValues(int32_t dalId) {
    if (dalId == 0) return;
    DALInterface& dal = ScreenDataAccess();
    const int player = CurrentPlayer();
    // This option is set to 1 instead of its stored default. The memory-card flow is only
    // requested here; OnSubStateChanged starts it once the sub-state moves on from the question.
    if (dalId == kDalMemcardOption) {
        dal.SetInt(dalId, 1, player, -1, -1);
        mMemcardRequest = true;
        return;
    }
    // The id does not tell its type, so whole number and float are both asked for, and only a
    // default that exists is written.
    int number = 0;
    if (dal.GetDefaultInt(dalId, &number, player, -1, -1)) dal.SetInt(dalId, number, player, -1, -1);
    float value = 0.0f;
    if (dal.GetDefaultFloat(dalId, &value, player, -1, -1)) dal.SetFloat(dalId, value, player, -1, -1);
}

// Resets the focused item's whole group, not just the item: each row with the same parent that is
// not hidden. Rows without a data id are skipped in ApplyDefaultValues.
void FEPauseStateManager::RestoreDefaults(uint32_t item) {
    const FETreeRow* focused = TreeRow(item);
    if (focused == nullptr || focused->parent == 0) return;
    for (const FETreeRow& row : kOptionTreeTable)
        if (row.parent == focused->parent && !IsItemHidden(row.id)) ApplyDefaultValues(row.dalId);
    RefreshMenuItem(0);
}

// Item 0 refreshes each node of the front level. Values are read again from their source, so the
// menu shows what was really stored and not what was asked for.
void FEPauseStateManager::RefreshMenuItem(uint32_t item) {
    if (gPauseMain == nullptr) return;
    FEAnimMenuLevel* level = gPauseMain->GetFrontLevel();
    if (level == nullptr) return;
    FETreeNodeList& nodes = level->GetNodes();
    for (FETreeDataNode* n = nodes.GetHead(); n != nullptr; n = nodes.GetNext(n))
        if (item == 0 || n->mId == item) {
            const bool player = n->mId >= kFirstOnlinePlayer && n->mId <= kLastOnlinePlayer;
            n->mValue = player ? float(GetOnlinePlayerFlag(n->mId)) : ReadOptionValue(n->mDalId);
            n->RefreshValue();
        }
    // The screen gets a copy, so the level is never handed the very list it holds; the copy is
    // emptied here afterwards.
    FETreeNodeList copy;
    CopyNodeList(&nodes, &copy);
    gPauseMain->RefreshLevelValues(&copy, true);
    ClearNodeList(&copy);
}

bool FEPauseStateManager::WriteOption(uint32_t item, int32_t dalId, float value) {
    if (dalId == 0) return false;
    DALInterface& dal = ScreenDataAccess();
    const int player = CurrentPlayer();
    // The float write is tried first and the whole-number write only if that fails. The cast cuts
    // towards zero, so half is added away from zero: 2.6 becomes 3.1 and then 3, -1.4 becomes -1.9
    // and then -1.
    const bool written =
        dal.SetFloat(dalId, value, player, -1, -1) ||
        dal.SetInt(dalId, static_cast<int>(value + (value < 0.0f ? -0.5f : 0.5f)), player, -1, -1);
    if (!written) return false;
    // A widescreen change shows the menu again from its root level.
    if (dalId == kDalWidescreen && gPauseMain != nullptr) ShowLevel(RootGroup(), kMenu);
    RefreshMenuItem(item);
    // Switching the memory-card option on starts its flow, after the new value has been written
    // and shown.
    if (dalId == kDalMemcardOption && value >= 0.5f) PushMemcard();
    return true;
}

void FEPauseStateManager::OnWidgetChanged(uintptr_t item, int dalId) {
    if (gPauseMain == nullptr) return;
    mWidgetChanged = true;
    const uint32_t id = uint32_t(item);
    // The call brings only the item and its data id, so the new value is taken from the matching
    // node of the front level.
    float value = 0.0f;
    if (const FEAnimMenuLevel* level = gPauseMain->GetFrontLevel())
        for (const FETreeDataNode* n = level->GetNodes().GetHead(); n != nullptr;
             n = level->GetNodes().GetNext(n))
            if (n->mId == id) value = n->mValue;
    // The online players' flags live in the online game's records.
    if (id >= kFirstOnlinePlayer && id <= kLastOnlinePlayer) {
        SetOnlinePlayerOption(id, value);
        return;
    }
    WriteOption(id, dalId, value);
}

void FEPauseStateManager::PushMemcard() {
    // Blocks OnBack and OnLeft while the memory-card flow runs; OnChildFinished releases them.
    mMenuReady = false;
    if (FEStateManager* card = FEFlows::Create(FEFlows::kMemcard, {this, kMemcardSaveMode})) {
        PushChild(card, kMemcard);
        return;
    }
    // Without a memory-card flow the step counts as done.
    mMenuReady = true;
}

void FEPauseStateManager::OnSubStateChanged() {
    if (!mMemcardRequest) return;
    // Cleared before the push, so a sub-state change caused by the push cannot start the flow a
    // second time.
    mMemcardRequest = false;
    PushMemcard();
}

void FEPauseStateManager::OnButtonPressed5() {
    if (gPauseMain == nullptr) return;
    // Judged by the item focused now, before the question appears; an item without defaults only
    // gets the refusal sound.
    if (CanRestoreDefaults(FocusedItem())) {
        FEPlayScreenSound(kRestoreSound);
        ShowSubState(kRestoreDefaults);
    } else {
        FEPlayScreenSound(kNoRestoreSound);
    }
}

void FEPauseStateManager::OnLeft(uint32_t) {
    // Left means back below the root only, otherwise it would close the whole menu there.
    if (mSubState != kMenu && (gPauseMain == nullptr || mMenuReady)) OnBack();
}

// Restarts directly when repairs do not apply or the car is undamaged. In a challenge hub the
// repair is paid in cash without a question; elsewhere a damaged car goes through the repair flow,
// whose result 0 leads on to the restart.
void FEPauseStateManager::ConfirmRestart() {
    if (DalInt(kDalRepairsApply) == 0) {
        LeaveWithResult(kRestart);
        return;
    }
    if (DalInt(kDalChallengeHub) != 0) {
        mRepair->Repair(DALCareerCommands::CarDamageInfoFromRace::kPayCash);
        LeaveWithResult(kRestart);
        return;
    }
    if (mRepair->mDamageLevel > 0) {
        // The repair flow is another part's; without it the restart goes on
        // without a repair, as its flow answers when it has nothing to do.
        FEFlowRequest request{this, 0};
        if (FEStateManager* repair = FEFlows::Create("FixDamagedCarStateManager", request)) {
            PushChild(repair, kRepair);
            return;
        }
    }
    LeaveWithResult(kRestart);
}

// Result 1 returns to the menu without restarting; other results leave the flow where it is.
void FEPauseStateManager::OnRepairFinished(int result) {
    if (result == 0)
        LeaveWithResult(kRestart);
    else if (result == 1)
        SetSubState(kMenu);
}

void FEPauseStateManager::OnChildFinished(int result) {
    switch (mSubState) {
    case kRepair:
        OnRepairFinished(result);
        break;
    case kMemcard:
        mMenuReady = true;
        // The option's row is read again, as its value may differ once the memory-card flow has
        // ended.
        RefreshMenuItem(kMemcardItem);
        SetSubState(mPreviousSubState);
        break;
    case FEPauseStates::kPhotoMode:
    case FEPauseStates::kTuning:
        // Photo mode and tuning were opened from the root menu, so they return there; the two
        // flows below were opened one level down and return to level 1.
        SwitchToPackage("FePauseMain.fng", kMenu);
        break;
    case 8:
    case 10:
        SwitchToPackage("FePauseMain.fng", 1);
        break;
    default:
        break;
    }
}

void FEPauseStateManager::OnBack() {
    // Without the screen only the restore question can be left this way; the rest waits for its
    // own answer or child.
    if (gPauseMain == nullptr) {
        if (mSubState == kRestoreDefaults) GoBackToState(mPreviousSubState);
        return;
    }
    if (!mMenuReady) return;
    gPauseMain->ShowHelp(false);
    if (mSubState == kMenu)
        LeaveWithResult(kResume);
    else if (mSubState >= 1 && mSubState <= 6)
        SetSubState(mSubState - 1);
    else if (mSubState == kRestoreDefaults)
        GoBackToState(mPreviousSubState);
}

void FEPauseStateManager::OnStart() {
    if (mSubState == kMenu) OnBack();
}

// Runs the consequence of the result given to LeaveWithResult. Quitting first resets the left-race
// value, then either asks for the front end in a flagged race or raises the loading screen and
// reports the escape.
void FEPauseStateManager::OnExit() {
    switch (mResult) {
    case kResume:
        // The race HUD is built again when the flow has gone.
        break;
    case kRestart:
        ERestartRace::Post();
        break;
    case kQuit:
        ScreenDataAccess().SetInt(kDalLeftRaceValue, -1, -1, -1, -1);
        if (DalInt(kDalFlaggedRace) == 1) {
            FERequestedMode::Set(2);
            EUnPause::Post();
            EQuitToFE::Post(3, 0);
        } else {
            // The loading screen is posted ahead of the unpause and the escape notice after it;
            // keep this order.
            ELoadingScreenOn::Post(4, 5);
            EUnPause::Post();
            PostNotifyEscaped(2);
        }
        break;
    default:
        break;
    }
}

// --- the demonstration's pause -----------------------------------------------

FEDemoPauseStateManager::FEDemoPauseStateManager(FEStateManager* parent) : FEPauseStateManager(parent) {
    // Done here because this class replaces the base Start, which sets the sound pause for the
    // full menu.
    render::SoundPausesService::Get().SetPauseReason(true, kPauseSoundReason, "EPause");
}

void FEDemoPauseStateManager::Start() {
    // Opens without the checks of CanOpen and without building the online player list.
    SwitchToPackage(kMenuPackage, kMenu);
}

void FEDemoPauseStateManager::OnChildFinished(int result) {
    if (mSubState == kDemoOptions || mSubState == kDemoControls) {
        SetSubState(kMenu);
        return;
    }
    // Children shared with the full menu, such as the repair flow after a confirmed restart, are
    // handled by the base class.
    FEPauseStateManager::OnChildFinished(result);
}

void FEDemoPauseStateManager::OnItemChosen(uintptr_t item, int) {
    if (mSubState != kMenu) return;
    // The cases are the row numbers that FEDemoPauseScreen gives its items, so both must change
    // together. Restart and quit use the base class's questions.
    switch (item) {
    case 0:
        RunCommand(kItemRestart);
        break;
    case 1:
        if (FEStateManager* options = FEFlows::Create("FEDemoOptionsStateManager", {this, 0}))
            PushChild(options, kDemoOptions);
        break;
    case 2:
        if (FEStateManager* controls = FEFlows::Create("PCFeControllerOptionsStateManager", {this, 0}))
            PushChild(controls, kDemoControls);
        break;
    case 3:
        RunCommand(kItemQuit);
        break;
    default:
        break;
    }
}

void FEDemoPauseStateManager::OnBack() {
    // Back does nothing outside the menu itself, so a question has to be answered with its
    // buttons.
    if (mSubState == kMenu) LeaveWithResult(kResume);
}

// --- the demo pause menu -----------------------------------------------------

FEDemoPauseScreen* FEDemoPauseScreen::Get() {
    return gDemoPauseScreen;
}

FEDemoPauseScreen::FEDemoPauseScreen(const ScreenConstructorData& data)
    // Scrolling mode: up and down step one row at a time through the four.
    : ArrayScrollerMenu(data, 1, 4, true, false, false) {
    for (int row = 0; row < 4; ++row) {
        char name[24];
        // Objects are named from 1 while the items below are numbered from 0: the first row is
        // "DATA_ROW_1" and its item is 0.
        std::snprintf(name, sizeof name, "DATA_ROW_%d", row + 1);
        FEObject* object = mPackage != nullptr ? mPackage->FindObjectByHash(FEHashUpper(name)) : nullptr;
        AddSlot(new StringArraySlot(object));
    }
    for (int row = 0; row < 4; ++row)
        AddDatum(new ArrayDatum(kRowTexts[row], static_cast<uint32_t>(row)));
    SetSelection(0, 0);
    RefreshSlots();
    gDemoPauseScreen = this;
}

FEDemoPauseScreen::~FEDemoPauseScreen() {
    // Cleared only if it still points here: a new screen may be constructed before the old one is
    // destroyed, and its pointer must survive.
    if (gDemoPauseScreen == this) gDemoPauseScreen = nullptr;
}

MenuScreen* CreateFEDemoPauseScreen(const ScreenConstructorData& data) {
    return new FEDemoPauseScreen(data);
}

// --- the full menu's screen --------------------------------------------------

FePauseMain* FePauseMain::Get() {
    return gPauseMain;
}

FePauseMain::FePauseMain(const ScreenConstructorData& data) : FEAnimMenu(data) {
    gPauseMain = this;
}

FePauseMain::~FePauseMain() {
    // The same guard as in the demo screen, so a late destructor does not cut the flow off from a
    // newer menu.
    if (gPauseMain == this) gPauseMain = nullptr;
}

void FePauseMain::SetHelpText(const char* text) {
    if (FEObject* help = FindObject(kHelpObject)) FEPrintfObject(help, "%s", text != nullptr ? text : "");
}

void FePauseMain::ShowHelp(bool show) {
    if (FEObject* group = FindObject(kHelpGroup))
        FEngSetScript(group, FEHashUpper(show ? "SHOW" : "HIDE"), true);
}

void FePauseMain::SetTitle(uint32_t languageHash) {
    if (FEObject* title = FindObject(kTitleObject)) FEngSetLanguageHashAny(title, languageHash);
}

MenuScreen* CreateFePauseMain(const ScreenConstructorData& data) {
    return new FePauseMain(data);
}
