#pragma once
// The play-now manager: the framework component the login waits for. Once
// the service connection is up it starts the pinger and the firewall
// detector, greets the service and sends the start-up request; it is ready
// when the detector is done, the pinging is done and the game manager
// started. It holds the game browser and the play-now session.
#include "online/matchmaking/playnow/GameBrowser.h"
#include "online/matchmaking/playnow/GameBrowserPinger.h"
#include "online/matchmaking/playnow/PlayNowSession.h"
#include "online/matchmaking/playnow/PlayNowStart.h"
#include "online/matchmaking/playnow/UpnpFirewallDetector.h"
#include "online/service/framework/Framework.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zorv {

// What the manager sends through and reads of the layer around it.
class PlayNowManagerPort : public PingerPort, public GameBrowserPort {
public:
    // The start-up switches of the service layer's parameters.
    virtual bool PingSitesOff() = 0;
    virtual bool UpnpOff() = 0;
    // The game-manager parameters' game port and platform value.
    virtual int32_t GamePort() = 0;
    virtual int32_t Platform() = 0;
    virtual const char* ClientText() = 0;
    // The service's Hello with the client type and version text; its answer
    // goes to the manager's OnHelloReply.
    virtual void SendHello(const char* clientType, const char* version) = 0;
    // The activity time-out of the service connection.
    virtual void SetActivityTimeoutMs(uint32_t ms) = 0;
    // The start-up request after the Hello; its answer goes to OnStartupReply.
    virtual void SendStartupRequest() = 0;
    virtual void StartGameManager() = 0;
    // The play-now session's requests, the Start already filled with what
    // the manager knows.
    virtual int32_t SendStart(const PlayNowStartSource& source, const TransactionCallback& reply,
                              const TransactionCallback& status, const TransactionCallback& update) = 0;
    virtual void SendCancel(const PlayNowSessionId& id, const TransactionCallback& reply) = 0;
    virtual int32_t QueryGame(int32_t lobbyId, int32_t gameId, const TransactionCallback& reply) = 0;
    // The non-local players of the game manager's current game, in roster order.
    virtual std::vector<PlayNowPlayer> CurrentGameOthers() = 0;
    virtual bool HostsCurrentGame() = 0;
    virtual void SendProxyCreate(const HostSettings& record, const AttributeMap& attributes,
                                 int64_t host) = 0;
    virtual const char* LocalUserName() = 0;
    virtual uint32_t Now() = 0;
    // The lobby connect of a connection without a login: the user text the
    // framework keeps (null when it has none), whether the user manager has
    // a current user, the lobby link made and started with the parameters'
    // port (false when it cannot be), the link's local user registered with
    // the user manager under the text, and the framework's state.
    virtual const char* LobbyUserText() = 0;
    virtual bool HasCurrentUser() = 0;
    virtual bool StartLobbyLink() = 0;
    virtual void RegisterLinkLocalUser(const char* text) = 0;
    virtual int32_t FrameworkState() = 0;
};

class PlayNowManager final : public ManagedComponent, PlayNowSessionPort {
public:
    static constexpr int32_t kIdle = 1, kConnecting = 2, kReady = 3, kFailed = 5;
    static constexpr int32_t kPingSitesFailed = -230;
    static constexpr int32_t kLobbyConnectFailed = -211;
    static constexpr uint32_t kUpnpTimeoutMs = 4000;
    static constexpr const char* kVersionText = "3.5.5.0.12";

    explicit PlayNowManager(PlayNowManagerPort& port) : port_(port), session_(*this), browser_(port) {}
    ~PlayNowManager() override;

    // The framework's connect notice, lobby connect and update.
    void LoginPhaseBegins() override { Connect(); }
    void LocalConnectBegins() override { ConnectLobby(); }
    void Poll(uint32_t now) override { Update(now); }
    int32_t LoginStatus() override { return state_; }
    int32_t LocalConnectStatus() override { return lobbyState_; }
    int32_t LoginErrorCode() override { return error_; }
    int32_t LocalConnectErrorCode() override { return lobbyError_; }

    void Connect();
    // Fails (lobby state 5, error -211) without the framework's user text,
    // with an empty one while no user is current, or when the lobby link
    // cannot start; otherwise registers the link's user when none is
    // current, starts the game manager unless the framework failed, and the
    // lobby state becomes 3.
    void ConnectLobby();
    void Update(uint32_t now);
    void OnHelloReply(const Packet& reply);
    void OnStartupReply(const Packet& reply);

    int32_t ConnectState() const { return state_; }
    int32_t ConnectError() const { return error_; }
    int32_t LobbyState() const { return lobbyState_; }
    int32_t LobbyError() const { return lobbyError_; }
    // 0 without a detector, else whether the detector opened the port.
    int32_t FirewallType() const { return detector_ != nullptr ? detector_->Result() : 0; }

    void StartPlayNow(const PlayNowOptions& options) { session_.Start(options); }
    void CancelPlayNow() { session_.Cancel(0); }
    PlayNowSession& Session() { return session_; }
    GameBrowser& Browser() { return browser_; }
    GameBrowserPinger* Pinger() const { return pinger_.get(); }
    void PingAllSites() {
        if (pinger_ != nullptr) pinger_->PingAllSites();
    }

private:
    static void OnPingingDone(void* self, bool enough);
    void Fail(int32_t error);

    int32_t SendStart(const PlayNowOptions& options, const TransactionCallback& reply,
                      const TransactionCallback& status, const TransactionCallback& update) override;
    void SendCancel(const PlayNowSessionId& id, const TransactionCallback& reply) override {
        port_.SendCancel(id, reply);
    }
    void CancelTransaction(int32_t transaction) override { port_.Cancel(uint32_t(transaction)); }
    int32_t QueryGame(int32_t lobbyId, int32_t gameId, const TransactionCallback& reply) override {
        return port_.QueryGame(lobbyId, gameId, reply);
    }
    bool HostsCurrentGame() override { return port_.HostsCurrentGame(); }
    void SendProxyCreate(const HostSettings& record, const AttributeMap& attributes, int64_t host) override {
        port_.SendProxyCreate(record, attributes, host);
    }
    const char* LocalUserName() override { return port_.LocalUserName(); }

    PlayNowManagerPort& port_;
    int32_t state_ = kIdle;
    int32_t error_ = 0;
    // 0 until a lobby connect (the framework reads it as done).
    int32_t lobbyState_ = 0;
    int32_t lobbyError_ = 0;
    bool pingingDone_ = false;
    bool gameManagerStarted_ = false;
    std::unique_ptr<GameBrowserPinger> pinger_;
    std::unique_ptr<UpnpFirewallDetector> detector_;
    PlayNowSession session_;
    GameBrowser browser_;
};

} // namespace Zorv
