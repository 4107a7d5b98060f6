/*
 * Counts the players in each online hub, finds hub leaders and keeps the player's own hub, all
 * through requests answered later by callbacks. A map asks the shared finder for games; the finder
 * runs one request at a time and hands the list back to that map, which folds it into nodes and
 * tells its listener. Leaders and the player's hub come from the ranker and the retriever instead.
 * The finder, maps and threshold are globals managed by two online objects, and the index
 * functions fall back to neutral answers when a map is absent.
 */
#include "online/play/OnlineHubMaps.h"

#include "core/String.h"
#include "online/play/OnlineGameManager.h"
#include "online/play/OnlineRaceFlow.h"
#include "online/play/OnlineStartup.h"
#include "online/play/stats/OnlineRankingRequests.h"
#include "online/play/stats/OnlineStatUpdateList.h"
#include "online/service/AttributeMap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr uint64_t kTitleOwner = 1862008;
constexpr int32_t kTitleOwnerType = 11;
constexpr int kLowStatistic = 126, kHighStatistic = 127;
constexpr int kHubScore = 73;

Zorv::GameBrowser* gBrowser = nullptr;
OnlineGameFinder* gFinder = nullptr;
OnlineHubMap* gMaps[2] = {};
OnlineHubTrafficThreshold* gThreshold = nullptr;

// A game's hub: its attribute read as an unsigned number; 0 for none.
uint32_t HubKeyOf(const Zorv::BrowserGame& game) {
    const char* text = game.GetAttribute("hub_key");
    if (text == nullptr || *text == '\0') return 0;
    // Leading decimal digits are enough: "12abc" gives 12, while "abc" leaves end at text and
    // gives 0, the same as no hub.
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return end != text ? uint32_t(value) : 0;
}

OnlineHubMap* Map(int index) {
    return index == 0 || index == 1 ? gMaps[index] : nullptr;
}

} // namespace

// --- the game finder ---------------------------------------------------------

OnlineGameFinder::OnlineGameFinder(Zorv::GameBrowser* browser) : mBrowser(browser) {
    if (mBrowser == nullptr) return;
    mBrowser->AddListener(this);
    // No game request is accepted until this one is answered, since OnLobbiesReceived is what sets
    // mLobbyReady.
    mBrowser->RequestLobbies(Zorv::LobbyListFilter{}, nullptr, nullptr, nullptr, 0, nullptr, 0);
}

// The stored pointer is compared with the browsers now known before it is followed; if it matches
// neither, the browser is taken as gone and is not touched.
OnlineGameFinder::~OnlineGameFinder() {
    // The hub's browser goes with its connection, before the finder.
    if (mBrowser != nullptr && (mBrowser == gBrowser || mBrowser == OnlineGameBrowser()))
        mBrowser->RemoveListener(this);
}

bool OnlineGameFinder::RequestGames(OnlineGameFinderListener* map, int gameType, const char* attribute) {
    // A refusal changes nothing and brings no callback, so the caller must ask again later.
    if (mBrowser == nullptr || !mLobbyReady || mBusy || map == nullptr) return false;
    Zorv::BrowserLobby* lobby = mBrowser->GetLobby(0);
    if (lobby == nullptr) return false;
    mCurrent = map;
    mBusy = true;
    mSort = attribute != nullptr;
    // Copied because the sort happens when the answer arrives, by which time the caller's string
    // may be gone. At most 31 characters are kept.
    StrCpyTruncate(mAttribute, attribute != nullptr ? attribute : "", sizeof mAttribute);
    Zorv::AttributeMap64 attributes(1);
    char type[16];
    std::snprintf(type, sizeof type, "%d", gameType);
    attributes.SetText("game_type", type);
    Zorv::LobbyListFilter filter;
    // The filter only points to the local map, so attributes must stay in scope until the browser
    // call below returns.
    filter.attributes = &attributes;
    lobby->games.clear();
    mBrowser->RequestGames(*lobby, filter, 0, 0);
    return true;
}

void OnlineGameFinder::Forget(OnlineGameFinderListener* map) {
    // Leaves mBusy set: the request is still running, and its answer must come in and be dropped
    // before another map can ask.
    if (mCurrent == map) mCurrent = nullptr;
}

void OnlineGameFinder::OnLobbiesReceived(int32_t result) {
    if (result == 0 && mBrowser != nullptr && mBrowser->GetLobbyCount() > 0) mLobbyReady = true;
}

