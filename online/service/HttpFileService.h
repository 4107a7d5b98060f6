#pragma once
// Files over HTTP that look, to their callers, like any other service: a
// "GetFile" or "GetFileStream" request built by the service's encoders is
// run by the service's transfer manager as an HTTP download (at most ten at
// a time, pumped from the hub's idle pass) and answered with a packet.
#include "online/service/IdleClient.h"
#include "online/service/Service.h"
#include "online/service/TransactionManager.h"

#include <cstdint>

struct WebClient;

namespace Zorv {

class Packet;

constexpr int32_t kHttpStartFailed = -501;
constexpr int32_t kHttpBodyTooLarge = -502;
constexpr int32_t kHttpNoSlot = -503;

// What an answer carries. The buffer is the caller's own, as the manager
// recorded it; it is never read from a packet's text.
struct HttpFileAnswer {
    int32_t size = 0;
    int32_t resultCode = 0;
    int32_t hSize = 0;
    void Decode(const Packet& packet);
};

class HttpTransferManager final : public IdleClient {
public:
    static constexpr int32_t kSlots = 10;

    explicit HttpTransferManager(ServiceHubImpl* hub) : hub_(hub) {}
    ~HttpTransferManager();
    HttpTransferManager(const HttpTransferManager&) = delete;
    HttpTransferManager& operator=(const HttpTransferManager&) = delete;

    // A "GetFile" run to its end; the outcome is in the answer.
    void SendBlocking(Packet& request, Packet& answer, uint32_t timeoutMs);
    // The request's transaction id, or an error (-103, -110); a full table
    // (-503) and a transfer that cannot start (-501) reach the callback.
    int32_t Send(Packet& request, const TransactionCallback& callback, void* userData, uint32_t timeoutMs);
    // A "GetFile" without a callback; a stream piece notice goes to the
    // stream handler; anything else -110.
    int32_t SendOneWay(Packet& request);
    int32_t SendWithFunction(Packet& request, TransactionCallback::Function function, void* userData,
                             uint32_t timeoutMs);
    int32_t SendReply(Packet& packet);
    void RegisterHandler(const TransactionCallback& callback, void* userData);
    void RegisterHandlerFunction(TransactionCallback::Function function, void* userData);
    void Cancel(uint32_t tid);

    void Idle(uint32_t now) override;
    int32_t ActiveCount() const { return activeCount_; }

private:
    struct Transfer {
        int32_t mode; // 1 answered by callback or not at all, 2 waited for
        uint32_t timeout;
        uint32_t tid;
        WebClient* client;
        uint32_t lastProgress;
        int32_t state; // 1 running, 2 answered, 0 finished
        TransactionCallback callback;
        void* userData;
        int32_t bufferSize;
        int32_t bodySize;
        int32_t headerMode;
        uint8_t* buffer; // the caller's, from its own request
        int32_t received;
        bool completed;
        Packet* answer; // the waiting caller's
    };
    struct Pending {
        int32_t error;
        TransactionCallback callback;
        void* userData;
    };

    int32_t Accept(Packet& request, bool blocking, int32_t& slot);
    void Start(int32_t slot, Packet& request, uint32_t timeout, const TransactionCallback& callback,
               void* userData, Packet* answer);
    // True when the transfer completed in this pass.
    bool Poll(Transfer& transfer, uint32_t now);
    void Complete(Transfer& transfer, Packet& answer, int32_t error);
    void StreamNotice(Transfer& transfer, int32_t size);
    void Free(int32_t slot);
    void Queue(int32_t error, const TransactionCallback& callback, void* userData);
    // In the hub's idle table while transfers or pending answers exist.
    void EnterIdle();
    void LeaveIdle();

    ServiceHubImpl* hub_;
    Transfer* transfers_[kSlots] = {};
    int32_t activeCount_ = 0;
    uint32_t counter_ = 0;
    Pending pending_[kSlots] = {};
    int32_t lastPending_ = -1;
    TransactionCallback streamHandler_;
    void* streamUserData_ = nullptr;
    bool streamSet_ = false;
    bool inIdle_ = false;
};

class HttpFileService : public Service {
public:
    static HttpFileService* Create(ServiceHubImpl* hub);
    HttpTransferManager* GetTransferManager() { return &manager_; }

    // header mode 0 the body alone, 1 refused when larger than the buffer,
    // 2 streamed into the start of the buffer piece by piece. The buffer
    // must stay valid until the answer has been delivered.
    static void GetFile(Packet& packet, const char* url, int32_t headerMode, void* buffer, int32_t size);
    static void GetFileStream(Packet& packet, const char* url, void* buffer, int32_t size);

protected:
    explicit HttpFileService(ServiceHubImpl* hub);
    friend class Service;

private:
    HttpTransferManager manager_;
};

} // namespace Zorv
