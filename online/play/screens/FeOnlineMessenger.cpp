/*
 * Draws the messenger's tabbed list and links the front end's messenger flow to online play.
 * FeOnlineMessenger turns the current tab's entries into MessengerRowDatum rows, and its
 * MessengerRowSlot objects paint the rows in view. GameMessengerHooks sits between the two sides:
 * it carries the flow's requests to the GameMessenger, the GameSharing list or the live screen,
 * and passes messenger callbacks to the flow that last called Listen. SelectPlayer must run before
 * RunCommand or SendChat, since both act on the copy it stores. InstallMessengerScreens registers
 * the screens, the flow and the hooks.
 */
#include "online/play/screens/FeOnlineMessenger.h"

#include "core/Hash.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FENames.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/career/FERaceDaySettings.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/online/FEOnlineSharing.h"
#include "frontend/screens/shell/FEOnlineMain.h"
#include "online/play/ConnectionSys.h"
#include "online/play/screens/AchievementManager.h"
#include "online/play/screens/FEOnlineFlow.h"
#include "online/play/screens/FeOnlineChatPopup.h"
#include "online/play/screens/FeOnlineUserPopup.h"
#include "online/play/screens/GameSharing.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The live list screen, set by its constructor and cleared by its destructor. The hooks reach the
// screen through it and can be called with no screen up, so each use has to allow for null.
FeOnlineMessenger* gScreen = nullptr;

// These are language hashes for the status line, but kInGameStatus also works as a marker: the row
// constructor and MessengerRowSlot::Update compare against it to decide whether the user's own
// status text is needed.
constexpr uint32_t kInGameStatus = 0x3E1573CBu, kOnlineStatus = 0x393DA500u, kOfflineStatus = 0xE36F9CDAu;
constexpr uint32_t kHighlight = FEHashUpper("HIGHLIGHT"), kUnhighlight = FEHashUpper("UNHIGHLIGHT");
constexpr uint32_t kTabTitle = FEHashUpper("TAB_TITLE"), kTabSubtitle = FEHashUpper("TAB_SUBTITLE");
constexpr uint32_t kHelpText = FEHashUpper("HELP_TEXT"), kEmptyMarker = FEHashUpper("EMPTY_LIST");

// The title and subtitle are language hashes, while highlight is a package message. The table
// below is indexed directly by mTab, so its order must match the Tab enum.
struct TabLook {
    uint32_t title, subtitle, highlight;
};
// By tab: friends, shares, blocked, recent, search.
constexpr TabLook kTabs[5] = {
    {0x24C35B5Cu, 0x643E5E1Cu, FENames::kFriendsTabHighlight},
    {0xB1B59F64u, 0x1C76FCF7u, FENames::kSharesTabHighlight},
    {0xE346E225u, 0x254817A5u, FENames::kBlockedTabHighlight},
    {0xE5DEFCB2u, 0x147B9DB2u, FENames::kRecentTabHighlight},
    {0xE8334267u, 0x651C9727u, FENames::kSearchTabHighlight},
};
// The order here differs from the Tab enum, so this array must not be indexed by tab. Rebuild
// posts all five, which makes the order irrelevant.
constexpr uint32_t kUnhighlights[5] = {FENames::kFriendsTabUnhighlight, FENames::kBlockedTabUnhighlight,
                                       FENames::kSharesTabUnhighlight, FENames::kSearchTabUnhighlight,
                                       FENames::kRecentTabUnhighlight};
// The tab objects: "tab1" friends, "tab5" shares, "tab2" blocked, "tab3"
// recent, "tab4" search.
constexpr uint32_t kTabObjects[5] = {FEHashUpper("tab1"), FEHashUpper("tab5"), FEHashUpper("tab2"),
                                     FEHashUpper("tab3"), FEHashUpper("tab4")};

// Queues a message for the whole package, with no single target object. When the engine is not up
// the message is dropped.
void Post(const char* package, uint32_t message) {
    if (cFEng* eng = cFEng::Get()) eng->QueuePackageMessage(message, package, nullptr);
}

// A missing connection system counts as logged out, so callers need no null check of their own.
bool LoggedIn() {
    ConnectionSys* sys = GetConnectionSys();
    return sys != nullptr && sys->IsLoggedInState();
}

