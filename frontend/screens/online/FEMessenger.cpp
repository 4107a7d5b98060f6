/*
 * Drives the online messenger's list, chat, friend search and shared-item actions as one flow
 * whose current sub-state decides what each input does. Input handlers change the sub-state,
 * ShowState picks the dialog that goes with it, and lists, chat and searches are reached through
 * the service behind Messenger(). Downloads and the player popup run as child flows, and
 * OnChildFinished brings the list back when they end. Removals and searches are answered later
 * through callbacks, which check the sub-state first, so a late answer can't pull the player out
 * of another step. The chat line entry at the end is a separate screen that passes typing to the
 * shared keyboard input.
 */
#include "frontend/screens/online/FEMessenger.h"

#include "core/String.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"
#include "frontend/engine/widgets/FEWidget.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/online/FEOnlineSharing.h"

#include <cstring>

namespace {

// Values compared with SelectedItemType(); an item of another type can be neither downloaded nor
// removed here.
constexpr int kItemBlueprint = 13, kItemRaceDay = 14;
constexpr uint32_t kEntryObject = 0x8F095FD5u, kEntryPrompt = 0xDE2F0F6Fu;
constexpr int kShortestName = 3;

OnlineMessenger& Messenger() {
    return OnlineMessengerService::Get();
}

// A null name is stored as an empty string, and a longer one is cut to the size given, so callers
// pass the size of the whole destination array.
void CopyName(char* out, size_t size, const char* name) {
    StrCpyTruncate(out, name != nullptr ? name : "", int(size));
}

// The add-friend entry: a text-entry dialog over the buffer, with its prompt.
void OpenFriendEntry(char* buffer) {
    // Both flows reuse their buffer between entries, so the name typed last time is dropped before
    // the dialog opens.
    buffer[0] = 0;
    FEOpenTextEntry(kEntryObject, 0, buffer, FEMessengerStateManager::kNameSize, false, 0);
    // The prompt can only be set once FEOpenTextEntry has left a pending dialog. The body is
    // replaced only when the localized text was found, and it gets the result of CopyWideText
    // because the array is local to this block.
    if (FEDialogConfig* entry = FEDialogConfig::Pending()) {
        uint16_t prompt[FESharingFlow::kTextSize] = {};
        if (GetLocalizedWideString(prompt, FESharingFlow::kTextSize, kEntryPrompt) != 0)
            entry->body = CopyWideText(prompt);
    }
}

} // namespace

// Follows the tabs' order on screen, not their numbers: 0, 2, 3, 4, 1 and round to 0 again. A tab
// outside 0 to 4 restarts at 0.
int MessengerTabs::Next(int tab) {
    static constexpr int kNext[] = {2, 0, 3, 4, 1};
    return tab >= 0 && tab < 5 ? kNext[tab] : 0;
}

// The exact inverse of Next: from 0, Next gives 2 and Previous(2) gives 0. Change both tables
// together, or stepping forward and back no longer returns to the same tab.
int MessengerTabs::Previous(int tab) {
    static constexpr int kPrevious[] = {1, 4, 0, 2, 3};
    return tab >= 0 && tab < 5 ? kPrevious[tab] : 0;
}

// Tab numbers differ from the object numbers: "tab5" is tab 1, and "tab2" to "tab4" are tabs 2 to
// 4. Read as "tab1" to "tab5", the objects give the order Next steps through. A null or unknown
// name gives -1.
int MessengerTabs::OfObject(const char* name) {
    static constexpr const char* kObjects[] = {"tab1", "tab5", "tab2", "tab3", "tab4"};
    for (int tab = 0; name != nullptr && tab < 5; ++tab)
        if (std::strcmp(name, kObjects[tab]) == 0) return tab;
    return -1;
}

// ------------------------------------------------------------ the messenger

void FEMessengerStateManager::SetPlayerName(const char* name) {
    CopyName(mPlayerName, sizeof mPlayerName, name);
}

