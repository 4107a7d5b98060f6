#pragma once
// The local service: the far end of every online path of the game, in one
// process on 127.0.0.1. It listens on four ports (system-chosen unless
// given): the service port (SSL 3.0 under its own authority, framed
// messages), the lobby, messenger and telemetry ports (plain framed
// messages) and an HTTP port serving the files of its data folder's "http"
// folder. Many
// clients may be connected at once; one thread serves them all.
#include "tools/localservice/AccountRequests.h"
#include "tools/localservice/Accounts.h"
#include "tools/localservice/Authority.h"
#include "tools/localservice/Body.h"
#include "tools/localservice/Lobby.h"
#include "tools/localservice/LoginTokens.h"
#include "tools/localservice/Messenger.h"
#include "tools/localservice/Records.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace localservice {

struct Options {
    // accounts.txt, achievements.txt, http/; where feedback is recorded and
    // the remembered logins' tokens are kept (logins.txt)
    std::string dataFolder;
    // The game's award names: a data folder without achievements.txt gets
    // one defining them (and a tiered test group); so does a service with
    // no data folder, in memory.
    std::vector<std::string> gameAwards;
    std::string settingsFolder; // where settings.ini gets the deployment values ("" = none)
    std::string host = "127.0.0.1";
    uint16_t servicePort = 0, lobbyPort = 0, messengerPort = 0, httpPort = 0, telemetryPort = 0;
    // Whether the ping-site list names the loopback sites; without them a
    // client's pinging is done at once (a client that cannot send ICMP
    // echoes would otherwise count every site as failed).
    bool pingSites = false;
    // Called with a line for each request served (its kind and name only:
    // never a value, so no secret reaches it).
    std::function<void(const std::string&)> log;
    // Called with a line for each event a person running the service must
    // hear of whether or not it is verbose (failed logins); never a secret.
    std::function<void(const std::string&)> warn;

    // What one peer may take of the service: connections are refused past
    // the two counts; a connection is closed when its unfinished input (a
    // frame, a record, an HTTP request) grows past input bytes, when that
    // input has waited slowMs, when it has completed no message quietMs
    // after it was accepted (but for the telemetry port, whose clients
    // speak when they have events), or when nothing went either way for
    // idleMs.
    // Requests in chunks are bounded per connection (bytes and requests at
    // once) and in all.
    struct Limits {
        size_t connections = 512;
        size_t connectionsPerAddress = 64;
        size_t input = 64 * 1024;
        int64_t slowMs = 30000;
        int64_t quietMs = 60000;
        int64_t idleMs = 900000;
        size_t chunkedBytes = 4u << 20;
        size_t chunkedRequests = 8;
        size_t chunkedInAll = 64u << 20;
    } limits;
};

// Error codes of the service's answers.
constexpr int kErrorUnknownAccount = 101;
constexpr int kErrorWrongPassword = 122;
constexpr int kErrorNotLoggedIn = 109;
constexpr int kErrorUnknownPersona = 102;
constexpr int kErrorUnknownRequest = 1;
constexpr int kErrorNothingAvailable = 104;
constexpr int kErrorNoSession = 111;
constexpr int kErrorNotRecorded = 112;

class LocalService {
public:
    LocalService();
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // Reads the data folder, makes the authority, listens on every port and
    // writes the settings; false with a reason when any step fails.
    bool Start(const Options& options, std::string* error);
    // Serves until stop holds (checked at least every 50 ms).
    void Run(const std::atomic<bool>& stop);
    // One pass: waits at most timeoutMs for traffic, then serves it.
    void Poll(int timeoutMs);

    uint16_t ServicePort() const { return ports_[0]; }
    uint16_t LobbyPort() const { return ports_[1]; }
    uint16_t MessengerPort() const { return ports_[2]; }
    uint16_t HttpPort() const { return ports_[3]; }
    uint16_t TelemetryPort() const { return ports_[4]; }
    // The connections open after the last pass (safe from any thread).
    size_t Connections() const { return open_.load(); }
    LocalMessenger& Messenger() { return messenger_; }
    LocalLobby& Lobby() { return lobby_; }

private:
    struct Connection;
    enum Port { kService, kLobby, kMessenger, kHttp, kTelemetry, kPortCount };