// Taking the destination by array reference means a plain pointer will not compile here.
template <size_t N> void CopyText(char (&to)[N], const char* from) {
    CopyDatumText(to, from);
}

} // namespace

// ------------------------------------------------------------------ rows

uint32_t MessengerRowDatum::StatusHash(const MessengerUserInfo& user) {
    // The tests run from the most specific to the least. The inGame flag counts only together with
    // online, so a buddy marked in game but not online still reads as offline. Someone who is
    // neither online nor a buddy gets 0, which Update draws as an empty status.
    if (user.online && user.inGame) return kInGameStatus;
    if (user.online) return kOnlineStatus;
    if (user.isBuddy) return kOfflineStatus;
    return 0;
}

// A row has room for one kind icon, so the first matching bit wins. A user with both kTheirRequest
// and kUnread set yields kFriendRequest, and the unread message shows only once the request bit is
// gone.
uint8_t MessengerRowDatum::KindOf(uint32_t actions) {
    if (actions & MessengerActions::kTheirRequest) return kFriendRequest;
    if (actions & MessengerActions::kOwnRequest) return kFriendSent;
    if (actions & MessengerActions::kTheirInvitation) return kChallengeRequest;
    if (actions & MessengerActions::kOwnInvitation) return kChallengeSent;
    if (actions & MessengerActions::kUnread) return kNewMessage;
    return kNone;
}

// Copies what the row draws, so painting does not go back to the messenger. The index is the
// user's place in the tab's messenger list, and SelectPlayer uses it to fetch the full record
// again.
MessengerRowDatum::MessengerRowDatum(const MessengerUserInfo& user, int index)
    : ArrayDatum(0, uint32_t(index)) {
    CopyText(name, user.name);
    statusHash = StatusHash(user);
    // The status text is only the fill of the in-game string; for other statuses it stays empty.
    if (statusHash == kInGameStatus) CopyText(statusText, user.statusText);
    // The parameter hides the member of the same name, so this-> is required.
    this->index = index;
    kind = KindOf(user.actions);
    state = (user.actions & MessengerActions::kBlocked) ? kBlocked : kNoState;
    connected = user.online != 0;
}

namespace {

constexpr uint32_t kBlueprintShareStatus = 0xDCDFA5D8u, kRaceDayShareStatus = 0x2AEB64DCu;

// The first value after "KEY:" in the text (blanks and quotes around it
// left out); false when the key is absent.
bool ShareValue(const char* text, const char* key, char* out, size_t size) {
    // A null text is treated as empty, so the key is simply not found.
    const std::string whole(text != nullptr ? text : "");
    const size_t at = whole.find(std::string(key) + ":");
    if (at == std::string::npos || size == 0) return false;
    // Worked example: for SHARENUM: "42" with the key SHARENUM, the key starts at 0 and from
    // becomes 9, just past the colon. Skipping the blank and the quote moves from to 11, trimming
    // the closing quote moves to from 14 to 13, and the value is 42.
    size_t from = at + std::strlen(key) + 1;
    size_t to = whole.find('\n', from);
    if (to == std::string::npos) to = whole.size();
    while (from < to && (whole[from] == ' ' || whole[from] == '\t' || whole[from] == '"'))
        ++from;
    // The carriage return is trimmed only at this end, for texts whose lines end in "\r\n". The to
    // > from test stops the loop when the value is nothing but blanks and quotes.
    while (to > from &&
           (whole[to - 1] == ' ' || whole[to - 1] == '\t' || whole[to - 1] == '"' || whole[to - 1] == '\r'))
        --to;
    // snprintf cuts the value to size - 1 characters and terminates it. A key with nothing after
    // it still returns true with an empty string, so callers that need content must test for it.
    std::snprintf(out, size, "%s", whole.substr(from, to - from).c_str());
    return true;
}

} // namespace

