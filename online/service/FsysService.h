#pragma once
// The system service: the Hello that greets the service connection, the
// server's Ping and its answer, Goodbye both ways, Suicide and the ping
// sites; and the chunk service that fetches further chunks of an answer.
#include "online/service/Date.h"
#include "online/service/Service.h"
#include "online/service/Transport.h"

#include <cstdint>

namespace Zorv {

class Packet;

constexpr const char* kSdkVersion = "3.5.5.0.12";
constexpr uint32_t kHelloTimeoutMs = 10000;
constexpr int32_t kGoodbyeClientNormal = 5;

class FsysService : public Service, public ConnectionMonitor {
public:
    static FsysService* Create(ServiceHubImpl* hub);
    void Destroy() override;

    // Watches the service connection and takes the server's Ping and
    // Goodbye; run when the hub starts connecting.
    void RegisterServerTransactions();
    // A null or empty client type leaves "clientType" out.
    void Hello(Packet& packet, const char* clientString, const char* sku, const char* locale,
               const char* clientVersion, const char* sdkVersion, const char* clientPlatform,
               const char* clientType);
    void Goodbye(Packet& packet, int32_t reason, const char* message);
    void Suicide(Packet& packet);
    void GetPingSites(Packet& packet);
    void Ping(Packet& packet);

    // Cleared whenever a Hello goes; set by the Hello's handler.
    bool Answered() const { return answered_; }
    void SetAnswered(bool answered) { answered_ = answered; }

    // Status 3 of the service connection sends the Hello.
    void OnConnectionEvent(int32_t status, TransactionManager* connection, const int32_t* error) override;

    // The error a server Goodbye reason reports: 4 → -207, 2 → -204, else 0.
    static int32_t GoodbyeError(int32_t reason);

protected:
    explicit FsysService(ServiceHubImpl* hub);
    friend class Service;

private:
    static void OnServerPing(Packet& packet, void* userData);
    static void OnServerGoodbye(Packet& packet, void* userData);

    bool answered_ = false;
};

class ChunkService : public Service {
public:
    static ChunkService* Create(ServiceHubImpl* hub);
    void GetNextChunk(Packet& packet);
    void ExpireAllChunks(Packet& packet);

protected:
    explicit ChunkService(ServiceHubImpl* hub);
    friend class Service;
};

// The Hello answer.
struct HelloResponse {
    const Packet* packet = nullptr;
    char tollbrayIp[64] = {};
    char messengerIp[64] = {};
    char addressRemapping[1024] = {};
    int32_t tollbrayPort = 0;
    int32_t messengerPort = 0;
    int32_t activityTimeoutSecs = 200;
    ZorvDateTime serverTime;

    void Decode(const Packet& answer);
    // The connection's idle time-out: a time-out of 0 or below counts as
    // missing (200 s), and the milliseconds stay within 32 bits.
    uint32_t ActivityTimeoutMs() const;
};

// A cursor over the GetPingSites answer.
struct PingSiteList {
    const Packet* packet = nullptr;
    int32_t minPingSitesToPing = 0;
    int32_t count = 0;
    int32_t index = 0;

    void Begin(const Packet& answer);
    // False, with the texts emptied, at the first site without a name or an
    // address.
    bool Next(char* name, char* addr, int32_t size, int32_t* type);
};

} // namespace Zorv
