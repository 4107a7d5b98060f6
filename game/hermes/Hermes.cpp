/*
 * Delivers messages to the handlers subscribed to their port and kind. Subscribe files a record
 * under the pair's key and indexes it by id; Send walks that pair's list at once, while the
 * posting functions copy the message into an event queue, whose EPostman later calls Send. All of
 * them share one Ports object, whose delivery depth decides whether a removal erases a record or
 * only marks it.
 */
#include "game/hermes/Hermes.h"

#include "core/Console.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace Hermes {

uint32_t SubscriptionCounter = 1;

namespace {

// Port in the high half, kind in the low half: port 1 with kind 2 gives 0x0000000100000002, so
// different pairs cannot collide.
constexpr uint64_t PairKey(uint32_t port, uint32_t kind) {
    return (static_cast<uint64_t>(port) << 32) | kind;
}

struct Ports {
    // Handlers of each (port, kind) pair in subscription order. During a
    // delivery removed records stay in place with id 0 and are compacted once
    // the outermost delivery has returned.
    std::unordered_map<uint64_t, std::vector<Handler>> pairs;
    // Maps a live subscription id to its pair key, so a removal searches one list only.
    std::unordered_map<uint32_t, uint64_t> byId;
    // Pairs holding records marked with id 0. A key can appear more than once.
    std::vector<uint64_t> dirty;
    int deliveryDepth = 0;
};

// Built on first use, so subscribing works even during static initialisation.
Ports& GetPorts() {
    static Ports ports;
    return ports;
}

// The pointer is good only until the pair's list changes, since adding or erasing records can move
// them.
Handler* FindRecord(uint32_t id) {
    if (id == 0) return nullptr;
    Ports& p = GetPorts();
    auto it = p.byId.find(id);
    if (it == p.byId.end()) return nullptr;
    auto pair = p.pairs.find(it->second);
    if (pair == p.pairs.end()) return nullptr;
    for (Handler& h : pair->second)
        if (h.id == id) return &h;
    return nullptr;
}

void Compact() {
    Ports& p = GetPorts();
    for (uint64_t key : p.dirty) {
        auto pair = p.pairs.find(key);
        // A repeated key may find its pair already erased by the earlier entry.
        if (pair == p.pairs.end()) continue;
        std::vector<Handler>& list = pair->second;
        std::erase_if(list, [](const Handler& h) { return h.id == 0; });
        if (list.empty()) p.pairs.erase(pair);
    }
    p.dirty.clear();
}

} // namespace

uint32_t TakeSubscriptionId() {
    uint32_t id = SubscriptionCounter++;
    if (id == 0) id = SubscriptionCounter++; // 0 means "no subscription"
    return id;
}

void StaticHandlerThunk(const Message& message, const Handler& record) {
    if (record.callback != nullptr) record.callback(message);
}

// acceptAnyTarget stays false, so with the default filter 0 the handler hears only messages whose
// target is 0.
Handler Handler::ForFunction(Callback callback, UCrc32 kind, uint32_t targetFilter) {
    Handler h;
    h.callback = callback;
    h.thunk = &StaticHandlerThunk;
    h.kind = kind.GetValue();
    h.id = TakeSubscriptionId();
    h.targetFilter = targetFilter;
    return h;
}

uint32_t Handler::Subscribe(const Handler& record, PortKey port) {
    if (port.IsNull() || record.kind == 0 || (record.thunk == nullptr && record.callback == nullptr)) {
        ConsolePrintf("Hermes: subscription refused (port %08x, kind %08x)\n", port.GetValue(), record.kind);
        return 0;
    }
    Ports& p = GetPorts();
    Handler copy = record;
    if (copy.thunk == nullptr) copy.thunk = &StaticHandlerThunk;
    // Subscribing the same record twice gives the second copy a new id, so callers must keep the
    // returned id rather than the one in their record.
    if (copy.id == 0 || p.byId.count(copy.id) != 0) copy.id = TakeSubscriptionId();
    const uint64_t key = PairKey(port.GetValue(), copy.kind);
    p.pairs[key].push_back(copy);
    p.byId[copy.id] = key;
    return copy.id;
}