MessengerRowDatum::MessengerRowDatum(const ShareEntry& share, int index) : ArrayDatum(0, uint32_t(index)) {
    this->index = index;
    // Shares have no online state. The flag has no effect on their icon, because StateTexture
    // tests the share states before it looks at connected.
    connected = true;
    if (share.type == ShareServiceClient::kBlueprintKind) {
        char creator[32], number[16], type[16];
        // The title is built only if all three keys are present and the creator is not empty;
        // otherwise the share's own name is used. The type's value is not shown, only its presence
        // matters. Creator Ann with number 42 gives "Ann #42".
        if (ShareValue(share.text, "BLUEPRINTTYPE", type, sizeof type) &&
            ShareValue(share.text, "SHARENUM", number, sizeof number) &&
            ShareValue(share.text, "CREATORNAME", creator, sizeof creator) && creator[0] != '\0')
            CopyText(name, (std::string(creator) + " #" + number).c_str());
        else
            CopyText(name, share.name);
        statusHash = kBlueprintShareStatus;
        state = kBlueprintShare;
    } else {
        CopyText(name, share.name);
        statusHash = kRaceDayShareStatus;
        state = kRaceDayShare;
    }
}

// The slot keeps pointers to objects of the screen's package. Any part may be null when the
// package lacks it, which is why Update tests each one.
MessengerRowSlot::MessengerRowSlot(FEObject* group, FEObject* name, FEObject* status, FEObject* kindIcon,
                                   FEObject* stateIcon)
    : ArraySlot(group), mName(name), mStatus(status), mKindIcon(kindIcon), mStateIcon(stateIcon) {}

// Returns 0 for kNone and for unknown kinds, which Update takes as "hide the icon".
uint32_t MessengerRowSlot::KindTexture(int kind) {
    switch (kind) {
    case MessengerRowDatum::kChallengeRequest:
        return FEHashUpper("OL_CHYRON_ICON_CHALLENGE_REQUEST");
    case MessengerRowDatum::kChallengeSent:
        return FEHashUpper("OL_CHYRON_ICON_CHALLENGE_SENT");
    case MessengerRowDatum::kFriendRequest:
        return FEHashUpper("OL_CHYRON_ICON_FRIEND_REQUEST");
    case MessengerRowDatum::kFriendSent:
        return FEHashUpper("OL_CHYRON_ICON_FRIEND_SENT");
    case MessengerRowDatum::kNewMessage:
        return FEHashUpper("OL_CHYRON_ICON_NEWMESSAGE");
    default:
        return 0;
    }
}

// The row's state outranks the connection, so a blocked user who is online shows the blocked icon.
// A race day share uses the same texture as a challenge request.
uint32_t MessengerRowSlot::StateTexture(int state, bool connected) {
    if (state == MessengerRowDatum::kBlocked) return FEHashUpper("OL_CHYRON_ICON_BLOCKED");
    if (state == MessengerRowDatum::kBlueprintShare) return FEHashUpper("OL_CHYRON_ICON_BLUEPRINT_REQUEST");
    if (state == MessengerRowDatum::kRaceDayShare) return FEHashUpper("OL_CHYRON_ICON_CHALLENGE_REQUEST");
    if (connected) return FEHashUpper("OL_CHYRON_ICON_CONNECTION");
    return 0;
}

// Paints one visible row. The same slot shows different entries as the list scrolls, so every
// branch has to overwrite or hide what the previous entry left behind.
void MessengerRowSlot::Update(ArrayDatum* item, bool selected, FEObject*) {
    auto* row = static_cast<MessengerRowDatum*>(item);
    FEObject* parts[] = {mObject, mName, mStatus, mKindIcon, mStateIcon};
    // No entry falls on this slot, as when a list is shorter than the screen, so the whole row
    // disappears, icons included.
    if (row == nullptr) {
        for (FEObject* part : parts)
            if (part != nullptr) FEngSetVisible(part, false);
        return;
    }
    // The icons are left out here because their visibility depends on the textures chosen below.
    for (FEObject* part : {mObject, mName, mStatus})
        if (part != nullptr) FEngSetVisible(part, true);
    if (mObject != nullptr) FEngSetScript(mObject, selected ? kHighlight : kUnhighlight, true);
    // The name goes in as an argument, not as the format, so braces in a player's name are printed
    // as they are.
    if (mName != nullptr) FEPrintfObject(mName, "{0:s}", row->name);
    if (mStatus != nullptr) {
        // Hash 0 prints an empty string to wipe the previous entry's status. For the in-game
        // status the localized string is itself the format, and the user's status text fills it.
        if (row->statusHash == 0)
            FEPrintfObject(mStatus, "{0:s}", "");
        else if (row->statusHash == kInGameStatus)
            FEPrintfObject(mStatus, GetLocalizedString(row->statusHash), row->statusText);
        else
            FEngSetLanguageHash(mStatus, row->statusHash);
    }
    const uint32_t kindTexture = KindTexture(row->kind);
    if (mKindIcon != nullptr) {
        FEngSetVisible(mKindIcon, kindTexture != 0);
        if (kindTexture != 0) FEngSetTextureHash(mKindIcon, kindTexture);
    }
    const uint32_t stateTexture = StateTexture(row->state, row->connected);
    if (mStateIcon != nullptr) {
        FEngSetVisible(mStateIcon, stateTexture != 0);
        if (stateTexture != 0) FEngSetTextureHash(mStateIcon, stateTexture);
    }
}

