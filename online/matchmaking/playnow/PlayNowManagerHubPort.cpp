/*
 * Connects the play-now manager, its pinger and its game browser to the service hub, sockets and
 * framework. Requests go out with callbacks bound to this object, and their answers are passed on
 * to the manager, the browser or the pinger. Poll has to run regularly, since it finishes
 * host-name lookups and registers the browser's notices on a new lobby connection. Drop undoes
 * this by removing handlers, cancelling requests and releasing lookups. Values read from the
 * parameters, user manager or framework have fallbacks for when those are absent.
 */
#include "online/matchmaking/playnow/PlayNowManagerHubPort.h"

#include "online/service/CindraUserManager.h"

#include "net/socket/ProtoPing.h"
#include "net/socket/Socket.h"
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/LobbyMessages.h"
#include "online/service/FsysService.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/SystemServices.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/Transport.h"
#include "online/service/framework/Framework.h"

namespace Zorv {

namespace {

// Every request of the manager waits this long for its answer.
constexpr uint32_t kTimeoutMs = 10000;
// Limit for one host-name lookup, handed to the socket layer when it starts.
constexpr int32_t kLookupTimeoutMs = 5000;
// Equals GameBrowserPinger::kTimeoutMs; changing only one makes the module and the pinger work to
// different limits.
constexpr uint32_t kPingTimeoutMs = 5000;
constexpr char kPingPayload[] = "pnow";

// The lobby server's pushes the game browser reads.
constexpr const char* kBrowserNoticeKinds[] = {"PING", "DISC", "LDAT", "GDAT", "GDET", "PDAT"};

// Registering and unregistering both build their descriptor here, so the two match for each kind.
TransactionDescriptor BrowserNotice(const char* kind) {
    return {"tlby", "", LobbyKind(kind)};
}

} // namespace

PlayNowManagerHubPort::PlayNowManagerHubPort(ServiceHubImpl& hub, StartGameManagerHook start, void* context)
    : hub_(hub), start_(start), context_(context), requests_(hub) {}

// Drop comes first because handlers and requests are bound to this object and must not outlive it.
// The ping module exists only if a ping was tried and its creation succeeded.
PlayNowManagerHubPort::~PlayNowManagerHubPort() {
    Drop();
    if (ping_ != nullptr) ProtoPingDestroy(ping_);
}

// Asks the hub anew each time instead of keeping the pointer, because connections come and go. The
// result can be null and callers have to test it.
TransactionManager* PlayNowManagerHubPort::Service() const {
    return hub_.Manager(HubConnection::Service);
}

TransactionManager* PlayNowManagerHubPort::Lobby() const {
    return hub_.Manager(HubConnection::Lobby);
}

// Registers the six notice kinds once per lobby connection, using the manager's pointer to tell
// connections apart. Repeated calls with the same manager do nothing. When the connection goes,
// the null is remembered, so the next manager is registered afresh.
void PlayNowManagerHubPort::AttachNotices(TransactionManager* lobby) {
    // A connection that went away took its handlers with it.
    if (lobby == noticesOn_) return;
    noticesOn_ = lobby;
    if (lobby == nullptr) return;
    for (const char* kind : kBrowserNoticeKinds)
        lobby->RegisterHandler(BrowserNotice(kind),
                               TransactionCallback::Bind<&PlayNowManagerHubPort::OnBrowserNotice>(this),
                               nullptr);
}

// Lookups are asked for their state without waiting: 0 means still running, a positive value means
// the address is there, and a negative one means failure, which the pinger receives as address 0.
void PlayNowManagerHubPort::Poll() {
    AttachNotices(Lobby());
    for (size_t i = 0; i < lookups_.size();) {
        Lookup& l = lookups_[i];
        const int32_t state = l.lookup->query(l.lookup);
        if (state == 0) {
            ++i;
            continue;
        }
        const uint32_t address = state > 0 ? l.lookup->address : 0;
        // The site is copied out because l refers to an element that the erase below removes.
        const int32_t site = l.site;
        l.lookup->release(l.lookup);
        // Erasing moves the next lookup into position i, so i is not advanced. The pinger is told
        // only afterwards, so a lookup it starts in response can be added to the list without
        // disturbing this entry.
        lookups_.erase(lookups_.begin() + ptrdiff_t(i));
        if (pinger_ != nullptr) pinger_->OnResolved(site, address);
    }
}

// Can be called more than once: everything it releases is also cleared.
void PlayNowManagerHubPort::Drop() {
    // The stored manager is used only while it is still the hub's current one; otherwise the
    // connection is gone and the pointer must not be followed.
    if (noticesOn_ != nullptr && noticesOn_ == Lobby()) {
        for (const char* kind : kBrowserNoticeKinds)
            noticesOn_->UnregisterHandler(BrowserNotice(kind));
        noticesOn_->CancelForOwner(this);
    }
    // With this cleared, a later Poll or Send registers the notices again.
    noticesOn_ = nullptr;
    if (TransactionManager* service = Service()) service->CancelForOwner(this);
    pingSitesTid_ = 0;
    // Lookups still running are given back without a result, so the pinger hears nothing about
    // them.
    for (Lookup& l : lookups_)
        l.lookup->release(l.lookup);
    lookups_.clear();
    pinger_ = nullptr;
}

// ------------------------------------------------------------------ pinger

void PlayNowManagerHubPort::RequestPingSites(GameBrowserPinger& pinger) {
    // Remembered before anything is sent, as the answer and later lookup results reach the pinger
    // through this pointer.
    pinger_ = &pinger;
    FsysService* fsys = hub_.GetFsysService();
    TransactionManager* service = Service();
    Packet request;
    if (fsys != nullptr) fsys->GetPingSites(request);
    if (fsys == nullptr || service == nullptr ||
        service->Send(request, TransactionCallback::Bind<&PlayNowManagerHubPort::OnPingSites>(this), nullptr,
                      kTimeoutMs) != 0) {
        // No list to be had counts as an empty one.
        Packet none;
        none.error = -1;
        // This happens inside the call, so the pinger must be ready for its answer before
        // RequestPingSites returns.
        pinger.OnPingSites(none);
        return;
    }
    // Stored only for a request that was sent, which leaves CancelPingSites nothing to cancel
    // after a failure.
    pingSitesTid_ = request.tid;
}

void PlayNowManagerHubPort::OnPingSites(Packet& answer, void*) {
    // Cleared before the answer is passed on, so a CancelPingSites made while the pinger handles
    // it finds no open request.
    pingSitesTid_ = 0;
    if (pinger_ != nullptr) pinger_->OnPingSites(answer);
}

// A second call does nothing, because the id is zero after the first.
void PlayNowManagerHubPort::CancelPingSites() {
    if (pingSitesTid_ != 0)
        if (TransactionManager* service = Service()) service->Cancel(pingSitesTid_);
    pingSitesTid_ = 0;
}

// Only starts the lookup; Poll collects the result and releases the handle. If it cannot start,
// the pinger gets address 0 for this site before the call returns.
void PlayNowManagerHubPort::LookUp(const char* name, int32_t site) {
    HostLookup* lookup = SocketLookupHost(name, kLookupTimeoutMs);
    if (lookup == nullptr) {
        if (pinger_ != nullptr) pinger_->OnResolved(site, 0);
        return;
    }
    lookups_.push_back({lookup, site});
}

ProtoPing* PlayNowManagerHubPort::PingModule() {
    // Made at the first ping; a machine that cannot send ICMP echoes is not
    // asked again.
    if (ping_ == nullptr && !pingTried_) {
        pingTried_ = true;
        ping_ = ProtoPingCreate(0);
    }
    return ping_;
}

// Without a ping module the result is -1, the negative value by which PingerPort says that a ping
// cannot be sent.
int32_t PlayNowManagerHubPort::SendPing(uint32_t address) {
    ProtoPing* module = PingModule();
    return module != nullptr ? ProtoPingSend(module, address, kPingPayload, -1, kPingTimeoutMs, 0) : -1;
}

int32_t PlayNowManagerHubPort::SendPingText(const char* address) {
    ProtoPing* module = PingModule();
    return module != nullptr ? ProtoPingSendText(module, address, kPingPayload, -1, kPingTimeoutMs, 0) : -1;
}

bool PlayNowManagerHubPort::NextAnswer(uint16_t& sequence, int16_t& delay) {
    // Reads the member directly, so looking for answers does not create the module; before the
    // first ping there is nothing to read.
    if (ping_ == nullptr) return false;
    char payload[kPingMaxPayload];
    int32_t length = int32_t(sizeof payload);
    PingInfo info = {};
    const int32_t result = ProtoPingResponse(ping_, payload, &length, &info);
    // Zero means that no answer is waiting. Any other result, negative ones included, is delivered
    // as an answer.
    if (result == 0) return false;
    sequence = info.sequence;
    // The delay has 16 bits. A result of 40000 is limited to 32767; a plain cast would give
    // -25536, which would look like a negative result.
    delay = int16_t(result > 0x7FFF ? 0x7FFF : result);
    return true;
}

// The pinger's result returns through the manager to the browser, which holds the game records.
void PlayNowManagerHubPort::SetGamePing(int32_t lobbyId, int32_t gameId, int32_t ping) {
    if (manager_ != nullptr) manager_->Browser().SetGamePing(lobbyId, gameId, ping);
}

// ------------------------------------------------------------------ browser

uint32_t PlayNowManagerHubPort::Send(Packet& request) {
    TransactionManager* lobby = Lobby();
    if (lobby == nullptr) return 0;
    // Registers the notices before the request leaves, so pushes it causes find their handlers
    // even if Poll has not run since the connection came up.
    AttachNotices(lobby);
    request.requiredState = kRequiresConnected;
    if (lobby->Send(request, TransactionCallback::Bind<&PlayNowManagerHubPort::OnBrowserAnswer>(this),
                    nullptr, kTimeoutMs) != 0)
        return 0;
    // Zero is kept for a request that was not sent; otherwise the caller gets the id that Cancel
    // takes.
    return request.tid;
}

// For messages without an answer: no callback and no id. Without a lobby connection the message is
// dropped.
void PlayNowManagerHubPort::SendUnanswered(Packet& request) {
    request.requiredState = kRequiresConnected;
    if (TransactionManager* lobby = Lobby()) lobby->SendOneWay(request);
}

// Serves the browser and also the play-now session, whose CancelTransaction the manager forwards
// here, so both cancel on the lobby connection.
void PlayNowManagerHubPort::Cancel(uint32_t transaction) {
    if (TransactionManager* lobby = Lobby()) lobby->Cancel(transaction);
}

void PlayNowManagerHubPort::ForcedOff(int32_t code, const char* text) {
    if (Framework* framework = GetFramework())
        framework->DisconnectWithError(code, 2, kGoodbyeClientNormal, text);
}

// Returns 0 when there is no user manager or no current user.
int64_t PlayNowManagerHubPort::LocalUserId() {
    CindraUserManager* users = hub_.GetCindraUserManager();
    const User* user = users != nullptr ? users->GetUser() : nullptr;
    return user != nullptr ? int64_t(user->id) : 0;
}

// An answer that arrives while no manager is set is dropped.
void PlayNowManagerHubPort::OnBrowserAnswer(Packet& answer, void*) {
    if (manager_ != nullptr) manager_->Browser().OnAnswer(answer);
}

void PlayNowManagerHubPort::OnBrowserNotice(Packet& notice, void*) {
    if (manager_ != nullptr) manager_->Browser().OnNotice(notice);
}

// ------------------------------------------------------------------ start-up

bool PlayNowManagerHubPort::PingSitesOff() {
    // Missing parameters count as not switched off, so the sites are pinged. UpnpOff follows the
    // same rule.
    TitleParameters* t = TitleParameters::Get();
    return t != nullptr && t->GameManager().pingSitesOff;
}

bool PlayNowManagerHubPort::UpnpOff() {
    TitleParameters* t = TitleParameters::Get();
    return t != nullptr && t->GameManager().upnpOff;
}

int32_t PlayNowManagerHubPort::GamePort() {
    TitleParameters* t = TitleParameters::Get();
    return t != nullptr ? t->GameManager().gameListenPort : 0;
}

int32_t PlayNowManagerHubPort::Platform() {
    // The fallback 0 matches neither 2 nor 3, so PlayNowManager::Connect then sends ClientText as
    // the client type.
    TitleParameters* t = TitleParameters::Get();
    return t != nullptr ? t->GameManager().xb360DedicatedServerType : 0;
}

const char* PlayNowManagerHubPort::ClientText() {
    TitleParameters* t = TitleParameters::Get();
    return t != nullptr ? t->Server().GetClientString() : "";
}

// The client text and the client type are separate arguments. On platform 3, for example, the
// Hello carries ClientText() near the front and "xlsp" at the end. Without parameters the SKU and
// client version are empty, and without a framework locale the default one is used.
void PlayNowManagerHubPort::SendHello(const char* clientType, const char* version) {
    FsysService* fsys = hub_.GetFsysService();
    TransactionManager* service = Service();
    if (fsys == nullptr || service == nullptr) return;
    TitleParameters* t = TitleParameters::Get();
    Framework* framework = GetFramework();
    const char* locale = framework != nullptr ? framework->GetLocale() : nullptr;
    Packet hello;
    fsys->Hello(hello, ClientText(), t != nullptr ? t->Title().GetSku() : "",
                locale != nullptr ? locale : kDefaultLocale,
                t != nullptr ? t->Title().GetClientVersion() : "", version, hub_.GetPlatformName(),
                clientType);
    // The connection's own Hello greeted it already; this one goes over the
    // greeted connection.
    hello.requiredState = kRequiresGreeted;
    service->Send(hello, TransactionCallback::Bind<&PlayNowManagerHubPort::OnHello>(this), nullptr,
                  kTimeoutMs);
}

void PlayNowManagerHubPort::OnHello(Packet& answer, void*) {
    if (manager_ != nullptr) manager_->OnHelloReply(answer);
}

// Zero is handed to the transport like any other value.
void PlayNowManagerHubPort::SetActivityTimeoutMs(uint32_t ms) {
    if (Transport* transport = hub_.GetTransport(HubConnection::Service)) transport->SetIdleTimeout(ms);
}

void PlayNowManagerHubPort::SendStartupRequest() {
    TransactionManager* service = Service();
    if (service == nullptr) return;
    Packet request;
    // The full qualification is needed because inside this class Service alone names the member
    // function that returns the manager.
    Zorv::Service::BeginRequest(request, uint32_t(NetCode("fsys")), kGameStartupTransaction);
    service->Send(request, TransactionCallback::Bind<&PlayNowManagerHubPort::OnStartup>(this), nullptr,
                  kTimeoutMs);
}

void PlayNowManagerHubPort::OnStartup(Packet& answer, void*) {
    if (manager_ != nullptr) manager_->OnStartupReply(answer);
}

// ------------------------------------------------------------------ play-now

int32_t PlayNowManagerHubPort::SendStart(const PlayNowStartSource& source, const TransactionCallback& reply,
                                         const TransactionCallback& status,
                                         const TransactionCallback& update) {
    // The manager has already gathered the records, so this skips SetStartContext and the context
    // that requests_ stores for its own SendStart.
    return requests_.SendStartRecords(source, reply, status, update);
}

// Keeps the roster order and leaves out empty places and the local player: a roster of A, local, B
// gives A, B. Without a current game the list is empty.
std::vector<PlayNowPlayer> PlayNowManagerHubPort::CurrentGameOthers() {
    std::vector<PlayNowPlayer> others;
    GameManagerHostedGame* game = games_ != nullptr ? games_->GetCurrentGame() : nullptr;
    if (game == nullptr) return others;
    for (int32_t i = 0; i < game->PlayerCount(); ++i) {
        const GameManagerPlayer* player = game->PlayerAt(i);
        if (player != nullptr && player != game->LocalPlayer()) others.push_back({player->userId, false});
    }
    return others;
}

uint32_t PlayNowManagerHubPort::Now() {
    return SystemServices::Get().Now();
}

// ------------------------------------------------------------------ lobby connect

const char* PlayNowManagerHubPort::LobbyUserText() {
    // Null without a framework, which makes ConnectLobby fail before it tries to start a link.
    Framework* framework = GetFramework();
    return framework != nullptr ? framework->GetLocalName() : nullptr;
}

bool PlayNowManagerHubPort::HasCurrentUser() {
    CindraUserManager* users = hub_.GetCindraUserManager();
    return users != nullptr && users->GetUser() != nullptr;
}

bool PlayNowManagerHubPort::StartLobbyLink() {
    // A lobby connection that exists is the link already.
    if (Lobby() != nullptr) return true;
    // A false result ends as kLobbyConnectFailed in ConnectLobby.
    return hub_.OpenLanLobby();
}

// ConnectLobby calls this only after the link has started and only when no user was current.
void PlayNowManagerHubPort::RegisterLinkLocalUser(const char* text) {
    if (CindraUserManager* users = hub_.GetCindraUserManager()) users->AddUserRef(0, text, 0);
}

int32_t PlayNowManagerHubPort::FrameworkState() {
    Framework* framework = GetFramework();
    // Without a framework the state is 0; as that is not 5, ConnectLobby still starts the game
    // manager.
    return framework != nullptr ? framework->GetState() : 0;
}

} // namespace Zorv