    // The data folder's achievement definitions, or the defaults.
    bool LoadAchievements(std::string* error);

    void Accept(Port port);
    void Read(Connection& c);
    // Serves what the bytes complete; false once the connection is done with.
    bool Take(Connection& c, const char* bytes, size_t length);
    // Closes the connections whose time is up.
    void Expire(int64_t nowMs);
    size_t ChunkedInAll() const;
    void Flush(Connection& c);
    // Sends a frame, in chunks when its body is too long for one.
    void Send(Connection& c, const Frame& frame);
    void SendFrame(Connection& c, const Frame& frame);
    void ServeFrame(Connection& c, const Frame& frame);
    void ServeRequest(Connection& c, const Frame& frame);
    void ServeHttp(Connection& c);
    // An event upload: the first one on a connection names a token's key.
    void ServeTelemetry(Connection& c, const Frame& frame);
    void ServePresence(Connection& c, const Frame& frame, const std::string& txn, const Body& request,
                       Body& reply);
    // Sends a user's presence to every connection subscribed to it.
    void PushPresence(uint64_t user, const Body& status);
    Caller CallerOf(const Connection& c) const;
    void Closed(Connection& c);
    void ServePlayNow(Connection& c, const Frame& frame, const std::string& txn, const Body& request,
                      Body& reply);
    // Ends every session whose pool time is over: "NOMATCH", or "NOSERVER"
    // for one whose game's host never got ready.
    void ExpireSessions();
    // Finds the existing games searches ask for and resets a dedicated game
    // for each pool that has its players.
    void MatchSessions();
    // A reset game's host is ready: its pooled sessions are told to join it.
    void ResetHeld(int32_t gameId);
    void PushStatus(uint64_t user, const Body& status);
    void Answer(Connection& c, const Frame& request, const Body& body, int error = 0);
    bool WriteSettings(std::string* error);
    void Log(const std::string& line);
    void Warn(const std::string& line);

    Options options_;
    Accounts accounts_;
    LoginTokens loginTokens_; // the data folder's logins.txt
    std::unique_ptr<AccountRequests> accountRequests_;
    Authority authority_;
    int listen_[kPortCount] = {-1, -1, -1, -1, -1};
    uint16_t ports_[kPortCount] = {0, 0, 0, 0, 0};
    std::vector<std::unique_ptr<Connection>> connections_;
    std::atomic<size_t> open_{0};
    uint64_t feedbackCount_ = 0;
    Records records_;
    LocalMessenger messenger_;
    std::map<uint64_t, Body> presence_; // the last status of each user, as set
    // The telemetry keys handed out with tokens, and the account of each.
    std::map<std::string, std::string> telemetryKeys_;
    int64_t telemetryGreetings_ = 0;
    LocalLobby lobby_;
    // Play-now sessions waiting for a match. A "findServer" search joins an
    // open game that satisfies its filters; "resetServer" searches of one
    // partition and equal filters pool until there are enough of them, then
    // an idle dedicated game is reset for them. A session ends with
    // "NOMATCH" when its pool time is over.
    struct Session {
        int64_t id = 0;
        std::string partition;
        uint64_t user = 0;
        int64_t startMs = 0;
        int64_t deadlineMs = 0;
        std::string state = "POOLING";
        std::string type;
        std::vector<GameRule> rules;
        std::map<std::string, std::string> preferences; // game attribute -> wanted value
        int32_t maxPlayers = 1;
        std::vector<std::pair<int64_t, int32_t>> targets; // seconds : players
        int32_t hostSetupSeconds = 30;
        int32_t gameId = 0; // the game reset for this session's pool
    };
    static void ReadSearch(const Body& request, Session& session);
    static bool SameRules(const Session& a, const Session& b);
    // The players a pool needs after its oldest session has waited this long.
    static int32_t PlayersWanted(const Session& session, int64_t nowMs);
    // The "Status" pushes that end a session: a result without a game, or
    // the game to join.
    static Body Completed(const Session& session, const std::string& result);
    static Body Joined(const Session& session, int32_t gameId);
    std::vector<Session> sessions_;
    int64_t nextSession_ = 7000;
};

} // namespace localservice