void FEMessengerStateManager::ShowState() {
    using K = FEOnlineDialog;
    // Sub-states whose dialog is fixed. Those whose text depends on the selected item or on the
    // result code (1, 3 and 27) have their own cases in the switch.
    static constexpr FEOnlineDialogRow kRows[] = {
        {8, K::kChoice, 0x4C0965A0u, 0},  {10, K::kChoice, 0xD33CCEDDu, 0}, {11, K::kOK, 0x84450385u, 1},
        {12, K::kNone, 0x484CAB23u, 0},   {13, K::kOK, 0x64C27AB1u, 0},     {14, K::kThree, 0xDD87C3B3u, 0},
        {15, K::kThree, 0x84FEF025u, 0},  {16, K::kChoice, 0x898B0E9Bu, 0}, {17, K::kChoice, 0xAC5C4C95u, 0},
        {18, K::kChoice, 0xF59746B9u, 0}, {20, K::kCancel, 0x66F64538u, 0}, {21, K::kOK, 0xE3840D56u, 0},
        {22, K::kCancel, 0x2BC2E6FFu, 0}, {24, K::kOK, 0x66F64599u, 1},
    };
    const int type = Messenger().SelectedItemType();
    switch (mSubState) {
    case 1:
        // The question names the kind of item, so nothing is shown if the selection is neither a
        // blueprint nor a race day by now.
        if (type == kItemBlueprint || type == kItemRaceDay)
            FEShowOnlineDialog(K::kChoice, type == kItemBlueprint ? 0x74C33D38u : 0x02075907u, nullptr);
        break;
    case 2:
        // The removal's report brings the flow back (the sharing manager's).
        FEShowOnlineDialog(K::kNone, 0x4357AC03u, nullptr);
        break;
    case 3:
        if (type == kItemBlueprint || type == kItemRaceDay)
            FEShowOnlineDialog(K::kOK, type == kItemBlueprint ? 0xBB0EA5C7u : 0x43E95D4Bu, nullptr);
        break;
    case 19:
        OpenFriendEntry(mFriendName);
        break;
    case 27:
        // Codes 20 and 23 share one text, 21 and 22 have their own, and every other code falls to
        // the general one.
        FEShowOnlineDialog(K::kOK,
                           mResultCode == 21                        ? 0x66F6457Au
                           : mResultCode == 22                      ? 0x66F6457Cu
                           : mResultCode == 20 || mResultCode == 23 ? 0x66F64559u
                                                                    : 0x66F64578u,
                           nullptr);
        break;
    default:
        FEShowOnlineDialogRow(kRows, sizeof kRows / sizeof kRows[0], mSubState, mPlayerName, nullptr);
        break;
    }
}

// The messenger is listened to again on each activation of the list, but the shared items are
// asked for once per flow. The flag stays clear until the list screen is up, so an activation
// before that doesn't use up the one request.
void FEMessengerStateManager::OnActivate() {
    if (mSubState == kList) {
        if (!Messenger().HasService()) return;
        Messenger().Listen(this);
        if (Messenger().ListScreenUp() && !mAskedForShared) {
            mAskedForShared = true;
            Messenger().RequestSharedItems();
        }
    } else if (mSubState == kChat) {
        Messenger().FillChatPopup();
    }
}

// Starts the download flow for the selected item; only the mode matching the item's type is used.
// Returns false, with no sound and no child, when the selection can't be downloaded, so the caller
// can do something else with the button.
bool FEMessengerStateManager::StartDownload(int blueprintMode, int raceDayMode) {
    const int type = Messenger().SelectedItemType();
    if (type != kItemBlueprint && type != kItemRaceDay) return false;
    const int index = Messenger().SelectedIndex();
    FEStateManager* download = nullptr;
    if (type == kItemBlueprint)
        download = new FEDownloadBlueprintStateManager(this, index, blueprintMode);
    else
        download = new FEOnlineDownloadRaceDayStateManager(this, index, raceDayMode);
    FEPlayEventSound(1);
    PushChild(download, kDownload);
    return true;
}

void FEMessengerStateManager::OnItemChosen(uintptr_t, int value) {
    // The login is checked before the value and the sub-state, so after a logout any chosen item
    // ends the flow.
    if (!Messenger().IsLoggedIn()) {
        ExitWithResult(0, false);
        return;
    }
    if (value != kChosen || mSubState != kList) return;
    if (Messenger().ShowsSharedItems()) {
        // The result is ignored: choosing something that can't be downloaded does nothing. The
        // modes here are the reverse of OnButtonPressed4's, which passes 1 and 0.
        StartDownload(0, 1);
        return;
    }
    const char* name = Messenger().SelectPlayer();
    if (name == nullptr) return;
    FEPlayEventSound(1);
    // The popup flow gets entry value 1 only when this flow was entered with 1; any other value
    // becomes 0.
    auto* popup = new FEOnlineUserPopupStateManager(this, mEntryValue == 1 ? 1 : 0);
    popup->SetPlayerName(name);
    PushChild(popup, kPopup);
}

void FEMessengerStateManager::OnButtonPressed4() {
    if (mSubState == kList) {
        // Falls through to adding a friend when shared items are shown but none that can be
        // downloaded is selected.
        if (Messenger().ShowsSharedItems() && StartDownload(1, 0)) return;
        ShowSubState(kAddFriend);
    } else if (mSubState == kChat) {
        Messenger().RunCommand(kChatCommand);
    }
}