// ------------------------------------------------------------------ the list screen

FeOnlineMessenger::FeOnlineMessenger(const ScreenConstructorData& data)
    : ArrayScrollerMenu(data, 1, kRows, true, false, true) {
    // Objects are numbered from 1 in the package. A row without its group object gets no slot,
    // while a row missing only its name, status or icons still works.
    for (int row = 1; row <= kRows; ++row) {
        FEObject* group = FEngFindObject(data.packageName, FEHashNumbered("ROW_%d", row));
        if (group == nullptr) continue;
        AddSlot(new MessengerRowSlot(group, FEngFindObject(data.packageName, FEHashNumbered("NAME_%d", row)),
                                     FEngFindObject(data.packageName, FEHashNumbered("STATUS_%d", row)),
                                     FEngFindObject(data.packageName, FEHashNumbered("ICON_%d", row)),
                                     FEngFindObject(data.packageName, FEHashNumbered("STATE_ICON_%d", row))));
    }
    // Set before Rebuild, so the screen can already be found through Get while its first list is
    // built.
    gScreen = this;
    Rebuild();
}

FeOnlineMessenger::~FeOnlineMessenger() {
    // The test matters when a new messenger screen is constructed before the old one is destroyed:
    // the old one must not clear the newer pointer.
    if (gScreen == this) gScreen = nullptr;
}

FeOnlineMessenger* FeOnlineMessenger::Get() {
    return gScreen;
}

// Translates screen tabs into messenger lists, whose numbering is separate. The -1 for shares and
// unknown tabs must not reach the messenger; Rebuild and SelectPlayer both rule it out first.
int FeOnlineMessenger::ListOfTab(int tab) {
    switch (tab) {
    case kFriends:
        return MessengerLists::kBuddies;
    case kBlockedTab:
        return MessengerLists::kBlocked;
    case kRecent:
        return MessengerLists::kRecent;
    case kSearch:
        return MessengerLists::kSearch;
    default:
        return -1;
    }
}

void FeOnlineMessenger::SetTab(int tab) {
    // Out-of-range tabs are ignored, which keeps mTab a valid index into kTabs. Only the number
    // changes here; the rows and titles follow at the next Rebuild.
    if (tab >= kFriends && tab <= kSearch) mTab = tab;
}

