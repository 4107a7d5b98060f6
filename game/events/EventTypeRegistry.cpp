/*
 * Keeps two independent tables of type records, one for events and one for messages, and
 * dispatches parameter records through them. Registration inserts into a sorted array and then
 * rebuilds the search tree from it, so look-ups are valid after each registration. PostEvent and
 * SendMessageFromRecord read the kind key from the first word of their input, find the record and
 * call its function. The tables hold pointers to the records, not copies.
 */
#include "game/events/EventTypeRegistry.h"

#include "core/Console.h"

#include <cstring>

namespace {

// One half of the registry: the records sorted by key, and the same keys and
// records laid out in implicit-binary-tree order for look-ups.
struct Half {
    const EventTypeRecord* sorted[EventTypeRegistry::kCapacity];
    uint32_t treeKeys[EventTypeRegistry::kCapacity];
    const EventTypeRecord* treeRecords[EventTypeRegistry::kCapacity];
    uint32_t count;
};

// Zero-initialised before any static initialiser runs, so kinds may register
// from static initialisers in any order.
constinit Half gEvents{};
constinit Half gMessages{};

// Fills the tree by an in-order walk: the in-order sequence of the implicit
// tree is the sorted sequence.
void FillTree(Half& h, uint32_t node, uint32_t& next) {
    // An index past the count is a missing child. With five records the walk visits nodes 3, 1, 4,
    // 0, 2, which receive sorted entries 0 to 4 in that order.
    if (node >= h.count) return;
    FillTree(h, 2 * node + 1, next);
    h.treeKeys[node] = h.sorted[next]->kindKey;
    h.treeRecords[node] = h.sorted[next];
    ++next;
    FillTree(h, 2 * node + 2, next);
}

bool Register(Half& h, const EventTypeRecord* record, const char* half) {
    if (record == nullptr || record->kindKey == 0) return false;
    // Tested before the duplicate check, so a repeated key offered to a full table is reported as
    // full.
    if (h.count >= EventTypeRegistry::kCapacity) {
        ConsolePrintf("EventTypeRegistry: %s table full, %s not registered\n", half,
                      record->name != nullptr ? record->name : "?");
        return false;
    }
    uint32_t at = 0;
    while (at < h.count && h.sorted[at]->kindKey < record->kindKey)
        ++at;
    if (at < h.count && h.sorted[at]->kindKey == record->kindKey) {
        ConsolePrintf("EventTypeRegistry: %s kind %08x registered twice\n", half, record->kindKey);
        return false;
    }
    // Shifts from the end downwards so that no entry is overwritten before it has been moved.
    for (uint32_t i = h.count; i > at; --i)
        h.sorted[i] = h.sorted[i - 1];
    h.sorted[at] = record;
    ++h.count;
    uint32_t next = 0;
    // The tree's shape depends on the count, so one insertion can move many nodes; it is refilled
    // completely.
    FillTree(h, 0, next);
    return true;
}

// With keys 10 to 50 in steps of 10 the tree reads 40, 20, 50, 10, 30. Looking for 30 goes from
// index 0 to 1 to 4 and hits; looking for 35 goes on to index 10, past the count, and gives null.
const EventTypeRecord* Find(const Half& h, uint32_t key) {
    uint32_t i = 0;
    while (i < h.count) {
        const uint32_t k = h.treeKeys[i];
        if (k == key) return h.treeRecords[i];
        i = k > key ? 2 * i + 1 : 2 * i + 2;
    }
    return nullptr;
}

} // namespace

namespace EventTypeRegistry {

bool RegisterEventType(const EventTypeRecord* record) {
    return Register(gEvents, record, "event");
}

bool RegisterMessageType(const EventTypeRecord* record) {
    return Register(gMessages, record, "message");
}

uint32_t CountEventTypes() {
    return gEvents.count;
}

uint32_t CountMessageTypes() {
    return gMessages.count;
}

} // namespace EventTypeRegistry

const EventTypeRecord* FindEventType(uint32_t key) {
    return Find(gEvents, key);
}

const EventTypeRecord* FindMessageType(uint32_t key) {
    return Find(gMessages, key);
}

EventSys::Event* PostEvent(const void* descriptor, const EventSequencer::DynamicContext* context,
                           bool immediate) {
    if (descriptor == nullptr) return nullptr;
    uint32_t kind;
    // Copying the word puts no alignment demand on the descriptor.
    std::memcpy(&kind, descriptor, sizeof(kind));
    const EventTypeRecord* record = FindEventType(kind);
    if (record == nullptr || record->function.createEvent == nullptr) {
        ConsolePrintf("PostEvent: no event kind %08x\n", kind);
        return nullptr;
    }
    static const EventSequencer::DynamicContext kEmpty{};
    EventSys::Event* event = record->function.createEvent(descriptor, context != nullptr ? context : &kEmpty);
    // Older events waiting in that queue run first. If the queue is already being processed, the
    // pump returns at once and the event waits for the outer loop. After a completed pump the
    // event has been destroyed, so the returned pointer may only be compared with null.
    if (event != nullptr && immediate) EventSys::PumpQueue(EventSys::QueueIndexOf(event));
    return event;
}

int SendMessageFromRecord(const void* record, bool post) {
    if (record == nullptr) return -1;
    uint32_t kind;
    std::memcpy(&kind, record, sizeof(kind));
    // Unlike PostEvent, an unknown kind is not reported on the console; the caller sees only -1.
    const EventTypeRecord* type = FindMessageType(kind);
    if (type == nullptr || type->function.sendMessage == nullptr) return -1;
    return type->function.sendMessage(record, post);
}
