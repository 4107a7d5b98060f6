#pragma once
// The two online hub maps (career and race day): how many players race in
// each hub, from the lobby's games that the game finder lists, folded into
// per-hub counts and traffic levels; the hubs' leaders from their
// leaderboards; and the player's own hub from the map's statistic. The game
// finder lists the games of one type through the service layer's game
// browser; the traffic threshold reads the title's player counts that mark
// low and high traffic. They live while the player is logged in.
// Game thread only.
#include "online/matchmaking/playnow/GameBrowser.h"
#include "online/play/stats/RVarRanker.h"
#include "online/play/stats/RVarRetriever.h"

#include <cstdint>
#include <memory>
#include <vector>

class OnlineObject;

// The hub-map screen as a map tells it of its changes.
class OnlineHubMapListener {
public:
    virtual ~OnlineHubMapListener() = default;
    virtual void OnTrafficUpdated(int mapType) = 0;
    virtual void OnLeaderChanged(int mapType, const char* name) = 0;
    virtual void OnHubQuery(int mapType, int mode, uint32_t hubKey) = 0;
};

using OnlineGameList = std::vector<std::shared_ptr<Zorv::BrowserGame>>;

// How the game finder answers the map whose request it runs.
class OnlineGameFinderListener {
public:
    virtual ~OnlineGameFinderListener() = default;
    virtual void OnGamesListed(const OnlineGameList& games) = 0;
    virtual void OnGamesFailed() = 0;
};

class OnlineGameFinder final : public Zorv::GameBrowserListener {
public:
    // Registers with the browser (none: every request is refused) and asks
    // for its lobbies.
    explicit OnlineGameFinder(Zorv::GameBrowser* browser);
    ~OnlineGameFinder() override;
    OnlineGameFinder(const OnlineGameFinder&) = delete;
    OnlineGameFinder& operator=(const OnlineGameFinder&) = delete;

    // The games of the type in the first lobby, sorted by the attribute
    // when one is given. Refused without a browser, before the lobby is
    // ready and while a request runs.
    bool RequestGames(OnlineGameFinderListener* map, int gameType, const char* attribute);
    // A map going away is no longer answered.
    void Forget(OnlineGameFinderListener* map);
    bool IsBusy() const { return mBusy; }
    bool IsLobbyReady() const { return mLobbyReady; }

    void OnLobbiesReceived(int32_t result) override;
    void OnLobbyGamesReceived(Zorv::BrowserLobby* lobby, int32_t result) override;

private:
    Zorv::GameBrowser* mBrowser;
    OnlineGameFinderListener* mCurrent = nullptr;
    bool mBusy = false;
    bool mLobbyReady = false;
    bool mSort = false;
    char mAttribute[32] = {};
};

// Players per hub that make low and high traffic: the title's statistics
// 126 and 127, read once made; a value of 0 keeps the default.
class OnlineHubTrafficThreshold final : public IRVarRetrieveListener {
public:
    static constexpr int kDefaultLow = 25, kDefaultHigh = 75;
    OnlineHubTrafficThreshold();
    ~OnlineHubTrafficThreshold() override;
    void OnStatsRetrieved(RVarRetriever* retriever) override;
    int low = kDefaultLow;
    int high = kDefaultHigh;

private:
    RVarRetriever* mRetriever = nullptr;
};

class OnlineHubMap final : public OnlineGameFinderListener, public IRVarRetrieveListener, public IRVarRankListener {
public:
    static constexpr uint32_t kRefreshMs = 30000;
    static constexpr int kNameSize = 32;
    struct Node {
        uint32_t hubKey;
        int32_t players;
    };
    struct Leader {
        uint32_t hubKey;
        int mode;
        float score;
        char name[kNameSize];
    };

    // Index 0 the career map, 1 the race-day map. The player's hub
    // statistic is retrieved at once; `name` (the local persona) is the
    // name the player's hub value answers to.
    OnlineHubMap(int index, const char* name);
    ~OnlineHubMap() override;

    int MapType() const { return mMapType; }
    int GameType() const { return mMapType == 0 ? 2 : 1; }
    int Statistic() const { return mMapType == 0 ? 52 : 53; }

    void AttachListener(OnlineHubMapListener* listener, uint32_t now);
    void DetachListener();
    // A screen is attached, no request runs, the map is the race-day map
    // and 30 s have passed since the last answer.
    bool IsDue(uint32_t now) const;
    // Asks the game finder when due.
    void RefreshIfDue(uint32_t now);

    // 0 none, 1 low, 2 medium, 3 high, by the first node of the hub.
    int GetHubTraffic(uint32_t hubKey, const OnlineHubTrafficThreshold* threshold) const;
    uint32_t GetPlayerHubValue(const char* text) const;
    bool FindHubLeader(uint32_t hubKey, int mode, char* name, int size, float* score) const;
    void RankHub(uint32_t hubKey, int mode);
    void RecordHubVisit(uint32_t hubKey);

    const std::vector<Node>& Nodes() const { return mNodes; }
    bool IsBusy() const { return mBusy; }
    uint32_t LastAnswer() const { return mLastAnswer; }

    void OnGamesListed(const OnlineGameList& games) override;
    void OnGamesFailed() override;
    void OnStatsRetrieved(RVarRetriever* retriever) override;
    void OnStatsFailed(RVarRetriever* retriever) override;
    void OnRanked(RVarRanker* ranker) override;
    void OnRankFailed(RVarRanker* ranker, int code) override;

private:
    int mMapType;
    OnlineHubMapListener* mListener = nullptr;
    bool mBusy = false;
    uint32_t mLastAnswer = 0;
    std::vector<Node> mNodes;
    std::vector<Leader> mLeaders;
    RVarRanker mRanker;
    uint32_t mRankKey = 0;
    int mRankMode = 0;
    RVarRetriever* mRetriever = nullptr;
    uint32_t mPlayerHub = 0;
    char mName[kNameSize] = {};
};

// The logged-in set: the two maps, the threshold and the finder. The
// operations by map index answer 0, false or nothing while logged out.
OnlineHubMap* GetOnlineHubMap(int index);
OnlineGameFinder* GetOnlineGameFinder();
OnlineHubTrafficThreshold* GetOnlineHubTrafficThreshold();
void AttachHubMapListener(int index, OnlineHubMapListener* listener);
void DetachHubMapListener(int index);
int GetHubTraffic(int index, uint32_t hubKey);
uint32_t GetPlayerHubValue(int index, const char* text);
bool FindHubLeader(int index, uint32_t hubKey, int mode, char* name, int size, float* score);
void RankHub(int index, uint32_t hubKey, int mode);
void RecordHubVisit(int index, uint32_t hubKey);

// The game browser the finder lists games through (none by default: the
// program has no play-now manager holding one).
void SetOnlineGameBrowser(Zorv::GameBrowser* browser);
// The login objects: the finder, then the maps and the threshold (the maps
// refresh every frame while due).
OnlineObject& OnlineGameFinderObject();
OnlineObject& OnlineHubMapsObject();
