/*
 * Runs the options tree on top of either the main menu or the hub, with the sub-state deciding
 * what each input means. Sub-states 2 to 7 are menu levels, and the others are dialogs, child
 * flows or separate screens. Moving the selection builds a fresh node list for the menu, and
 * changed values are written to the data layer and mark the options dirty, which decides whether
 * leaving goes through the memory card first. Before a detour the flow stores the sub-state to
 * return to, and detours that replace the menu come back through kRestore, where OnActivate picks
 * that state up.
 */
#include "frontend/screens/options/FEOptionsStateManager.h"

#include "frontend/dal/DALOptions.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/text/TextConversion.h"
#include "frontend/engine/widgets/FEAnimMenu.h"
#include "frontend/screens/career/FEHubFlow.h"
#include "frontend/screens/common/FEDialogButtonIndex.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/options/FEPCOptionsScreens.h"

#include "core/Hash.h"
#include "game/sim/SimClock.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

namespace {

using namespace FEOptionsStates;

constexpr DALDataId kDalDisplayMode = 5080, kDalAutosave = 5047, kDalAssist = 5042, kDalHubLocked = 12023,
                    kDalHubAudioA = 14021, kDalHubAudioB = 14023;
constexpr uint32_t kPromptText = 0x57198FFFu;
constexpr uint32_t kHubHideObject = 0x257AA2CEu, kHubPromptShow = 0x96A357ADu, kHubPromptHide = 0xE96EAE20u;
constexpr uint32_t kLoggedOutText = 0xF9FDC2ADu, kTermsWaitText = 0xA73FC705u, kTermsFailedText = 0x49C2EFBAu,
                   kNotLoggedInText = 0x4592C088u, kRevertText = 0x29D27AC7u, kApplyText = 0x0D03C58Fu,
                   kRestoreText = 0x25B3C0DEu, kAssistText = 0x2B01FEECu;
// The position of a button here is also the value stored for the option, so reordering the buttons
// changes what each choice saves.
constexpr uint32_t kAssistButtons[3] = {0xD18E484Eu, 0x8B139859u, 0xDD697FF5u};
// The first items of the discipline groups: also written for player slot 1.
constexpr DALDataId kTwoSlotIds[4] = {5102, 5107, 5111, 5116};

uint32_t SystemTicks() {
    return RealTimeTicks;
}
FEOptionsStateManager::Clock gClock = &SystemTicks;

// Failure comes back as null instead of an exception, and OnTermsArrived turns that into the
// failed-terms dialog. The buffer is released with delete[], so a replacement allocator must
// return memory from new[].
uint16_t* AllocateUnits(size_t units) {
    return new (std::nothrow) uint16_t[units];
}
FEOptionsStateManager::TermsAllocator gAllocate = &AllocateUnits;

int Player() {
    FEManager* root = FEManager::Get();
    return root != nullptr ? root->GetCurrentPlayer() : 0;
}

// Returns the first row with this id whatever its parent; RefreshNode also matches the parent
// group.
const FETreeRow* FindRow(uint32_t id) {
    for (const FETreeRow& row : kOptionTreeTable)
        if (row.id == id) return &row;
    return nullptr;
}

const char* Text(uint32_t hash) {
    return GetLocalizedString(hash);
}

void RunScript(FEAnimMenu* menu, uint32_t object, const char* script) {
    if (menu != nullptr) FEngSetScript(menu->FindObject(object), FEHashUpper(script), true);
}

} // namespace

void FEOptionsStateManager::SetClock(Clock clock) {
    gClock = clock != nullptr ? clock : &SystemTicks;
}

void FEOptionsStateManager::SetTermsAllocator(TermsAllocator allocate) {
    gAllocate = allocate != nullptr ? allocate : &AllocateUnits;
}

FEOptionsStateManager::FEOptionsStateManager(FEStateManager* parent, int entryValue)
    : FEStateManager(parent, entryValue) {}

FEOptionsStateManager::~FEOptionsStateManager() {
    // The service was handed this object as receiver, so a pending request must be dropped before
    // the object is gone.
    FEOptionsServicesService::Get().CancelTerms();
    ClearNodeList(&mAccountNodes);
}

