#pragma once
// The hub's telemetry manager: it owns the telemetry client, logs the
// machine's facts once the framework has started, fetches the telemetry
// token on each login and decides from its country lists whether events
// are sent. Its registration entry is named "TelemetryManager".
#include "core/Service.h"
#include "online/service/IdleClient.h"
#include "online/service/Packet.h"
#include "online/service/Telemetry.h"
#include "online/service/framework/Framework.h"

#include <cstdint>

struct TelemetryClient;

namespace Zorv {

class PlayNowManager;
class ServiceHubImpl;
class ServiceRegistrationEntry;

// The play-now manager's NAT test as the telemetry manager reads it: 1 open,
// 2 simple, 3 strict, anything else unknown. The matchmaking layer installs
// it; without it the answer is 0.
class TelemetryNetworkFacts {
public:
    virtual ~TelemetryNetworkFacts() = default;
    virtual int32_t NatType(PlayNowManager* manager) = 0;
};
class NullTelemetryNetworkFacts final : public TelemetryNetworkFacts {
public:
    int32_t NatType(PlayNowManager*) override { return 0; }
};
using TelemetryNetworkFactsService = ::Service<TelemetryNetworkFacts, NullTelemetryNetworkFacts>;

class TelemetryManagerImpl final : public TelemetryManager, public IdleClient, public ManagedComponent {
public:
    enum LoginStatusValue : int32_t { kCreated = 1, kStarted = 2, kTokenAccepted = 3, kTokenFailed = 4 };
    enum CountryClass : int32_t { kCountryDisabled = 0, kCountryEnabled = 1, kCountryUnlisted = 2 };
    static constexpr int32_t kTokenRefused = 99;
    static constexpr uint32_t kTokenTimeoutMs = 10000;

    // Null when memory is short.
    static TelemetryManagerImpl* Create(ServiceHubImpl* hub);

    // TelemetryManager
    void Destroy() override;
    int32_t LogText(uint32_t category, uint32_t event, const char* text) override;
    void SetUserOptIn(bool optIn) override;
    int32_t GetCountryClass() override { return countryClass_; }
    void LogSystemInfo() override;

    // IdleClient
    void Idle(uint32_t now) override;

    // ManagedComponent
    void Start() override;
    void LoginPhaseBegins() override;
    int32_t LoginStatus() override { return loginStatus_; }
    int32_t LocalConnectStatus() override { return 0; }
    int32_t LoginErrorCode() override { return errorCode_; }
    int32_t LocalConnectErrorCode() override { return 0; }

    TelemetryClient* Client() const { return client_; }
    void OnTokenReply(Packet& reply, void* userData);

    TelemetryManagerImpl(ServiceHubImpl* hub, TelemetryClient* client);
    ~TelemetryManagerImpl() override = default;

private:
    void Fail(int32_t code);

    ServiceHubImpl* hub_;
    TelemetryClient* client_;
    int32_t loginStatus_ = kCreated;
    int32_t errorCode_ = 0;
    int32_t countryClass_ = kCountryDisabled;
    bool idleAdded_ = false;
    bool componentAdded_ = false;
    bool destroying_ = false;
};

// The registrar's "TelemetryManager" entry: its create makes the hub's
// manager, its destroy-objects removes it. Null when memory is short.
ServiceRegistrationEntry* CreateTelemetryManagerEntry();

} // namespace Zorv