void FeOnlineMessenger::Rebuild() {
    const char* package = MenuScreen::GetPackageName();
    // All the tabs are unhighlighted before the current one is highlighted further down, so the
    // previous tab need not be remembered.
    for (uint32_t message : kUnhighlights)
        Post(package, message);
    // The selected name is copied before ClearData, because the row that holds it is discarded
    // there. Selection follows the name rather than the position, so it survives entries being
    // added, removed or sorted.
    char remembered[MessengerUserInfo::kNameSize] = {};
    if (MessengerRowDatum* row = SelectedRow()) CopyText(remembered, row->name);
    ClearData();
    const TabLook& look = kTabs[mTab];
    if (FEObject* title = FEngFindObject(package, kTabTitle)) FEngSetLanguageHash(title, look.title);
    if (FEObject* subtitle = FEngFindObject(package, kTabSubtitle))
        FEngSetLanguageHash(subtitle, look.subtitle);
    Post(package, look.highlight);
    // Received shares come from the share service; without one the tab
    // holds no rows.
    GameMessenger* messenger = GameMessenger::Get();
    const int list = ListOfTab(mTab);
    if (mTab == kShares) {
        GameSharing& sharing = GameSharing::Get();
        for (int i = 0; i < sharing.Count(); ++i)
            AddDatum(new MessengerRowDatum(*sharing.Entry(i), i));
    } else if (messenger != nullptr && list >= 0) {
        // Sorting comes before reading, because each row stores its position in the list and
        // SelectPlayer later looks the user up by that position.
        messenger->SortBuddies(list);
        const int count = messenger->GetUserCount(list);
        for (int i = 0; i < count; ++i)
            AddDatum(new MessengerRowDatum(messenger->GetUserInfo(list, i), i));
    }
    // Without a match the first row is selected. If several rows share the remembered name, the
    // last of them wins, since the loop does not stop at a match.
    int selected = 0;
    for (int i = 0; i < GetDatumCount(); ++i)
        if (remembered[0] != '\0' &&
            std::strcmp(static_cast<MessengerRowDatum*>(GetDatum(i))->name, remembered) == 0)
            selected = i;
    // An empty list has no valid index, so the selection is left alone.
    if (GetDatumCount() > 0) SetSelection(selected, TopIndexFor(selected, 0));
    RefreshSlots();
    UpdateScrollIndicator();
    if (FEObject* empty = FEngFindObject(package, kEmptyMarker)) FEngSetVisible(empty, GetDatumCount() == 0);
    if (FEObject* help = FEngFindObject(package, kHelpText))
        FEngSetLanguageHash(help, mTab == kShares && GetDatumCount() > 0 ? kHelpWithShares : kHelp);
}

// Only a mouse release on one of the tab objects is handled here. A click on the tab already shown
// is swallowed without a rebuild, and everything else goes to the scroller for selection and
// scrolling.
void FeOnlineMessenger::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                            FEPackage* package) {
    if (message == FEMessages::kMouseLeftReleased && object != nullptr)
        for (int tab = 0; tab < 5; ++tab)
            if (object->nameHash == kTabObjects[tab]) {
                if (tab != mTab) {
                    mTab = tab;
                    Rebuild();
                }
                return;
            }
    ArrayScrollerMenu::NotificationMessage(message, object, controllerMask, package);
}

// ------------------------------------------------------------------ the flow's hooks

bool GameMessengerHooks::IsLoggedIn() {
    return LoggedIn();
}

int GameMessengerHooks::SelectedItemType() {
    // Only rows of the shares tab are shared items.
    return ShowsSharedItems() ? GameSharing::Get().ItemType(SelectedIndex()) : 0;
}

void GameMessengerHooks::RequestSharedItems() {
    GameSharing::Get().RequestList();
}

bool GameMessengerHooks::RemoveSelectedShare(FEMessengerStateManager* flow) {
    // The selected row index is also the index of the share, because Rebuild adds one row per
    // share in order. On the other tabs the && stops before the share list is touched.
    return ShowsSharedItems() && GameSharing::Get().RemoveForList(SelectedIndex(), flow);
}

void GameMessengerHooks::ShowTab(int tab) {
    // Only stores the tab; RefreshList has to follow for the rows to change.
    if (FeOnlineMessenger* screen = FeOnlineMessenger::Get()) screen->SetTab(tab);
}

void GameMessengerHooks::RefreshList() {
    if (FeOnlineMessenger* screen = FeOnlineMessenger::Get()) screen->Rebuild();
}

void GameMessengerHooks::SendChat(const char* text, int) {
    // The recipient is the player stored by the last SelectPlayer, not the row highlighted now, so
    // a list rebuilt meanwhile does not redirect the message.
    if (GameMessenger* messenger = GameMessenger::Get()) messenger->SendChat(mSelected.registryNumber, text);
}

void GameMessengerHooks::SearchUsers(const char* name) {
    if (GameMessenger* messenger = GameMessenger::Get()) messenger->SearchUsers(name);
}

void GameMessengerHooks::PlaySound(int sound) {
    FEPlayEventSound(sound);
}

void GameMessengerHooks::Listen(FEMessengerStateManager* flow) {
    // A single flow is served at a time, so a later call replaces the earlier flow.
    mFlow = flow;
    GameMessenger::SetScreenListener(this);
}