// Either screen may be absent, so callers have to expect null.
FEAnimMenu* FEOptionsStateManager::Menu() const {
    if (FromHub()) return FEHubScreen::Get();
    return FeMainMenu::Get();
}

bool FEOptionsStateManager::MenuBusy() const {
    const FEAnimMenu* menu = Menu();
    return menu != nullptr && menu->IsBusy();
}

uint32_t FEOptionsStateManager::HighlightedNode() const {
    if (const FEAnimMenu* menu = Menu()) {
        const int32_t id = menu->GetSelectedIndex();
        if (id >= 0) return uint32_t(id);
    }
    // With no menu, or with a negative index from it, the last stored node stands in.
    return mHighlighted;
}

void FEOptionsStateManager::Start() {
    SetSubState(kBrowse);
    if (FromHub()) RunScript(Menu(), kHubHideObject, "HIDE");
}

bool FEOptionsStateManager::IsHidden(uint32_t item) const {
    switch (item) {
    case 255:
        // The item needs shader level 3, the highest that the default service reports.
        return FEOptionsServicesService::Get().ShaderLevel() < 3;
    case 260:
    case 262:
    case 189:
    case 185:
        return FromHub();
    case 230:
        return FromHub() || !FEShellServicesService::Get().IsOnlineLoggedIn();
    case 184:
        // Either of the two hub audio values being non-zero is enough to hide the item, but only
        // in the hub.
        return FromHub() && (FEScreenInt(kDalHubAudioA) != 0 || FEScreenInt(kDalHubAudioB) != 0);
    case 166: {
        // The player's port from the root's table; slot 4 and above have none.
        const int player = Player();
        if (player < 0 || player >= 4) return true;
        FEManager* root = FEManager::Get();
        const int port = root != nullptr ? root->GetPlayerPort(player) : player;
        return !FEOptionsServicesService::Get().WheelConnected(port);
    }
    default:
        return false;
    }
}

// The caller owns the returned list and its nodes, and has to clear the nodes before deleting the
// list. Hidden items are already taken out, so callers that walk the list never touch them.
FETreeNodeList* FEOptionsStateManager::BuildLevel(uint32_t group) {
    auto* list = new FETreeNodeList;
    if (group == 223) {
        // This group is put together by hand because its first item depends on the login state:
        // 226 when logged in, 225 when not.
        const bool in = FEShellServicesService::Get().IsOnlineLoggedIn();
        list->AddTail(in ? new FETreeDataNode(226, Text(0xE58816A0u), 0, 0xE58816A0u)
                         : new FETreeDataNode(225, Text(0x16787BFFu), 0, 0x16787BFFu));
        list->AddTail(new FETreeDataNode(230, Text(0x2180CB31u), 0, 0x2180CB31u));
    } else {
        AddFETreeNodesForGroup(group, list);
    }
    for (FETreeDataNode* node = list->GetHead(); node != nullptr;) {
        // The successor is read first because the current node may be deleted below.
        FETreeDataNode* next = list->GetNext(node);
        if (IsHidden(node->mId)) {
            node->Remove();
            delete node;
        }
        node = next;
    }
    return list;
}

std::vector<uint32_t> FEOptionsStateManager::LevelItems(uint32_t group) const {
    std::vector<uint32_t> ids;
    // BuildLevel is not const but changes no member, so the cast leaves this object as it was.
    FETreeNodeList* list = const_cast<FEOptionsStateManager*>(this)->BuildLevel(group);
    for (const FETreeDataNode* node : *list)
        ids.push_back(node->mId);
    ClearNodeList(list);
    delete list;
    return ids;
}

void FEOptionsStateManager::OpenLevel(uint32_t group) {
    FETreeNodeList* list = BuildLevel(group);
    if (group == 223) {
        // The old copies are cleared first, or each visit to the group would add another set.
        ClearNodeList(&mAccountNodes);
        CopyNodeList(list, &mAccountNodes);
    }
    if (FEAnimMenu* menu = Menu()) menu->OpenLevel(list);
    // The nodes are freed right after the menu call, so the menu must not keep pointers into this
    // list.
    ClearNodeList(list);
    delete list;
}