void OnlineGameFinder::OnLobbyGamesReceived(Zorv::BrowserLobby* lobby, int32_t result) {
    if (!mBusy) return;
    OnlineGameFinderListener* map = mCurrent;
    // The request is closed before the map is called, so the map may start a new one from within
    // its callback.
    mCurrent = nullptr;
    mBusy = false;
    if (map == nullptr) return;
    if (result != 0 || lobby == nullptr) return map->OnGamesFailed();
    // Works on a copy of the shared pointers, so sorting leaves the lobby's own order alone and
    // the games stay alive during the callback.
    OnlineGameList games = lobby->games;
    if (mSort) {
        const Zorv::BrowserSortKey key{6, 1, mAttribute};
        Zorv::SortGamesByKeys(games, &key, 1);
    }
    map->OnGamesListed(games);
}

// --- the traffic threshold ---------------------------------------------------

OnlineHubTrafficThreshold::OnlineHubTrafficThreshold() {
    mRetriever = new RVarRetriever(2, this, kTitleOwner, kTitleOwnerType);
    mRetriever->AddStat(kLowStatistic, "");
    mRetriever->AddStat(kHighStatistic, "");
    mRetriever->Retrieve();
}

OnlineHubTrafficThreshold::~OnlineHubTrafficThreshold() {
    delete mRetriever;
}

void OnlineHubTrafficThreshold::OnStatsRetrieved(RVarRetriever* r) {
    const float lowValue = r->GetStatValue(0, kLowStatistic, "");
    const float highValue = r->GetStatValue(0, kHighStatistic, "");
    // Each limit is replaced on its own, so one missing statistic does not disturb the other.
    // Fractions are cut off: 30.9 becomes 30.
    if (lowValue != 0.0f) low = int(lowValue);
    if (highValue != 0.0f) high = int(highValue);
}

// --- a hub map ---------------------------------------------------------------

OnlineHubMap::OnlineHubMap(int index, const char* name) : mMapType(index == 1 ? 1 : 0), mRanker(this, 0) {
    StrCpyTruncate(mName, name != nullptr ? name : "", kNameSize);
    // The retriever belongs to the map. It is deleted in whichever callback answers, or in the
    // destructor if none has, and a non-null mRetriever means the answer is still due.
    mRetriever = new RVarRetriever(1, this, uint64_t(0), 1);
    mRetriever->AddStat(Statistic(), "");
    mRetriever->Retrieve();
}

OnlineHubMap::~OnlineHubMap() {
    // The finder may still hold this map as the one to answer, so it has to let go before the map
    // is gone. The finder can also have been destroyed first, hence the null test.
    if (gFinder != nullptr) gFinder->Forget(this);
    delete mRetriever;
}

void OnlineHubMap::AttachListener(OnlineHubMapListener* listener, uint32_t now) {
    mListener = listener;
    RefreshIfDue(now);
}

void OnlineHubMap::DetachListener() {
    // Dropping the leaders makes the next screen rank the hubs anew. A games request under way is
    // not cancelled; its answer still refreshes the nodes, with no listener to tell.
    mListener = nullptr;
    mRanker.Cancel();
    mLeaders.clear();
}

bool OnlineHubMap::IsDue(uint32_t now) const {
    // The unsigned difference holds across a wrap of the tick counter. mLastAnswer is stamped on
    // failure as well as success, so a failed request also waits 30 s before the next.
    return mListener != nullptr && !mBusy && mMapType != 0 && now - mLastAnswer >= kRefreshMs;
}

void OnlineHubMap::RefreshIfDue(uint32_t now) {
    if (!IsDue(now) || gFinder == nullptr) return;
    // mBusy is set only if the finder accepts. After a refusal, for instance while it serves
    // another request, the map stays due and tries again at the next update.
    if (gFinder->RequestGames(this, GameType(), "hub_key")) mBusy = true;
}

int OnlineHubMap::GetHubTraffic(uint32_t hubKey, const OnlineHubTrafficThreshold* threshold) const {
    const int low = threshold != nullptr ? threshold->low : OnlineHubTrafficThreshold::kDefaultLow;
    const int high = threshold != nullptr ? threshold->high : OnlineHubTrafficThreshold::kDefaultHigh;
    // With the default limits of 25 and 75, 24 players give 1, 25 and 74 give 2, and 75 gives 3. A
    // hub without a node gives 0, like an empty one.
    for (const Node& node : mNodes) {
        if (node.hubKey != hubKey) continue;
        if (node.players < 1) return 0;
        if (node.players < low) return 1;
        if (node.players >= high) return 3;
        return 2;
    }
    return 0;
}

