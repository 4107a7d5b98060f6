#pragma once
// The sound-object runtime: a registry through which game code and loaded
// sound modules find each other's named event channels, classes and
// variables at run time.
//
// Module images carry three tables of named entries. Code refers to an entry
// through a static lookup record {name, module id, entry id} and a handle
// that caches the resolved entry; a handle goes stale when its module is
// unregistered and is detected as such at its next use. Classes create
// reference-counted instances; events are fired to subscribers; variables
// hold a 32-bit value and notify their subscribers on change.
//
// All state is global and guarded by one re-entrant mutex. The plain-named
// functions below say whether they lock; each has its other form (where one
// exists) with a Locked or Unlocked suffix. Unlocked forms expect the caller
// to hold the mutex (or to be alone with the entries it touches).
//
// Results: 0 on success, a negative code otherwise.
#include "core/Allocator.h"

#include <cstdint>

// Result codes.
enum : int32_t {
    VRISK_OK = 0,
    VRISK_NO_MEMORY = -1,           // instance memory not available
    VRISK_UNRESOLVED = -3,          // handle unresolved, or found stale (reset)
    VRISK_NO_SUBSCRIBER = -4,       // event fired with no subscriber
    VRISK_NOT_FOUND = -5,           // no registered entry matches the lookup record
    VRISK_NO_ENTRY = -6,            // handle has a valid key but no entry
    VRISK_LATE_ALLOCATOR = -7,      // allocator installed after initialisation
    VRISK_BAD_IMAGE = -8,           // module image: missing, misaligned, or header and tables do not fit
    VRISK_BAD_NAME = -9,            // module image: a name lies outside or has no terminating zero
    VRISK_ALREADY_REGISTERED = -10, // module image registered already
    VRISK_NOT_REGISTERED = -11,     // unregistering an image that is not registered
    VRISK_BAD_LINK = -12,           // module image: an entry's list head is not empty
};

struct VriskInstance;

// A subscriber's callback; which member applies depends on the list the
// node is in.
union VriskCallback {
    // Event subscribers and instance subscribers: (payload, user data).
    void (*payload)(void* payload, void* userData);
    // Variable subscribers: (pointer to the stored value, user data).
    void (*variable)(uint32_t* value, void* userData);
    // Class constructors: (new instance, creation payload, user data).
    void (*constructor)(VriskInstance* instance, void* payload, void* userData);
    // Release listeners: (instance, user data).
    void (*release)(VriskInstance* instance, void* userData);
};

// Owned by the subscriber; lists are doubly linked, new nodes at the head.
struct VriskCallbackNode {
    VriskCallbackNode* next;
    VriskCallbackNode* previous;
    VriskCallback callback;
    void* userData;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(void*) == 4, "the layout below holds 32-bit pointer slots");
static_assert(sizeof(VriskCallbackNode) == 16);
#endif

// A name field: an offset from the module start in the image, a pointer
// once the module is registered.
union VriskName {
    uint32_t offset;
    const char* name;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(VriskName) == 4);
#endif

// A named event channel.
struct VriskSymbolEntry {
    VriskCallbackNode* subscribers;
    VriskName name;
    uint16_t entryId;
    uint16_t generation;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(VriskSymbolEntry) == 12);
#endif

struct VriskClassEntry {
    VriskCallbackNode* constructors; // run for every new instance
    VriskName name;
    uint16_t entryId;
    uint16_t generation;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(VriskClassEntry) == 12);
#endif

struct VriskVariableEntry {
    VriskCallbackNode* subscribers;
    uint32_t value;
    VriskName name;
    uint16_t entryId;
    uint16_t generation;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(VriskVariableEntry) == 16);
#endif

// The start of a module image. The runtime writes the table addresses and
// the module-list links at registration.
struct VriskModuleHeader {
    uint8_t reserved0[10];
    uint16_t symbolCount;
    uint16_t classCount;
    uint16_t variableCount;
    uint16_t moduleId;
    uint16_t reserved1;
    VriskSymbolEntry* symbols;
    VriskClassEntry* classes;
    VriskVariableEntry* variables;
    VriskModuleHeader* next;  // next registered module
    VriskModuleHeader** link; // the link that points to this module
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(VriskModuleHeader) == 40);
#endif

// A cached reference to an entry. Key -3: unresolved; a non-negative key is
// the entry's key word (id | generation << 16) when it was resolved.
struct VriskHandle {
    void* entry;
    int32_t key;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(VriskHandle) == 8);
#endif

// The static record that names an entry.
struct VriskLookupRecord {
    const char* name;
    uint16_t moduleId;
    uint16_t entryId;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(VriskLookupRecord) == 8);
#endif

struct VriskInstance {
    VriskClassEntry* classEntry;
    int32_t refCount;
    VriskCallbackNode* subscribers;
    VriskCallbackNode* releaseListeners;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(VriskInstance) == 16);