void FEOptionsStateManager::SetMenuInput(bool enabled) {
    if (FEAnimMenu* menu = Menu()) menu->SetInputEnabled(enabled);
}

void FEOptionsStateManager::ShowRestorePrompt(bool show) {
    // The flag records the request even when there is no menu to show it on.
    mPromptShown = show;
    FEAnimMenu* menu = Menu();
    if (menu == nullptr) return;
    // The main menu shows the prompt as help text, while the hub has separate objects that are
    // shown and hidden by scripts.
    if (!FromHub()) {
        menu->ShowBackMaster(show);
        menu->SetHelpTexts(show ? Text(kPromptText) : "");
        return;
    }
    if (show) {
        RunScript(menu, kHubPromptShow, "SHOW");
        RunScript(menu, kHubPromptHide, "HIDE");
    } else {
        RunScript(menu, kHubHideObject, "HIDE");
        RunScript(menu, kHubPromptShow, "HIDE");
        RunScript(menu, kHubPromptHide, "SHOW");
    }
}

bool FEOptionsStateManager::CanSave() const {
    if (!mDirty) return false;
    // In the hub, a lock value of 1 prevents saving even when options have changed.
    return !(FromHub() && FEScreenInt(kDalHubLocked) == 1);
}

void FEOptionsStateManager::PushMemcard(int mode, int subState) {
    SetMenuInput(false);
    if (FEStateManager* card = FEFlows::Create(FEFlows::kMemcard, {this, mode})) {
        PushChild(card, subState);
        return;
    }
    // Without a memory-card flow the step counts as done.
    SetSubState(subState);
    // OnChildFinished chooses its action by sub-state, so the sub-state has to be set before this
    // call. A save on exit then still leaves the options, just as it does after a real card flow.
    OnChildFinished(0);
}

void FEOptionsStateManager::LeaveOrSave() {
    if (CanSave()) {
        // The exit itself happens later, in OnChildFinished, once the card flow has ended.
        PushMemcard(17, kSaveOnExit);
        return;
    }
    ExitWithResult(0, true);
}

void FEOptionsStateManager::OnSelectionChanged(uintptr_t item) {
    const uint32_t node = uint32_t(item);
    // Item 170 has no level to open; choosing it shows a dialog instead.
    if (node == 170) return;
    if (node == kOptionsRoot || node == 59) {
        LeaveOrSave();
        return;
    }
    if (CanRestoreDefaults(node)) {
        const FETreeRow* row = FindRow(node);
        // The prompt appears only for rows whose kind is not 0, such as sliders (1) and lists (2).
        // A plain row hides it even though its level could be restored.
        ShowRestorePrompt(row != nullptr && row->kind != 0);
    } else if (!MenuBusy()) {
        // CanRestoreDefaults also answers false while the menu is busy, so the prompt is left
        // alone until the menu settles.
        ShowRestorePrompt(false);
    }
    if (mSubState == kDisplayMode) return;
    OpenLevel(node);
}

void FEOptionsStateManager::PushSideFlow(const char* name, int subState) {
    // The side flow may replace the menu's package, so the items are copied first and OnActivate
    // can rebuild the levels from the copy.
    if (FEAnimMenu* menu = Menu()) mSnapshot = menu->CopyItems();
    FEStateManager* flow = FEFlows::Create(name, {this, 0});
    if (flow == nullptr) {
        // No such flow in this build: the item stays a no-op.
        mSnapshot.reset();
        return;
    }
    // In the hub the flow runs as a child over the menu, whose input must be switched off
    // meanwhile; from the main menu control moves forward to the new flow.
    if (FromHub()) {
        SetMenuInput(false);
        PushChild(flow, subState);
    } else {
        GoForwardToManager(flow, subState, 1);
    }
}

