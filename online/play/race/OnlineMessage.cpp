/*
 * Carries typed messages between peers: it allocates them from one slot pool, queues and encodes
 * the outgoing ones, and rebuilds and applies the received ones. SendQueuedOnlineMessages drains
 * the outgoing queue and cuts a message that is too long into OLMSG_BigMessage fragments. On the
 * other side QueueReceivedOnlineData stores what arrives, and ProcessReceivedOnlineMessages later
 * reads and applies it on the game thread, collecting fragments in piles until a message is whole.
 * Whoever takes a message off a list owns it and must delete it. InitOnlineMessages must run on
 * the game thread, whose identity it records.
 */
#include "online/play/race/OnlineMessage.h"

#include "core/MemoryPool.h"
#include "core/Mutex.h"
#include "core/SlotPool.h"
#include "platform/sys/Thread.h"

#include <cstring>
#include <new>

namespace {

constexpr int kPoolSlots = 64;

SlotPool* gPool = nullptr;
// Guards gPool and its slots, because messages are made and deleted on receiving threads as well
// as on the game thread.
CriticalSection gPoolLock;

// The outgoing queue has no lock, unlike the received lists, so queueing, sending and clearing
// must stay on one thread.
IOnlineMessage* gQueueFirst = nullptr;
IOnlineMessage* gQueueLast = nullptr;

OnlineMessageFactory gFactories[OLMSGType_Count] = {};

bool IsMessageType(uint32_t typeId) {
    // Ids 31 to 33 lie inside the range but are refused, both for registering a factory and for
    // creating a message.
    return typeId < OLMSGType_Count && !(typeId >= 31 && typeId <= 33);
}

uint32_t LoadTypeId(const void* bytes) {
    // Built byte by byte, most significant first, so it works on any alignment and host byte
    // order: 00 00 01 02 gives 258.
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// The slots live in the online pool once the online start-up has made it;
// a run without it (a race host of its own) takes them from the main pool,
// as does an online pool without room for them, rather than stopping.
unsigned PoolForSlots() {
    const MemoryPool* online = GetMemoryPool(kOnlinePool);
    const int needed = kPoolSlots * int(kOnlineMessageSlotSize) + 256;
    // The slots need one unbroken block, so the test is on the largest free block and not on the
    // total free space.
    if (online != nullptr && online->IsInUse() && GetPoolLargestFree(kOnlinePool) >= needed)
        return unsigned(kOnlinePool);
    return unsigned(kMainPool);
}

} // namespace

uint32_t GetOnlineProtocolValue() {
    return OLMSG_ProtocolValue;
}

// ---------------------------------------------------------------------------
// The pool.

void* AllocateOnlineMessage(size_t size) {
    if (size > kOnlineMessageSlotSize) return nullptr;
    gPoolLock.Enter();
    // The pool is made by the first allocation, and the memory pool it lives in is chosen at that
    // moment and kept until shutdown.
    if (gPool == nullptr)
        gPool = NewSlotPool(int(kOnlineMessageSlotSize), kPoolSlots, "OLMSG_SlotPool", PoolForSlots());
    void* slot = gPool->Malloc(); // zero-filled
    gPoolLock.Leave();
    return slot;
}

void FreeOnlineMessageSlot(void* slot) {
    if (slot == nullptr) return;
    gPoolLock.Enter();
    // A slot of a pool that was shut down since is not this pool's.
    if (gPool != nullptr && gPool->GetSlotNumber(slot) >= 0) gPool->Free(slot);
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

// Being noexcept, it makes a new expression yield null, with no constructor run, when the class is
// larger than a slot. Code that creates messages has to test for null.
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
    // A received message starts with the raw bytes alone; its fields hold nothing from the peer
    // until ReadFields has succeeded.
    stream_.Assign(bytes, length);
}

IOnlineMessage::~IOnlineMessage() = default;

// Consumes the first 32 bits of the stream, so a ReadFields must call it before it reads any other
// field.
bool IOnlineMessage::ReadTypeId() {
    const uint32_t id = stream_.ReadBits(32);
    return !stream_.Failed() && id == typeId_;
}

void IOnlineMessage::Encode() {
    // The encoded bytes are kept: a second call does nothing, and a field changed after the first
    // call does not reach the stream while needsEncoding_ is 0. Received messages start in that
    // state.
    if (!needsEncoding_) return;
    stream_.Reset();
    WriteFields();
    needsEncoding_ = 0;
}

// ---------------------------------------------------------------------------
// The outgoing queue.

void QueueOnlineMessage(IOnlineMessage* message) {
    // The queue takes ownership. A message has a single queueNext_ link, so it must not be on any
    // other list when it comes here.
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
    // Without this the next message queued would be linked behind one that has already left the
    // queue, and gQueueFirst would be overwritten too late to find it.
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

// Empties the queue whatever happens: with a null sink, or when encoding failed, the message is
// deleted unsent. Each message leaves the queue before it is sent, so one queued from inside Send
// goes out in the same call.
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
                // With F as the fragment size and n = 2F + 10, the offsets are 0, F and 2F and the
                // last length is 10. All the pieces share one id, by which the receiver finds
                // their pile.
                for (int offset = 0; offset < n; offset += kOnlineMessageFragmentBytes) {
                    const int length =
                        n - offset < kOnlineMessageFragmentBytes ? n - offset : kOnlineMessageFragmentBytes;
                    auto* fragment = new OLMSG_BigMessage(id, n, offset, stream.GetBuffer() + offset, length);
                    if (fragment == nullptr) break;
                    fragment->Encode();
                    // Fragments go out as reliable even when the message itself is not, since one
                    // lost piece would keep the whole from being rebuilt. Each is deleted before
                    // the next is made, so splitting holds only one extra slot at a time.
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
    // A later registration replaces the earlier one, and a null factory makes the type
    // unreceivable. A factory for OLMSGType_BigMessage is never called, as CreateOnlineMessage
    // builds that type itself.
    gFactories[typeId] = factory;
    return true;
}

IOnlineMessage* CreateOnlineMessage(uint32_t typeId, const void* peer, const void* bytes, int length,
                                    bool* immediate) {
    // Set before the checks, so the caller's flag is valid even when null is returned.
    if (immediate != nullptr) *immediate = typeId == OLMSGType_CarState;
    if (!IsMessageType(typeId)) return nullptr;
    if (typeId == OLMSGType_BigMessage) return new OLMSG_BigMessage(peer, bytes, length);
    if (gFactories[typeId] == nullptr) return nullptr;
    return gFactories[typeId](peer, bytes, length);
}

// The direct path: reads and applies one message during the call, without the received lists or
// the thread check. The result tells whether the fields could be read.
bool ProcessReceivedOnlineMessage(const void* peer, const void* bytes, int length) {
    if (bytes == nullptr || length < 4) return false;
    const uint32_t typeId = LoadTypeId(bytes);
    // A fragment alone makes no message.
    if (typeId == OLMSGType_BigMessage) return false;
    IOnlineMessage* message = CreateOnlineMessage(typeId, peer, bytes, length);
    if (message == nullptr) return false;
    const bool read = message->ReadFields();
    if (read) message->Apply();
    delete message;
    return read;
}

// ---------------------------------------------------------------------------
// Fragments.

OLMSG_BigMessage::OLMSG_BigMessage(uint16_t id, int total, int offset_, const uint8_t* data, int length_)
    : IOnlineMessage(OLMSGType_BigMessage), messageId(id), totalLength(uint16_t(total)),
      offset(uint16_t(offset_)), length(uint16_t(length_)) {
    if (length > kOnlineMessageFragmentBytes) length = kOnlineMessageFragmentBytes;
    std::memcpy(bytes, data, length);
}

OLMSG_BigMessage::OLMSG_BigMessage(const void* peer, const void* data, int n)
    : IOnlineMessage(OLMSGType_BigMessage, peer, data, n) {}

void OLMSG_BigMessage::WriteFields() {
    BitStream& s = GetStream();
    // Five 32-bit values, 20 bytes in all, come before the data, although the members are
    // narrower. ReadFields must take them in this same order.
    s.WriteBits(typeId_, 32);
    s.WriteBits(messageId, 32);
    s.WriteBits(totalLength, 32);
    s.WriteBits(offset, 32);
    s.WriteBits(length, 32);
    s.WriteBytes16(bytes, length);
}

bool OLMSG_BigMessage::ReadFields() {
    BitStream& s = GetStream();
    if (!ReadTypeId()) return false;
    const uint32_t id = s.ReadBits(32);
    const uint32_t total = s.ReadBits(32);
    const uint32_t at = s.ReadBits(32);
    const uint32_t n = s.ReadBits(32);
    // A larger id would be cut when stored in 16 bits and could then match another message's pile.
    if (s.Failed() || id > 0xFFFFu) return false;
    // The fragment must lie inside a total that fits one message.
    if (total == 0 || total > uint32_t(kOnlineMessageMaxBytes)) return false;
    // The order of the tests matters: at < total is settled first, so total - at cannot wrap,
    // while at + n could. With total 3000 and at 2800, an n of 300 exceeds the remaining 200 and
    // is refused.
    if (n == 0 || n > uint32_t(kOnlineMessageFragmentBytes) || at >= total || n > total - at) return false;
    if (s.ReadBytes16(bytes, int(n)) != int(n)) return false;
    // The header members are set only now, after the checks, so a refused fragment keeps its
    // initial ones.
    messageId = uint16_t(id);
    totalLength = uint16_t(total);
    offset = uint16_t(at);
    length = uint16_t(n);
    return !s.Failed();
}

// The lists the received side keeps, linked through the messages' queue
// links: the received queue, the car states handed to the game thread and
// the fragments of each pile.
struct OnlineMessageLists {
    // A first-in, first-out list that needs no memory of its own. It does no locking, and it has
    // no destructor that frees its messages: the owner calls Free. Copying a List copies just the
    // two pointers.
    struct List {
        IOnlineMessage* first = nullptr;
        IOnlineMessage* last = nullptr;

        void Append(IOnlineMessage* m) {
            m->queueNext_ = nullptr;
            if (last != nullptr)
                last->queueNext_ = m;
            else
                first = m;
            last = m;
        }
        IOnlineMessage* Take() {
            IOnlineMessage* m = first;
            if (m == nullptr) return nullptr;
            first = m->queueNext_;
            if (first == nullptr) last = nullptr;
            m->queueNext_ = nullptr;
            return m;
        }
        void Free() {
            while (IOnlineMessage* m = Take())
                delete m;
        }
        static IOnlineMessage* Next(IOnlineMessage* m) { return m->queueNext_; }
        // Unlinks the earliest match and keeps the order of the rest. When the match is the head,
        // first moves on; when it is the tail, last falls back to the one before, or to null if
        // the list is now empty.
        IOnlineMessage* TakeFirstOfType(uint32_t typeId) {
            IOnlineMessage* previous = nullptr;
            for (IOnlineMessage* m = first; m != nullptr; previous = m, m = m->queueNext_) {
                if (m->GetTypeId() != typeId) continue;
                (previous != nullptr ? previous->queueNext_ : first) = m->queueNext_;
                if (last == m) last = previous;
                m->queueNext_ = nullptr;
                return m;
            }
            return nullptr;
        }
        int Count() const {
            int n = 0;
            for (IOnlineMessage* m = first; m != nullptr; m = m->queueNext_)
                ++n;
            return n;
        }
    };
};

namespace {

using List = OnlineMessageLists::List;

// A message being reassembled from the fragments of one peer.
struct FragmentPile {
    // The other members have meaning only while this is set; a closed pile is free for any peer.
    bool open = false;
    const void* peer = nullptr;
    uint16_t messageId = 0;
    int totalLength = 0;
    int received = 0;    // bytes of the fragments so far
    uint32_t opened = 0; // order of opening, to find a peer's oldest
    List fragments;
};

// Eight peers of a full game, each with its open piles.
constexpr int kPiles = 8 * kOnlineFragmentPilesPerPeer;
FragmentPile gPiles[kPiles];
uint32_t gPilesOpened = 0;
// The reassembled message (game thread only).
uint8_t gWhole[kOnlineMessageMaxBytes];

// Where both locks are needed, as in ClearOnlineMessageQueues, this one is entered before
// gCarStateLock. New code must keep that order or two threads could block each other.
CriticalSection gInboundLock;
List gReceived;
CriticalSection gCarStateLock;
List gCarStates;

platform::sys::Thread* gGameThread = nullptr;

bool OnGameThread() {
    // Until InitOnlineMessages has run there is no recorded thread, and every caller counts as the
    // game thread.
    return gGameThread == nullptr || platform::sys::Thread::Current() == gGameThread;
}

void ClosePile(FragmentPile& pile) {
    // The fragments must be freed before the reset, which overwrites the only pointers to them.
    pile.fragments.Free();
    pile = FragmentPile{};
}

// Reads and applies a received message, then destroys it.
void ApplyReceived(IOnlineMessage* message) {
    if (message->ReadFields()) message->Apply();
    delete message;
}

void CompletePile(FragmentPile& pile) {
    std::memset(gWhole, 0, sizeof gWhole);
    for (IOnlineMessage* m = pile.fragments.first; m != nullptr; m = List::Next(m)) {
        auto* f = static_cast<OLMSG_BigMessage*>(m);
        // Each piece is placed by its own offset, so the order of arrival does not matter.
        std::memcpy(gWhole + f->offset, f->bytes, f->length);
    }
    const void* peer = pile.peer;
    const int total = pile.totalLength;
    // Closed before the message is created, so that the fragments' slots are back in the pool when
    // the message needs one. The peer and total are copied out first because closing resets them.
    ClosePile(pile);
    if (total < 4) return;
    const uint32_t typeId = LoadTypeId(gWhole);
    // A fragment inside a fragment is no message.
    if (typeId == OLMSGType_BigMessage) return;
    if (IOnlineMessage* message = CreateOnlineMessage(typeId, peer, gWhole, total)) ApplyReceived(message);
}

} // namespace

void InitOnlineMessages() {
    gGameThread = platform::sys::Thread::Current();
    FreeOnlineMessageSlot(AllocateOnlineMessage(sizeof(IOnlineMessage))); // the pool exists from now on
}

// True means that the data was accepted, not that it was read: a message whose fields turn out bad
// is dropped later without the caller learning of it.
bool QueueReceivedOnlineData(const void* peer, const void* bytes, int length) {
    if (bytes == nullptr || length < 4 || length > kOnlineMessageMaxBytes) return false;
    bool immediate = false;
    IOnlineMessage* message = CreateOnlineMessage(LoadTypeId(bytes), peer, bytes, length, &immediate);
    if (message == nullptr) return false;
    // Car states skip the received queue. On the game thread they are applied at once; from
    // another thread they wait in their own list, which is emptied ahead of the queue.
    if (immediate) {
        if (OnGameThread()) {
            ApplyReceived(message);
        } else {
            gCarStateLock.Enter();
            gCarStates.Append(message);
            gCarStateLock.Leave();
        }
        return true;
    }
    gInboundLock.Enter();
    gReceived.Append(message);
    gInboundLock.Leave();
    return true;
}

void ProcessReceivedOnlineMessages() {
    for (;;) {
        // The lock covers only the removal, so receiving threads can go on appending while a
        // message is applied. The loop runs until the list is found empty, which includes messages
        // added meanwhile.
        gCarStateLock.Enter();
        IOnlineMessage* carState = gCarStates.Take();
        gCarStateLock.Leave();
        if (carState == nullptr) break;
        ApplyReceived(carState);
    }
    for (;;) {
        gInboundLock.Enter();
        IOnlineMessage* message = gReceived.Take();
        gInboundLock.Leave();
        if (message == nullptr) break;
        if (message->GetTypeId() == OLMSGType_BigMessage) {
            auto* fragment = static_cast<OLMSG_BigMessage*>(message);
            if (fragment->ReadFields())
                AddOnlineMessageFragment(fragment);
            else
                delete fragment;
            continue;
        }
        ApplyReceived(message);
    }
}

// Takes ownership of a fragment whose ReadFields has already succeeded. One pass over the piles
// finds the message's own pile, the first free one, and the peer's count and oldest pile.
void AddOnlineMessageFragment(OLMSG_BigMessage* fragment) {
    if (fragment == nullptr) return;
    const void* peer = fragment->GetPeer();
    FragmentPile* pile = nullptr;
    FragmentPile* oldestOfPeer = nullptr;
    FragmentPile* free = nullptr;
    int ofPeer = 0;
    for (FragmentPile& p : gPiles) {
        if (!p.open) {
            if (free == nullptr) free = &p;
            continue;
        }
        if (p.peer != peer) continue;
        if (p.messageId == fragment->messageId) pile = &p;
        ++ofPeer;
        // The unsigned difference survives the counter's wrap: with the current oldest at 2 and p
        // at 0xFFFFFFFF it is 0xFFFFFFFD, above half the range, so p counts as older.
        if (oldestOfPeer == nullptr || p.opened - oldestOfPeer->opened > 0x80000000u) oldestOfPeer = &p;
    }
    if (pile == nullptr) {
        // A peer at its limit gives up its own oldest pile even when others are free, so it never
        // holds more than its share.
        if (ofPeer >= kOnlineFragmentPilesPerPeer) {
            ClosePile(*oldestOfPeer);
            free = oldestOfPeer;
        }
        if (free == nullptr) { // every pile is taken by other peers: drop the oldest of all
            for (FragmentPile& p : gPiles)
                if (free == nullptr || p.opened - free->opened > 0x80000000u) free = &p;
            ClosePile(*free);
        }
        pile = free;
        pile->open = true;
        pile->peer = peer;
        pile->messageId = fragment->messageId;
        pile->totalLength = fragment->totalLength;
        pile->opened = gPilesOpened++;
    }
    // The first fragment fixed the total. With 900 of 1000 bytes received, another 200 would make
    // 1100, so the new fragment and the whole pile are dropped.
    if (fragment->totalLength != pile->totalLength || pile->received + fragment->length > pile->totalLength) {
        // The pile can no longer become its message.
        delete fragment;
        ClosePile(*pile);
        return;
    }
    pile->received += fragment->length;
    pile->fragments.Append(fragment);
    if (pile->received == pile->totalLength) CompletePile(*pile);
}

// Piles are matched by the peer pointer alone, so a departed peer's piles must go before another
// peer can appear at the same address.
void DiscardFragmentsOfPeer(const void* peer) {
    for (FragmentPile& p : gPiles)
        if (p.open && p.peer == peer) ClosePile(p);
}

void ClearOnlineMessageQueues() {
    gInboundLock.Enter();
    gReceived.Free();
    gCarStateLock.Enter();
    gCarStates.Free();
    gCarStateLock.Leave();
    gInboundLock.Leave();
    ClearOnlineMessageQueue();
    for (FragmentPile& p : gPiles)
        if (p.open) ClosePile(p);
}

void ShutdownOnlineMessages() {
    // The lists are emptied while the pool still exists. A message held elsewhere may be deleted
    // later: FreeOnlineMessageSlot then finds no pool and leaves the slot alone.
    ClearOnlineMessageQueues();
    gPoolLock.Enter();
    SlotPool* pool = gPool;
    gPool = nullptr;
    gPoolLock.Leave();
    if (pool != nullptr) DeleteSlotPool(pool);
}

int CountReceivedOnlineMessages() {
    gInboundLock.Enter();
    const int n = gReceived.Count();
    gInboundLock.Leave();
    return n;
}

// The caller becomes the owner of the earliest match, which is still unread, and gets null when
// there is none. Car states are never found here, as they wait in gCarStates.
IOnlineMessage* TakeReceivedOnlineMessage(uint32_t typeId) {
    gInboundLock.Enter();
    IOnlineMessage* found = gReceived.TakeFirstOfType(typeId);
    gInboundLock.Leave();
    return found;
}

int CountOnlineFragmentPiles() {
    int n = 0;
    for (const FragmentPile& p : gPiles)
        n += p.open ? 1 : 0;
    return n;
}