void FEMessengerStateManager::OnButtonPressed5() {
    if (mSubState != kList || !Messenger().ShowsSharedItems()) return;
    const int type = Messenger().SelectedItemType();
    // Only asks for confirmation; the removal itself starts in OnButtonSelected once the player
    // agrees.
    if (type == kItemBlueprint || type == kItemRaceDay) ShowSubState(1);
}

void FEMessengerStateManager::OnButtonSelected(uint32_t button) {
    if (mSubState == 1) {
        // The second button removes; the waiting notice stays until the
        // sharing manager answers.
        if (button == 1 && Messenger().RemoveSelectedShare(this)) {
            ShowSubState(2);
            return;
        }
        // Reached both when the player declines and when the removal couldn't be started; neither
        // changes the list, so it isn't refreshed.
        SetSubState(kList);
    } else if (mSubState == 3) {
        SetSubState(kList);
        Messenger().RefreshList();
    }
}

void FEMessengerStateManager::OnShareRemoved(bool removed) {
    // The report counts only while the waiting notice is up. Success returns to a refreshed list;
    // failure shows notice 3, whose button refreshes the list too.
    if (mSubState != 2) return;
    if (removed) {
        SetSubState(kList);
        Messenger().RefreshList();
    } else {
        GoForwardAndShow(3);
    }
}

void FEMessengerStateManager::OnAccept() {
    // Typing starts only from the open chat popup. The sub-state changes before the input opens,
    // and OnBack and OnStart rely on it to tell typing from reading.
    if (mSubState != kChat || !Messenger().ChatPopupUp()) return;
    SetSubState(kChatInput);
    Messenger().OpenChatInput();
}

void FEMessengerStateManager::OnMessengerUpdate() {
    if (mSubState == kPopup) Messenger().RefreshPopupMenu();
    if (mSubState == kChat || mSubState == kChatInput) Messenger().RefreshChat();
    // The list is left alone while a download child runs; OnChildFinished attaches it to the
    // sharing again and refreshes it afterwards.
    if (mSubState != kDownload) Messenger().RefreshList();
}

void FEMessengerStateManager::OnSearchFinished() {
    // A search the player has already backed out of doesn't change the sub-state, but what it
    // found is still shown by the update below.
    if (mSubState == kSearching) GoForwardToState(kList);
    OnMessengerUpdate();
}

// Goes back one level at a time: typing drops the unsent line and returns to the chat, the list
// leaves the flow, and anything else returns to the list.
void FEMessengerStateManager::OnBack() {
    if (mSubState == 0) {
        Messenger().PlaySound(19);
        ExitWithResult(0, false);
    } else if (mSubState == 6) {
        Messenger().ClearChatInput();
        SetSubState(5);
    } else {
        GoBackToState(0);
        Messenger().RefreshList();
    }
}

void FEMessengerStateManager::OnStart() {
    if (mSubState == 6) {
        SetSubState(5);
        // The service takes 8-bit text: characters above 255 become '?'.
        char line[kChatBytes + 1];
        int n = 0;
        // At most kChatBytes characters are sent and the rest are dropped; the array's extra byte
        // holds the terminator. For example, 233 is kept as one byte while 257 becomes '?'. The
        // input must be read before ClearChatInput below.
        for (const uint16_t* c = Messenger().ChatInput(); c != nullptr && *c != 0 && n < kChatBytes; ++c)
            line[n++] = *c < 256 ? char(*c) : '?';
        line[n] = 0;
        Messenger().SendChat(line, kChatLifetime);
        Messenger().ClearChatInput();
        Messenger().RefreshChat();
    } else if (mSubState == 19) {
        mFriendName[kNameSize] = 0;
        // The length is checked after termination is forced: "ab" brings up notice 21 and no
        // search, while "abc" is searched for.
        if (std::strlen(mFriendName) < size_t(kShortestName)) {
            ShowSubState(21);
            return;
        }
        // The searching sub-state is set before SearchUsers is called, because OnSearchFinished
        // returns to the list only from that sub-state.
        ShowSubState(kSearching);
        mTab = kSearchTab;
        Messenger().ShowTab(mTab);
        Messenger().RefreshList();
        Messenger().SearchUsers(mFriendName);
    }
}

void FEMessengerStateManager::StepTab(bool next) {
    // Tabs change only in the plain list, not under a dialog, a chat or a child flow.
    if (mSubState != 0) return;
    Messenger().PlaySound(next ? 23 : 22);
    mTab = next ? MessengerTabs::Next(mTab) : MessengerTabs::Previous(mTab);
    Messenger().ShowTab(mTab);
    Messenger().RefreshList();
}