void FEOptionsStateManager::OnItemChosen(uintptr_t value, int) {
    if (MenuBusy()) return;
    const uint32_t item = uint32_t(value);
    const int state = mSubState;
    if (state == kBrowse) {
        if (item == 168)
            PushSideFlow(kControllerFlow, kController);
        else if (item == 171)
            PushSideFlow(kJukeboxFlow, kJukebox);
        else if (item == 172)
            PushSideFlow(kCreditsFlow, kCredits);
        else
            SetSubState(2);
        return;
    }
    if (state >= 2 && state <= 4) {
        switch (item) {
        case 170:
            // Each detour below stores the current level first, so that the way back can find it.
            mReturnSubState = state;
            ShowSubState(kAssistDialog);
            return;
        case 225:
            mReturnSubState = state;
            if (FEStateManager* login = FEFlows::Create(kLoginFlow, {this, 0})) PushChild(login, kLogin);
            return;
        case 226:
            mReturnSubState = state;
            FEOptionsServicesService::Get().LogOut();
            ShowSubState(kLoggedOut);
            return;
        case 230:
            mReturnSubState = state;
            if (FEShellServicesService::Get().IsOnlineLoggedIn()) {
                mTermsArrived = false;
                // The sub-state must change before the request is made: both answer handlers
                // ignore calls outside kTermsRequested, so an immediate answer would otherwise be
                // lost.
                ShowSubState(kTermsRequested);
                if (!FEOptionsServicesService::Get().RequestTerms(this)) OnTermsFailed();
            } else {
                ShowSubState(kNotLoggedIn);
            }
            return;
        case 262: {
            mReturnSubState = state;
            SetMenuInput(false);
            if (FEAnimMenu* menu = Menu()) mSnapshot = menu->CopyItems();
            DALOptionsCommands::SetupPCOptions setup;
            ScreenDataAccess().ExecuteCommand(&setup);
            // Read after the setup command and before the page opens, so it holds the mode from
            // before the player's first step.
            mSavedDisplayMode = FEScreenInt(kDalDisplayMode, Player(), 0);
            SwitchToPackage(kPCOptionsPackage, kDisplayMode);
            return;
        }
        default:
            // An ordinary item leads one level deeper, for example from 3 to 4.
            SetSubState(state + 1);
            return;
        }
    }
    if (state == 5)
        SetSubState(6);
    else if (state == 6)
        SetSubState(7);
}

void FEOptionsStateManager::EndTerms() {
    FEOptionsServicesService::Get().CancelTerms();
    mTerms.clear();
    // Clearing alone keeps the capacity, so the vector is also asked to give its memory back.
    mTerms.shrink_to_fit();
    mTermsArrived = false;
}

void FEOptionsStateManager::Revert() {
    DALInterface& dal = ScreenDataAccess();
    dal.SetInt(kDalDisplayMode, mSavedDisplayMode, Player(), -1, -1);
    // The command acts on the stored mode, so the saved one is written before it runs.
    DALOptionsCommands::ConfirmPCOptions confirm(true);
    dal.ExecuteCommand(&confirm);
    mCountdownRunning = false;
    GoBackToState(kDisplayMode);
    if (FePCOptions* screen = FePCOptions::Get()) screen->RefreshRows();
}

void FEOptionsStateManager::OnBack() {
    if (MenuBusy()) return;
    switch (mSubState) {
    case kBrowse:
        LeaveOrSave();
        break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        // Back climbs exactly one level, for example from 5 to 4.
        SetSubState(mSubState - 1);
        break;
    case kTerms:
        EndTerms();
        GoBackToPackage(FromHub() ? FEHubStateManager::kHubPackage : kMainMenuPackage, kRestore, 1);
        // In kRestore, OnActivate takes the level from this field; 3 is also where the other terms
        // states return.
        mReturnSubState = 3;
        break;
    case kTermsRequested:
    case kTermsFailed:
    case kNotLoggedIn:
        EndTerms();
        GoBackToState(3);
        break;
    case kDisplayMode: {
        // Leaving the page with back passes false, where the apply and revert paths pass true.
        DALOptionsCommands::ConfirmPCOptions cancel(false);
        ScreenDataAccess().ExecuteCommand(&cancel);
        // Choosing item 262 switched the menu input off, and this is the matching switch on.
        SetMenuInput(true);
        SwitchToPackage(FromHub() ? FEHubStateManager::kHubPackage : kMainMenuPackage, kRestore);
        break;
    }
    case kKeepOrRevert:
        Revert();
        break;
    case kApplyQuestion:
        // The mode the player stepped to stays selected, so the page can be changed further or
        // accepted again.
        GoBackToState(kDisplayMode);
        break;
    case kAssistDialog:
        GoBackToState(2);
        break;
    case kRestoreQuestion:
        GoBackToState(mPreviousSubState);
        break;
    default:
        break;
    }
}

