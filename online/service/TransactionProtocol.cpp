/*
 * Gives the transaction code one interface over two packet conventions. The service protocol works
 * through the packet's code word and supports chunking. The body protocols keep the id under a
 * named key in the packet's contents and never chunk. The factories at the end build an instance
 * in Allocator memory, so each one must be ended through Destroy.
 */
#include "online/service/TransactionProtocol.h"

#include "online/service/Allocator.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/TitleParameters.h"

#include <new>

namespace Zorv {

// The virtual destructor runs the derived class's part first, then the memory goes back to the
// allocator Make took it from. The object must not be touched afterwards.
void TransactionProtocol::Destroy() {
    this->~TransactionProtocol();
    Allocator::Free(this);
}

namespace {

class ServiceProtocol final : public TransactionProtocol {
public:
    // Sets only the field. The id reaches the code word, where GetTid looks for it, through
    // MakeCodeWord.
    void SetTid(Packet& packet, uint32_t tid) override { packet.tid = tid; }
    uint32_t GetTid(const Packet& packet) override { return packet.code & kCodeTidMask; }
    int32_t GetErrorCode(const Packet& packet) override { return packet.GetErrorCode(); }
    bool GetLocalizedMessage(const Packet& packet, char* text, int32_t size) override {
        return packet.GetLocalizedMessage(text, size);
    }
    Service* ServiceFor(ServiceHubImpl* hub, const Packet& packet) override {
        return hub != nullptr ? hub->ServiceForKind(packet.kind) : nullptr;
    }
    uint32_t MakeCodeWord(const Packet& packet, bool request, bool chunk) override {
        // Masked just as GetTid masks on receipt, so an id with bits outside kCodeTidMask would
        // come back as a different number.
        uint32_t code = kCodeAlways | (packet.tid & kCodeTidMask);
        if (request) code |= kCodeRequest;
        if (chunk) code |= kCodeChunk;
        return code;
    }
    bool IsServerRequest(const Packet&) override { return false; }
    bool IsChunked(const Packet& packet) override { return packet.IsChunk(); }
    int32_t GetDecodedSize(const Packet& packet) override { return packet.GetNumber("decodedSize", 0); }
    bool NeedsChunking(const Packet& packet) override {
        // A packet of exactly the fragmentation size still goes out whole.
        return packet.Length() > TitleParameters::PacketFragmentationSize();
    }
};

// The messenger and lobby-server protocols differ only in the key that
// carries the transaction id.
class BodyTidProtocol final : public TransactionProtocol {
public:
    // The key pointer is kept, not copied, so it must outlive the object; the factories pass
    // string literals.
    BodyTidProtocol(const char* key, bool messenger) : key_(key), messenger_(messenger) {}
    void SetTid(Packet& packet, uint32_t tid) override { packet.SetNumber(key_, int32_t(tid)); }
    // A missing key reads as 0, the same as an id of 0. Ids above the signed range survive the two
    // casts: 0xFFFFFFFF is stored as -1 and read back as 0xFFFFFFFF.
    uint32_t GetTid(const Packet& packet) override { return uint32_t(packet.GetNumber(key_, 0)); }
    int32_t GetErrorCode(const Packet& packet) override { return int32_t(packet.code); }
    bool GetLocalizedMessage(const Packet&, char* text, int32_t size) override {
        if (text != nullptr && size > 0) text[0] = 0;
        return false;
    }
    Service* ServiceFor(ServiceHubImpl* hub, const Packet&) override {
        if (hub == nullptr) return nullptr;
        // The choice rests on the constructor's flag alone; the packet is not consulted.
        return messenger_ ? hub->Accessor(30) : hub->Accessor(32);
    }
    uint32_t MakeCodeWord(const Packet&, bool request, bool) override { return request ? kCodeRequest : 0; }
    bool IsServerRequest(const Packet&) override { return false; }
    bool IsChunked(const Packet&) override { return false; }
    int32_t GetDecodedSize(const Packet&) override { return 0; }
    bool NeedsChunking(const Packet&) override { return false; }

private:
    const char* key_;
    bool messenger_;
};

// Null when the allocator has no memory; the constructor then never runs.
template <class T, class... Args> TransactionProtocol* Make(Args... args) {
    void* memory = Allocator::Alloc(sizeof(T));
    if (memory == nullptr) return nullptr;
    return new (memory) T(args...);
}

} // namespace

TransactionProtocol* CreateServiceProtocol() {
    return Make<ServiceProtocol>();
}

TransactionProtocol* CreateMessengerProtocol() {
    return Make<BodyTidProtocol>("ID", true);
}

TransactionProtocol* CreateLobbyProtocol() {
    return Make<BodyTidProtocol>("TID", false);
}

} // namespace Zorv
