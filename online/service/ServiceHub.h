#pragma once
// The service layer's central object: every service and manager, the three
// connections with their transaction managers, the server directory, the
// idle list and the deferred calls; and the layer's start-up and per-frame
// idle.
#include "online/service/IdleClient.h"
#include "online/service/Playgroup.h"
#include "online/service/Service.h"
#include "online/service/Transport.h"

#include <cstdint>

namespace Zorv {

class AccountService;
class AchievementManager;
class ChunkService;
class CindraUserManager;
class Communicator;
class FsysService;
class GameManager;
class MessengerService;
class Packet;
class PlayNowManager;
class ServerDirectory;
class ServiceRegistrationEntry;
class TelemetryManager;
class TitleParameters;
class TollbrayService;
class TransactionManager;
struct DomainPartition;
struct LookupCallback;

// Start-up results.
constexpr int32_t kInitNotTitleParameters = -114;
constexpr int32_t kInitFrameworkFailed = -115;

// How the LAN lobby starts: the configured LAN port, the game identifier
// text, the local address and the clock.
struct LanLobbySetup {
    int32_t port = 0;
    const char* identity = "";
    uint32_t localAddress = 0;
    uint32_t now = 0;
};

// What makes the LAN lobby, which lives with the game manager above this
// layer; installed by the game manager's owner.
class LanLobbyMaker {
public:
    virtual ~LanLobbyMaker() = default;
    // The LAN lobby in front of server (null on a LAN alone), which owns
    // server from then on, its broadcast socket opened with the setup (a
    // socket that cannot be opened is logged and leaves the LAN silent);
    // null when it cannot be made, server then left as it is.
    virtual Transport* MakeLanLobby(Transport* server, const LanLobbySetup& setup) = 0;
};

// A call the hub runs on its next idle. Calls are kept by value; just before
// the invoker runs, data is pointed at the copy's own inline storage.
struct DeferredCall {
    uint32_t words[2];
    void* data;
    uint8_t inlineData[48];
    void (*invoker)(DeferredCall& call);
};

class ServiceHubImpl {
public:
    static constexpr int32_t kServiceSlots = 21;
    static constexpr int32_t kManagerSlots = 9;
    static constexpr int32_t kIdleSlots = 16;
    static constexpr int32_t kInlineDeferred = 8;

    // Once, through the layer's allocator.
    static ServiceHubImpl* Create();
    void Destroy();

    // Accessors by position (1 to 32): services, null for positions that
    // hold a manager or nothing.
    Service* Accessor(int32_t position) const;
    void SetService(int32_t position, Service* service);
    AccountService* GetAccountService() const;
    ChunkService* GetChunkService() const;
    FsysService* GetFsysService() const;
    MessengerService* GetMessengerService() const;
    TollbrayService* GetTollbrayService() const;
    ServerDirectory* GetServerDirectory() const { return directory_; }
    // Position 24: null without a directory.
    DomainPartition* GetDomainPartition() const;
    // Position 25.
    TitleParameters* GetTitleParameters() const;

    // The managers' slots; their objects belong to the entries that make
    // them.
    AchievementManager* GetAchievementManager() const;
    void SetAchievementManager(AchievementManager* manager);
    Communicator* GetCommunicator() const;
    void SetCommunicator(Communicator* manager);
    PlayNowManager* GetPlayNowManager() const;
    void SetPlayNowManager(PlayNowManager* manager);
    GameManager* GetGameManager() const;
    void SetGameManager(GameManager* manager);
    CindraUserManager* GetCindraUserManager() const;
    void SetCindraUserManager(CindraUserManager* manager);
    TelemetryManager* GetTelemetryManager() const;
    void SetTelemetryManager(TelemetryManager* manager);

    // The service a service-protocol kind goes to, or null.
    Service* ServiceForKind(uint32_t kind) const;

    // Under the layer's lock: the starved line, the deferred calls present
    // at the start, then every idle client with the clock read afresh.
    void Idle();
    // Into the first free of 16 slots; nothing when all are taken.
    void AddIdle(IdleClient* client);
    void RemoveIdle(IdleClient* client);
    void AddDeferredCall(const DeferredCall& call);
    int32_t DeferredCallCount() const { return deferredCount_; }