void FEOptionsStateManager::OnAccept() {
    if (mSubState != kDisplayMode) return;
    mPreviousSubState = kDisplayMode;
    ShowSubState(kApplyQuestion);
}

void FEOptionsStateManager::OnLeft(uint32_t) {
    Step(-1);
}

void FEOptionsStateManager::OnRight(uint32_t) {
    Step(1);
}

// Left and right share this path. On the display page they change the mode, in a dialog question
// they do nothing, and on menu levels left acts as back, while right reaches OnAccept, which
// ignores those levels.
void FEOptionsStateManager::Step(int direction) {
    if (MenuBusy()) return;
    switch (mSubState) {
    case kDisplayMode:
        // The display mode steps through the renderer's list (wrapping).
        ScreenDataAccess().AddInt(kDalDisplayMode, direction, Player(), -1, -1);
        if (FePCOptions* screen = FePCOptions::Get()) screen->RefreshRows();
        break;
    case kKeepOrRevert:
    case kApplyQuestion:
    case kAssistDialog:
    case kRestoreQuestion:
        break;
    default:
        if (direction < 0)
            OnBack();
        else
            OnAccept();
        break;
    }
}

// Decides both whether the prompt may show and whether the restore button works. A node passes
// only if the menu is idle, its id is not excluded below, the flow is on a level from 2 to 7 and
// the tree knows its group.
bool FEOptionsStateManager::CanRestoreDefaults(uint32_t node) const {
    if (MenuBusy()) return false;
    switch (node) {
    case 30:
    case 59:
    case 166:
    case 170:
    case 175:
    case 176:
    case 177:
    case 192:
    case 196:
    case 197:
    case 223:
    case 224:
        return false;
    default:
        break;
    }
    if ((node >= 201 && node <= 204) || (node >= 254 && node <= 265)) return false;
    if (mSubState < 2 || mSubState > 7) return false;
    if (FindOptionTreeGroup(node) < 0) {
        char diagnostic[96];
        std::snprintf(diagnostic, sizeof(diagnostic),
                      "Unable to Default options - Unable to find Parent for Tree Node with ID %d",
                      int(node));
        (void)diagnostic;
        return false;
    }
    return true;
}

// Restores the whole level that holds the node, not just the node itself, and returns the option
// ids written. Items hidden on this system keep their values because BuildLevel leaves them out.
std::vector<int32_t> FEOptionsStateManager::RestoreDefaults(uint32_t node) {
    std::vector<int32_t> written;
    const int32_t parent = FindOptionTreeGroup(node);
    if (parent < 0) return written;
    DALInterface& dal = ScreenDataAccess();
    FETreeNodeList* list = BuildLevel(uint32_t(parent));
    for (FETreeDataNode* item : *list) {
        // An id of 0 means the item has no option behind it.
        if (item->mDalId == 0) continue;
        int i = 0;
        float f = 0.0f;
        // The integer default is tried first and the float only when there is none; an item with
        // neither is just refreshed.
        if (dal.GetDefaultInt(item->mDalId, &i, Player(), -1, -1)) {
            if (item->mDalId == kDalAutosave) {
                // Autosave is switched on whatever its default says, and the flag leaves the card
                // flow for the next OnSubStateChanged.
                i = 1;
                mAutosaveRestored = true;
            }
            dal.SetInt(item->mDalId, i, Player(), -1, -1);
            item->mValue = float(i);
            written.push_back(item->mDalId);
        } else if (dal.GetDefaultFloat(item->mDalId, &f, Player(), -1, -1)) {
            dal.SetFloat(item->mDalId, f, Player(), -1, -1);
            item->mValue = f;
            written.push_back(item->mDalId);
        }
        item->RefreshValue();
    }
    if (FEAnimMenu* menu = Menu()) menu->RefreshLevelValues(list, true);
    ClearNodeList(list);
    delete list;
    // Earlier changes stay marked even when this restore wrote nothing.
    mDirty = mDirty || !written.empty();
    return written;
}

