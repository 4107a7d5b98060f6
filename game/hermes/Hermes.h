#pragma once
// Typed messages and named ports. A message is a 16-byte header {kind, port,
// size, target} followed by its payload; kinds and ports are the UCrc32 keys
// of their names. Handlers subscribe to a (port, kind) pair:
//  - Send delivers at once, in subscription order, to every handler of the
//    pair whose target filter equals the message's target or that accepts any
//    target;
//  - Post copies the message behind an EPostman event in an event queue, and
//    the message is sent when that queue processes the event.
// Handlers may subscribe and unsubscribe (themselves or others) while a
// message is being delivered: a handler removed during a delivery is not
// called afterwards, and a handler added during a delivery first hears the
// next message. Game thread only.
#include "core/Hash.h"
#include "game/events/EventSys.h"

#include <cstdint>

namespace Hermes {

// The key of a message port: the UCrc32 of its name, 0 for null or empty.
class PortKey {
public:
    constexpr PortKey() = default;
    constexpr PortKey(const char* name) : mKey(HashString32(name)) {}
    constexpr PortKey(uint32_t key) : mKey(key) {}
    constexpr PortKey(UCrc32 key) : mKey(key.GetValue()) {}

    constexpr uint32_t GetValue() const { return mKey; }
    constexpr bool IsNull() const { return mKey == 0; }
    friend constexpr bool operator==(PortKey a, PortKey b) { return a.mKey == b.mKey; }

private:
    uint32_t mKey = 0;
};

// Header of every message; the payload follows at byte 16.
class Message {
public:
    constexpr Message() = default;
    // `size` is the whole message in bytes, header included.
    constexpr Message(UCrc32 kind, uint32_t size, uint32_t target = 0)
        : mKind(kind.GetValue()), mPort(0), mSize(size), mTarget(target) {}

    constexpr uint32_t GetKind() const { return mKind; }
    constexpr uint32_t GetPort() const { return mPort; }
    constexpr uint32_t GetSize() const { return mSize; }
    constexpr uint32_t GetTarget() const { return mTarget; }
    void SetTarget(uint32_t target) { mTarget = target; }
    void SetPort(PortKey port) { mPort = port.GetValue(); }
    const unsigned char* GetPayload() const { return reinterpret_cast<const unsigned char*>(this + 1); }

    // Stores the port key and delivers at once; returns the number of handlers
    // called (0 for port 0 or a pair without handlers).
    int Send(PortKey port);
    // Stores the port key and queues a copy (size from the header) for
    // delivery when queue `queueIndex` is pumped. Returns 1 when queued, 0
    // when refused (a size below the header, an unknown queue, a full queue).
    int Post(PortKey port, int queueIndex = EventSys::kGeneralQueue);

private:
    uint32_t mKind = 0;
    uint32_t mPort = 0;
    uint32_t mSize = sizeof(uint32_t) * 4;
    uint32_t mTarget = 0;
};
static_assert(sizeof(Message) == 16, "the message header is four 32-bit words");

// The same as Message::Send.
int SendMessageToPort(Message& message, PortKey port);
// Posts a message of `kind` whose payload (`payloadSize` bytes) is copied
// from `payload`, to the port, on the general queue.
int PostMessage(UCrc32 kind, PortKey port, const void* payload, uint32_t payloadSize);

struct Handler;
using Callback = void (*)(const Message& message);
using Thunk = void (*)(const Message& message, const Handler& record);

// The one counter from which every handler record takes its subscription id
// (the filler takes its value and increments it). Ids start at 1.
extern uint32_t SubscriptionCounter;
uint32_t TakeSubscriptionId();

// Calls the record's callback with the message (plain-function handlers).
void StaticHandlerThunk(const Message& message, const Handler& record);

// A subscription record. Delivery calls the thunk with the message and the
// record; the thunk reaches the callback or the owner's member function.
struct Handler {
    Callback callback = nullptr; // called with the message
    void* owner = nullptr;       // none for plain-function handlers
    Thunk thunk = nullptr;       // called by delivery
    uint32_t kind = 0;           // message kind key
    uint32_t id = 0;             // subscription id
    uint32_t targetFilter = 0;   // target this handler listens to
    bool acceptAnyTarget = false;

