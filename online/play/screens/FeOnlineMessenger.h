#pragma once
// The messenger's list screen: the player's buddies in five tabs (friends,
// received shares, blocked, recent, search), one row per entry with its
// name, status text and icons, and the program's side of the messenger flow
// (what the front end's messenger flow asks of online play).
//
// Game thread only.
#include "frontend/engine/framework/FeChyron.h"
#include "frontend/engine/widgets/ArrayScroller.h"
#include "frontend/screens/online/FEMessenger.h"
#include "online/play/screens/GameMessenger.h"
#include "online/play/screens/ShareService.h"

#include <cstdint>

// One row: a user of the messenger's lists.
class MessengerRowDatum final : public ArrayDatum {
public:
    enum Kind : uint8_t {
        kNone = 0,
        kChallengeRequest,
        kChallengeSent,
        kFriendRequest,
        kFriendSent,
        kNewMessage
    };
    enum State : uint8_t { kNoState = 0, kBlocked = 3, kBlueprintShare = 4, kRaceDayShare = 5 };

    MessengerRowDatum(const MessengerUserInfo& user, int index);
    // A received share: a blueprint titled by its creator and share
    // number (its name when the description gives neither), a race day by
    // its name.
    MessengerRowDatum(const ShareEntry& share, int index);
    const char* GetText() override { return name; }
    // The status text's language hash (0 for none) and its fill.
    static uint32_t StatusHash(const MessengerUserInfo& user);
    static uint8_t KindOf(uint32_t actions);

    char name[MessengerUserInfo::kNameSize] = {};
    char statusText[MessengerUserInfo::kStatusSize] = {};
    uint32_t statusHash = 0;
    int index = 0;
    uint8_t kind = kNone;
    uint8_t state = kNoState;
    bool connected = false;
};

// A visible row: its group, name, status, kind icon and state icon.
class MessengerRowSlot final : public ArraySlot {
public:
    MessengerRowSlot(FEObject* group, FEObject* name, FEObject* status, FEObject* kindIcon,
                     FEObject* stateIcon);
    void Update(ArrayDatum* item, bool selected, FEObject* cursor) override;
    static uint32_t KindTexture(int kind);
    static uint32_t StateTexture(int state, bool connected);

private:
    FEObject* mName;
    FEObject* mStatus;
    FEObject* mKindIcon;
    FEObject* mStateIcon;
};

class FeOnlineMessenger final : public ArrayScrollerMenu {
public:
    static constexpr const char* kPackage = "FeOnlineMessenger.fng";
    static constexpr int kRows = 8;
    enum Tab { kFriends = 0, kShares = 1, kBlockedTab = 2, kRecent = 3, kSearch = 4 };
    static constexpr uint32_t kHelpWithShares = 0x9E800967u, kHelp = 0x6965DDEFu;

    explicit FeOnlineMessenger(const ScreenConstructorData& data);
    ~FeOnlineMessenger() override;
    static FeOnlineMessenger* Get();

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    int GetTab() const { return mTab; }
    void SetTab(int tab);
    // The rows of the tab built again from the messenger, the row of the
    // remembered name selected (else the first).
    void Rebuild();
    MessengerRowDatum* SelectedRow() const { return static_cast<MessengerRowDatum*>(GetSelected()); }
    // The messenger's list of a tab (-1 for the shares tab).
    static int ListOfTab(int tab);

private:
    int mTab = kFriends;
};

// What the front end's messenger flow asks of online play, through the
// game's messenger and the list screen; it also keeps the chyron's
// notices off while the messenger is up.
class GameMessengerHooks final : public OnlineMessenger, public MessengerScreenListener, public ChyronHooks {
public:
    bool IsLoggedIn() override;
    int SelectedItemType() override;
    void ShowTab(int tab) override;
    void RefreshList() override;
    void SendChat(const char* text, int seconds) override;
    void SearchUsers(const char* name) override;
    void PlaySound(int sound) override;
    bool HasService() override { return GameMessenger::Get() != nullptr; }
    void Listen(FEMessengerStateManager* flow) override;
    bool ListScreenUp() override { return FeOnlineMessenger::Get() != nullptr; }
    bool ShowsSharedItems() override;
    void RequestSharedItems() override;
    bool RemoveSelectedShare(FEMessengerStateManager* flow) override;
    int SelectedIndex() override;
    const char* SelectPlayer() override;
    void RunCommand(int command) override;
    // The open user popup's menu or conversation follows the messenger.
    void RefreshPopupMenu() override;
    void ClearChyronFlag() override { mChyronOff = true; }

    // MessengerScreenListener.
    void OnMessengerChanged() override;
    void OnSearchFinished() override;
    void OnRequestResult(int result) override;
    // ChyronHooks.
    bool MessengerManagerUp() override { return mChyronOff && mFlow != nullptr; }

    // The flow is gone: nothing more reaches it.
    void Forget(FEMessengerStateManager* flow);
    const MessengerUserInfo& Selected() const { return mSelected; }

private:
    FEMessengerStateManager* mFlow = nullptr;
    MessengerUserInfo mSelected = {};
    bool mChyronOff = false;
};

// The messenger flow as online play runs it: its start switches to the
// list (logged in), pushes the login (logged out in the main flow) or
// leaves.
class GameMessengerFlow final : public FEMessengerStateManager {
public:
    static constexpr int kLoginChild = 25;
    GameMessengerFlow(FEStateManager* parent, int entryValue) : FEMessengerStateManager(parent, entryValue) {}
    ~GameMessengerFlow() override;
    void Start() override;
    // A chosen player opens the game's user popup; shares as the base.
    void OnItemChosen(uintptr_t item, int value) override;
};

GameMessengerHooks& TheGameMessengerHooks();
// The list screen's factory, the flow under the front end's messenger flow
// name, and the hooks.
void InstallMessengerScreens();