void FEOptionsStateManager::OnButtonPressed5() {
    const uint32_t node = HighlightedNode();
    if (!CanRestoreDefaults(node)) return;
    FEPlayEventSound(2);
    // Both answers to the question return to the level it was asked from.
    mPreviousSubState = mSubState;
    ShowSubState(kRestoreQuestion);
}

void FEOptionsStateManager::OnButtonSelected(uint32_t button) {
    const int index = FEDialogButtonIndex(button);
    switch (mSubState) {
    case kLoggedOut:
        GoBackToState(mReturnSubState);
        // Logging out swaps the login item, so the menu has to be brought up to date after the
        // dialog.
        RefreshMenu();
        break;
    case kTerms:
    case kTermsRequested:
    case kTermsFailed:
    case kNotLoggedIn:
        OnBack();
        break;
    case kKeepOrRevert:
        if (index == 1) {
            mCountdownRunning = false;
            // The kept mode becomes the new fallback, so reverting a later change returns to it.
            mSavedDisplayMode = FEScreenInt(kDalDisplayMode, Player(), 0);
            GoBackToState(kDisplayMode);
        } else {
            Revert();
        }
        break;
    case kApplyQuestion:
        if (index == 1) {
            DALOptionsCommands::ConfirmPCOptions apply(true);
            ScreenDataAccess().ExecuteCommand(&apply);
            // Showing this sub-state also starts the countdown, so the mode has to be applied
            // first.
            ShowSubState(kKeepOrRevert);
        } else {
            GoBackToState(kDisplayMode);
        }
        break;
    case kAssistDialog:
        // A negative index is no choice, so the option and the dirty flag stay as they are.
        if (index >= 0) {
            ScreenDataAccess().SetInt(kDalAssist, index, Player(), -1, -1);
            mDirty = true;
        }
        GoBackToState(2);
        break;
    case kRestoreQuestion:
        // Defaults are written before the state changes, so a restored autosave is already flagged
        // when OnSubStateChanged next runs.
        if (index == 1) RestoreDefaults(HighlightedNode());
        GoBackToState(mPreviousSubState);
        break;
    default:
        break;
    }
}

void FEOptionsStateManager::ShowState() {
    switch (mSubState) {
    case kLoggedOut:
        FEShowDialogOK(Text(kLoggedOutText));
        break;
    case kTermsRequested:
        FEShowDialogCancel(Text(kTermsWaitText));
        break;
    case kTermsFailed:
        FEShowDialogOK(Text(kTermsFailedText));
        break;
    case kNotLoggedIn:
        FEShowDialogOK(Text(kNotLoggedInText));
        break;
    case kKeepOrRevert:
        FEShowDialogChoice(Text(kRevertText));
        mCountdownRunning = true;
        mCountdownStart = gClock();
        break;
    case kApplyQuestion:
        FEShowDialogChoice(Text(kApplyText));
        break;
    case kAssistDialog: {
        FEShowDialogButtons(kAssistText, 3, kAssistButtons[0], kAssistButtons[1], kAssistButtons[2], false);
        const int value = FEScreenInt(kDalAssist, Player(), 0);
        // Focus starts on the stored choice; a value outside 0 to 2 has no button and leaves the
        // focus alone.
        if (FEDialogScreen* dialog = FEDialogScreen::Get(); dialog != nullptr && value >= 0 && value <= 2)
            dialog->FocusButton(value);
        break;
    }
    case kRestoreQuestion:
        FEShowDialogChoice(Text(kRestoreText));
        break;
    default:
        break;
    }
}

void FEOptionsStateManager::OnSubStateChanged() {
    if (!mAutosaveRestored) return;
    // Cleared before the card flow is pushed, because that changes the sub-state too and could
    // bring control back here.
    mAutosaveRestored = false;
    PushMemcard(6, kAutosaveOn);
}

