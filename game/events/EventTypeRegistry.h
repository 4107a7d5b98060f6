#pragma once
// The type registry of events and messages. Each half (event kinds E…,
// message kinds M…) maps the UCrc32 of a kind's name to its record. The keys
// are kept in implicit-binary-tree order (the keys of the sorted sequence
// stored breadth-first, children of index i at 2i+1 and 2i+2), so a look-up
// visits at most eight keys and follows no pointers.
//
// Records are registered at start-up by the code that owns each kind (events
// of this library register themselves; higher libraries register theirs from
// their start-up). The game defines 226 event kinds and 157 message kinds
// (148 that scripts see and send, 9 declared only); each half holds up to 255.
//
// An event kind's function creates the event from a parameter record {32-bit
// kind key, fields...} and a dynamic context; a message kind's function sends
// the message built from a parameter record {32-bit kind key, 32-bit port key,
// payload...}, posted on the general queue when the post flag is set.
#include "core/Hash.h"
#include "game/events/EventSys.h"

#include <cstdint>

namespace EventSequencer {

// The context an event is created in: the trigger or sequence that fired it.
// All zero for an event built by a script.
struct DynamicContext {
    float position[4];   // where it fired; the fourth component is 1.0 for a trigger
    const void* trigger; // the trigger that fired, or null
    const void* other;   // the object that caused it, or null
    uint32_t stamp;      // the trigger registry's stamp when it fired
    uint32_t reserved[15];
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(void*) == 4, "the layout below holds 32-bit pointer slots");
static_assert(sizeof(DynamicContext) == 88, "an event's dynamic context is 88 bytes");
#endif

} // namespace EventSequencer

// One field of a kind's parameter record.
struct EventFieldDescriptor {
    uint32_t typeKey;  // one of EventFieldType (events) or the payload type keys (messages)
    uint32_t fieldKey; // UCrc32 of the field's name
    uint16_t flags;
    uint16_t width; // bytes
};
static_assert(sizeof(EventFieldDescriptor) == 12, "a field descriptor is 12 bytes");

// The field types of the parameter records of events that scripts build.
namespace EventFieldType {
constexpr uint32_t kInt32 = 0xCB6E83A7u;  // 4 bytes
constexpr uint32_t kUInt32 = 0x570A3A9Du; // 4 bytes
constexpr uint32_t kInt64 = 0x0C6C765Bu;  // 8 bytes
constexpr uint32_t kUInt64 = 0xBCBC0BF0u; // 8 bytes
constexpr uint32_t kInt16 = 0x65346453u;  // 2 bytes
constexpr uint32_t kUInt16 = 0x9647A9CAu; // 2 bytes
constexpr uint32_t kInt8 = 0x837E34EEu;   // 1 byte
constexpr uint32_t kUInt8 = 0x25EC65C7u;  // 1 byte
constexpr uint32_t kFloat = 0x9A98B235u;  // 4 bytes
constexpr uint32_t kDouble = 0x49FE54C6u; // 8 bytes
constexpr uint32_t kHashString32 = 0x91D0A144u;
constexpr uint32_t kHashString64 = 0x63E5073Au;
constexpr uint32_t kStringAddress = 0xADFEFC2Cu;
} // namespace EventFieldType

// The payload types of messages that scripts see.
namespace MessageFieldType {
constexpr uint32_t kInt = 0x1febe3feu;
constexpr uint32_t kUnsigned = 0xafee4972u;
constexpr uint32_t kFloat = 0x8d53823cu;
constexpr uint32_t kBool = 0x199f65efu;
constexpr uint32_t kText = 0x2431b5e7u;
constexpr uint32_t kSimable = 0xcc99ef72u;
constexpr uint32_t kVector3 = 0x272cd66du;
constexpr uint32_t kCollectionKey = 0x74391cc5u;
constexpr uint32_t kCarStateRef = 0x89f99e11u;
constexpr uint32_t kSpeechEventRef = 0xd9fc45dau;
constexpr uint32_t kCarHandle = 0xe467365eu;
constexpr uint32_t kKey = 0x6ce5937cu;
constexpr uint32_t kAttribKey64 = 0x26a14bebu;
} // namespace MessageFieldType

using EventCreateFunction = EventSys::Event* (*)(const void* record,
                                                 const EventSequencer::DynamicContext* context);
using MessageSendFunction = int (*)(const void* record, bool post);

struct EventTypeRecord {
    enum : uint32_t {
        kCreatableByName = 1u << 0,
        kScriptCreatable = 1u << 1, // scripts may build the event / see and send the message
    };

    uint32_t kindKey;
    const char* name;
    uint32_t flags;
    union Function {
        EventCreateFunction createEvent; // event kinds
        MessageSendFunction sendMessage; // message kinds
    } function;
    uint32_t fieldCount;
    const EventFieldDescriptor* fields;
    uint32_t recordSize; // events: the fields' bytes; messages: payload plus 8
};

namespace EventTypeRegistry {
constexpr uint32_t kGameEventKinds = 226;
constexpr uint32_t kGameMessageKinds = 157;
constexpr uint32_t kCapacity = 255;

// Adds a record to its half. Refused (false) for null, key 0, a key already
// registered in that half, or a full half. The record must outlive the program.
bool RegisterEventType(const EventTypeRecord* record);
bool RegisterMessageType(const EventTypeRecord* record);
uint32_t CountEventTypes();
uint32_t CountMessageTypes();
} // namespace EventTypeRegistry

// The record of a kind, or null.
const EventTypeRecord* FindEventType(uint32_t key);
const EventTypeRecord* FindMessageType(uint32_t key);

// Posts an event from a static descriptor whose first word is the event kind:
// the kind's create function builds the event in its queue from the descriptor
// and the context (all zero when none is given). With `immediate` clear the
// event is only queued; with it set, the event's queue is processed at once
// (the event has then already run, and the result only tells that it was
// made). Returns the event, or null for an unknown kind, a kind without
// function, or a queue without room.
EventSys::Event* PostEvent(const void* descriptor, const EventSequencer::DynamicContext* context,
                           bool immediate = false);

// Builds a message from a parameter record through its kind's registered
// function; -1 for an unknown kind or a kind without function.
int SendMessageFromRecord(const void* record, bool post);
