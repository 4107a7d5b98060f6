#pragma once
// Turns one connection's message stream into transactions: ids for
// outgoing requests, replies matched by id, time-outs, handlers for the
// server's own messages, chunking of large bodies both ways and a queue for
// what the transport cannot take yet.
#include "online/service/IdleClient.h"
#include "online/service/Packet.h"
#include "online/service/Service.h"
#include "online/service/Transport.h"

#include <cstdint>

namespace Zorv {

class TransactionProtocol;

// Transaction error codes.
constexpr int32_t kTxnNoRoom = -100;
constexpr int32_t kTxnTimeout = -102;
constexpr int32_t kTxnEncodeError = -103;
constexpr int32_t kTxnCancelled = -104;
constexpr int32_t kTxnWrongState = -105;
constexpr int32_t kTxnBlockingInCallback = -109;

constexpr uint32_t kOneWayTimeoutMs = 10000;

// What to do with a reply: a bound-method trampoline (called with this
// record) or a plain function. The owner's deletion cancels the
// transaction.
struct TransactionCallback {
    using Trampoline = void (*)(const TransactionCallback& self, Packet& packet, void* userData);
    using Function = void (*)(Packet& packet, void* userData);

    Trampoline trampoline = nullptr;
    void* owner = nullptr;
    Function function = nullptr;
    void* data[3] = {};

    bool IsSet() const { return trampoline != nullptr || function != nullptr; }
    void Run(Packet& packet, void* userData) const {
        if (trampoline != nullptr)
            trampoline(*this, packet, userData);
        else if (function != nullptr)
            function(packet, userData);
    }

    // A callback that calls object->Method(packet, userData).
    template <auto Method, class T> static TransactionCallback Bind(T* object) {
        TransactionCallback c;
        c.owner = object;
        c.trampoline = [](const TransactionCallback& self, Packet& packet, void* userData) {
            (static_cast<T*>(self.owner)->*Method)(packet, userData);
        };
        return c;
    }
    static TransactionCallback FromFunction(Function function) {
        TransactionCallback c;
        c.function = function;
        return c;
    }
};

// The reassembly of a chunked reply.
struct ChunkReassembly {
    int32_t size;     // announced decoded size
    int32_t received; // bytes so far
    uint8_t* buffer;  // size + 4 bytes
};

class TransactionManager : public TransportListener, public IdleClient {
public:
    static constexpr int32_t kHandlerCount = 32;
    static constexpr int32_t kDeferredCount = 10;

    enum RecordState : int32_t { kIdle = 0, kPending = 1, kCompleted = 2 };

    struct Record {
        uint32_t tid;
        int32_t state;
        TransactionCallback callback;
        Packet* response;
        void* userData;
        uint32_t deadline;
        ChunkReassembly* reassembly;
        int32_t override;
    };

    struct HandlerEntry {
        uint8_t inUse;
        TransactionDescriptor descriptor;
        TransactionCallback callback;
        void* userData;
    };

    // Creates the manager with its connection status; the protocol becomes
    // the manager's. Null when memory is short.
    static TransactionManager* Create(ServiceHubImpl* hub, TransactionProtocol* protocol);

    virtual void Destroy();
    // The outcome is in the response: its error and body.
    virtual void SendBlocking(Packet& request, Packet& response, uint32_t timeoutMs);
    virtual int32_t Send(Packet& request, const TransactionCallback& callback, void* userData,
                         uint32_t timeoutMs);
    virtual int32_t SendOneWay(Packet& request);
    virtual int32_t SendWithFunction(Packet& request, TransactionCallback::Function function, void* userData,
                                     uint32_t timeoutMs);
    virtual int32_t SendReply(Packet& packet);
    // Null when all entries are taken by other descriptors.
    virtual HandlerEntry* RegisterHandler(const TransactionDescriptor& descriptor,
                                          const TransactionCallback& callback, void* userData);
    virtual HandlerEntry* RegisterHandlerFunction(const TransactionDescriptor& descriptor,
                                                  TransactionCallback::Function function, void* userData);
    virtual void Cancel(uint32_t tid);
    // Frees the entry of an equal descriptor; nothing when there is none.
    void UnregisterHandler(const TransactionDescriptor& descriptor);

    // The hub's idle pass.
    void Idle(uint32_t now) override;
    // Completes every transaction of the object with -104 (its callback
    // still runs).
    void CancelForOwner(const void* owner);

    void SetTransport(Transport* transport) { transport_ = transport; }
    Transport* GetTransport() const { return transport_; }
    TransactionProtocol* Protocol() const { return protocol_; }
    ConnectionStatus* Status() const { return status_; }
    ServiceHubImpl* Hub() const { return hub_; }

    // The transport's events.
    void OnConnected() override;
    void OnDisconnected() override;
    void OnError(int32_t code) override;
    void OnPacket(const ReceiveRecord& record) override;

    int32_t TableSize() const { return tableSize_; }
    // The record of a transaction, or null.
    const Record* Find(uint32_t tid) const;
    int32_t CongestionCount() const;
    int32_t DeferredCount() const { return deferredCount_; }
    int32_t CallbackDepth() const { return callbackDepth_; }

protected:
    TransactionManager(ServiceHubImpl* hub, TransactionProtocol* protocol, ConnectionStatus* status);
    virtual ~TransactionManager();

private:
    struct CongestionNode;
    // Marks the blocking calls under way when the manager is destroyed in
    // their wait (the framework's disconnect work removes connections).
    struct BlockingGuard {
        bool destroyed;
        BlockingGuard* previous;
    };
    struct Deferred {
        int32_t error;
        TransactionCallback callback;
        void* userData;
    };

    int32_t TakeRecord();
    void SetDeadline(Record& record, uint32_t timeoutMs);
    void Stamp(Packet& request, uint32_t tid);
    bool AskOverride(int32_t index, Packet& request);
    void Release(uint32_t tid);
    void ReleaseIndex(int32_t index);
    void Complete(int32_t index, int32_t error);
    void CompleteWithCallback(int32_t index, int32_t error);
    void RunCallback(const TransactionCallback& callback, Packet& packet, void* userData);
    int32_t Refuse(Packet& request, const TransactionCallback* callback, void* userData);
    void SendPacket(Packet& packet, const char* tag);
    void SendChunked(Packet& packet);
    bool Enqueue(const SendRecord& record, const Packet& header);
    bool SendQueued();
    void DeliverOverrides();
    void TimeoutScan(uint32_t now);
    void Dispatch(const ReceiveRecord& record);
    bool Reassemble(Packet& packet);
    bool Unsolicited(Packet& packet);
    void LogPacket(const char* tag, uint32_t kind, uint32_t code, const char* body);

    ServiceHubImpl* hub_;
    Transport* transport_ = nullptr;
    TransactionProtocol* protocol_;
    ConnectionStatus* status_;
    uint32_t counter_ = 0;
    uint32_t chunkTid_ = 0;
    int32_t handlerHighMark_ = 0;
    int32_t callbackDepth_ = 0;
    uint32_t earliestDeadline_ = 0;
    bool deadlineSet_ = false;
    int32_t pendingOverrides_ = 0;
    Record* table_ = nullptr;
    int32_t tableSize_ = 0;
    HandlerEntry handlers_[kHandlerCount] = {};
    CongestionNode* queueHead_ = nullptr;
    CongestionNode* queueTail_ = nullptr;
    Deferred deferred_[kDeferredCount] = {};
    int32_t deferredCount_ = 0;
    BlockingGuard* blocking_ = nullptr;
};

} // namespace Zorv