uint32_t OnlineHubMap::GetPlayerHubValue(const char* text) const {
    // Gives 0 until the statistic has been answered, and for any name but the map's own; case is
    // ignored. A caller cannot tell these cases from a player without a hub.
    if (mRetriever != nullptr || text == nullptr || strcasecmp(text, mName) != 0) return 0;
    return mPlayerHub;
}

bool OnlineHubMap::FindHubLeader(uint32_t hubKey, int mode, char* name, int size, float* score) const {
    for (const Leader& leader : mLeaders) {
        if (leader.hubKey != hubKey || leader.mode != mode) continue;
        // Both outputs are optional, which lets RankHub use this function as a plain test for a
        // leader already held.
        if (name != nullptr && size > 0) StrCpyTruncate(name, leader.name, size_t(size));
        if (score != nullptr) *score = leader.score;
        return true;
    }
    return false;
}

void OnlineHubMap::RankHub(uint32_t hubKey, int mode) {
    // A leader already held ends the call without a request and without OnHubQuery, so a caller
    // should look with FindHubLeader first and not wait for the callback.
    if (FindHubLeader(hubKey, mode, nullptr, 0, nullptr)) return;
    // OnRanked gets no key or mode back and reads them from these members. Only one ranking can
    // therefore run per map, and the earlier one is cancelled before the new request.
    mRankKey = hubKey;
    mRankMode = mode;
    mRanker.Cancel();
    // The hub key is written in hexadecimal here, unlike the decimal text of the games' attribute
    // and the visit statistic: key 255 becomes "FF".
    mRanker.Request(1, mode, 1, 0, kHubScore, "%X", hubKey);
}

void OnlineHubMap::RecordHubVisit(uint32_t hubKey) {
    char text[16];
    // Decimal, to match the base in which OnStatsRetrieved reads this statistic. mPlayerHub is not
    // changed here, so the map keeps the value it retrieved when it was made.
    std::snprintf(text, sizeof text, "%u", hubKey);
    OnlineStatUpdateList& list = TheOnlineStatUpdateList();
    list.Add(Statistic(), 0.0f, text, 0, 0, 1, "");
    list.Submit();
}

void OnlineHubMap::OnGamesListed(const OnlineGameList& games) {
    mBusy = false;
    mLastAnswer = GetOnlineTicks();
    mNodes.clear();
    // Games of one hub add up while they follow each other; any other game
    // closes the sum and starts its own. Games without a hub are not counted.
    Node sum{0, 0};
    for (const std::shared_ptr<Zorv::BrowserGame>& game : games) {
        if (game == nullptr) continue;
        const uint32_t key = HubKeyOf(*game);
        // Keys 5, 5, 0, 5 with 3, 4, 2 and 1 players give the nodes {5, 7} and {5, 1}.
        // GetHubTraffic reads only the first node of a hub, so the count is complete only if equal
        // keys stand together; RefreshIfDue asks for the list sorted by hub_key for this.
        if (key != 0 && key == sum.hubKey) {
            sum.players += game->activePlayers;
            continue;
        }
        if (sum.hubKey != 0) mNodes.push_back(sum);
        sum = Node{key, game->activePlayers};
    }
    // The loop stores a sum only when a different key follows, so the last hub has to be added
    // here.
    if (sum.hubKey != 0) mNodes.push_back(sum);
    if (mListener != nullptr) mListener->OnTrafficUpdated(mMapType);
}

void OnlineHubMap::OnGamesFailed() {
    // The nodes of the last good answer are kept, and the listener is not told.
    mBusy = false;
    mLastAnswer = GetOnlineTicks();
}

void OnlineHubMap::OnStatsRetrieved(RVarRetriever* r) {
    const char* text = r->GetStatText(0, Statistic(), "");
    const bool held = text != nullptr && *text != '\0';
    // The text is read before the retriever is deleted below, as it may belong to it; after that
    // only the held flag is used.
    if (held) mPlayerHub = uint32_t(std::strtoul(text, nullptr, 10));
    // Cleared before the delete so that the destructor does not free the retriever a second time.
    // It also opens GetPlayerHubValue, which refuses while a retriever is set.
    if (r == mRetriever) mRetriever = nullptr;
    delete r;
    if (held && mListener != nullptr) mListener->OnLeaderChanged(mMapType, mName);
}