    // A record for a plain function, its id taken from the counter.
    static Handler ForFunction(Callback callback, UCrc32 kind, uint32_t targetFilter = 0);
    // A record for a member function of `owner`, its id taken from the counter.
    template <class T, void (T::*Member)(const Message&)>
    static Handler ForMember(T* owner, UCrc32 kind, uint32_t targetFilter = 0) {
        Handler h;
        h.owner = owner;
        h.thunk = &MemberThunk<T, Member>;
        h.kind = kind.GetValue();
        h.id = TakeSubscriptionId();
        h.targetFilter = targetFilter;
        return h;
    }

    // Adds a copy of the record to the handlers of (port, record's kind) and
    // returns the record's subscription id. A record without id or with an id
    // already in use gets a fresh one from the counter. Refused (0) for port
    // 0, kind 0 or a record with neither thunk nor callback.
    static uint32_t Subscribe(const Handler& record, PortKey port);
    static uint32_t Subscribe(PortKey port, UCrc32 kind, const Handler& record);
    static uint32_t Subscribe(const Handler& record, PortKey port, UCrc32 kind);
    // Removes a subscription; false for an unknown id or 0.
    static bool Unsubscribe(uint32_t id);

private:
    template <class T, void (T::*Member)(const Message&)>
    static void MemberThunk(const Message& message, const Handler& record) {
        (static_cast<T*>(record.owner)->*Member)(message);
    }
};

bool Unsubscribe(uint32_t id);
// Sets the accept-any-target flag of the subscription to the opposite of
// `filter`; an unknown id or 0 does nothing.
void SetTargetFilter(uint32_t id, bool filter);

// Subscribes a plain function to `kind` on the port; returns the id.
uint32_t SubscribeFunction(Callback callback, UCrc32 kind, PortKey port, uint32_t targetFilter = 0);
// Subscribes a plain function to kind M (a message type with a kKind key).
template <class M> uint32_t SubscribeFunction(Callback callback, PortKey port, uint32_t targetFilter = 0) {
    return SubscribeFunction(callback, M::kKind, port, targetFilter);
}
// Subscribes a plain function to "MNotifyRacerFinished" on the port,
// accepting any target.
uint32_t SubscribeRacerFinished(Callback callback, PortKey port);

// Posting forms: the message is copied behind an EPostman event.
int PostToQueue(const Message& message, int queueIndex);
int PostToQueue(int queueIndex, const Message& message);
int PostToQueue(const Message& message); // the general queue
// Sets port and target, then posts on the general queue.
int PostToQueue(PortKey port, Message& message, uint32_t target);
// Room for a message of `size` bytes built in place behind an EPostman event
// in the queue, its header set to (kind, port, size, target 0); the caller
// fills the payload. Null when refused.
Message* AllocatePostedMessage(UCrc32 kind, PortKey port, uint32_t size, int queueIndex);

// The event that carries a posted message; the message follows it.
class alignas(16) EPostman : public EventSys::Event {
public:
    static constexpr UCrc32 kKind{"Hermes::EPostman"};
    EPostman() : Event(kKind.GetValue()) {}
    void Process() override;
    Message* GetMessage() { return reinterpret_cast<Message*>(reinterpret_cast<unsigned char*>(this) + 16); }
};
static_assert(sizeof(EPostman) == 16, "the posted message starts 16 bytes into the event");

// The number of live subscriptions of a (port, kind) pair.
uint32_t CountHandlers(PortKey port, UCrc32 kind);
// Drops every subscription (shutdown and tests).
void ResetPorts();

} // namespace Hermes
