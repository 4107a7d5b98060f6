/*
 * Keeps a registry of module images and lets code reach their symbols, classes and variables
 * through handles that detect when an entry has gone. RegisterModule checks an image, turns its
 * name offsets into pointers and links it into a global list; the Resolve functions search that
 * list and store an entry pointer and key in a handle, and each later operation checks that key
 * first. Events and variables call the nodes subscribed to an entry, while instances are
 * reference-counted objects built by a class's constructor callbacks. The list, generation
 * counter, allocator and mutex are shared globals. SetAllocator must precede Init, and Init should
 * precede registration. Functions that do not take the mutex themselves rely on the caller for
 * exclusion.
 */
#include "audio/engine/modules/Vrisk.h"

#include "audio/engine/core/Dsp.h"
#include "core/Mutex.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace Vrisk {
namespace {

// Global state.
QZ::Allocator::ICoreAllocator* gAllocator = nullptr;
bool gAllocatorInstalled = false;
bool gInitialised = false;
// The mutex is built in static storage, so it needs no allocator.
alignas(Mutex) unsigned char gMutexStorage[sizeof(Mutex)];
Mutex* gMutex = nullptr;
// The list is intrusive: its links lie in the module headers, so an image must stay in memory
// while it is registered.
VriskModuleHeader* gModules = nullptr; // most recent first
int16_t gGeneration = 0;

constexpr uint32_t kHeaderBytes = sizeof(VriskModuleHeader);

// Holds the mutex for a scope; before Init there is none to take.
class Lock {
public:
    // Remembers whether the mutex was taken, so that the destructor unlocks only what this object
    // locked. Locks nest, as when CreateInstance reaches Alloc, so the mutex has to be re-entrant.
    Lock() : held_(gMutex != nullptr) {
        if (held_) gMutex->Lock();
    }
    ~Lock() {
        if (held_) gMutex->Unlock();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    bool held_;
};

template <class Entry> int32_t KeyOf(const Entry* entry) {
    // The entry id fills the low 16 bits and the generation the high 16: id 5 with generation 3
    // gives 0x00030005. Generations up to 32767 keep the key non-negative, leaving negative values
    // free for status codes.
    return int32_t(uint32_t(entry->entryId) | (uint32_t(entry->generation) << 16));
}

// The checks every operation on a handle makes, in this order: a negative
// key is the result; a missing entry is an error; a key that no longer
// matches the entry's makes the handle unresolved again.
template <class Entry> int32_t CheckHandle(VriskHandle* handle, Entry** out) {
    if (handle->key < 0) return handle->key;
    if (handle->entry == nullptr) return VRISK_NO_ENTRY;
    Entry* entry = static_cast<Entry*>(handle->entry);
    // This reads the entry itself, so an unregistered image must stay readable for as long as
    // handles that point into it are still checked.
    if (KeyOf(entry) != handle->key) {
        handle->entry = nullptr;
        handle->key = VRISK_UNRESOLVED;
        return VRISK_UNRESOLVED;
    }
    *out = entry;
    return VRISK_OK;
}

// Calls (payload, user data) on every node; the next node is read before
// each call so a callback may remove its own node.
void CallPayload(VriskCallbackNode* node, void* payload) {
    while (node != nullptr) {
        // Reading ahead protects only against removal of the current node. A callback that removes
        // and frees the following node would leave this walk with a dead pointer. Nodes pushed to
        // the front during the walk are not visited.
        VriskCallbackNode* next = node->next;
        if (node->callback.payload != nullptr) node->callback.payload(payload, node->userData);
        node = next;
    }
}

// Subscribers get the address of the stored value, not a copy, so each sees whatever it holds at
// the time of its call.
void CallVariable(VriskCallbackNode* node, uint32_t* value) {
    while (node != nullptr) {
        VriskCallbackNode* next = node->next;
        if (node->callback.variable != nullptr) node->callback.variable(value, node->userData);
        node = next;
    }
}

uint16_t NextGeneration() {
    gGeneration = int16_t(uint16_t(gGeneration) + 1u);
    // After 32767 the counter turns negative and restarts at 1, so the sign bit of a key stays
    // clear and the 0xFFFF that Invalidate writes is not handed out.
    if (gGeneration < 0) gGeneration = 1;
    return uint16_t(gGeneration);
}

// ---- Image checks -------------------------------------------------------------

// A name, with its terminating zero, must lie in bytes that nothing writes
// while the module is registered: the header before its table pointers, or
// after the tables. A name inside the pointer slots or an entry would change
// at fix-up or when a value is set, and could then lose its zero.
bool NameFits(const uint8_t* image, uint32_t size, uint32_t tablesEnd, uint32_t offset) {
    constexpr uint32_t kFixedHeaderBytes = offsetof(VriskModuleHeader, symbols);
    if (offset < kFixedHeaderBytes)
        return std::memchr(image + offset, 0, kFixedHeaderBytes - offset) != nullptr;
    // With tables ending at byte 120 of a 200-byte image, offset 150 is searched for a zero over
    // the last 50 bytes, while offset 200 is refused.
    if (offset < tablesEnd || offset >= size) return false;
    return std::memchr(image + offset, 0, size - offset) != nullptr;
}

template <class Entry>
bool NamesFit(const uint8_t* image, uint32_t size, uint32_t tablesEnd, const Entry* entries, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (!NameFits(image, size, tablesEnd, entries[i].name.offset)) return false;
    return true;
}

// A list head of an image read from disc: the nodes are the subscribers',
// made at run time, so a stored head that is not null would send the first
// subscription through a wild pointer.
template <class Entry> bool ListsEmpty(const Entry* entries, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].subscribers != nullptr) return false;
    return true;
}
// Class entries call their list constructors, so the general version does not fit them.
template <> bool ListsEmpty(const VriskClassEntry* entries, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].constructors != nullptr) return false;
    return true;
}