void OnlineHubMap::OnStatsFailed(RVarRetriever* r) {
    mPlayerHub = 0;
    mName[0] = '\0';
    if (r == mRetriever) mRetriever = nullptr;
    delete r;
}

void OnlineHubMap::OnRanked(RVarRanker* ranker) {
    const RVarRankRow* top = ranker->GetRow(0);
    // An empty leaderboard stores nothing and tells nobody, so a later RankHub for the same hub
    // sends a new request.
    if (top == nullptr) return;
    Leader leader{mRankKey, mRankMode, top->value, {}};
    StrCpyTruncate(leader.name, top->name, sizeof leader.name);
    mLeaders.push_back(leader);
    if (mListener != nullptr) mListener->OnHubQuery(mMapType, mRankMode, mRankKey);
}

void OnlineHubMap::OnRankFailed(RVarRanker*, int) {}

// --- the logged-in set -------------------------------------------------------

OnlineHubMap* GetOnlineHubMap(int index) {
    return Map(index);
}

OnlineGameFinder* GetOnlineGameFinder() {
    return gFinder;
}

OnlineHubTrafficThreshold* GetOnlineHubTrafficThreshold() {
    return gThreshold;
}

void AttachHubMapListener(int index, OnlineHubMapListener* listener) {
    if (OnlineHubMap* map = Map(index)) map->AttachListener(listener, GetOnlineTicks());
}

void DetachHubMapListener(int index) {
    if (OnlineHubMap* map = Map(index)) map->DetachListener();
}

int GetHubTraffic(int index, uint32_t hubKey) {
    const OnlineHubMap* map = Map(index);
    return map != nullptr ? map->GetHubTraffic(hubKey, gThreshold) : 0;
}

uint32_t GetPlayerHubValue(int index, const char* text) {
    const OnlineHubMap* map = Map(index);
    return map != nullptr ? map->GetPlayerHubValue(text) : 0;
}

bool FindHubLeader(int index, uint32_t hubKey, int mode, char* name, int size, float* score) {
    const OnlineHubMap* map = Map(index);
    return map != nullptr && map->FindHubLeader(hubKey, mode, name, size, score);
}

void RankHub(int index, uint32_t hubKey, int mode) {
    if (OnlineHubMap* map = Map(index)) map->RankHub(hubKey, mode);
}

void RecordHubVisit(int index, uint32_t hubKey) {
    if (OnlineHubMap* map = Map(index)) map->RecordHubVisit(hubKey);
}

void SetOnlineGameBrowser(Zorv::GameBrowser* browser) {
    // Takes effect when the next finder is made; an existing finder keeps the browser it
    // registered with.
    gBrowser = browser;
}

namespace {

class FinderObject final : public OnlineObject {
public:
    void Create() override {
        if (gFinder == nullptr)
            gFinder = new OnlineGameFinder(gBrowser != nullptr ? gBrowser : OnlineGameBrowser());
    }
    void Destroy() override {
        delete gFinder;
        gFinder = nullptr;
    }
};

class MapsObject final : public OnlineObject {
public:
    void Create() override {
        // The name is copied into each map, so the local user need not outlive this call. Maps and
        // threshold already there are kept, with their retrieved values.
        const Zorv::User user = OnlineRankingRequestsService::Get().CurrentUser();
        for (int i = 0; i < 2; ++i)
            if (gMaps[i] == nullptr) gMaps[i] = new OnlineHubMap(i, user.name);
        if (gThreshold == nullptr) gThreshold = new OnlineHubTrafficThreshold();
    }
    void Destroy() override {
        for (OnlineHubMap*& map : gMaps) {
            // Each map's destructor withdraws it from the finder, so this may run before or after
            // the finder's own Destroy.
            delete map;
            map = nullptr;
        }
        delete gThreshold;
        gThreshold = nullptr;
    }
    void Update() override {
        // One tick value serves both maps. As the finder takes one request at a time, a map
        // refused in this pass is tried again in the next.
        const uint32_t now = GetOnlineTicks();
        for (OnlineHubMap* map : gMaps)
            if (map != nullptr) map->RefreshIfDue(now);
    }
};

} // namespace

OnlineObject& OnlineGameFinderObject() {
    static FinderObject object;
    return object;
}

OnlineObject& OnlineHubMapsObject() {
    static MapsObject object;
    return object;
}
