#pragma once
// The online messenger's flow and the player popup: what each shows by
// sub-state, the messenger's tab order, adding a friend by name, sending a
// chat line, going back and leaving. The messenger service, the list and
// chat screens and the sharing manager come through OnlineMessenger, which
// the program installs from online play (its null form: logged out,
// nothing listed or sent).
//
// Game thread only.
#include "core/Service.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/MenuScreen.h"

#include <cstdint>

class FEMessengerStateManager;

class OnlineMessenger {
public:
    virtual ~OnlineMessenger() = default;
    virtual bool IsLoggedIn() { return false; }
    // The selected shared item's type (13 blueprint, 14 race day, else 0).
    virtual int SelectedItemType() { return 0; }
    // The list screen: show a tab (0-4), refresh the list.
    virtual void ShowTab(int) {}
    virtual void RefreshList() {}
    // The chat popup: its typed line (16-bit, terminated; null for none),
    // clearing it, and refreshing the chat text.
    virtual const uint16_t* ChatInput() { return nullptr; }
    virtual void ClearChatInput() {}
    virtual void RefreshChat() {}
    // The messenger service: a line to the chat partner, kept for the
    // lifetime in seconds; a search for users by name, whose results fill
    // the search tab (a buddy is then asked from the user's popup).
    virtual void SendChat(const char*, int) {}
    virtual void SearchUsers(const char*) {}
    // The current front-end sound set's sound for the event.
    virtual void PlaySound(int) {}
    // The messenger service exists; the flow hears its updates
    // (OnMessengerUpdate) while registered.
    virtual bool HasService() { return false; }
    virtual void Listen(FEMessengerStateManager*) {}
    // The list screen is up; it shows the shared items (not the players);
    // the selected row's index; the sharing manager's request for the shared
    // items; the list screen attached again as the sharing manager's
    // listener.
    virtual bool ListScreenUp() { return false; }
    virtual bool ShowsSharedItems() { return false; }
    virtual int SelectedIndex() { return -1; }
    virtual void RequestSharedItems() {}
    virtual void AttachListToSharing() {}
    // The selected row's player copied from the messenger service; its name
    // (null when the row names none).
    virtual const char* SelectPlayer() { return nullptr; }
    // The chat popup: filled with the selected player; it is up; its input
    // opened.
    virtual void FillChatPopup() {}
    virtual bool ChatPopupUp() { return false; }
    virtual void OpenChatInput() {}
    // A messenger command on the selected player (144 and the others).
    virtual void RunCommand(int) {}
    // The selected shared item removed from the service; the flow hears
    // OnShareRemoved. False when no request was made.
    virtual bool RemoveSelectedShare(FEMessengerStateManager*) { return false; }
    // The player popup's menu refreshed from its player's record.
    virtual void RefreshPopupMenu() {}
    // The flag of the loaded "FeChyron.fng" screen cleared.
    virtual void ClearChyronFlag() {}
};
using OnlineMessengerService = Service<OnlineMessenger, OnlineMessenger>;

// The list's five tabs: next goes 0, 2, 3, 4, 1, 0; previous the other way.
// The tab objects "tab1".."tab5" are tabs 0, 2, 3, 4, 1.
struct MessengerTabs {
    static int Next(int tab);
    static int Previous(int tab);
    // The tab of a tab object's name, -1 for none.
    static int OfObject(const char* name);
};

class FEMessengerStateManager : public FEStateManager {
public:
    static constexpr int kChatBytes = 1300;
    static constexpr int kChatLifetime = 3600;
    static constexpr int kSearchTab = 4;
    static constexpr int kNameSize = 128;
    static constexpr const char* kListPackage = "FeOnlineMessenger.fng";
    // The sub-states the flow moves through itself.
    enum SubState {
        kList = 0,
        kPopup = 4,
        kChat = 5,
        kChatInput = 6,
        kAddFriend = 19,
        kSearching = 20,
        kReturn = 25,
        kDownload = 26
    };
    static constexpr int kChosen = 14; // the value of a chosen row
    static constexpr int kChatCommand = 144;

    FEMessengerStateManager(FEStateManager* parent, int entryValue) : FEStateManager(parent, entryValue) {}
    void Start() override {}
    void ShowState() override;
    void OnActivate() override;
    void OnBack() override;
    void OnStart() override;
    void OnAccept() override;
    void OnItemChosen(uintptr_t item, int value) override;
    void OnButtonPressed4() override;
    // With a shared item selected: the question whether to remove it.
    void OnButtonPressed5() override;
    void OnButtonSelected(uint32_t button) override;
    // The sharing manager's answer to a removal.
    void OnShareRemoved(bool removed);
    // The messenger service's report that its lists or chats changed.
    void OnMessengerUpdate();
    // The user search of the add-a-buddy entry ended: its waiting dialog
    // gives way to the list, which shows the results.
    void OnSearchFinished();
    void OnLeftTriggerPressed() override { StepTab(false); }
    void OnRightTriggerPressed() override { StepTab(true); }
    void OnChildFinished(int result) override;

    void SetResultCode(int code) { mResultCode = code; }
    void SetPlayerName(const char* name);
    int GetTab() const { return mTab; }
    // The add-friend entry's text buffer.
    char* FriendName() { return mFriendName; }

private:
    void StepTab(bool next);
    // The selected shared item's download in the mode (blueprints, race
    // days); false when no shared item is selected.
    bool StartDownload(int blueprintMode, int raceDayMode);
    int mTab = 0;
    bool mAskedForShared = false;
    int mResultCode = 0;
    char mPlayerName[kNameSize] = {};
    char mFriendName[kNameSize + 1] = {};
};

class FEOnlineUserPopupStateManager : public FEStateManager {
public:
    FEOnlineUserPopupStateManager(FEStateManager* parent, int entryValue)
        : FEStateManager(parent, entryValue) {}
    void Start() override {}
    void ShowState() override;

    void SetResultCode(int code) { mResultCode = code; }
    void SetPlayerName(const char* name);
    char* FriendName() { return mFriendName; }

private:
    int mResultCode = 0;
    char mPlayerName[FEMessengerStateManager::kNameSize] = {};
    char mFriendName[FEMessengerStateManager::kNameSize + 1] = {};
};

// The PC's text entry for a chat line: the keyboard types into its one text
// object, at most 40 characters. The live dialog is reachable (Get()).
class FePCOnlineChatDialog final : public MenuScreen {
public:
    static constexpr uint32_t kEntry = 0x8F095FD5u;
    static constexpr int kMaxCharacters = 40;
    static constexpr int kKeyboardMode = 0;

    explicit FePCOnlineChatDialog(const ScreenConstructorData& data);
    ~FePCOnlineChatDialog() override;
    static FePCOnlineChatDialog* Get();

    // Text entry asked for: the keyboard opens on the entry, empty; accepted
    // while it is open: it closes with the text accepted.
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
};