// Must run after the name checks, as it uses each offset unchecked. Every entry gets a generation
// of its own, so a key from an earlier registration normally stops matching.
template <class Entry> void FixUp(uint8_t* image, Entry* entries, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        entries[i].name.name = reinterpret_cast<const char*>(image + entries[i].name.offset);
        entries[i].generation = NextGeneration();
    }
}

// Makes every key 0xFFFFFFFF, which is -1 and cannot equal a resolved handle's non-negative key,
// so CheckHandle resets such handles. The stored ids are lost: to register the module again, load
// its image afresh.
template <class Entry> void Invalidate(Entry* entries, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        entries[i].entryId = 0xFFFF;
        entries[i].generation = 0xFFFF;
    }
}

// Compares addresses only, so it can be asked about a header that has not been set up.
bool IsRegistered(const VriskModuleHeader* module) {
    for (const VriskModuleHeader* m = gModules; m != nullptr; m = m->next)
        if (m == module) return true;
    return false;
}

// ---- Resolution -------------------------------------------------------------------

template <class Entry> Entry* TableOf(VriskModuleHeader* module, uint32_t* count);
// These specialisations tie each entry type to its table, so that FindIn and Resolve are written
// once for all three.
template <> VriskSymbolEntry* TableOf(VriskModuleHeader* module, uint32_t* count) {
    *count = module->symbolCount;
    return module->symbols;
}
template <> VriskClassEntry* TableOf(VriskModuleHeader* module, uint32_t* count) {
    *count = module->classCount;
    return module->classes;
}
template <> VriskVariableEntry* TableOf(VriskModuleHeader* module, uint32_t* count) {
    *count = module->variableCount;
    return module->variables;
}

// Both id and name must match, and the first match in table order wins. The names are usable
// pointers only after FixUp, so this is for registered modules.
template <class Entry> Entry* FindIn(VriskModuleHeader* module, const VriskLookupRecord* record) {
    uint32_t count = 0;
    Entry* table = TableOf<Entry>(module, &count);
    for (uint32_t i = 0; i < count; ++i)
        if (table[i].entryId == record->entryId && std::strcmp(table[i].name.name, record->name) == 0)
            return &table[i];
    return nullptr;
}

