#pragma once
// The hub map with online hub races: the player confirms a hub and the map
// searches for a game of it (or hosts the custom race day), turns each
// matchmaking event into a sub-state with its dialog and hands over to car
// select once the joined game's hub data has arrived. While it lives it
// shows the online hub map's traffic, the player's own hub and the top
// friend of each hub. Game thread only.
#include "frontend/dal/DALOnlineStats.h"
#include "frontend/screens/career/FEHubMap.h"
#include "online/play/OnlineHubMaps.h"
#include "online/play/OnlineMatchmaking.h"
#include "online/play/screens/OnlineGameLost.h"

#include <cstdint>
#include <memory>
#include <vector>

class FEOnlineHubMapStateManager : public FEHubMapStateManager,
                                   public OnlineMatchmakingEventListener,
                                   public OnlineHubMapListener,
                                   public OnlineGameLostHandler {
public:
    // The sub-states of the online race (each dialog state N has its
    // partner N + 1 that goes back to it).
    enum State {
        kSearching = 50, kCreating = 52, kJoining = 54, kCustomSearching = 56, kCancelling = 58,
        kCancelled = 60, kStatusNotice = 62, kConnectionLost = 65, kRaceQuestion = 66, kCarSelect = 68,
        kLeaderboard = 70, kAutomaticLogin = 48, kLoginForRace = 49, kRaceDayPlayers = 67,
        kTreeChildBack = 69, kRaceDayMapOnline = 74,
    };
    static constexpr int kMaxFriendQueries = 22;
    // The car-select mode of a hub joined by its key.
    static constexpr int kCarSelectByKey = 2;

    FEOnlineHubMapStateManager(FEStateManager* parent, int entryValue);
    ~FEOnlineHubMapStateManager() override;
    // The live online hub map, or null.
    static FEOnlineHubMapStateManager* Get();

    void OnButtonSelected(uint32_t button) override;
    void OnBack() override;
    void OnAccept() override;
    void OnChildFinished(int result) override;
    void OnPadButtonPressed(int button) override;
    void OnActivate() override;
    // The tree's package is up: the first online visit since start-up
    // offers the login while logged out.
    void OnScreenReady() override;
    void OnExit() override;
    void ShowState() override;
    void Update() override;
    // A new race day is made for one player or for online play.
    void ShowCreateRaceDayChoice() override;

    void OnMatchmakingStatus(int status) override;
    void OnCreatingGame() override;
    void OnGameJoining() override;
    void OnHubDataReceived(int32_t hubId, int custom) override;
    void OnMatchmakingCancelled() override;
    void OnTrafficUpdated(int mapType) override;
    void OnLeaderChanged(int mapType, const char* name) override;
    void OnHubQuery(int, int, uint32_t) override {}
    // The login was lost while searching; the joined game while joining.
    void OnConnectionLost() override;
    void OnOnlineGameLost() override;

    void StartHubMatch();
    void CancelHubMatch();
    void StartCarSelect(uint32_t hub, bool byKey);
    void ShowTrafficPanel(bool shown);
    void RefreshTopFriends();
    // A top friend's answer for the node of that hub key.
    void OnTopFriend(uint32_t hubKey, const DALOnlineStats::GetHubTopFriendCommand& command, bool ok);

    int MapIndex() const { return mMapIndex; }
    int LastStatus() const { return mStatus; }
    int PendingAction() const { return mPending; }
    uint32_t JoinedHub() const { return mHub; }
    bool TrafficPanelShown() const { return mTrafficShown; }
    size_t FriendQueries() const { return mFriends.size(); }
    bool IsListening() const { return mListening; }

protected:
    // A race day made for online play opens the race-day map as
    // kRaceDayMapOnline, with its online settings.
    int MadeRaceDayMapState(uint32_t hubKey) const override;
    // Replaced by tests.
    virtual bool LoggedIn();
    virtual uint32_t CustomHubCollection(uint32_t key);
    virtual const char* PersonaName();

private:
    struct FriendQuery;
    // From a map sub-state (0, 71, 72) N is entered at once; from another
    // its partner N + 1 goes back to it.
    void GoTo(int subState);
    void Listen();
    void StopListening();
    // The visible nodes of the map that carry a hub key.
    std::vector<MapHubEntry*> HubNodes() const;
    uint32_t SelectedFlags() const;
    // The selected node is a custom race day for online play.
    bool SelectedIsMultiplayer() const;
    // The race-day map again after an online race day was made: the map and
    // its signs refreshed, then the new race day's online settings.
    void ActivateRaceDayMap();
    // Logged in: the hub's race; else the login first (false when there is
    // no login flow).
    bool RaceOrLogIn();
    void CancelFriendQueries();
    int mStatus = 0;
    int mPending = 0;
    uint32_t mHub = 0;
    int mMapIndex = 0;
    bool mTrafficShown = false;
    bool mListening = false;
    std::vector<std::unique_ptr<FriendQuery>> mFriends;
};

// The flow table's online hub map becomes this one.
void RegisterOnlineHubMap();