// Called from the flow's destructor, so that no callback reaches a destroyed flow. The share
// list's remover is dropped first, even for a flow that is no longer the listener.
void GameMessengerHooks::Forget(FEMessengerStateManager* flow) {
    GameSharing::Get().ForgetListRemover(flow);
    // Another flow may have called Listen since; its registration and chyron state must stay.
    if (mFlow != flow) return;
    mFlow = nullptr;
    mChyronOff = false;
    if (GameMessenger::GetScreenListener() == this) GameMessenger::SetScreenListener(nullptr);
}

bool GameMessengerHooks::ShowsSharedItems() {
    FeOnlineMessenger* screen = FeOnlineMessenger::Get();
    return screen != nullptr && screen->GetTab() == FeOnlineMessenger::kShares;
}

int GameMessengerHooks::SelectedIndex() {
    FeOnlineMessenger* screen = FeOnlineMessenger::Get();
    return screen != nullptr ? screen->GetSelectedIndex() : -1;
}

// Stores a copy of the selected user and returns a pointer to the name inside that copy, which the
// next successful lookup overwrites. Null means there is no usable player: no screen, no row, no
// messenger, the shares tab or an empty name.
const char* GameMessengerHooks::SelectPlayer() {
    FeOnlineMessenger* screen = FeOnlineMessenger::Get();
    GameMessenger* messenger = GameMessenger::Get();
    MessengerRowDatum* row = screen != nullptr ? screen->SelectedRow() : nullptr;
    if (row == nullptr || messenger == nullptr || screen->GetTab() == FeOnlineMessenger::kShares)
        return nullptr;
    mSelected = messenger->GetUserInfo(FeOnlineMessenger::ListOfTab(screen->GetTab()), row->index);
    return mSelected.name[0] != '\0' ? mSelected.name : nullptr;
}

// Applies a popup menu command to the stored player. Some messenger calls identify the user by
// registry number, others by name, and blocking takes both.
void GameMessengerHooks::RunCommand(int command) {
    GameMessenger* messenger = GameMessenger::Get();
    if (messenger == nullptr) return;
    const int32_t number = mSelected.registryNumber;
    switch (command) {
    case 138:
        messenger->AddBuddy(mSelected.name);
        break;
    case 140:
    case 141:
        messenger->RemoveBuddy(number);
        break;
    case 144:
        messenger->AnswerInvitation(number, 1);
        messenger->BlockUser(mSelected.name, number);
        break;
    case 145:
        messenger->UnblockUser(number);
        break;
    case 150:
        messenger->InviteToGame(number);
        break;
    case 151:
        messenger->RevokeInvitation(number);
        break;
    default: {
        // The report items and their feedback types.
        static constexpr int kReports[] = {60, 50, 14, 21, 12, 11, 13};
        // The range check keeps the subtraction inside the seven entries: 157 picks the first, 60,
        // and 159 picks the third, 14. Other command numbers do nothing but refresh the list.
        if (command >= 157 && command <= 163) messenger->ReportPlayer(number, kReports[command - 157]);
        break;
    }
    }
    RefreshList();
}

void GameMessengerHooks::RefreshPopupMenu() {
    if (GameUserPopupFlow* popup = GameUserPopupFlow::Live()) popup->Refresh();
}

void GameMessengerHooks::OnMessengerChanged() {
    if (mFlow != nullptr) mFlow->OnMessengerUpdate();
}

void GameMessengerHooks::OnSearchFinished() {
    if (mFlow != nullptr) mFlow->OnSearchFinished();
}

// Where the result goes depends on the flow's sub-state. Outside the popup the flow keeps the code
// and shows its own sub-state 27; the code is stored first so it is in place when that state is
// shown.
void GameMessengerHooks::OnRequestResult(int result) {
    if (mFlow == nullptr) return;
    if (mFlow->GetSubState() != FEMessengerStateManager::kPopup) {
        mFlow->SetResultCode(result);
        return mFlow->ShowSubState(27);
    }
    // A join from the popup's invitation ended: the popup tells it.
    GameUserPopupFlow* popup = GameUserPopupFlow::Live();
    if (popup != nullptr && popup->GetSubState() == GameUserPopupFlow::kJoining)
        popup->ShowSubState(GameUserPopupFlow::kJoinEnded);
}