uint32_t Handler::Subscribe(PortKey port, UCrc32 kind, const Handler& record) {
    Handler copy = record;
    copy.kind = kind.GetValue();
    return Subscribe(copy, port);
}

uint32_t Handler::Subscribe(const Handler& record, PortKey port, UCrc32 kind) {
    return Subscribe(port, kind, record);
}

bool Handler::Unsubscribe(uint32_t id) {
    if (id == 0) return false;
    Ports& p = GetPorts();
    auto it = p.byId.find(id);
    if (it == p.byId.end()) return false;
    const uint64_t key = it->second;
    // The id is forgotten at once, even during a delivery, so a second Unsubscribe answers false
    // and SetTargetFilter no longer finds it.
    p.byId.erase(it);
    auto pair = p.pairs.find(key);
    if (pair == p.pairs.end()) return false;
    std::vector<Handler>& list = pair->second;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].id != id) continue;
        if (p.deliveryDepth > 0) {
            // Erasing here would shift later handlers down and make a running Send skip one.
            list[i].id = 0; // delivery loops skip it; compacted afterwards
            p.dirty.push_back(key);
        } else {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            if (list.empty()) p.pairs.erase(pair);
        }
        return true;
    }
    return false;
}

bool Unsubscribe(uint32_t id) {
    return Handler::Unsubscribe(id);
}

void SetTargetFilter(uint32_t id, bool filter) {
    if (Handler* h = FindRecord(id)) h->acceptAnyTarget = !filter;
}

uint32_t SubscribeFunction(Callback callback, UCrc32 kind, PortKey port, uint32_t targetFilter) {
    return Handler::Subscribe(Handler::ForFunction(callback, kind, targetFilter), port);
}

uint32_t SubscribeRacerFinished(Callback callback, PortKey port) {
    const uint32_t id = SubscribeFunction(callback, UCrc32("MNotifyRacerFinished"), port);
    SetTargetFilter(id, false);
    return id;
}

// Handlers may send further messages, so deliveries can nest. If the first of three handlers
// unsubscribes the second, its slot stays with id 0, the third is still reached at index 2, and
// the result is 2.
int Message::Send(PortKey port) {
    mPort = port.GetValue();
    if (port.IsNull()) return 0;
    Ports& p = GetPorts();
    const uint64_t key = PairKey(mPort, mKind);
    auto pair = p.pairs.find(key);
    if (pair == p.pairs.end()) return 0;
    // Handlers subscribed during this delivery first hear the next message.
    const size_t count = pair->second.size();
    int called = 0;
    ++p.deliveryDepth;
    for (size_t i = 0; i < count; ++i) {
        // Look the list up again each time: a handler may have subscribed to
        // this pair (the vector may have moved) or removed the pair's handlers.
        auto current = p.pairs.find(key);
        if (current == p.pairs.end() || i >= current->second.size()) break;
        // Taken by value because the handler may subscribe to this same pair and move the vector
        // while its record is in use.
        const Handler record = current->second[i];
        if (record.id == 0) continue; // unsubscribed during this delivery
        if (!record.acceptAnyTarget && record.targetFilter != mTarget) continue;
        record.thunk(*this, record);
        ++called;
    }
    // Only the outermost delivery compacts, because an outer loop may still be indexing the same
    // list.
    if (--p.deliveryDepth == 0 && !p.dirty.empty()) Compact();
    return called;
}

int SendMessageToPort(Message& message, PortKey port) {
    return message.Send(port);
}