#endif

namespace Vrisk {

// ---- Set-up ---------------------------------------------------------------
// VRISK_LATE_ALLOCATOR once initialised (the first allocator stays).
int32_t SetAllocator(QZ::Allocator::ICoreAllocator* allocator);
// Creates the mutex and empties the module list. The runtime stays
// initialised for the rest of the process; a second call changes nothing.
int32_t Init();
void InitHandle(VriskHandle* handle);

// The mutex as a lock / unlock pair (waits without time-out; re-entrant for
// the owning thread). The audio core installs these as its own lock. They
// return the new lock count, or -1 before Init.
int LockMutex();
int UnlockMutex();

// ---- Modules (lock when initialised) ---------------------------------------
// Checks the image of `size` bytes before writing anything: the header and
// the three tables fit, every name lies inside with its terminating zero,
// every entry's subscriber (or constructor) list is empty, since an image
// read from disc holds no live node, and the image is 4-byte aligned and not
// registered already. Then turns
// name offsets into pointers, gives every entry a generation and links the
// module at the head of the module list.
int32_t RegisterModule(void* image, uint32_t size);
// Invalidates every entry's key (handles to them go stale) and unlinks the
// module. Its memory may be freed afterwards only once no handle to its
// entries is used again.
int32_t UnregisterModule(void* image);

// ---- Resolution --------------------------------------------------------------
int32_t ResolveSymbolHandle(VriskHandle* handle, const VriskLookupRecord* record); // locked
int32_t ResolveSymbolHandleUnlocked(VriskHandle* handle, const VriskLookupRecord* record);
int32_t ResolveClassHandle(VriskHandle* handle, const VriskLookupRecord* record); // locked
int32_t ResolveClassHandleUnlocked(VriskHandle* handle, const VriskLookupRecord* record);
int32_t ResolveVariableHandle(VriskHandle* handle, const VriskLookupRecord* record); // unlocked

// ---- Events ------------------------------------------------------------------
int32_t FireEvent(VriskHandle* handle, void* payload); // unlocked
int32_t FireEventLocked(VriskHandle* handle, void* payload);
// Subscribing works on class entries too (their constructor list).
int32_t SubscribeEvent(VriskHandle* handle, VriskCallbackNode* node); // locked
int32_t SubscribeEventUnlocked(VriskHandle* handle, VriskCallbackNode* node);
int32_t UnsubscribeEvent(VriskHandle* handle, VriskCallbackNode* node); // locked
int32_t UnsubscribeEventUnlocked(VriskHandle* handle, VriskCallbackNode* node);

// ---- Variables (unlocked) -------------------------------------------------------
int32_t SetVariable(VriskHandle* handle, const uint32_t* value);
int32_t SubscribeVariable(VriskHandle* handle, VriskCallbackNode* node);
int32_t UnsubscribeVariable(VriskHandle* handle, VriskCallbackNode* node);

// ---- Instances -----------------------------------------------------------------
int32_t CreateInstance(VriskHandle* classHandle, void* payload, VriskInstance** out); // locked
int32_t CreateInstanceUnlocked(VriskHandle* classHandle, void* payload, VriskInstance** out);

namespace Instance {
int32_t Release(VriskInstance* instance); // locked
int32_t ReleaseUnlocked(VriskInstance* instance);
int32_t Notify(VriskInstance* instance, void* payload); // locked
int32_t NotifyUnlocked(VriskInstance* instance, void* payload);
int32_t GetRefCount(VriskInstance* instance, int32_t* out);              // unlocked
int32_t AddSubscriber(VriskInstance* instance, VriskCallbackNode* node); // locked
int32_t AddSubscriberUnlocked(VriskInstance* instance, VriskCallbackNode* node);
int32_t RemoveSubscriber(VriskInstance* instance, VriskCallbackNode* node); // locked
int32_t RemoveSubscriberUnlocked(VriskInstance* instance, VriskCallbackNode* node);
int32_t AddReleaseListener(VriskInstance* instance, VriskCallbackNode* node); // locked
int32_t AddReleaseListenerUnlocked(VriskInstance* instance, VriskCallbackNode* node);
int32_t RemoveReleaseListener(VriskInstance* instance, VriskCallbackNode* node); // locked
int32_t RemoveReleaseListenerUnlocked(VriskInstance* instance, VriskCallbackNode* node);
} // namespace Instance

// ---- Memory (under the mutex) -----------------------------------------------------
// The allocator's (size, "VriskAlloc", flags 1); null when none is installed
// or it has no memory.
void* Alloc(uint32_t size);
void Free(void* block);

// ---- Test hooks ---------------------------------------------------------------------
// Forgets every module, the allocator and the mutex: the runtime is as at
// process start.
void ResetForTesting();
// Sets the generation counter (the next entry registered gets value + 1).
void SetGenerationForTesting(int16_t value);

} // namespace Vrisk
