/*
 * Ties the telemetry client to the online service: it creates the client, polls it from the hub's
 * idle calls and configures it from a token fetched at login. LoginPhaseBegins requests the token,
 * and OnTokenReply passes its server text and country lists to the client, sets the halt state by
 * country and logs a first set of system facts. Events go through LogText, which refuses them
 * while the client is halted. Destroy must run before the hub goes away, because it unregisters
 * there and cancels the outstanding request.
 */
#include "online/service/telemetry/TelemetryManager.h"

#include "core/Format.h"
#include "net/crypto/SecureMem.h"
#include "net/socket/Socket.h"
#include "online/service/AccountService.h"
#include "online/service/Allocator.h"
#include "online/service/ServiceHub.h"
#include "online/service/ServiceRegistrar.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/telemetry/TelemetryClient.h"
#include "platform/fs/Folders.h"
#include "platform/fs/Volume.h"
#include "platform/sys/Process.h"

#include <cstring>
#include <string>

namespace Zorv {

namespace {

constexpr uint32_t kHdwr = uint32_t(NetCode("HDWR"));
constexpr uint32_t kConn = uint32_t(NetCode("CONN"));
constexpr uint32_t kHalt = uint32_t(NetCode("halt"));
constexpr uint32_t kVersionPersonal = 0x0200; // suite mask: a personal edition
constexpr uint32_t kProductWorkstation = 1;

const char* OperatingSystemName() {
    platform::sys::OsVersion v;
    if (!platform::sys::QueryOsVersion(&v)) return "unknown";
    if (v.major == 5 && v.minor != 0) {
        // Tested before the product type because a personal edition also reports itself as a
        // workstation. Version 5.0 skips this branch and ends as "unknown".
        if ((v.suiteMask & kVersionPersonal) != 0) return "xp_home";
        if (v.productType == kProductWorkstation) return "xp_pro";
        return "unknown";
    }
    if (v.major == 6) return "vista";
    return "unknown";
}

// Free bytes the user may write on the documents folder's file system, in
// units of 2^30 bytes; 0 when the query fails.
double FreeGigabytes() {
    // Both failures return 0.0, so the logged figure cannot tell a failed query from a full disk.
    std::string folder;
    if (!platform::fs::Folders::FromEnvironment().Get(platform::fs::FolderKind::Documents, false, folder))
        return 0.0;
    platform::fs::DiskSpace space;
    if (!platform::fs::QueryDiskSpace(folder, space)) return 0.0;
    return double(space.freeBytes) / double(1u << 30);
}

const char* NatText(int32_t nat) {
    switch (nat) {
    case 1:
        return "open";
    case 2:
        return "simple";
    case 3:
        return "strict";
    default:
        return "unknown";
    }
}

} // namespace

TelemetryManagerImpl::TelemetryManagerImpl(ServiceHubImpl* hub, TelemetryClient* client)
    : hub_(hub), client_(client) {}

TelemetryManagerImpl* TelemetryManagerImpl::Create(ServiceHubImpl* hub) {
    TitleParameters* t = TitleParameters::Get();
    const int32_t capacity = t != nullptr ? t->Framework().maxTelemetryEvents : 1024;
    // A missing or non-positive setting gives 1024 slots, so the client's own default of 64 is not
    // used here. The second argument turns overwriting on: a full ring drops its oldest event.
    TelemetryClient* client = TelemetryCreate(capacity > 0 ? capacity : 1024, 1);
    if (client == nullptr) return nullptr;
    TelemetryManagerImpl* m = New<TelemetryManagerImpl>(hub, client);
    if (m == nullptr) {
        // The manager would have owned the client, so it is released here when the manager cannot
        // be made.
        TelemetryDestroy(client);
        return nullptr;
    }
    if (hub != nullptr) {
        hub->AddIdle(m);
        // Records that the registration took place, so Destroy undoes only what was done;
        // componentAdded_ serves the same purpose.
        m->idleAdded_ = true;
    }
    if (Framework* framework = GetFramework()) {
        framework->AddManagedComponent(m);
        m->componentAdded_ = true;
    }
    return m;
}

void TelemetryManagerImpl::Destroy() {
    // Set first, so that a token reply arriving during the teardown returns before it touches the
    // client.
    destroying_ = true;
    if (idleAdded_ && hub_ != nullptr) hub_->RemoveIdle(this);
    if (componentAdded_)
        if (Framework* framework = GetFramework()) framework->RemoveManagedComponent(this);
    AccountService* account = hub_ != nullptr ? hub_->GetAccountService() : nullptr;
    // The token request's callback is bound to this object, so it has to be cancelled before the
    // object is deleted.
    if (TransactionManager* m = account != nullptr ? account->GetTransactionManager() : nullptr)
        m->CancelForOwner(this);
    // May still send a last batch, so it comes after the manager has left the idle list and before
    // its own memory goes.
    TelemetryDestroy(client_);
    client_ = nullptr;
    Delete(this);
}

int32_t TelemetryManagerImpl::LogText(uint32_t category, uint32_t event, const char* text) {
    // Any non-zero status counts as halted, including the -1 given for a null client. Past this
    // test the result is 0 even when the client's filters refuse the event.
    if (TelemetryStatus(client_, kHalt, nullptr, 0) != 0) return kTelemetryHalted;
    TelemetryLogEvent(client_, category, event, text);
    return 0;
}

void TelemetryManagerImpl::SetUserOptIn(bool optIn) {
    // The user's choice counts only for a country in neither list; for a listed one the decision
    // made in OnTokenReply stands.
    if (countryClass_ != kCountryUnlisted) return;
    TelemetryControl(client_, kHalt, optIn ? 0 : 1, nullptr);
}

void TelemetryManagerImpl::LogSystemInfo() {
    LogText(kHdwr, uint32_t(NetCode("OPSY")), OperatingSystemName());
    char text[32];
    // Prints six decimals, so 53687091200 free bytes read "50.000000". The client keeps the first
    // 15 characters.
    FormatStringN(text, sizeof(text), "%f", FreeGigabytes());
    LogText(kHdwr, uint32_t(NetCode("HDSP")), text);
}

void TelemetryManagerImpl::Idle(uint32_t) {
    TelemetryUpdate(client_);
}

void TelemetryManagerImpl::Start() {
    // Lifts the halt without asking for a token, so events can be queued although no server has
    // been set here.
    TelemetryControl(client_, kHalt, 0, nullptr);
    loginStatus_ = kStarted;
}

void TelemetryManagerImpl::Fail(int32_t code) {
    errorCode_ = code;
    loginStatus_ = kTokenFailed;
}

void TelemetryManagerImpl::LoginPhaseBegins() {
    AccountService* account = hub_ != nullptr ? hub_->GetAccountService() : nullptr;
    TransactionManager* m = account != nullptr ? account->GetTransactionManager() : nullptr;
    if (m == nullptr) {
        Fail(kTxnWrongState);
        return;
    }
    char buffer[256];
    Packet request(buffer, sizeof(buffer));
    account->GetTelemetryToken(request);
    // Set before sending, so a reply or failure handled during Send is not overwritten by the
    // started state.
    loginStatus_ = kStarted;
    const int32_t result =
        m->Send(request, TransactionCallback::Bind<&TelemetryManagerImpl::OnTokenReply>(this), nullptr,
                kTokenTimeoutMs);
    if (result < 0) Fail(result);
}

void TelemetryManagerImpl::OnTokenReply(Packet& reply, void*) {
    if (destroying_) return;
    if (reply.HasError()) {
        Fail(reply.error);
        return;
    }
    auto* token = static_cast<TelemetryToken*>(Allocator::Alloc(sizeof(TelemetryToken), kAllocScratch));
    if (token == nullptr) {
        Fail(kTxnNoRoom);
        return;
    }
    token->Decode(reply);
    // The token is used as a C string below, so its last byte is forced to zero whatever the reply
    // held.
    token->token[sizeof(token->token) - 1] = 0;
    // Hands over the disabled list first, so TelemetrySetServer already judges the new country
    // against it.
    TelemetryControl(client_, uint32_t(NetCode("cdbl")), 0, token->disabled);
    const bool taken = TelemetrySetServer(client_, reinterpret_cast<const char*>(token->token)) == 0;
    // The token text carries the authentication part. The client has taken its own copy by now, so
    // this one is wiped before either outcome is handled.
    SecureWipe(token->token, sizeof(token->token));
    if (!taken || TelemetryConnect(client_) != 1) {
        Allocator::Free(token, kAllocScratch);
        Fail(kTokenRefused);
        return;
    }
    loginStatus_ = kTokenAccepted;
    errorCode_ = 0;
    char country[8] = {};
    TelemetryStatus(client_, uint32_t(NetCode("locl")), country, sizeof(country));
    // A plain substring search of the code in each list; the disabled list
    // wins when both name the country.
    if (country[0] != 0 && std::strstr(token->disabled, country) != nullptr) {
        countryClass_ = kCountryDisabled;
        TelemetryControl(client_, kHalt, 1, nullptr);
    } else {
        countryClass_ = country[0] != 0 && std::strstr(token->enabled, country) != nullptr ? kCountryEnabled
                                                                                           : kCountryUnlisted;
        // An unlisted country also starts unhalted; SetUserOptIn can halt it later.
        TelemetryControl(client_, kHalt, 0, nullptr);
    }
    Allocator::Free(token, kAllocScratch);

    // For a disabled country the halt is already set, so LogText turns away all the events from
    // here on.
    LogText(kHdwr, uint32_t(NetCode("CNTR")), country);
    Framework* framework = GetFramework();
    LoginParameters* login = framework != nullptr ? framework->GetLoginParameters() : nullptr;
    if (login != nullptr && (login->kind == 0 || login->kind == 1))
        LogText(kConn, uint32_t(NetCode("EVNS")), nullptr);
    LogText(kHdwr, uint32_t(NetCode("LOCL")), login != nullptr ? login->locale : "");
    if (PlayNowManager* playNow = hub_ != nullptr ? hub_->GetPlayNowManager() : nullptr) {
        const int32_t nat = TelemetryNetworkFactsService::Get().NatType(playNow);
        LogText(kHdwr, uint32_t(NetCode("NNAT")), NatText(nat));
        // Derived from the NAT type alone: "yes" goes with type 1, which is logged as "open", and
        // any other value gives "no".
        LogText(kHdwr, uint32_t(NetCode("UPNP")), nat == 1 ? "yes" : "no");
    }
}

// ------------------------------------------------------------------ entry

namespace {

class TelemetryManagerEntry final : public ServiceRegistrationEntry {
public:
    void Destroy() override { Delete(this); }
    void Create(ServiceHubImpl* hub) override {
        // Keeps a manager that is already there, so a repeated call does not replace and leak it.
        if (hub == nullptr || hub->GetTelemetryManager() != nullptr) return;
        hub->SetTelemetryManager(TelemetryManagerImpl::Create(hub));
    }
    void DestroyObjects(ServiceHubImpl* hub) override {
        if (hub == nullptr) return;
        if (TelemetryManager* m = hub->GetTelemetryManager()) m->Destroy();
        // The manager deletes itself in Destroy, so the hub's pointer is cleared right after; a
        // second call then finds nothing to destroy.
        hub->SetTelemetryManager(nullptr);
    }
    const char* Name() override { return "TelemetryManager"; }
};

} // namespace

ServiceRegistrationEntry* CreateTelemetryManagerEntry() {
    return New<TelemetryManagerEntry>();
}

} // namespace Zorv