GameMessengerHooks& TheGameMessengerHooks() {
    // Built on first use and kept until the program ends, so the pointers handed to the services
    // and to GameMessenger stay valid.
    static GameMessengerHooks hooks;
    return hooks;
}

// ------------------------------------------------------------------ the flow

GameMessengerFlow::~GameMessengerFlow() {
    TheGameMessengerHooks().Forget(this);
}

// Has three outcomes: the list, the login as a child flow, or leaving at once. The login is
// offered only in the main flow; elsewhere, or when the login flow cannot be created, the
// messenger exits.
void GameMessengerFlow::Start() {
    if (LoggedIn()) {
        SwitchToPackage(kListPackage, kList);
        // Despite its name this sets mChyronOff to true. MessengerManagerUp then reports true for
        // as long as a flow is also listening.
        TheGameMessengerHooks().ClearChyronFlag();
        if (AchievementManager* achievements = AchievementManager::Get())
            achievements->RefreshSharedMaximums();
        return;
    }
    FEManager* manager = FEManager::Get();
    if (manager != nullptr && manager->GetSubState() == FEMode_MainFlow)
        if (FEStateManager* login = FEFlows::Create(FEOnlineFlow::kLoginFlow, {this, 1})) {
            PushChild(login, kLoginChild);
            return;
        }
    ExitWithResult(0, false);
}

// Takes over only a choice made in the list, while logged in and away from the shares tab. Logins,
// popup results and shares go to the base class.
void GameMessengerFlow::OnItemChosen(uintptr_t item, int value) {
    GameMessengerHooks& hooks = TheGameMessengerHooks();
    if (!LoggedIn() || value != kChosen || mSubState != kList || hooks.ShowsSharedItems())
        return FEMessengerStateManager::OnItemChosen(item, value);
    if (hooks.SelectPlayer() == nullptr) return;
    FEPlayEventSound(1);
    // The popup receives the record SelectPlayer has just stored, so the selection must succeed
    // before this line.
    PushChild(new GameUserPopupFlow(this, mEntryValue == 1 ? 1 : 0, hooks.Selected()), kPopup);
}

namespace {

MenuScreen* MakeChatPopupScreen(const ScreenConstructorData& data) {
    return new FeOnlineMessengerChatPopup(data);
}

MenuScreen* MakeUserPopupScreen(const ScreenConstructorData& data) {
    return new FeOnlineMessengerUserPopup(data);
}

MenuScreen* MakeBlueprintChooserScreen(const ScreenConstructorData& data) {
    return new FeOnlineShareSendBlueprint(data);
}

MenuScreen* MakeMessengerScreen(const ScreenConstructorData& data) {
    return new FeOnlineMessenger(data);
}

// A received race day's preview is the race-day information panel.
MenuScreen* MakeRaceDayPreviewScreen(const ScreenConstructorData& data) {
    return new FERaceDayMoreInfoScreen(data);
}

// The request's parent and entry value pass straight through; the entry value later decides the
// second argument of the user popup.
FEStateManager* MakeMessengerFlow(const FEFlowRequest& request) {
    return new GameMessengerFlow(request.parent, request.entryValue);
}

} // namespace

// Must run before a messenger package is opened or the flow is requested by name, since both are
// looked up through these registrations. The hooks object is installed twice because it implements
// both service interfaces.
void InstallMessengerScreens() {
    RegisterScreenFactory(FeOnlineMessenger::kPackage, &MakeMessengerScreen);
    RegisterScreenFactory(FeOnlineMessengerUserPopup::kPackage, &MakeUserPopupScreen);
    RegisterScreenFactory(FeOnlineMessengerChatPopup::kPackage, &MakeChatPopupScreen);
    RegisterScreenFactory(FeOnlineShareSendBlueprint::kPackage, &MakeBlueprintChooserScreen);
    RegisterScreenFactory(FEOnlineDownloadRaceDayStateManager::kPreviewPackage, &MakeRaceDayPreviewScreen);
    FEFlows::Register(FEOnlineMainStateManager::kMessengerFlow, &MakeMessengerFlow);
    OnlineMessengerService::Install(&TheGameMessengerHooks());
    ChyronHooksService::Install(&TheGameMessengerHooks());
}