// Pass 1 searches the modules with the record's module id, pass 2 every
// module; both from the most recently registered.
template <class Entry> int32_t Resolve(VriskHandle* handle, const VriskLookupRecord* record) {
    if (record == nullptr || record->name == nullptr) return VRISK_NOT_FOUND;
    for (int pass = 0; pass < 2; ++pass) {
        for (VriskModuleHeader* m = gModules; m != nullptr; m = m->next) {
            if (pass == 0 && m->moduleId != record->moduleId) continue;
            if (Entry* entry = FindIn<Entry>(m, record)) {
                handle->entry = entry;
                handle->key = KeyOf(entry);
                return VRISK_OK;
            }
        }
    }
    return VRISK_NOT_FOUND;
}

void FreeInstance(VriskInstance* instance) {
    if (gAllocator != nullptr) gAllocator->Free(instance, 0);
}

// Drops one reference; the last one frees the instance.
void DropReference(VriskInstance* instance) {
    // The old count is compared: 2 falls to 1 and the instance stays, 1 falls to 0 and it is
    // freed. The count is a plain integer, so callers need the mutex, and must not touch the
    // instance afterwards unless they hold another reference.
    if (instance->refCount-- == 1) FreeInstance(instance);
}

} // namespace

// ---- Set-up ---------------------------------------------------------------------------

int32_t SetAllocator(QZ::Allocator::ICoreAllocator* allocator) {
    // Once Init has run the allocator is fixed, so instances go back to the one that made them.
    if (gInitialised) return VRISK_LATE_ALLOCATOR;
    gAllocator = allocator;
    gAllocatorInstalled = true;
    return VRISK_OK;
}

// Repeated calls succeed and keep the registered modules. The first call has no mutex to protect
// it, so it must finish before other threads use the registry. It empties the module list, so
// modules must be registered after it.
int32_t Init() {
    if (gInitialised) return VRISK_OK;
    gMutex = Mutex::Construct(gMutexStorage, nullptr);
    gModules = nullptr;
    gInitialised = true;
    return VRISK_OK;
}

// Only the key is set. CheckHandle looks at the key before the entry pointer, so the pointer may
// hold anything until the handle is resolved.
void InitHandle(VriskHandle* handle) {
    handle->key = VRISK_UNRESOLVED;
}

// Lets a caller hold the mutex across several Unlocked calls. The result is -1 before Init.
int LockMutex() {
    return gMutex != nullptr ? gMutex->Lock() : -1;
}

int UnlockMutex() {
    return gMutex != nullptr ? gMutex->Unlock() : -1;
}

// ---- Modules ----------------------------------------------------------------------------

int32_t RegisterModule(void* image, uint32_t size) {
    Lock lock;
    auto* bytes = static_cast<uint8_t*>(image);
    // The header must fit before its counts can be read, and the image must be 4-byte aligned.
    if (bytes == nullptr || (reinterpret_cast<uintptr_t>(bytes) & 3u) != 0 || size < kHeaderBytes)
        return VRISK_BAD_IMAGE;
    auto* module = static_cast<VriskModuleHeader*>(image);
    // The sizes are summed in 64 bits so that large counts cannot wrap to a small total and pass
    // the test against size.
    const uint64_t symbolBytes = uint64_t(module->symbolCount) * sizeof(VriskSymbolEntry);
    const uint64_t classBytes = uint64_t(module->classCount) * sizeof(VriskClassEntry);
    const uint64_t variableBytes = uint64_t(module->variableCount) * sizeof(VriskVariableEntry);
    const uint64_t tablesEnd = kHeaderBytes + symbolBytes + classBytes + variableBytes;
    if (tablesEnd > size) return VRISK_BAD_IMAGE;
    // Comes before the name checks because a registered image has already had its name offsets
    // replaced by pointers and would fail them with the wrong result.
    if (IsRegistered(module)) return VRISK_ALREADY_REGISTERED;

    // The tables follow the header without gaps, in the order symbols, classes, variables. Their
    // places come from the counts, not from pointers stored in the image.
    auto* symbols = reinterpret_cast<VriskSymbolEntry*>(bytes + kHeaderBytes);
    auto* classes = reinterpret_cast<VriskClassEntry*>(bytes + kHeaderBytes + symbolBytes);
    auto* variables = reinterpret_cast<VriskVariableEntry*>(bytes + kHeaderBytes + symbolBytes + classBytes);
    if (!NamesFit(bytes, size, uint32_t(tablesEnd), symbols, module->symbolCount) ||
        !NamesFit(bytes, size, uint32_t(tablesEnd), classes, module->classCount) ||
        !NamesFit(bytes, size, uint32_t(tablesEnd), variables, module->variableCount))
        return VRISK_BAD_NAME;
    if (!ListsEmpty(symbols, module->symbolCount) || !ListsEmpty(classes, module->classCount) ||
        !ListsEmpty(variables, module->variableCount))
        return VRISK_BAD_LINK;

    // Nothing is written before this point, so a refused image is left unchanged; nothing after it
    // can fail.
    module->symbols = symbols;
    module->classes = classes;
    module->variables = variables;
    FixUp(bytes, symbols, module->symbolCount);
    FixUp(bytes, classes, module->classCount);
    FixUp(bytes, variables, module->variableCount);
    module->next = gModules;
    // The link field holds the address of whichever pointer leads to this module, so removal needs
    // no search. After A and then B are registered, gModules points to B, and A's link is the
    // address of B's next.
    module->link = &gModules;
    if (gModules != nullptr) gModules->link = &module->next;
    gModules = module;
    return VRISK_OK;
}

