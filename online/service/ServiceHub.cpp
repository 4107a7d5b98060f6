/*
 * Holds the three connections (service, messenger, lobby) and the services and managers stored by
 * position. A connect sets its status to requested and starts a host look-up in the directory;
 * OnLookup then connects the transport. SendHello and OnHelloAnswer complete the greeting and
 * store the messenger and lobby endpoints that Open uses later. The hub's Idle, driven by the free
 * Idle function, runs deferred calls and then polls managers and look-ups. Init and Shutdown set
 * up and tear down allocator, debug output, hub and framework in a fixed order.
 */
#include "online/service/ServiceHub.h"

#include "core/Format.h"
#include "net/socket/Socket.h"
#include "online/service/AccountService.h"
#include "online/service/Allocator.h"
#include "online/service/CindraUserManager.h"
#include "online/service/Debug.h"
#include "online/service/FsysService.h"
#include "online/service/MessageServices.h"
#include "online/service/ServerDirectory.h"
#include "online/service/ServiceRegistrar.h"
#include "online/service/SystemServices.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/TransactionProtocol.h"
#include "online/service/framework/Framework.h"

#include <cstring>
#include <new>

namespace Zorv {

namespace {

// There is at most one hub: ServiceHubImpl::Create returns the existing one, and Destroy clears
// this pointer.
ServiceHubImpl* gHub = nullptr;
// A depth and not a flag, because Idle may be entered again from something it runs: InsideIdle
// must stay true until the outermost call returns.
int32_t gIdleDepth = 0;
// These two flags record what Init itself set up. An allocator or debug output that was there
// before Init is left alone by Shutdown.
bool gInitInstalledAllocator = false;
bool gInitCreatedDebug = false;

constexpr int32_t kMessengerBufferSize = 8096;

// The position each service slot holds, in slot order.
constexpr int32_t kServicePositions[ServiceHubImpl::kServiceSlots] = {1, 26, 27, 5,  8, 28, 29, 12, 14, 3, 11,
                                                                      6, 7,  30, 31, 2, 13, 9,  10, 4,  32};
// The position each manager slot holds, in slot order.
constexpr int32_t kManagerPositions[ServiceHubImpl::kManagerSlots] = {19, 21, 23, 18, 15, 16, 22, 17, 20};

// Positions are the numbers callers use, slots the indices into services_: position 5 is slot 3.
// Manager positions such as 19 are not in this list and give -1.
int32_t ServiceSlotOf(int32_t position) {
    for (int32_t i = 0; i < ServiceHubImpl::kServiceSlots; ++i)
        if (kServicePositions[i] == position) return i;
    return -1;
}

int32_t ManagerSlotOf(int32_t position) {
    for (int32_t i = 0; i < ServiceHubImpl::kManagerSlots; ++i)
        if (kManagerPositions[i] == position) return i;
    return -1;
}

// Packs four characters with the first in the highest byte: "acct" becomes 0x61636374. The
// parameter is an array of five, so a literal of another length does not compile. The uint8_t
// casts keep a negative char from spreading its sign bits over the higher bytes.
constexpr uint32_t Kind(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

struct KindPosition {
    uint32_t kind;
    int32_t position;
};
// Positions 4, 7, 12, 30 and 32 have no kind here, so ServiceForKind never finds their services.
constexpr KindPosition kKinds[] = {
    {Kind("acct"), 1}, {Kind("achi"), 26}, {Kind("asso"), 27}, {Kind("blob"), 5},
    {Kind("chnk"), 8}, {Kind("club"), 28}, {Kind("fsys"), 29}, {Kind("xmsg"), 14},
    {Kind("fdbk"), 3}, {Kind("fpla"), 11}, {Kind("gsum"), 6},  {Kind("pnow"), 31},
    {Kind("pres"), 2}, {Kind("filt"), 13}, {Kind("rank"), 9},  {Kind("recp"), 10}};

const char* LoginLocale() {
    Framework* framework = GetFramework();
    const char* locale = framework != nullptr ? framework->GetLocale() : nullptr;
    return locale != nullptr ? locale : kDefaultLocale;
}

} // namespace

// ------------------------------------------------------------------ life

ServiceHubImpl::ServiceHubImpl() : calls_(inlineCalls_) {}

ServiceHubImpl* ServiceHubImpl::Create() {
    if (gHub != nullptr) return gHub;
    void* memory = Allocator::Alloc(sizeof(ServiceHubImpl));
    if (memory == nullptr) return nullptr;
    gHub = new (memory) ServiceHubImpl();
    return gHub;
}

void ServiceHubImpl::Destroy() {
    // The hub does not destroy services and managers still stored here, apart from the services at
    // positions 30 and 32, which go with their connections below. The rest have to be taken out
    // before, as the entries' DestroyObjects does.
    for (int32_t i = 0; i < kServiceSlots; ++i)
        if (services_[i] != nullptr) DebugPrintf(256, "Error: Service #%i not cleaned up properly!!\n", i);
    for (int32_t i = 0; i < kManagerSlots; ++i)
        if (managers_[i] != nullptr) DebugPrintf(256, "Error: Manager #%i not cleaned up properly!!\n", i);
    // Connection objects left behind are only reported; they go with the hub.
    DestroyMessengerConnection();
    DestroyLobbyConnection();
    DestroyServiceConnection();
    // calls_ points at the array inside the hub until AddDeferredCall first outgrows it, so only a
    // grown array came from the allocator.
    if (calls_ != inlineCalls_) Allocator::Free(calls_);
    if (gHub == this) gHub = nullptr;
    this->~ServiceHubImpl();
    Allocator::Free(this);
}

ServiceHubImpl* GetServiceHub() {
    return gHub;
}

// ------------------------------------------------------------------ accessors

Service* ServiceHubImpl::Accessor(int32_t position) const {
    const int32_t slot = ServiceSlotOf(position);
    return slot >= 0 ? services_[slot] : nullptr;
}

// Replaces the pointer without destroying the old service, so callers destroy that first. A
// position that is not listed is ignored.
void ServiceHubImpl::SetService(int32_t position, Service* service) {
    const int32_t slot = ServiceSlotOf(position);
    if (slot >= 0) services_[slot] = service;
}

// This cast, like the ones below, is unchecked: it holds only while position 1 is given nothing
// but an AccountService.
AccountService* ServiceHubImpl::GetAccountService() const {
    return static_cast<AccountService*>(Accessor(1));
}

ChunkService* ServiceHubImpl::GetChunkService() const {
    return static_cast<ChunkService*>(Accessor(8));
}

FsysService* ServiceHubImpl::GetFsysService() const {
    return static_cast<FsysService*>(Accessor(29));
}

MessengerService* ServiceHubImpl::GetMessengerService() const {
    return static_cast<MessengerService*>(Accessor(30));
}

TollbrayService* ServiceHubImpl::GetTollbrayService() const {
    return static_cast<TollbrayService*>(Accessor(32));
}

// The pointer leads into the directory, so it is dead once DestroyServiceConnection has run.
DomainPartition* ServiceHubImpl::GetDomainPartition() const {
    return directory_ != nullptr ? directory_->PartitionPointer() : nullptr;
}

TitleParameters* ServiceHubImpl::GetTitleParameters() const {
    return TitleParameters::Get();
}

// Managers are kept as void*, so their type is lost. A pointer has to go in as the very type its
// getter casts back to; one stored as a base class pointer could come back with a wrong address.
void* ServiceHubImpl::ManagerAt(int32_t position) const {
    const int32_t slot = ManagerSlotOf(position);
    return slot >= 0 ? managers_[slot] : nullptr;
}

void ServiceHubImpl::SetManagerAt(int32_t position, void* manager) {
    const int32_t slot = ManagerSlotOf(position);
    if (slot >= 0) managers_[slot] = manager;
}

AchievementManager* ServiceHubImpl::GetAchievementManager() const {
    return static_cast<AchievementManager*>(ManagerAt(19));
}
void ServiceHubImpl::SetAchievementManager(AchievementManager* manager) {
    SetManagerAt(19, manager);
}
Communicator* ServiceHubImpl::GetCommunicator() const {
    return static_cast<Communicator*>(ManagerAt(18));
}
void ServiceHubImpl::SetCommunicator(Communicator* manager) {
    SetManagerAt(18, manager);
}
PlayNowManager* ServiceHubImpl::GetPlayNowManager() const {
    return static_cast<PlayNowManager*>(ManagerAt(15));
}
void ServiceHubImpl::SetPlayNowManager(PlayNowManager* manager) {
    SetManagerAt(15, manager);
}
GameManager* ServiceHubImpl::GetGameManager() const {
    return static_cast<GameManager*>(ManagerAt(16));
}
void ServiceHubImpl::SetGameManager(GameManager* manager) {
    SetManagerAt(16, manager);
}
CindraUserManager* ServiceHubImpl::GetCindraUserManager() const {
    return static_cast<CindraUserManager*>(ManagerAt(22));
}
void ServiceHubImpl::SetCindraUserManager(CindraUserManager* manager) {
    SetManagerAt(22, manager);
}
TelemetryManager* ServiceHubImpl::GetTelemetryManager() const {
    return static_cast<TelemetryManager*>(ManagerAt(20));
}
void ServiceHubImpl::SetTelemetryManager(TelemetryManager* manager) {
    SetManagerAt(20, manager);
}

Service* ServiceHubImpl::ServiceForKind(uint32_t kind) const {
    for (const KindPosition& k : kKinds)
        if (k.kind == kind) return Accessor(k.position);
    return nullptr;
}

uint32_t ServiceHubImpl::LocalAddress() const {
    return uint32_t(NetworkStatus(NetCode("addr"), 0, nullptr, 0));
}

const char* ServiceHubImpl::GetPlatformName() const {
    TitleParameters* t = TitleParameters::Get();
    return TitleInfo::PlatformName(t != nullptr ? t->Title().GetPlatformOverride() : 0);
}

// ------------------------------------------------------------------ idle

void ServiceHubImpl::AddIdle(IdleClient* client) {
    if (client == nullptr) return;
    // A client is idled once however often it asks: a second copy would
    // outlive the one removal its owner makes before it goes.
    for (IdleClient* slot : idle_)
        if (slot == client) return;
    for (IdleClient*& slot : idle_) {
        if (slot == nullptr) {
            slot = client;
            return;
        }
    }
}

// The slot is set to null and the others stay where they are, so a client may remove itself or
// another while Idle walks the list by index.
void ServiceHubImpl::RemoveIdle(IdleClient* client) {
    for (IdleClient*& slot : idle_) {
        if (slot == client) {
            slot = nullptr;
            return;
        }
    }
}

void ServiceHubImpl::AddDeferredCall(const DeferredCall& call) {
    // A full array is replaced by one of twice the capacity. When there is no memory for it, the
    // new call is dropped and the queued ones stay.
    if (deferredCount_ == deferredCapacity_) {
        const int32_t capacity = deferredCapacity_ * 2;
        auto* grown = static_cast<DeferredCall*>(Allocator::Alloc(uint32_t(capacity) * sizeof(DeferredCall)));
        if (grown == nullptr) return;
        // The records move as raw bytes, so a data pointer into a record's own inlineData goes
        // stale. Idle sets it again before each call.
        std::memcpy(static_cast<void*>(grown), calls_, uint32_t(deferredCount_) * sizeof(DeferredCall));
        if (calls_ != inlineCalls_) Allocator::Free(calls_);
        calls_ = grown;
        deferredCapacity_ = capacity;
    }
    calls_[deferredCount_++] = call;
}

void ServiceHubImpl::Idle() {
    SystemServices& system = SystemServices::Get();
    // The lock is held for the whole pass, so deferred calls and idle clients run under it.
    system.Lock();
    const uint32_t now = system.Now();
    // The unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 5
    // it gives 21. The first pass has no earlier time to compare with, hence idledBefore_.
    if (idledBefore_ && now - lastIdle_ > 10000)
        DebugPrintf(0, "ServiceHubImpl::Idle starved - %d ms\n", int32_t(now - lastIdle_));
    lastIdle_ = now;
    idledBefore_ = true;

    // Only the calls present now run; calls added meanwhile wait.
    const int32_t count = deferredCount_;
    for (int32_t i = 0; i < count; ++i) {
        // Works on a copy because the invoker may add a deferred call, which can grow the array
        // and free the one being read. data is then pointed at the copy's own inline bytes.
        DeferredCall call = calls_[i];
        call.data = call.inlineData;
        if (call.invoker != nullptr) call.invoker(call);
    }
    // Calls added during the loop sit behind the ones that ran. With count 3 and five stored, the
    // last two move to the front and deferredCount_ becomes 2.
    if (count > 0) {
        std::memmove(static_cast<void*>(calls_), calls_ + count,
                     uint32_t(deferredCount_ - count) * sizeof(DeferredCall));
        deferredCount_ -= count;
    }

    // Each slot is read when its turn comes, so a client removed earlier in the pass is not
    // called.
    for (int32_t i = 0; i < kIdleSlots; ++i)
        if (IdleClient* client = idle_[i]) client->Idle(system.Now());
    system.Unlock();
}

// ------------------------------------------------------------------ connections

TransactionManager* ServiceHubImpl::Manager(HubConnection connection) const {
    return Slot(connection).manager;
}

Transport* ServiceHubImpl::GetTransport(HubConnection connection) const {
    return Slot(connection).transport;
}

const InetAddress& ServiceHubImpl::Address(HubConnection connection) const {
    return Slot(connection).address;
}

// Null while the connection has no manager; FailConnect then has no status to set and does
// nothing.
ConnectionStatus* ServiceHubImpl::Status(HubConnection connection) const {
    TransactionManager* manager = Slot(connection).manager;
    return manager != nullptr ? manager->Status() : nullptr;
}

// Each part is made only if the one before it was, so the single test of manager covers all three.
// On failure the parts already made are destroyed and the connection's slot stays untouched.
bool ServiceHubImpl::CreateConnection(HubConnection connection, int32_t bufferSize, bool idleTimeout) {
    TransactionProtocol* protocol = connection == HubConnection::Service     ? CreateServiceProtocol()
                                    : connection == HubConnection::Messenger ? CreateMessengerProtocol()
                                                                             : CreateLobbyProtocol();
    Transport* transport = protocol != nullptr ? Transport::Create(bufferSize) : nullptr;
    TransactionManager* manager = transport != nullptr ? TransactionManager::Create(this, protocol) : nullptr;
    if (manager == nullptr) {
        if (transport != nullptr) transport->Destroy();
        if (protocol != nullptr) protocol->Destroy();
        return false;
    }
    if (idleTimeout) transport->SetIdleTimeout(0);
    transport->SetListener(manager);
    manager->SetTransport(transport);
    Connection& c = Slot(connection);
    c.transport = transport;
    c.manager = manager;
    // DestroyConnection leaves the old address and host name in the slot, so a new connection has
    // to clear them. OpenLanLobby connects with this empty address.
    c.address = InetAddress();
    c.hostName[0] = 0;
    AddIdle(manager);
    return true;
}

// The manager leaves the idle list before its memory goes, or the next Idle would call into it. A
// slot without manager or transport is allowed.
void ServiceHubImpl::DestroyConnection(HubConnection connection) {
    Connection& c = Slot(connection);
    if (c.manager != nullptr) {
        RemoveIdle(c.manager);
        c.manager->Destroy();
    }
    if (c.transport != nullptr) c.transport->Destroy();
    c.manager = nullptr;
    c.transport = nullptr;
    if (connection == HubConnection::Lobby) lobbyIsLan_ = false;
}

bool ServiceHubImpl::CreateServiceConnection() {
    if (directory_ != nullptr) return true;
    directory_ = ServerDirectory::Create(this);
    if (directory_ == nullptr) return false;
    return CreateConnection(HubConnection::Service, int32_t(TitleParameters::PacketFragmentationSize()),
                            true);
}

bool ServiceHubImpl::CreateMessengerConnection() {
    // A stored messenger service means the connection is already there, and it is used again as it
    // is.
    if (GetMessengerService() != nullptr) return true;
    if (!CreateConnection(HubConnection::Messenger, kMessengerBufferSize, false)) return false;
    SetService(30, MessengerService::Create(this));
    return GetMessengerService() != nullptr;
}

bool ServiceHubImpl::CreateLobbyConnection() {
    if (GetTollbrayService() != nullptr) return true;
    if (!CreateConnection(HubConnection::Lobby, kMessengerBufferSize, true)) return false;
    // Without a LAN lobby the connection runs without LAN support.
    if (lanMode_) WrapLobbyInLan(true);
    SetService(32, TollbrayService::Create(this));
    return GetTollbrayService() != nullptr;
}

// Puts a LAN lobby in place of the lobby's transport. With withServer the old transport is handed
// to the LAN lobby; without it the maker gets null, and the old transport is destroyed once its
// replacement exists. When false is returned the connection's transport is unchanged.
bool ServiceHubImpl::WrapLobbyInLan(bool withServer) {
    Connection& c = Slot(HubConnection::Lobby);
    if (lanMaker_ == nullptr || c.transport == nullptr) return false;
    TitleParameters* t = TitleParameters::Get();
    LanLobbySetup setup;
    setup.port = t != nullptr ? t->GameManager().lanBroadcastPort : GameManagerParameters().lanBroadcastPort;
    setup.identity = LanIdentity();
    setup.localAddress = LocalAddress();
    setup.now = SystemServices::Get().Now();
    Transport* lan = lanMaker_->MakeLanLobby(withServer ? c.transport : nullptr, setup);
    if (lan == nullptr) return false;
    // With a server the LAN lobby owns its transport from now on: the hub
    // keeps and destroys only the LAN lobby.
    if (!withServer) c.transport->Destroy();
    // Manager and new transport are linked both ways, as in CreateConnection; otherwise the
    // manager would still point at the transport it had before.
    lan->SetListener(c.manager);
    c.manager->SetTransport(lan);
    c.transport = lan;
    lobbyIsLan_ = true;
    return true;
}

// Setting the same maker again changes nothing, and a lobby connection without LAN support
// survives a change of maker.
void ServiceHubImpl::SetLanLobbyMaker(LanLobbyMaker* maker) {
    if (maker == lanMaker_) return;
    // The LAN lobby made by the old maker answers from that maker's games.
    if (lobbyIsLan_) DestroyLobbyConnection();
    lanMaker_ = maker;
}

// Opens a lobby without a server. There is no host to look up, so it goes straight from requested
// to Connect. It is refused when no maker is set or a lobby connection already exists.
bool ServiceHubImpl::OpenLanLobby() {
    if (lanMaker_ == nullptr || GetTollbrayService() != nullptr ||
        Slot(HubConnection::Lobby).manager != nullptr)
        return false;
    if (!CreateConnection(HubConnection::Lobby, kMessengerBufferSize, true)) return false;
    if (!WrapLobbyInLan(false)) {
        DestroyConnection(HubConnection::Lobby);
        return false;
    }
    SetService(32, TollbrayService::Create(this));
    if (GetTollbrayService() == nullptr) {
        DestroyLobbyConnection();
        return false;
    }
    Connection& c = Slot(HubConnection::Lobby);
    c.manager->Status()->Set(kStatusConnectRequested, nullptr);
    const int32_t result = c.transport->Connect(c.address, false);
    // Unlike the failures above, a failed connect keeps the connection and its service; the status
    // carries the code.
    if (result != 0) FailConnect(HubConnection::Lobby, result);
    return result == 0;
}

// The title's game identifier wins when it is set, else the client string serves. Without title
// parameters the identity is empty.
const char* ServiceHubImpl::LanIdentity() const {
    TitleParameters* t = TitleParameters::Get();
    if (t == nullptr) return "";
    if (t->GameManager().gameIdentifier[0] != 0) return t->GameManager().gameIdentifier;
    return t->Server().GetClientString();
}

void ServiceHubImpl::DestroyServiceConnection() {
    // The directory goes after the connection. Its Destroy drops pending look-ups without calling
    // OnLookup, so no callback can reach a hub that is gone, and it calls RemoveIdle, so the hub
    // must still exist at this point.
    DestroyConnection(HubConnection::Service);
    if (directory_ != nullptr) directory_->Destroy();
    directory_ = nullptr;
}

void ServiceHubImpl::DestroyMessengerConnection() {
    // The service is destroyed first, while its GetTransactionManager still finds the manager in
    // the hub. DestroyLobbyConnection keeps the same order.
    if (Service* service = Accessor(30)) service->Destroy();
    SetService(30, nullptr);
    DestroyConnection(HubConnection::Messenger);
}

void ServiceHubImpl::DestroyLobbyConnection() {
    if (Service* service = Accessor(32)) service->Destroy();
    SetService(32, nullptr);
    DestroyConnection(HubConnection::Lobby);
}

void ServiceHubImpl::FailConnect(HubConnection connection, int32_t code) {
    if (ConnectionStatus* status = Status(connection)) status->Set(kStatusDisconnected, &code);
}

void ServiceHubImpl::OnLookup(const LookupCallback& self, int32_t port, uint32_t address) {
    auto* hub = static_cast<ServiceHubImpl*>(self.userData);
    // data[0] carries the connection as a pointer-sized integer, put there by ConnectService or
    // Open.
    const auto connection = HubConnection(reinterpret_cast<intptr_t>(self.data[0]));
    Connection& c = hub->Slot(connection);
    // A look-up that ends after the connection was closed or destroyed
    // changes nothing.
    if (c.manager == nullptr || c.manager->Status()->Get() != kStatusConnectRequested) return;
    if (address == 0) {
        hub->FailConnect(connection, kHostNotFound);
        return;
    }
    c.address.address = address;
    c.address.port = uint16_t(port);
    // Once the status has moved on, another look-up result for this connection is turned away by
    // the test above.
    c.manager->Status()->Set(kStatusResolved, nullptr);
    // Only the service connection can be secure. It is so unless the title parameters disable it,
    // and also when there are no title parameters.
    bool secure = false;
    if (connection == HubConnection::Service) {
        TitleParameters* t = TitleParameters::Get();
        secure = t == nullptr || !t->Server().GetSslDisabled();
    }
    c.transport->SetHostName(c.hostName);
    const int32_t result = c.transport->Connect(c.address, secure);
    if (result != 0) hub->FailConnect(connection, result);
}

void ServiceHubImpl::ConnectService() {
    // The machine address and the fsys registration are renewed on each connect, before the test
    // below, so they happen even when there is no connection to open.
    CopyTextBounded(machineAddress_, GetMachineAddressText(), sizeof(machineAddress_));
    if (FsysService* fsys = GetFsysService()) fsys->RegisterServerTransactions();
    Connection& c = Slot(HubConnection::Service);
    if (c.manager == nullptr || directory_ == nullptr) return;
    c.manager->Status()->Set(kStatusConnectRequested, nullptr);
    TitleParameters* t = TitleParameters::Get();
    LookupCallback callback;
    callback.record = OnLookup;
    callback.userData = this;
    callback.data[0] = reinterpret_cast<void*>(intptr_t(HubConnection::Service));
    const char* host = t != nullptr ? t->Server().GetServiceHostOverride() : "";
    const int32_t port = t != nullptr ? t->Server().GetServicePort() : 0;
    int32_t started = -1;
    // A host override is looked up as it stands; otherwise the name is composed from the client
    // string and the environment. hostName is filled on both paths, because OnLookup hands it to
    // the transport.
    if (host[0] != 0) {
        CopyTextBounded(c.hostName, host, sizeof(c.hostName));
        started = directory_->StartLookup(host, port, callback);
    } else {
        const char* base = t != nullptr ? t->Server().GetClientString() : "";
        const char* environment =
            ServerInfo::EnvironmentName(t != nullptr ? t->Server().GetEnvironment() : 1);
        // The name is composed here although LookupServiceHost composes it again. That method
        // returns 0 for a name that is too long, which would look like a started look-up; testing
        // first leaves started at -1, so the connect fails at once.
        if (ServerDirectory::ComposeServiceHost(base, environment, c.hostName, sizeof(c.hostName)))
            started = directory_->LookupServiceHost(base, LoginLocale(), environment, port, callback);
    }
    // A look-up that cannot start fails the connect rather than leaving it
    // requested for ever.
    if (started != 0) FailConnect(HubConnection::Service, kHostNotFound);
}

void ServiceHubImpl::Open(HubConnection connection) {
    const bool messenger = connection == HubConnection::Messenger;
    // The connection is made on demand. If that fails, Open ends without setting a status.
    if (!(messenger ? CreateMessengerConnection() : CreateLobbyConnection())) return;
    Connection& c = Slot(connection);
    c.manager->Status()->Set(kStatusConnectRequested, nullptr);
    TitleParameters* t = TitleParameters::Get();
    const char* host = "";
    int32_t port = 0;
    if (t != nullptr) {
        host = messenger ? t->Server().GetMessengerHostOverride() : t->Server().GetLobbyHostOverride();
        port = messenger ? t->Server().GetMessengerPortOverride() : t->Server().GetLobbyPortOverride();
    }
    LookupCallback callback;
    callback.record = OnLookup;
    callback.userData = this;
    callback.data[0] = reinterpret_cast<void*>(intptr_t(connection));
    int32_t started = -1;
    // Messenger and lobby look-ups need the directory, which belongs to the service connection.
    // Without it started stays at -1 and the connect fails as host not found.
    if (directory_ != nullptr) {
        if (host[0] != 0) {
            // A port override of 0 or less means none. With a host override the built-in default
            // port then applies; without one, the Resolve methods fall back on the port from the
            // Hello answer. A port override alone is used with the stored host.
            const int32_t fallback =
                messenger ? ServerInfo::kDefaultMessengerPort : ServerInfo::kDefaultLobbyPort;
            CopyTextBounded(c.hostName, host, sizeof(c.hostName));
            started = directory_->StartLookup(host, port > 0 ? port : fallback, callback);
        } else {
            CopyTextBounded(c.hostName,
                            messenger ? directory_->GetMessengerHost() : directory_->GetLobbyHost(),
                            sizeof(c.hostName));
            started = messenger ? directory_->ResolveMessenger(port, callback)
                                : directory_->ResolveLobby(port, callback);
        }
    }
    if (started != 0) FailConnect(connection, kHostNotFound);
}

void ServiceHubImpl::OpenMessenger() {
    Open(HubConnection::Messenger);
}

void ServiceHubImpl::OpenLobby() {
    Open(HubConnection::Lobby);
}

void ServiceHubImpl::CloseAll() {
    // Managers, transports and services stay in place, unlike in CloseMessenger. The status is set
    // before Disconnect, so kClosedHere comes ahead of whatever the disconnect brings about.
    for (HubConnection connection :
         {HubConnection::Service, HubConnection::Lobby, HubConnection::Messenger}) {
        Connection& c = Slot(connection);
        if (c.manager == nullptr) continue;
        int32_t code = kClosedHere;
        c.manager->Status()->Set(kStatusDisconnected, &code);
        if (c.transport != nullptr) c.transport->Disconnect();
    }
}

void ServiceHubImpl::CloseMessenger(int32_t code) {
    // The code has to be set before DestroyMessengerConnection, because the status is reached
    // through the manager that call destroys.
    Connection& c = Slot(HubConnection::Messenger);
    if (c.manager != nullptr) {
        c.manager->Status()->Set(kStatusDisconnected, &code);
        if (c.transport != nullptr) c.transport->Disconnect();
    }
    DestroyMessengerConnection();
}

// ------------------------------------------------------------------ hello

void ServiceHubImpl::SendHello() {
    // Both the fsys service, which writes the packet, and the manager, which sends it, are needed;
    // without either nothing is sent. The answer arrives in OnHelloAnswer with this hub as its
    // user data.
    FsysService* fsys = GetFsysService();
    TransactionManager* manager = Manager(HubConnection::Service);
    if (fsys == nullptr || manager == nullptr) return;
    // Cleared for each new Hello, so that OnHelloAnswer takes the next answer as the first and
    // sets the greeted status.
    fsys->SetAnswered(false);
    TitleParameters* t = TitleParameters::Get();
    char buffer[256];
    Packet hello(buffer, sizeof(buffer));
    fsys->Hello(hello, t != nullptr ? t->Server().GetClientString() : "",
                t != nullptr ? t->Title().GetSku() : "", LoginLocale(),
                t != nullptr ? t->Title().GetClientVersion() : "", kSdkVersion, GetPlatformName(),
                t != nullptr ? t->Server().GetClientType() : nullptr);
    manager->SendWithFunction(hello, OnHelloAnswer, this, kHelloTimeoutMs);
}

void ServiceHubImpl::OnHelloAnswer(Packet& packet, void* userData) {
    auto* hub = static_cast<ServiceHubImpl*>(userData);
    Framework* framework = GetFramework();
    // An answer in error disconnects through the framework and leaves the server time, the
    // endpoints and the answered flag as they were.
    if (packet.error != 0) {
        if (framework != nullptr)
            framework->DisconnectWithError(packet.error, 2, kGoodbyeClientNormal, "Hello txn is in error.");
        return;
    }
    HelloResponse answer;
    answer.Decode(packet);
    if (framework != nullptr) framework->SetServerTime(answer.serverTime);
    // Endpoints, partition and idle timeout are in place before the status turns to greeted, so
    // code that reacts to that status already finds them.
    if (ServerDirectory* directory = hub->directory_) {
        directory->SetLobbyServer(answer.tollbrayIp, answer.tollbrayPort);
        directory->SetMessengerServer(answer.messengerIp, answer.messengerPort);
        // Starts zeroed, because SetDomainPartition copies the whole structure: bytes that Decode
        // does not write are then zero and not old stack contents.
        DomainPartition partition = {};
        DomainPartition::Decode(partition, packet);
        directory->SetDomainPartition(partition);
    }
    if (Transport* transport = hub->GetTransport(HubConnection::Service))
        transport->SetIdleTimeout(answer.ActivityTimeoutMs());
    FsysService* fsys = hub->GetFsysService();
    // Greeted is set only for the first answer after SendHello. A later answer renews the time,
    // endpoints and timeout but does not greet again.
    if (fsys != nullptr && !fsys->Answered())
        if (ConnectionStatus* status = hub->Status(HubConnection::Service))
            status->Set(kStatusGreeted, nullptr);
    if (framework != nullptr) {
        char text[32];
        ZorvDateTime local = framework->GetServerTimeLocal();
        local.ToText(text, sizeof(text));
        DebugPrintf(128, "Adjusted Local Time (Local Timezone): %s\n", text);
        ZorvDateTime server = framework->GetServerTime();
        server.ToText(text, sizeof(text));
        DebugPrintf(128, "Adjusted Local Time (Server Timezone, UTC): %s\n", text);
        FormatStringN(text, sizeof(text), "%I64d", framework->GetServerTimeOffset());
        DebugPrintf(128, "Time Difference (Seconds): %s\n", text);
    }
    if (fsys != nullptr) fsys->SetAnswered(true);
}

// ------------------------------------------------------------------ core services entry

namespace {

class CoreServicesEntry final : public ServiceRegistrationEntry {
public:
    void Destroy() override {
        this->~CoreServicesEntry();
        Allocator::Free(this);
    }
    // Fills only the positions still empty, so a repeated call keeps the existing objects. The hub
    // must not be null here, whereas NamedEntry tests for that.
    void Create(ServiceHubImpl* hub) override {
        if (hub->GetFsysService() == nullptr) hub->SetService(29, FsysService::Create(hub));
        if (hub->GetChunkService() == nullptr) hub->SetService(8, ChunkService::Create(hub));
        if (hub->GetAccountService() == nullptr) hub->SetService(1, AccountService::Create(hub));
        if (hub->GetCindraUserManager() == nullptr) hub->SetCindraUserManager(CindraUserManager::Create(hub));
        hub->CreateServiceConnection();
    }
    void DestroyObjects(ServiceHubImpl* hub) override {
        // The connection goes first, so by the time the services are destroyed their
        // GetTransactionManager returns null. The user manager follows, then the account (1),
        // chunk (8) and fsys (29) services.
        hub->DestroyServiceConnection();
        if (CindraUserManager* users = hub->GetCindraUserManager()) users->Destroy();
        hub->SetCindraUserManager(nullptr);
        for (int32_t position : {1, 8, 29}) {
            if (Service* service = hub->Accessor(position)) service->Destroy();
            hub->SetService(position, nullptr);
        }
    }
    const char* Name() override { return "Core Services (Chunk, Account, CindraUserManager)"; }
};

} // namespace

ServiceRegistrationEntry* CreateCoreServicesEntry() {
    void* memory = Allocator::Alloc(sizeof(CoreServicesEntry));
    if (memory == nullptr) return nullptr;
    return new (memory) CoreServicesEntry();
}

// ------------------------------------------------------------------ start-up and idle

void Shutdown() {
    // The order matters: the hub's Destroy logs through DebugPrintf and frees through the
    // allocator, so both must outlast it. Clearing the flags keeps a second call from shutting
    // down an allocator or debug output that Init did not set up.
    Framework::Destroy();
    if (gHub != nullptr) gHub->Destroy();
    TitleParameters::Shutdown();
    if (gInitCreatedDebug) Debug::Shutdown();
    gInitCreatedDebug = false;
    if (gInitInstalledAllocator) Allocator::Shutdown();
    gInitInstalledAllocator = false;
}

int32_t Init(TitleParameters* parameters) {
    // Only the object that TitleParameters::Get returns is accepted. The test comes before
    // anything is set up, so this error leaves nothing to undo.
    if (parameters == nullptr || parameters != TitleParameters::Get()) return kInitNotTitleParameters;
    if (Allocator::Get() == nullptr) {
        Allocator::Init(nullptr, nullptr);
        gInitInstalledAllocator = true;
    }
    if (Debug::Get() == nullptr) {
        Debug::Init();
        gInitCreatedDebug = true;
    }
    ServiceHubImpl* hub = ServiceHubImpl::Create();
    // The framework is built on the hub, so it is not tried without one. Either failure runs the
    // full Shutdown, which also shuts down the title parameters the caller passed in.
    if (hub != nullptr && Framework::Create(hub, parameters->Framework().options) == 0) return 0;
    Shutdown();
    return kInitFrameworkFailed;
}

void Idle() {
    ++gIdleDepth;
    // With a framework, its Update is called. Without one the network is idled here, unless the
    // title's option turns that off. The hub's own pass follows in both cases, and gHub is tested
    // again after the update.
    if (Framework* framework = GetFramework()) {
        framework->Update();
    } else if (gHub != nullptr) {
        TitleParameters* t = TitleParameters::Get();
        const uint32_t options = t != nullptr ? t->Framework().options : 0;
        if ((options & OPTION_TARNWHISK_NO_AUTO_IDLE) == 0) NetworkIdle();
    }
    if (gHub != nullptr) gHub->Idle();
    --gIdleDepth;
}

bool InsideIdle() {
    return gIdleDepth > 0;
}

} // namespace Zorv
