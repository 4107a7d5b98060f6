#pragma once
// One play-now matchmaking session: the Start and its reply, a cancel held
// until the session id is known, the server's Status messages with the
// result queries that run one at a time, and the listeners' notices.
#include "online/matchmaking/gamemanager/LobbyMessages.h"
#include "online/matchmaking/playnow/PlayNowOptions.h"
#include "online/service/AttributeMap.h"
#include "online/service/TransactionManager.h"
#include "online/service/framework/Framework.h"

#include <cstdint>
#include <vector>

namespace Zorv {

class Packet;

// A lobby-server result code as the browser's and the play-now listeners get
// it; the raw input is kept in *lastRaw when given.
int32_t MapLobbyError(int32_t code, int32_t* lastRaw = nullptr);

// An answer's error: the transaction's own (a time-out, a cancel) or the
// one the server wrote; 0 for success.
int32_t ReplyError(const Packet& packet);

// The play-now half of the game browser's listener. A finished session's
// result: 1 no match, 2 no server, 3 server error, 0 cancelled.
class PlayNowListener {
public:
    virtual ~PlayNowListener() = default;
    virtual void OnPlayNowStarted(int32_t error) { (void)error; }
    virtual void OnPlayNowFinished(int32_t error, int32_t result, const AttributeMap* attributes) {
        (void)error, (void)result, (void)attributes;
    }
    virtual void OnPlayNowStatus(const AttributeMap* attributes) { (void)attributes; }
    virtual void OnPlayNowJoinGame(int32_t lobbyId, int32_t gameId, const AttributeMap* attributes,
                                   float fit) {
        (void)lobbyId, (void)gameId, (void)attributes, (void)fit;
    }
    virtual void OnPlayNowListServers(int32_t available, const AttributeMap* attributes) {
        (void)available, (void)attributes;
    }
    virtual void OnPlayNowCreateGame(const HostSettings& record, const AttributeMap* attributes, float fit) {
        (void)record, (void)attributes, (void)fit;
    }
    virtual void OnPlayNowDebugMessage(const char* trace) { (void)trace; }
};

struct PlayNowSessionId {
    int64_t id = -1;
    char partition[112] = {};
    bool Known() const { return id != -1; }
};

// One game of a JOIN or LIST result.
struct PlayNowResultGame {
    int32_t lobbyId;
    int32_t gameId;
    float fit;
};

// What the session sends through and asks of the layer around it.
class PlayNowSessionPort {
public:
    virtual ~PlayNowSessionPort() = default;
    // Builds and sends the Start (its replies and the session's Status and
    // Update messages to the callbacks); the transaction id, or the packet's
    // error when it could not be built (−100 no room, −103 pool too small).
    virtual int32_t SendStart(const PlayNowOptions& options, const TransactionCallback& reply,
                              const TransactionCallback& status, const TransactionCallback& update) = 0;
    virtual void SendCancel(const PlayNowSessionId& id, const TransactionCallback& reply) = 0;
    virtual void CancelTransaction(int32_t transactionId) = 0;
    // The lobby server's record of one game; the reply's error is the raw
    // code, 0 when the game record came. The transaction id.
    virtual int32_t QueryGame(int32_t lobbyId, int32_t gameId, const TransactionCallback& reply) = 0;
    // Whether this machine hosts the game manager's current game.
    virtual bool HostsCurrentGame() = 0;
    // The current game hands the record to the player who is to host it.
    virtual void SendProxyCreate(const HostSettings& record, const AttributeMap& attributes,
                                 int64_t newHostId) = 0;
    virtual const char* LocalUserName() = 0;
};

class PlayNowSession {
public:
    static constexpr uint32_t kTimeoutMs = 10000;
    static constexpr int32_t kNoCancel = 5;

    explicit PlayNowSession(PlayNowSessionPort& port) : port_(port) {}
    ~PlayNowSession() { delete list_; }
    PlayNowSession(const PlayNowSession&) = delete;
    PlayNowSession& operator=(const PlayNowSession&) = delete;

    void AddListener(PlayNowListener* listener) { listeners_.Add(listener); }
    void RemoveListener(PlayNowListener* listener) { listeners_.Remove(listener); }

    // Ignored while a session is active.
    void Start(const PlayNowOptions& options);
    void Cancel(int32_t value = 0);

    bool Active() const { return active_; }
    const PlayNowSessionId& Id() const { return id_; }
    int32_t PendingCancel() const { return pendingCancel_; }
    int32_t OutstandingQuery() const { return queryTransaction_; }
    const std::vector<PlayNowResultGame>& ResultGames() const { return games_; }
    void ReleaseResultGames() { games_.clear(); }

    // The server's messages for this session's partition.
    void OnStatus(Packet& packet, void* userData);
    void OnUpdate(Packet& packet, void* userData);

private:
    void OnStartReply(Packet& packet, void* userData);
    void OnCancelReply(Packet& packet, void* userData);
    void OnGameReply(Packet& packet, void* userData);
    void FinishCancel(int32_t error, int32_t value);
    void ResetSession();
    void StatusStep(const AttributeMap* attributes);
    void GameListStep(const Packet& status);
    void QueryNext();
    void FinishGameList();
    void CreateStep(const Packet& status, bool proxy);
    template <class F> void Notify(F f) { listeners_.ForEach(f); }

    PlayNowSessionPort& port_;
    ListenerList<PlayNowListener> listeners_;
    bool active_ = false;
    int32_t pendingCancel_ = kNoCancel;
    int32_t cancelValue_ = 0;
    bool startReplied_ = false;
    PlayNowSessionId id_;
    int32_t queryTransaction_ = -1;
    int32_t queryIndex_ = 0;
    std::vector<PlayNowResultGame> games_;

    // What the game-list step keeps of its Status message.
    struct ListResult {
        bool join = false;
        int32_t count = 0;
        float averageFit = 0.0f;
        int32_t available = 0;
        int32_t missing = 0;
        std::vector<PlayNowResultGame> entries;
        AttributeMap64 attributes{64};
    };
    ListResult* list_ = nullptr;
};

} // namespace Zorv
