#pragma once
// The play-now manager's way to the service layer around it: the system
// service's Hello, start-up request and ping-site list over the service
// connection, the game browser's requests and notices over the lobby
// connection, host-name look-ups and the ping module, the Start through the
// play-now service object, and the game manager that the start-up reply
// starts.
#include "online/matchmaking/playnow/PlayNowHubPort.h"
#include "online/matchmaking/playnow/PlayNowManager.h"

#include <cstdint>
#include <vector>

struct HostLookup;
struct ProtoPing;

namespace Zorv {

class GameManager;
class ServiceHubImpl;
class TransactionManager;

// The system service's start-up request after the manager's Hello.
inline constexpr const char* kGameStartupTransaction = "GameStartup";

class PlayNowManagerHubPort final : public PlayNowManagerPort {
public:
    // Starts the game manager once the start-up request is answered.
    using StartGameManagerHook = void (*)(void* context);

    PlayNowManagerHubPort(ServiceHubImpl& hub, StartGameManagerHook start, void* context);
    ~PlayNowManagerHubPort() override;
    PlayNowManagerHubPort(const PlayNowManagerHubPort&) = delete;
    PlayNowManagerHubPort& operator=(const PlayNowManagerHubPort&) = delete;

    // The manager the answers go to, and the game manager whose current game
    // the Start's group comes from.
    void SetManager(PlayNowManager* manager) { manager_ = manager; }
    void SetGameManager(GameManager* games) { games_ = games; }

    // The hub's idle pass: the browser's notices follow the lobby connection
    // that exists, and finished host-name look-ups are reported.
    void Poll();
    // Forgets every request still waiting and the notices' registration.
    void Drop();

    // PingerPort
    void RequestPingSites(GameBrowserPinger& pinger) override;
    void CancelPingSites() override;
    void LookUp(const char* name, int32_t site) override;
    int32_t SendPing(uint32_t address) override;
    int32_t SendPingText(const char* address) override;
    bool NextAnswer(uint16_t& sequence, int16_t& delay) override;
    void SetGamePing(int32_t lobbyId, int32_t gameId, int32_t ping) override;

    // GameBrowserPort
    uint32_t Send(Packet& request) override;
    void SendUnanswered(Packet& request) override;
    void Cancel(uint32_t transaction) override;
    void ForcedOff(int32_t code, const char* text) override;
    int64_t LocalUserId() override;

    // PlayNowManagerPort
    bool PingSitesOff() override;
    bool UpnpOff() override;
    int32_t GamePort() override;
    int32_t Platform() override;
    const char* ClientText() override;
    void SendHello(const char* clientType, const char* version) override;
    void SetActivityTimeoutMs(uint32_t ms) override;
    void SendStartupRequest() override;
    void StartGameManager() override { start_(context_); }
    int32_t SendStart(const PlayNowStartSource& source, const TransactionCallback& reply,
                      const TransactionCallback& status, const TransactionCallback& update) override;
    void SendCancel(const PlayNowSessionId& id, const TransactionCallback& reply) override {
        requests_.SendCancel(id, reply);
    }
    int32_t QueryGame(int32_t lobbyId, int32_t gameId, const TransactionCallback& reply) override {
        return requests_.QueryGame(lobbyId, gameId, reply);
    }
    std::vector<PlayNowPlayer> CurrentGameOthers() override;
    // Handing a game over to another host needs proxy hosting, which the game
    // manager does not offer.
    bool HostsCurrentGame() override { return requests_.HostsCurrentGame(); }
    void SendProxyCreate(const HostSettings& record, const AttributeMap& attributes, int64_t host) override {
        requests_.SendProxyCreate(record, attributes, host);
    }
    const char* LocalUserName() override { return requests_.LocalUserName(); }
    uint32_t Now() override;
    // The framework's local name; the hub's lobby connection, or else its
    // LAN lobby; the local user registered under kind 0 by name.
    const char* LobbyUserText() override;
    bool HasCurrentUser() override;
    bool StartLobbyLink() override;
    void RegisterLinkLocalUser(const char* text) override;
    int32_t FrameworkState() override;

private:
    struct Lookup {
        HostLookup* lookup;
        int32_t site;
    };
    void OnPingSites(Packet& answer, void*);
    void OnHello(Packet& answer, void*);
    void OnStartup(Packet& answer, void*);
    void OnBrowserAnswer(Packet& answer, void*);
    void OnBrowserNotice(Packet& notice, void*);
    void AttachNotices(TransactionManager* lobby);
    TransactionManager* Service() const;
    TransactionManager* Lobby() const;
    ProtoPing* PingModule();

    ServiceHubImpl& hub_;
    StartGameManagerHook start_;
    void* context_;
    PlayNowHubPort requests_;
    PlayNowManager* manager_ = nullptr;
    GameManager* games_ = nullptr;
    GameBrowserPinger* pinger_ = nullptr;
    uint32_t pingSitesTid_ = 0;
    TransactionManager* noticesOn_ = nullptr;
    std::vector<Lookup> lookups_;
    ProtoPing* ping_ = nullptr;
    bool pingTried_ = false;
};

} // namespace Zorv