// The registration check comes first because the table pointers and link are meaningful only in a
// registered module. Subscriber nodes are neither called nor unlinked, and live instances keep
// their classEntry pointer into the image.
int32_t UnregisterModule(void* image) {
    Lock lock;
    auto* module = static_cast<VriskModuleHeader*>(image);
    if (module == nullptr || !IsRegistered(module)) return VRISK_NOT_REGISTERED;
    Invalidate(module->symbols, module->symbolCount);
    Invalidate(module->classes, module->classCount);
    Invalidate(module->variables, module->variableCount);
    *module->link = module->next;
    // The predecessor, or gModules itself, was redirected through link; the successor now takes
    // over that link.
    if (module->next != nullptr) module->next->link = module->link;
    module->next = nullptr;
    module->link = nullptr;
    return VRISK_OK;
}

// ---- Resolution --------------------------------------------------------------------------

int32_t ResolveSymbolHandle(VriskHandle* handle, const VriskLookupRecord* record) {
    Lock lock;
    return Resolve<VriskSymbolEntry>(handle, record);
}

int32_t ResolveSymbolHandleUnlocked(VriskHandle* handle, const VriskLookupRecord* record) {
    return Resolve<VriskSymbolEntry>(handle, record);
}

int32_t ResolveClassHandle(VriskHandle* handle, const VriskLookupRecord* record) {
    Lock lock;
    return Resolve<VriskClassEntry>(handle, record);
}

int32_t ResolveClassHandleUnlocked(VriskHandle* handle, const VriskLookupRecord* record) {
    return Resolve<VriskClassEntry>(handle, record);
}

// Takes no lock, unlike ResolveSymbolHandle. A caller whose modules may be registered or removed
// on another thread holds the mutex through LockMutex.
int32_t ResolveVariableHandle(VriskHandle* handle, const VriskLookupRecord* record) {
    return Resolve<VriskVariableEntry>(handle, record);
}

// ---- Events --------------------------------------------------------------------------------
// Symbol and class entries share their layout, so the event functions serve
// class constructor lists as well.

int32_t FireEvent(VriskHandle* handle, void* payload) {
    // An unresolved result tells the caller to resolve the handle again; having no subscribers is
    // reported separately and leaves the handle valid.
    VriskSymbolEntry* entry = nullptr;
    if (const int32_t result = CheckHandle(handle, &entry); result != VRISK_OK) return result;
    if (entry->subscribers == nullptr) return VRISK_NO_SUBSCRIBER;
    CallPayload(entry->subscribers, payload);
    return VRISK_OK;
}

// The callbacks run with the mutex held, so other threads' locking calls wait until the last one
// returns.
int32_t FireEventLocked(VriskHandle* handle, void* payload) {
    Lock lock;
    return FireEvent(handle, payload);
}