Message* AllocatePostedMessage(UCrc32 kind, PortKey port, uint32_t size, int queueIndex) {
    // Bounding the size first also keeps the addition of the EPostman header from wrapping.
    if (size < sizeof(Message) || size > EventSys::kGeneralQueueSize) return nullptr;
    void* mem = EventSys::AllocateEvent(static_cast<uint32_t>(sizeof(EPostman)) + size, queueIndex);
    if (mem == nullptr) return nullptr;
    EPostman* event = new (mem) EPostman();
    // The message is built right behind the 16-byte event: a 24-byte message takes 40 bytes in the
    // queue.
    Message* message = new (event->GetMessage()) Message(kind, size);
    message->SetPort(port);
    return message;
}

int Message::Post(PortKey port, int queueIndex) {
    mPort = port.GetValue();
    if (mSize < sizeof(Message)) {
        ConsolePrintf("Hermes: message %08x with size %u not posted\n", mKind, mSize);
        return 0;
    }
    Message* copy = AllocatePostedMessage(UCrc32(mKind), port, mSize, queueIndex);
    if (copy == nullptr) {
        ConsolePrintf("Hermes: message %08x not posted (queue %d)\n", mKind, queueIndex);
        return 0;
    }
    // Replaces the fresh header too, which is how the target reaches the copy; the port was stored
    // in this message beforehand for the same reason.
    std::memcpy(static_cast<void*>(copy), this, mSize);
    return 1;
}

int PostMessage(UCrc32 kind, PortKey port, const void* payload, uint32_t payloadSize) {
    // Checked before the header size is added, so a huge payload size cannot wrap to a small
    // total.
    if (payloadSize > EventSys::kGeneralQueueSize) return 0;
    const uint32_t size = static_cast<uint32_t>(sizeof(Message)) + payloadSize;
    Message* copy = AllocatePostedMessage(kind, port, size, EventSys::kGeneralQueue);
    if (copy == nullptr) return 0;
    if (payloadSize != 0 && payload != nullptr)
        std::memcpy(reinterpret_cast<unsigned char*>(copy) + sizeof(Message), payload, payloadSize);
    return 1;
}

// The port comes from the message's own header, so it must be set beforehand; with port 0 the
// message is queued but reaches no handler.
int PostToQueue(const Message& message, int queueIndex) {
    if (message.GetSize() < sizeof(Message)) return 0;
    Message* posted = AllocatePostedMessage(UCrc32(message.GetKind()), PortKey(message.GetPort()),
                                            message.GetSize(), queueIndex);
    if (posted == nullptr) return 0;
    std::memcpy(static_cast<void*>(posted), &message, message.GetSize());
    return 1;
}

int PostToQueue(int queueIndex, const Message& message) {
    return PostToQueue(message, queueIndex);
}

int PostToQueue(const Message& message) {
    return PostToQueue(message, EventSys::kGeneralQueue);
}

// Changes the caller's message as well: it keeps the new target and port.
int PostToQueue(PortKey port, Message& message, uint32_t target) {
    message.SetTarget(target);
    return message.Post(port, EventSys::kGeneralQueue);
}

// Delivers the message in place from the event's memory, so a handler that needs its contents
// later must copy them.
void EPostman::Process() {
    Message* message = GetMessage();
    message->Send(PortKey(message->GetPort()));
}

uint32_t CountHandlers(PortKey port, UCrc32 kind) {
    Ports& p = GetPorts();
    auto pair = p.pairs.find(PairKey(port.GetValue(), kind.GetValue()));
    if (pair == p.pairs.end()) return 0;
    uint32_t n = 0;
    // Records removed during a running delivery remain in the list with id 0 and are not counted.
    for (const Handler& h : pair->second)
        if (h.id != 0) ++n;
    return n;
}

// The id counter keeps running, so an id held from before the reset does not soon match a new
// subscription.
void ResetPorts() {
    Ports& p = GetPorts();
    if (p.deliveryDepth > 0) return; // never pull the lists from under a delivery
    p.pairs.clear();
    p.byId.clear();
    p.dirty.clear();
}

} // namespace Hermes