    // The three connections.
    TransactionManager* Manager(HubConnection connection) const;
    Transport* GetTransport(HubConnection connection) const;
    const InetAddress& Address(HubConnection connection) const;
    ConnectionStatus* Status(HubConnection connection) const;
    // Each only when its objects do not exist yet.
    bool CreateServiceConnection();
    bool CreateMessengerConnection();
    bool CreateLobbyConnection();
    void DestroyServiceConnection();
    void DestroyMessengerConnection();
    void DestroyLobbyConnection();

    // LAN mode: the lobby connection is made with the LAN lobby in front of
    // the server's transport, so the LAN shows as one more lobby. A maker
    // replaced or taken away takes the lobby connection it made with it.
    void SetLanLobbyMaker(LanLobbyMaker* maker);
    LanLobbyMaker* GetLanLobbyMaker() const { return lanMaker_; }
    void SetLanMode(bool on) { lanMode_ = on; }
    bool LanMode() const { return lanMode_; }
    // Whether the lobby connection's transport is a LAN lobby.
    bool LobbyIsLan() const { return lobbyIsLan_; }
    // The lobby connection on a LAN alone: the LAN lobby without a server,
    // connected at its next idle. False without a maker, when a lobby
    // connection already exists, or when it cannot be made.
    bool OpenLanLobby();
    // The first 8 characters of this text mark the game on the LAN: the
    // configured game identifier, else the client identification string.
    const char* LanIdentity() const;

    // Opens the service connection: the Hello follows once it connects.
    void ConnectService();
    void OpenMessenger();
    void OpenLobby();
    // Service, then lobby server, then messenger: status 0 with -205, then
    // the transport's disconnect.
    void CloseAll();
    void CloseMessenger(int32_t code);

    // Builds and sends the Hello over the service connection.
    void SendHello();
    // "XBOX360", "PS3" or "PC" for the title's platform override.
    const char* GetPlatformName() const;
    const char* MachineAddressText() const { return machineAddress_; }
    // The local address the network layer reports ('addr').
    uint32_t LocalAddress() const;
    // The logged-in user's playgroup.
    Playgroup& GetPlaygroup() { return playgroup_; }
    const Playgroup& GetPlaygroup() const { return playgroup_; }

private:
    ServiceHubImpl();
    ~ServiceHubImpl() = default;

    struct Connection {
        Transport* transport;
        TransactionManager* manager;
        InetAddress address;
        char hostName[130];
    };
    Connection& Slot(HubConnection connection) { return connections_[int(connection)]; }
    const Connection& Slot(HubConnection connection) const { return connections_[int(connection)]; }
    bool CreateConnection(HubConnection connection, int32_t bufferSize, bool idleTimeout);
    void DestroyConnection(HubConnection connection);
    void Open(HubConnection connection);
    void FailConnect(HubConnection connection, int32_t code);
    // Puts the LAN lobby in front of the lobby connection's transport (or,
    // withServer false, in its place); false when none was made.
    bool WrapLobbyInLan(bool withServer);
    static void OnLookup(const LookupCallback& self, int32_t port, uint32_t address);
    static void OnHelloAnswer(Packet& packet, void* userData);
    void* ManagerAt(int32_t position) const;
    void SetManagerAt(int32_t position, void* manager);

    ServerDirectory* directory_ = nullptr;
    Playgroup playgroup_;
    IdleClient* idle_[kIdleSlots] = {};
    uint32_t lastIdle_ = 0;
    bool idledBefore_ = false;
    Service* services_[kServiceSlots] = {};
    void* managers_[kManagerSlots] = {};
    Connection connections_[3] = {};
    DeferredCall inlineCalls_[kInlineDeferred] = {};
    DeferredCall* calls_;
    int32_t deferredCount_ = 0;
    int32_t deferredCapacity_ = kInlineDeferred;
    char machineAddress_[32] = {};
    LanLobbyMaker* lanMaker_ = nullptr;
    bool lanMode_ = false;
    bool lobbyIsLan_ = false;
};

// The layer's singletons.
ServiceHubImpl* GetServiceHub();

// Starts the layer: 0, -114 when the argument is not the title-parameters
// singleton, -115 when the framework cannot be created (the layer is then
// shut down).
int32_t Init(TitleParameters* parameters);
// Once per game frame: the framework's update (or, without one, the
// network idle), then the hub's idle.
void Idle();
// Shuts the layer down: framework, hub, title parameters, and what Init
// installed.
void Shutdown();
// True while Idle runs.
bool InsideIdle();

// The registrar entry of the chunk, account and user-manager services and
// the service connection.
ServiceRegistrationEntry* CreateCoreServicesEntry();

} // namespace Zorv
