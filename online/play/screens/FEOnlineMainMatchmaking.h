#pragma once
// The online main menu's quick match: the menu registers as the matchmaking
// listener while it waits for a match, turns each matchmaking event into a
// sub-state with its dialog (searching, creating, joining, cancelling, the
// no-match question and the status notices) and hands over to car select
// once the joined game's hub data has arrived. The menu's other online
// entries are the base menu's. Game thread only.
#include "frontend/screens/shell/FEOnlineMain.h"
#include "online/play/OnlineMatchmaking.h"
#include "online/play/screens/OnlineGameLost.h"

#include <cstdint>

class FEOnlineMainMatchmaking : public FEOnlineMainStateManager,
                                public OnlineMatchmakingEventListener,
                                public OnlineGameLostHandler {
public:
    // The car-select mode of a quick match.
    static constexpr int kCarSelectMode = 6;
    // The sub-state the car select runs in.
    static constexpr int kCarSelectState = 33;

    FEOnlineMainMatchmaking(FEStateManager* parent, int entryValue);
    ~FEOnlineMainMatchmaking() override;

    // Clears the quick match's kind, status and pending action.
    void Start() override;
    void OnItemChosen(uintptr_t item, int button) override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;
    void OnSubStateChanged() override;
    // Runs the pending action once.
    void Update() override;

    void OnMatchmakingStatus(int status) override;
    void OnCreatingGame() override;
    void OnGameJoining() override;
    void OnHubDataReceived(int32_t hubId, int custom) override;
    void OnMatchmakingCancelled() override;
    // The login was lost while searching or joining.
    void OnConnectionLost() override;
    // The joined game was lost while joining.
    void OnOnlineGameLost() override;

    void BeginQuickMatch();
    void CancelSearch();
    void ContinueQuickMatchSearch();
    void StartCarSelect(uint32_t hub, bool byKey);

    int QuickMatchKind() const { return mKind; }
    int LastStatus() const { return mStatus; }
    int PendingAction() const { return mPending; }
    uint32_t JoinedHub() const { return mHub; }
    bool IsListening() const { return mListening; }
    // The notice text of a matchmaking status.
    static uint32_t StatusText(int status);
    // The custom hub's collection key by its key (0 when no such hub);
    // replaced by tests.
    virtual uint32_t CustomHubCollection(uint32_t key);

protected:
    // Whether the player is logged in; replaced by tests.
    virtual bool LoggedIn();

private:
    // From a menu sub-state the sub-state is entered at once; from any
    // other its partner (N + 1) goes back to it, so its dialog shows.
    void GoTo(int subState);
    void Listen();
    void StopListening();
    int mKind = 0;
    int mStatus = 0;
    int mPending = 0;
    uint32_t mHub = 0;
    bool mListening = false;
};

// What both online menus do with matchmaking: listen to the manager of this
// login (a logout takes the manager a menu listened to, and the next login
// makes another), whether the listener now is the menu; stop listening; the
// collection key of the custom hub with that key (0 when there is none).
bool ListenToMatchmaking(OnlineMatchmakingEventListener* listener);
void StopListeningToMatchmaking(OnlineMatchmakingEventListener* listener);
uint32_t CustomHubCollectionOf(uint32_t key);