void FEMessengerStateManager::OnChildFinished(int) {
    // The player may have been logged out while the child ran, in which case the whole flow ends
    // and no list is restored.
    if (!Messenger().IsLoggedIn()) {
        ExitWithResult(0, false);
        return;
    }
    // The sub-state still names the child that was pushed, so it selects what has to be restored;
    // the child's result isn't used.
    if (mSubState == kPopup) {
        Messenger().RefreshList();
        SetSubState(kList);
    } else if (mSubState == kDownload) {
        Messenger().AttachListToSharing();
        Messenger().RefreshList();
        SetSubState(kList);
    } else if (mSubState == kReturn) {
        SwitchToPackage(kListPackage, kList);
        Messenger().ClearChyronFlag();
    }
}

// ------------------------------------------------------------ the player popup

void FEOnlineUserPopupStateManager::SetPlayerName(const char* name) {
    CopyName(mPlayerName, sizeof mPlayerName, name);
}

void FEOnlineUserPopupStateManager::ShowState() {
    using K = FEOnlineDialog;
    static constexpr FEOnlineDialogRow kRows[] = {
        {3, K::kOK, 0x66F64599u, 1},      {26, K::kOK, 0x66F64599u, 1},    {4, K::kThree, 0x84FEF025u, 0},
        {5, K::kChoice, 0x898B0E9Bu, 0},  {6, K::kChoice, 0xAC5C4C95u, 0}, {7, K::kChoice, 0xF59746B9u, 0},
        {8, K::kThree, 0xDD87C3B3u, 0},   {11, K::kThree, 0xCEB0B067u, 1}, {12, K::kChoice, 0xD33CCEDDu, 0},
        {14, K::kChoice, 0x4C0965A0u, 0}, {15, K::kOK, 0xF0850BF8u, 0},    {16, K::kOK, 0xE3840D56u, 0},
        {18, K::kCancel, 0xE3E7FDCAu, 0}, {19, K::kNone, 0xAD08561Au, 0},  {20, K::kOK, 0x164E08A2u, 0},
        {21, K::kOK, 0x64C27AB1u, 0},     {22, K::kOK, 0xE8ECB83Du, 0},    {25, K::kOK, 0xCC2B509Cu, 0},
        {35, K::kOK, 0x9C36BC19u, 0},
    };
    // Sub-state 2 picks its text by result code. Unlike the messenger's sub-state 27, code 23 has
    // no text of its own here and gets the general one, which also differs from the messenger's.
    if (mSubState == 2) {
        FEShowOnlineDialog(K::kOK,
                           mResultCode == 20   ? 0x66F64559u
                           : mResultCode == 21 ? 0x66F6457Au
                           : mResultCode == 22 ? 0x66F6457Cu
                                               : 0x66F6455Du,
                           nullptr);
    } else if (mSubState == 17) {
        OpenFriendEntry(mFriendName);
    } else {
        FEShowOnlineDialogRow(kRows, sizeof kRows / sizeof kRows[0], mSubState, mPlayerName, nullptr);
    }
}

// ------------------------------------------------------------ the chat line entry

namespace {
// The dialog now open, or null. It doesn't own the screen: the constructor sets it and the
// destructor clears it.
FePCOnlineChatDialog* gChatDialog = nullptr;
} // namespace

FePCOnlineChatDialog::FePCOnlineChatDialog(const ScreenConstructorData& data) : MenuScreen(data) {
    gChatDialog = this;
    static const uint16_t kEmpty[1] = {0};
    if (FEObject* entry = FEngFindObject(GetPackageName(), kEntry)) FEngSetString(entry, kEmpty);
}

FePCOnlineChatDialog::~FePCOnlineChatDialog() {
    // Cleared only if it still points here, so destroying an older dialog after a newer one was
    // built leaves the newer one reachable.
    if (gChatDialog == this) gChatDialog = nullptr;
}

FePCOnlineChatDialog* FePCOnlineChatDialog::Get() {
    return gChatDialog;
}

void FePCOnlineChatDialog::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                               FEPackage* package) {
    FEKeyboardInput& keyboard = FEKeyboardInput::Get();
    // A request opens the keyboard on this package's own entry object and goes no further. An
    // accept is taken only while the keyboard is active; otherwise it goes on to MenuScreen like
    // any other message.
    if (message == FEWidgetMessages::kKeyboardRequest) {
        keyboard.OpenOnPackage(kMaxCharacters, kKeyboardMode, GetPackageName(), kEntry,
                               FEKeyboardInput::kDefaultCursor, "");
        return;
    }
    if (message == FEWidgetMessages::kKeyboardAccepted && keyboard.IsActive()) {
        keyboard.Accept();
        return;
    }
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
}