// The node belongs to the caller and is linked in place, so it must stay alive until it is
// unsubscribed and be in one list at a time. The newest subscriber is called first.
int32_t SubscribeEventUnlocked(VriskHandle* handle, VriskCallbackNode* node) {
    VriskSymbolEntry* entry = nullptr;
    if (const int32_t result = CheckHandle(handle, &entry); result != VRISK_OK) return result;
    xj::audio::core::ListPushFront(&entry->subscribers, node);
    return VRISK_OK;
}

int32_t SubscribeEvent(VriskHandle* handle, VriskCallbackNode* node) {
    Lock lock;
    return SubscribeEventUnlocked(handle, node);
}

// If the module is gone the handle check fails, and the node is returned to its owner with its
// links untouched.
int32_t UnsubscribeEventUnlocked(VriskHandle* handle, VriskCallbackNode* node) {
    VriskSymbolEntry* entry = nullptr;
    if (const int32_t result = CheckHandle(handle, &entry); result != VRISK_OK) return result;
    xj::audio::core::ListRemove(&entry->subscribers, node);
    return VRISK_OK;
}

int32_t UnsubscribeEvent(VriskHandle* handle, VriskCallbackNode* node) {
    Lock lock;
    return UnsubscribeEventUnlocked(handle, node);
}

// ---- Variables -------------------------------------------------------------------------------

int32_t SetVariable(VriskHandle* handle, const uint32_t* value) {
    VriskVariableEntry* entry = nullptr;
    if (const int32_t result = CheckHandle(handle, &entry); result != VRISK_OK) return result;
    // Setting an equal value calls nobody. The new value is stored before the callbacks run, so a
    // callback that sets the variable again makes a nested round, and the rest of the outer round
    // then sees the newer value.
    if (*value != entry->value) {
        entry->value = *value;
        CallVariable(entry->subscribers, &entry->value);
    }
    return VRISK_OK;
}

int32_t SubscribeVariable(VriskHandle* handle, VriskCallbackNode* node) {
    VriskVariableEntry* entry = nullptr;
    if (const int32_t result = CheckHandle(handle, &entry); result != VRISK_OK) return result;
    xj::audio::core::ListPushFront(&entry->subscribers, node);
    // The new subscriber is told the current value at once, so it does not have to wait for the
    // first change; the others are not called.
    if (node->callback.variable != nullptr) node->callback.variable(&entry->value, node->userData);
    return VRISK_OK;
}

int32_t UnsubscribeVariable(VriskHandle* handle, VriskCallbackNode* node) {
    VriskVariableEntry* entry = nullptr;
    if (const int32_t result = CheckHandle(handle, &entry); result != VRISK_OK) return result;
    xj::audio::core::ListRemove(&entry->subscribers, node);
    return VRISK_OK;
}

// ---- Instances -----------------------------------------------------------------------------------

int32_t CreateInstanceUnlocked(VriskHandle* classHandle, void* payload, VriskInstance** out) {
    *out = nullptr;
    VriskClassEntry* entry = nullptr;
    if (const int32_t result = CheckHandle(classHandle, &entry); result != VRISK_OK) return result;
    // Alloc takes the mutex itself, even when the caller already holds it.
    auto* instance = static_cast<VriskInstance*>(Alloc(sizeof(VriskInstance)));
    if (instance == nullptr) return VRISK_NO_MEMORY;
    instance->classEntry = entry;
    // This first reference is the creator's, and Release gives it up.
    instance->refCount = 1;
    // Both lists must be empty before the constructors run, because a constructor may add
    // subscribers to the new instance.
    instance->subscribers = nullptr;
    instance->releaseListeners = nullptr;
    for (VriskCallbackNode* node = entry->constructors; node != nullptr;) {
        VriskCallbackNode* next = node->next;
        if (node->callback.constructor != nullptr)
            node->callback.constructor(instance, payload, node->userData);
        node = next;
    }
    // Subscribers added by the constructors receive the creation payload too. The caller's out
    // pointer is still null during all these callbacks.
    CallPayload(instance->subscribers, payload);
    *out = instance;
    return VRISK_OK;
}

int32_t CreateInstance(VriskHandle* classHandle, void* payload, VriskInstance** out) {
    Lock lock;
    return CreateInstanceUnlocked(classHandle, payload, out);
}

