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

#include <cstdint>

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
    // lifetime in seconds; a friend invitation by name.
    virtual void SendChat(const char*, int) {}
    virtual void InviteFriend(const char*) {}
    // The current front-end sound set's sound for the event.
    virtual void PlaySound(int) {}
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
    static constexpr int kFriendTab = 4;
    static constexpr int kNameSize = 128;

    FEMessengerStateManager(FEStateManager* parent, int entryValue) : FEStateManager(parent, entryValue) {}
    void Start() override {}
    void ShowState() override;
    void OnBack() override;
    void OnStart() override;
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
    int mTab = 0;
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