void FEOptionsStateManager::Update() {
    // Waiting exactly kRevertTicks is not enough; the next tick reverts. Both answers clear
    // mCountdownRunning, which ends the check.
    if (mSubState == kKeepOrRevert && mCountdownRunning && gClock() - mCountdownStart > kRevertTicks)
        Revert();
}

void FEOptionsStateManager::OnActivate() {
    if (mSubState == kDisplayMode) {
        if (FePCOptions* screen = FePCOptions::Get()) screen->Fill(kDalDisplayMode);
        return;
    }
    if (mSubState != kRestore) return;
    if (mSnapshot != nullptr) {
        // Only the main menu is rebuilt from the copy; in the hub the copy is simply dropped.
        if (!FromHub())
            if (FEAnimMenu* menu = Menu()) {
                menu->BuildLevels(*mSnapshot);
                FERootHooksService::Get().GarageRefresh();
            }
        mSnapshot.reset();
    }
    // A stored state outside the menu levels would leave the flow in a dialog or detour that is no
    // longer open, so it falls back to browsing.
    SetSubState(mReturnSubState >= 2 && mReturnSubState <= 7 ? mReturnSubState : kBrowse);
    SetMenuInput(true);
}

void FEOptionsStateManager::RefreshNode(uint32_t id) {
    const FETreeRow* row = nullptr;
    // An id can be listed under more than one parent, so the row must match both the id and its
    // group before a node is made from it.
    const uint32_t group = uint32_t(FindOptionTreeGroup(id));
    for (const FETreeRow& r : kOptionTreeTable)
        if (r.id == id && r.parent == group) row = &r;
    if (row == nullptr) return;
    FETreeDataNode* node = row->kind == 1   ? MakeTreeSliderNode(*row)
                           : row->kind == 2 ? MakeTreeListNode(*row)
                                            : MakeTreeNode(*row);
    // The menu takes values as a list, so the single node travels in a temporary one and is freed
    // with it.
    FETreeNodeList list;
    list.AddTail(node);
    if (FEAnimMenu* menu = Menu()) menu->RefreshLevelValues(&list, true);
    ClearNodeList(&list);
}

void FEOptionsStateManager::RefreshMenu() {
    // The menu is brought up to date by a queued back message, not by rebuilding its levels here.
    if (FEAnimMenu* menu = Menu()) menu->QueueMessage(FEStateMessages::kBack, 0);
}

// Stores one changed value and redraws its item. The write is tried as a float first and as an
// integer only if that is refused; false means neither was taken. The options count as changed in
// either case.
bool FEOptionsStateManager::CommitValue(uint32_t node, int dalId, float value) {
    mDirty = true;
    DALInterface& dal = ScreenDataAccess();
    const int player = Player();
    bool taken = dal.SetFloat(dalId, value, player, -1, -1);
    if (taken) {
        RefreshNode(node);
        return true;
    }
    // Truncated as an integer; a value with no integer form counts 0.
    const int integer = std::isfinite(value) && std::fabs(value) < 2.0e9f ? int(value) : 0;
    // The fraction is cut off, so 2.7 is stored as 2, while NaN or 3e9 is stored as 0. The 2e9
    // limit keeps the conversion within the range of int.
    taken = dal.SetInt(dalId, integer, player, -1, -1);
    for (DALDataId twin : kTwoSlotIds)
        if (dalId == twin) taken = dal.SetInt(dalId, integer, 1, -1, -1);
    if (!taken) return false;
    RefreshNode(node);
    // Switching autosave on starts the card flow; switching it off needs no further step.
    if (dalId == kDalAutosave && FEScreenInt(kDalAutosave, player, 0) == 1) PushMemcard(6, kAutosaveOn);
    return true;
}

void FEOptionsStateManager::OnWidgetChanged(uintptr_t node, int dalId) {
    float value = -1.0f;
    if (FEAnimMenu* menu = Menu())
        if (FEAnimMenuLevel* level = menu->GetFrontLevel()) value = level->GetSelectedValue();
    CommitValue(uint32_t(node), dalId, value);
}