namespace Instance {

// Listeners run first, while the creator's reference still keeps the instance alive, so they can
// remove their own nodes. With one subscriber and one listener the count is 3; if the listener
// removes both it falls to 1, and the final drop frees the instance. Nodes left in place keep it
// alive after this returns.
int32_t ReleaseUnlocked(VriskInstance* instance) {
    for (VriskCallbackNode* node = instance->releaseListeners; node != nullptr;) {
        VriskCallbackNode* next = node->next;
        if (node->callback.release != nullptr) node->callback.release(instance, node->userData);
        node = next;
    }
    DropReference(instance);
    return VRISK_OK;
}

int32_t Release(VriskInstance* instance) {
    Lock lock;
    return ReleaseUnlocked(instance);
}

int32_t NotifyUnlocked(VriskInstance* instance, void* payload) {
    CallPayload(instance->subscribers, payload);
    return VRISK_OK;
}

int32_t Notify(VriskInstance* instance, void* payload) {
    Lock lock;
    return NotifyUnlocked(instance, payload);
}

int32_t GetRefCount(VriskInstance* instance, int32_t* out) {
    *out = instance->refCount;
    return VRISK_OK;
}

// Each subscriber holds a reference, so the instance outlives its creator's release until the node
// is removed.
int32_t AddSubscriberUnlocked(VriskInstance* instance, VriskCallbackNode* node) {
    xj::audio::core::ListPushFront(&instance->subscribers, node);
    ++instance->refCount;
    return VRISK_OK;
}

int32_t AddSubscriber(VriskInstance* instance, VriskCallbackNode* node) {
    Lock lock;
    return AddSubscriberUnlocked(instance, node);
}

// Nothing checks that the node is in the list, and the count falls regardless, so call this once
// per AddSubscriber. The node is unlinked first because dropping the last reference frees the list
// head.
int32_t RemoveSubscriberUnlocked(VriskInstance* instance, VriskCallbackNode* node) {
    xj::audio::core::ListRemove(&instance->subscribers, node);
    DropReference(instance);
    return VRISK_OK;
}

int32_t RemoveSubscriber(VriskInstance* instance, VriskCallbackNode* node) {
    Lock lock;
    return RemoveSubscriberUnlocked(instance, node);
}

// A listener counts as a reference too, so one that does not get removed keeps the instance in
// memory after Release.
int32_t AddReleaseListenerUnlocked(VriskInstance* instance, VriskCallbackNode* node) {
    xj::audio::core::ListPushFront(&instance->releaseListeners, node);
    ++instance->refCount;
    return VRISK_OK;
}

int32_t AddReleaseListener(VriskInstance* instance, VriskCallbackNode* node) {
    Lock lock;
    return AddReleaseListenerUnlocked(instance, node);
}

int32_t RemoveReleaseListenerUnlocked(VriskInstance* instance, VriskCallbackNode* node) {
    xj::audio::core::ListRemove(&instance->releaseListeners, node);
    DropReference(instance);
    return VRISK_OK;
}

int32_t RemoveReleaseListener(VriskInstance* instance, VriskCallbackNode* node) {
    Lock lock;
    return RemoveReleaseListenerUnlocked(instance, node);
}

} // namespace Instance

// ---- Memory ----------------------------------------------------------------------------------------

void* Alloc(uint32_t size) {
    Lock lock;
    if (gAllocator == nullptr) return nullptr;
    return gAllocator->Alloc(size, "VriskAlloc", 1);
}

void Free(void* block) {
    Lock lock;
    if (gAllocator != nullptr && block != nullptr) gAllocator->Free(block, 0);
}

// ---- Test hooks ------------------------------------------------------------------------------------

void ResetForTesting() {
    if (gMutex != nullptr) gMutex->~Mutex();
    gMutex = nullptr;
    gAllocator = nullptr;
    gAllocatorInstalled = false;
    gInitialised = false;
    gModules = nullptr;
    gGeneration = 0;
}

// Lets a test start near the wrap: after 32767, the next entry registered gets generation 1.
void SetGenerationForTesting(int16_t value) {
    gGeneration = value;
}

} // namespace Vrisk
