#include "online/play/race/OnlineMessage.h"

#include "core/Mutex.h"
#include "core/SlotPool.h"

#include <cstring>
#include <new>

namespace {

constexpr int kPoolSlots = 64;

SlotPool* gPool = nullptr;
CriticalSection gPoolLock;

IOnlineMessage* gQueueFirst = nullptr;
IOnlineMessage* gQueueLast = nullptr;

OnlineMessageFactory gFactories[OLMSGType_Count] = {};

bool IsMessageType(uint32_t typeId) {
    return typeId < OLMSGType_Count && !(typeId >= 31 && typeId <= 33);
}

// A fragment of a message larger than 484 bytes.
class OLMSG_BigMessage final : public IOnlineMessage {
public:
    OLMSG_BigMessage(uint16_t id, int total, int offset, const uint8_t* bytes, int length)
        : IOnlineMessage(OLMSGType_BigMessage), id_(id), total_(uint16_t(total)), offset_(uint16_t(offset)),
          length_(uint16_t(length)), bytes_(bytes) {}
    bool ReadFields() override { return false; } // reassembly is the session's
    void WriteFields() override {
        BitStream& s = GetStream();
        s.WriteBits(typeId_, 32);
        s.WriteBits(id_, 32);
        s.WriteBits(total_, 32);
        s.WriteBits(offset_, 32);
        s.WriteBits(length_, 32);
        s.WriteBytes16(bytes_, length_);
    }
    void Apply() override {}

private:
    uint16_t id_, total_, offset_, length_;
    const uint8_t* bytes_;
};

} // namespace

uint32_t GetOnlineProtocolValue() {
    return OLMSG_ProtocolValue;
}

// ---------------------------------------------------------------------------
// The pool.

void* AllocateOnlineMessage(size_t size) {
    if (size > kOnlineMessageSlotSize) return nullptr;
    gPoolLock.Enter();
    if (gPool == nullptr) gPool = NewSlotPool(int(kOnlineMessageSlotSize), kPoolSlots, "OLMSG_SlotPool", 0);
    void* slot = gPool->Malloc(); // zero-filled
    gPoolLock.Leave();
    return slot;
}

void FreeOnlineMessageSlot(void* slot) {
    if (slot == nullptr) return;
    gPoolLock.Enter();
    if (gPool != nullptr) gPool->Free(slot);
    gPoolLock.Leave();
}

void FreeOnlineMessage(IOnlineMessage* message) {
    delete message;
}

int CountOnlineMessagesInUse() {
    gPoolLock.Enter();
    const int n = gPool != nullptr ? gPool->NumAllocated : 0;
    gPoolLock.Leave();
    return n;
}

void* IOnlineMessage::operator new(size_t size) noexcept {
    return AllocateOnlineMessage(size);
}

void IOnlineMessage::operator delete(void* slot) {
    FreeOnlineMessageSlot(slot);
}

// ---------------------------------------------------------------------------
// The base.

IOnlineMessage::IOnlineMessage(uint32_t typeId) : typeId_(typeId), needsEncoding_(1) {}

IOnlineMessage::IOnlineMessage(uint32_t typeId, const void* peer, const void* bytes, int length)
    : typeId_(typeId), peer_(peer), needsEncoding_(0) {
    stream_.Assign(bytes, length);
}

IOnlineMessage::~IOnlineMessage() = default;

bool IOnlineMessage::ReadTypeId() {
    const uint32_t id = stream_.ReadBits(32);
    return !stream_.Failed() && id == typeId_;
}

void IOnlineMessage::Encode() {
    if (!needsEncoding_) return;
    stream_.Reset();
    WriteFields();
    needsEncoding_ = 0;
}

// ---------------------------------------------------------------------------
// The outgoing queue.

void QueueOnlineMessage(IOnlineMessage* message) {
    if (message == nullptr) return;
    message->markedForSending_ = 1;
    message->queueNext_ = nullptr;
    if (gQueueLast != nullptr)
        gQueueLast->queueNext_ = message;
    else
        gQueueFirst = message;
    gQueueLast = message;
}

IOnlineMessage* TakeQueuedOnlineMessage() {
    IOnlineMessage* message = gQueueFirst;
    if (message == nullptr) return nullptr;
    gQueueFirst = message->queueNext_;
    if (gQueueFirst == nullptr) gQueueLast = nullptr;
    message->queueNext_ = nullptr;
    return message;
}

void ClearOnlineMessageQueue() {
    while (IOnlineMessage* message = TakeQueuedOnlineMessage())
        delete message;
}

int CountQueuedOnlineMessages() {
    int n = 0;
    for (IOnlineMessage* m = gQueueFirst; m != nullptr; m = m->queueNext_)
        ++n;
    return n;
}

void SendQueuedOnlineMessages(OnlineMessageSink* sink) {
    while (IOnlineMessage* message = TakeQueuedOnlineMessage()) {
        message->Encode();
        const BitStream& stream = message->GetStream();
        const int n = stream.GetByteCount();
        if (sink != nullptr && !stream.Failed()) {
            if (n <= kOnlineMessageFragmentBytes) {
                sink->Send(stream.GetBuffer(), n, message->IsReliable());
            } else {
                const uint16_t id = sink->NextFragmentId();
                for (int offset = 0; offset < n; offset += kOnlineMessageFragmentBytes) {
                    const int length =
                        n - offset < kOnlineMessageFragmentBytes ? n - offset : kOnlineMessageFragmentBytes;
                    auto* fragment = new OLMSG_BigMessage(id, n, offset, stream.GetBuffer() + offset, length);
                    if (fragment == nullptr) break;
                    fragment->Encode();
                    sink->Send(fragment->GetStream().GetBuffer(), fragment->GetStream().GetByteCount(), true);
                    delete fragment;
                }
            }
        }
        delete message;
    }
}

// ---------------------------------------------------------------------------
// Receiving.

bool RegisterOnlineMessageType(uint32_t typeId, OnlineMessageFactory factory) {
    if (!IsMessageType(typeId)) return false;
    gFactories[typeId] = factory;
    return true;
}

IOnlineMessage* CreateOnlineMessage(uint32_t typeId, const void* peer, const void* bytes, int length) {
    if (!IsMessageType(typeId) || gFactories[typeId] == nullptr) return nullptr;
    return gFactories[typeId](peer, bytes, length);
}

bool ProcessReceivedOnlineMessage(const void* peer, const void* bytes, int length) {
    if (bytes == nullptr || length < 4) return false;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    const uint32_t typeId = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    IOnlineMessage* message = CreateOnlineMessage(typeId, peer, bytes, length);
    if (message == nullptr) return false;
    const bool read = message->ReadFields();
    if (read) message->Apply();
    delete message;
    return read;
}