// The child does not say which flow it was, so the sub-state set when it was pushed identifies it.
void FEOptionsStateManager::OnChildFinished(int result) {
    switch (mSubState) {
    case kLogin:
        GoBackToState(mReturnSubState);
        RefreshMenu();
        break;
    case kLoggedOut:
        GoBackToState(kLoggedOutReturn);
        break;
    case kController:
    case kJukebox:
    case kCredits:
        // A result of 1 from the controller or jukebox flow means something to save; the credits
        // never do.
        if (mSubState != kCredits && result == 1) mDirty = true;
        mReturnSubState = kBrowse;
        if (!FromHub()) {
            SwitchToPackage(kMainMenuPackage, kRestore);
        } else {
            SetMenuInput(true);
            SetSubState(kRestore);
            // No package is switched in the hub, so the restore step is called directly.
            OnActivate();
        }
        break;
    case kSaveOnExit:
        SetMenuInput(true);
        ExitWithResult(0, true);
        break;
    case kAutosaveOn:
        SetMenuInput(true);
        RefreshNode(195);
        // The card flow can interrupt any level, and a stored state that is not a level falls back
        // to browsing.
        SetSubState(mPreviousSubState >= kBrowse && mPreviousSubState <= 7 ? mPreviousSubState : kBrowse);
        break;
    case -1: {
        const uint32_t node = HighlightedNode();
        if (node == 225 || node == 226 || node == 230) {
            GoBackToState(mReturnSubState);
            RefreshMenu();
        }
        break;
    }
    default:
        break;
    }
}

void FEOptionsStateManager::OnMovieSkipped() {
    GoBackToState(2);
}

void FEOptionsStateManager::OnConnectionLost() {
    // Losing the connection while waiting shows the failure dialog; while reading, it closes the
    // terms as back would.
    if (mSubState == kTermsRequested) {
        EndTerms();
        GoForwardAndShow(kTermsFailed);
    } else if (mSubState == kTerms) {
        OnBack();
        RefreshMenu();
    }
}

void FEOptionsStateManager::OnTermsArrived(const char* utf8) {
    // An answer that arrives after the player has left the waiting dialog is dropped.
    if (mSubState != kTermsRequested) return;
    mTermsArrived = true;
    std::unique_ptr<uint16_t[]> buffer(gAllocate(kTermsUnits));
    if (buffer == nullptr) {
        OnTermsFailed();
        return;
    }
    // The buffer starts as an empty string, so the length scan below finds an end even if the
    // conversion writes nothing.
    buffer[0] = 0;
    UTF8ToUCS2(buffer.get(), kTermsUnits, utf8 != nullptr ? utf8 : "");
    size_t length = 0;
    // The bound is tested before the element, so text that fills the buffer without a terminator
    // is not read past its end.
    while (length < size_t(kTermsUnits) && buffer[length] != 0)
        ++length;
    mTerms.assign(buffer.get(), buffer.get() + length);
    // The screen receives the address of the member, not of the local buffer, so the text outlives
    // this call.
    FEOnlineTOS::SetText(&mTerms);
    GoForwardToPackage(kTermsPackage, kTerms, 1);
}

void FEOptionsStateManager::OnTermsFailed() {
    // A second report finds the sub-state already at kTermsFailed and does nothing, so a service
    // may report failure and also return false.
    if (mSubState != kTermsRequested) return;
    FEOptionsServicesService::Get().CancelTerms();
    GoForwardAndShow(kTermsFailed);
}

namespace {
FEStateManager* MakeOptions(const FEFlowRequest& r) {
    return new FEOptionsStateManager(r.parent, r.entryValue);
}
} // namespace

void RegisterOptionsTree() {
    // The flow and its two screens are found by name, so this must run before the options are
    // first opened.
    FEFlows::Register(FEOptionsStateManager::kFlowName, &MakeOptions);
    RegisterScreenFactory(FePCOptions::kPackage, &CreateFePCOptions);
    RegisterScreenFactory(FEOnlineTOS::kPackage, &CreateFEOnlineTOS);
}
