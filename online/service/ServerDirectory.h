#pragma once
// Where the servers are: composes the service's host name, resolves host
// names without blocking, and keeps the lobby-server and messenger
// endpoints and the domain partition that the Hello answer names.
#include "online/service/Helpers.h"
#include "online/service/IdleClient.h"

#include <cstdint>

struct HostLookup;

namespace Zorv {

class ServiceHubImpl;

// Told when a look-up ends: the port asked for and the address found (0
// when none).
struct LookupCallback {
    using RecordFunction = void (*)(const LookupCallback& self, int32_t port, uint32_t address);
    using PlainFunction = void (*)(int32_t port, uint32_t address, void* userData);

    RecordFunction record = nullptr;
    PlainFunction plain = nullptr;
    void* userData = nullptr;
    void* data[3] = {};

    bool IsSet() const { return record != nullptr || plain != nullptr; }
};

class ServerDirectory : public IdleClient {
public:
    static constexpr int32_t kLookups = 4;
    static constexpr uint32_t kLookupTimeoutMs = 10000;
    // The service layer's host label and the service's domain suffix.
    static constexpr const char* kHostLabel = "tmsv";
    static constexpr const char* kDomainSuffix = ".tm-net";

    // Allocated through the layer's allocator; null when memory is short.
    static ServerDirectory* Create(ServiceHubImpl* hub);
    virtual void Destroy();
    // -1 when four look-ups are pending, else 0.
    virtual int32_t StartLookup(const char* hostName, int32_t port, const LookupCallback& callback);
    // Composes the service's host name and looks it up; 0 also when the
    // name is refused as too long (nothing starts and no callback follows).
    virtual int32_t LookupServiceHost(const char* baseName, const char* locale, const char* environment,
                                      int32_t port, const LookupCallback& callback);
    // A port of 0 or less means the stored port.
    virtual int32_t ResolveMessenger(int32_t port, const LookupCallback& callback);
    virtual int32_t ResolveLobby(int32_t port, const LookupCallback& callback);
    virtual void SetLobbyServer(const char* host, int32_t port);
    virtual void SetMessengerServer(const char* host, int32_t port);
    virtual const char* GetMessengerHost() const { return messengerHost_; }
    virtual int32_t GetMessengerPort() const { return messengerPort_; }
    virtual const char* GetLobbyHost() const { return lobbyHost_; }
    virtual int32_t GetLobbyPort() const { return lobbyPort_; }
    virtual const DomainPartition& GetDomainPartition() const { return partition_; }
    virtual void SetDomainPartition(const DomainPartition& partition);

    // The composed service host name; false when it would be 130 characters
    // or longer.
    static bool ComposeServiceHost(const char* baseName, const char* environment, char* out, int32_t size);

    // Polls the pending look-ups (the hub's idle pass).
    void Idle(uint32_t now) override;
    int32_t PendingCount() const { return pendingCount_; }
    DomainPartition* PartitionPointer() { return &partition_; }

protected:
    explicit ServerDirectory(ServiceHubImpl* hub) : owner_(hub) {}
    virtual ~ServerDirectory() = default;

private:
    struct Slot {
        LookupCallback callback;
        int32_t port;
        HostLookup* lookup;
    };
    Slot slots_[kLookups] = {};
    int32_t pendingCount_ = 0;
    ServiceHubImpl* owner_;
    char lobbyHost_[64] = {};
    int32_t lobbyPort_ = 0;
    char messengerHost_[64] = {};
    int32_t messengerPort_ = 0;
    DomainPartition partition_ = {};
};

} // namespace Zorv
