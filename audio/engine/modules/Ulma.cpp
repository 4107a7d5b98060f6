/*
 * Validates, places, links, runs and unloads module images whose classes Vrisk instantiates and
 * whose code is called through an ICodeExecutor. A load checks the image while its offsets are
 * still relative, takes a snapshot, asks the caller for a block and links that block from the
 * snapshot's tables. Linking subscribes one constructor per class; later events create instances,
 * Vrisk callbacks write into their input areas, and the updater calls each instance's code with
 * that area's address. Unloading unsubscribes and destroys first, and a separate step takes the
 * module off the list. One State object holds the lists, counters and hooks.
 */
#include "audio/engine/modules/Ulma.h"

#include "audio/engine/core/System.h"
#include "core/Console.h"

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using xj::audio::core::AudioCoreAllocate;
using xj::audio::core::CommandBuffer;
using xj::audio::core::System;

// Record sizes inside an instance's input area.
constexpr uint32_t kReleaseInputBytes = 20;
constexpr uint32_t kVariableInputBytes = 28;
constexpr uint32_t kParameterInputBytes = 20;
constexpr uint32_t kEventInputBytes = 28;

// An instance's head, the first 24 bytes of its template copy.
struct InstanceHead {
    // Links of the class's own list, headed by UlmaClassRecord::instances. A null classPrevious
    // marks the first entry.
    InstanceHead* classNext;
    InstanceHead* classPrevious;
    // Links of the single list that spans the classes of all modules, headed by State::updateList.
    // UlmaRunModuleUpdater walks it.
    InstanceHead* updateNext;
    InstanceHead* updatePrevious;
    uint32_t update;   // the class code address
    uint32_t argument; // the address of the input area
};
#if !defined(TARMAC_NATIVE)
// Four links and two 32-bit words make 24 bytes only where pointers are 4 bytes wide, so native
// builds skip the check.
static_assert(sizeof(InstanceHead) == kUlmaInstanceHeadBytes);
#endif

// The node fills the first 16 bytes, which puts the flag at byte 16.
struct ReleaseInput {
    VriskCallbackNode node;
    uint32_t released;
};
// The handle must stay first: GuardedWords takes a record's start as the place where an import may
// write. With 8 bytes of handle and 16 of node, value lands at byte 24.
struct VariableInput {
    VriskHandle handle;
    VriskCallbackNode node;
    uint32_t value;
};
// InputAreaBytes and GuardedWords read count as byte 16 of the raw image, so it must directly
// follow the node. The values come after the 20 fixed bytes: a count of 3 makes a record of 32
// bytes.
struct ParameterInput {
    VriskCallbackNode node;
    uint8_t count;
    uint8_t pad[3];
    uint32_t values[];
};
// The handle comes first for the same reason as in a variable input, and count is read from the
// raw image as byte 24. A count of 2 makes a record of 28 + 8 = 36 bytes.
struct EventInput {
    VriskHandle handle;
    VriskCallbackNode node;
    uint8_t count;
    uint8_t fired;
    uint8_t reserved[2];
    uint32_t values[];
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(ReleaseInput) == kReleaseInputBytes);
static_assert(sizeof(VariableInput) == kVariableInputBytes);
static_assert(sizeof(ParameterInput) == kParameterInputBytes);
static_assert(sizeof(EventInput) == kEventInputBytes);
static_assert(sizeof(UlmaBackReference) == 16);
static_assert(offsetof(ReleaseInput, released) == kUlmaReleaseFlagOffset);
static_assert(offsetof(VariableInput, value) == kUlmaVariableValueOffset);
static_assert(offsetof(EventInput, fired) == kUlmaEventFiredOffset);
#endif

struct State {
    // The first module's link word holds the address of this field, so the State object must stay
    // where it is while modules are listed.
    uint8_t* modules = nullptr; // head of the loaded-module list
    int32_t lastId = 0;
    InstanceHead* updateList = nullptr;
    // Counts over all modules; each class record keeps its own count, which is the one compared
    // with maxInstances.
    int liveInstances = 0;
    UlmaLibraryHooks hooks = {};
    platform::code::HostFunction hostFunctions[kUlmaHostFunctionCount] = {};
    void (*shutdownReset)() = nullptr;
    platform::code::ICodeExecutor* executor = nullptr;
};

// A function-local static is built on first use, so a setter called during another file's static
// initialisation still finds a constructed State.
State& S() {
    static State state;
    return state;
}

platform::code::ICodeExecutor& Executor() {
    return S().executor != nullptr ? *S().executor : platform::code::DefaultCodeExecutor();
}

// Copies the bytes instead of casting the pointer, because the checks bound offsets but do not
// require them to be aligned.
uint32_t Read32(const uint8_t* image, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, image + offset, 4);
    return value;
}

uint16_t Read16(const uint8_t* image, uint32_t offset) {
    uint16_t value;
    std::memcpy(&value, image + offset, 2);
    return value;
}

void Write32(uint8_t* image, uint32_t offset, uint32_t value) {
    std::memcpy(image + offset, &value, 4);
}

// Pairs with At. The round trip gives back the same pointer only if it fits in 32 bits, as the
// module's address words require.
uint32_t Address(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

template <typename T> T* At(uint32_t address) {
    return reinterpret_cast<T*>(uintptr_t(address));
}

// Returns a reference to the word inside the module, not a copy, because the following module
// stores this word's address as its own link.
uint8_t*& NextOf(uint8_t* module) {
    return *reinterpret_cast<uint8_t**>(module + kUlmaListLinkOffset);
}

// Holds the address of whichever pointer leads to this module: S().modules for the first, the
// previous module's next word otherwise. Removal can then write through it without treating the
// head as a special case.
uint8_t**& LinkOf(uint8_t* module) {
    return *reinterpret_cast<uint8_t***>(module + kUlmaListLinkOffset + 4);
}

// An unloaded module is still found until RunUnlink has taken it off the list. The callers that
// share the list with other threads take the audio lock around this walk.
uint8_t* Find(int32_t id) {
    for (uint8_t* m = S().modules; m != nullptr; m = NextOf(m))
        if (int32_t(Read32(m, kUlmaModuleIdOffset)) == id) return m;
    return nullptr;
}

bool LibraryStarted() {
    const UlmaLibraryHooks& h = S().hooks;
    if (h.isStarted != nullptr) return h.isStarted();
    return GetAudioSystem() != nullptr;
}

// [offset, offset + bytes) inside a region of `size` bytes.
bool Inside(uint32_t offset, uint32_t bytes, uint32_t size) {
    // Subtracting avoids a sum that could wrap. With offset 90, bytes 0xFFFFFFF0 and size 100,
    // offset + bytes would wrap to 74 and seem to fit, while here bytes is compared with 10 and
    // refused.
    return offset <= size && bytes <= size - offset;
}

// The bytes of a class record: 60 plus its instance offsets.
uint32_t RecordBytes(const uint8_t* image, uint32_t at) {
    // Bytes 36 and 39 are soundControls and childSlots, so two controls and one child slot give 60
    // + 12 = 72. The fixed 60 bytes must be known to lie inside the image before this reads them.
    return 60 + 4 * (uint32_t(image[at + 36]) + image[at + 39]);
}

// The input area's size of a class, reading the counts from its template.
bool InputAreaBytes(const uint8_t* image, uint32_t kept, const UlmaClassRecord& r, uint32_t* bytes) {
    // Adds the records up in the order release, variables, parameter, events, which must stay the
    // order of ForEachInput. A release input, two variables and one event with a count of 3 take
    // 20 + 56 + 28 + 12 = 116 bytes. The caller must have checked that the template lies inside
    // the kept part, or end could wrap.
    uint32_t at = r.templ + kUlmaInstanceHeadBytes;
    const uint32_t end = r.templ + r.instanceSize;
    if (r.hasRelease) at += kReleaseInputBytes;
    at += kVariableInputBytes * r.variableInputs;
    if (r.hasParameter) {
        // The count byte can be read only once the fixed part of the record is known to lie inside
        // the template.
        if (!Inside(at, kParameterInputBytes, end)) return false;
        at += kParameterInputBytes + 4u * image[at + 16];
    }
    for (uint32_t e = 0; e < r.eventInputs; ++e) {
        if (!Inside(at, kEventInputBytes, end)) return false;
        at += kEventInputBytes + 4u * image[at + 24];
    }
    // Catches what the tests above do not cover: the variable records and the values that trail
    // the last parameter or event record.
    if (at > end || end > kept) return false;
    *bytes = at - r.templ - kUlmaInstanceHeadBytes;
    return true;
}

// A fixup table: count, then count offsets of 32-bit words inside the kept
// module; host-call words hold an index below 40.
bool CheckFixups(const uint8_t* image, uint32_t imageBytes, uint32_t kept, uint32_t table, bool hostCalls) {
    // An offset of 0 means the image has no such table.
    if (table == 0) return true;
    // The table is bounded by the whole image, not by the kept part: Link reads it from the
    // snapshot, so it need not survive placement.
    if (!Inside(table, 4, imageBytes)) return false;
    const uint32_t count = Read32(image, table);
    // Divides the space left instead of multiplying the count, since 4 * 0x40000000 would wrap to
    // 0 and pass.
    if (count > (imageBytes - table - 4) / 4) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = Read32(image, table + 4 + 4 * i);
        // A patched word must lie in the part that is placed, and past the header, whose words
        // belong to the loader.
        if (!Inside(at, 4, kept) || at < kUlmaHeaderBytes) return false;
        if (hostCalls && Read32(image, at) >= kUlmaHostFunctionCount) return false;
    }
    return true;
}

// Each record holds a handle offset, a lookup offset and, in byte 8, the kind that Link switches
// on. The handle must lie in the kept part because it is written there, while the lookup may lie
// anywhere in the image.
bool CheckImports(const uint8_t* image, uint32_t imageBytes, uint32_t kept, uint32_t table) {
    if (table == 0) return true;
    if (!Inside(table, 4, imageBytes)) return false;
    const uint32_t count = Read32(image, table);
    if (count > (imageBytes - table - 4) / kUlmaImportRecordBytes) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = table + 4 + kUlmaImportRecordBytes * i;
        const uint32_t handle = Read32(image, at);
        const uint32_t lookup = Read32(image, at + 4);
        if (!Inside(handle, sizeof(VriskHandle), kept) || handle < kUlmaHeaderBytes) return false;
        // Five bytes are the least a lookup can take: two 16-bit words and the terminator of an
        // empty name.
        if (!Inside(lookup, 5, imageBytes)) return false;
        // The name is passed on as a plain C string, so its terminator must come before the image
        // ends.
        if (std::memchr(image + lookup + 4, 0, imageBytes - lookup - 4) == nullptr) return false;
    }
    return true;
}

// Checks records laid end to end, each starting where the one before stops. GuardedWords repeats
// this walk without bounds tests, so this must have succeeded before CheckTargets runs.
bool CheckClasses(const uint8_t* image, uint32_t kept) {
    const uint32_t count = Read16(image, kUlmaClassCountOffset);
    uint32_t at = Read32(image, kUlmaFirstClassOffset);
    for (uint32_t c = 0; c < count; ++c) {
        // The first test covers the 60 fixed bytes, and only then may RecordBytes read the two
        // counts that give the full length.
        if (at < kUlmaHeaderBytes || !Inside(at, 60, kept) || !Inside(at, RecordBytes(image, at), kept))
            return false;
        UlmaClassRecord r;
        // The copy does not include the trailing offsets array, which is why the offsets are read
        // from the image below.
        std::memcpy(&r, image + at, sizeof r);
        // The code runs from its offset to the template; the template is
        // an instance's image.
        if (r.code < kUlmaHeaderBytes || r.code >= r.templ || !Inside(r.templ, r.instanceSize, kept))
            return false;
        uint32_t inputs = 0;
        if (r.instanceSize < kUlmaInstanceHeadBytes || !InputAreaBytes(image, kept, r, &inputs)) return false;
        // The back-reference must begin after the inputs; otherwise writing it in a new instance
        // would overwrite input records.
        if (r.backReferenceOffset < kUlmaInstanceHeadBytes + inputs ||
            !Inside(r.backReferenceOffset, sizeof(UlmaBackReference), r.instanceSize))
            return false;
        // A disc image holds no live instance: the class's instance list and
        // count, and in its template every sound control's voice and every
        // child slot, are empty. Anything else would be followed as a link.
        if (r.instances != 0 || r.liveInstances != 0) return false;
        // The offsets list sound controls first and child slots after them, so k alone tells which
        // kind an entry is.
        for (uint32_t k = 0; k < uint32_t(r.soundControls) + r.childSlots; ++k) {
            const uint32_t offset = Read32(image, at + 60 + 4 * k);
            const uint32_t bytes = k < r.soundControls ? kUlmaSoundControlHeadBytes : 4;
            if (offset < kUlmaInstanceHeadBytes + inputs || !Inside(offset, bytes, r.instanceSize))
                return false;
            // In a sound control the link to test is the voice pointer inside the head; a child
            // slot is itself the link.
            const uint32_t link = k < r.soundControls ? offsetof(UlmaSoundControlHead, voice) : 0;
            if (Read32(image, r.templ + offset + link) != 0) return false;
        }
        at += RecordBytes(image, at);
    }
    return true;
}

// The words the loader and the instances rely on: the header, the class
// records and, in each template, the head, the inputs, the back-reference,
// the sound-control heads and the child slots. A fixup there would change
// what was checked; an import may only fill a class or input handle.
struct Guarded {
    std::vector<std::pair<uint32_t, uint32_t>> ranges; // [begin, end)
    std::vector<uint32_t> handles;                     // where an import may write
    // The ranges are half open, so touching is not overlapping. Against [88, 148), a 4-byte word
    // at 146 hits, while words at 84 and at 148 do not.
    bool Hits(uint32_t at, uint32_t bytes) const {
        for (auto [begin, end] : ranges)
            if (at < end && at + bytes > begin) return true;
        return false;
    }
};

// Relies on CheckClasses having accepted the image: it follows the offsets without testing them
// and ignores the result of InputAreaBytes.
Guarded GuardedWords(const uint8_t* image, uint32_t kept) {
    Guarded g;
    g.ranges.push_back({0, kUlmaHeaderBytes});
    uint32_t at = Read32(image, kUlmaFirstClassOffset);
    for (uint32_t c = 0, n = Read16(image, kUlmaClassCountOffset); c < n; ++c) {
        UlmaClassRecord r;
        std::memcpy(&r, image + at, sizeof r);
        g.ranges.push_back({at, at + RecordBytes(image, at)});
        // The class handle sits 4 bytes into the record, after the reserved word.
        g.handles.push_back(at + 4);
        uint32_t inputs = 0;
        InputAreaBytes(image, kept, r, &inputs);
        g.ranges.push_back({r.templ, r.templ + kUlmaInstanceHeadBytes + inputs});
        g.ranges.push_back({r.templ + r.backReferenceOffset, r.templ + r.backReferenceOffset + 16});
        for (uint32_t k = 0; k < uint32_t(r.soundControls) + r.childSlots; ++k) {
            const uint32_t offset = r.templ + Read32(image, at + 60 + 4 * k);
            g.ranges.push_back({offset, offset + (k < r.soundControls ? kUlmaSoundControlHeadBytes : 4)});
        }
        // Walks the inputs a second time, in the same order, to note where each handle starts.
        uint32_t input = r.templ + kUlmaInstanceHeadBytes + (r.hasRelease ? kReleaseInputBytes : 0);
        for (uint32_t v = 0; v < r.variableInputs; ++v, input += kVariableInputBytes)
            g.handles.push_back(input);
        if (r.hasParameter) input += kParameterInputBytes + 4u * image[input + 16];
        for (uint32_t e = 0; e < r.eventInputs; ++e) {
            g.handles.push_back(input);
            input += kEventInputBytes + 4u * image[input + 24];
        }
        at += RecordBytes(image, at);
    }
    return g;
}

// Reads the tables without bounds tests, so CheckFixups and CheckImports must have passed as well
// as CheckClasses.
bool CheckTargets(const uint8_t* image, uint32_t kept) {
    const Guarded g = GuardedWords(image, kept);
    for (uint32_t field : {kUlmaHostFixupsOffset, kUlmaAbsoluteFixupsOffset})
        if (const uint32_t table = Read32(image, field); table != 0)
            for (uint32_t i = 0, n = Read32(image, table); i < n; ++i)
                if (g.Hits(Read32(image, table + 4 + 4 * i), 4)) return false;
    if (const uint32_t table = Read32(image, kUlmaImportsOffset); table != 0)
        for (uint32_t i = 0, n = Read32(image, table); i < n; ++i) {
            const uint32_t handle = Read32(image, table + 4 + kUlmaImportRecordBytes * i);
            // An import is accepted if it misses every guarded range or starts exactly at a listed
            // handle. One that starts a byte into a listed handle overlaps a range without
            // matching, and is refused.
            bool allowed = !g.Hits(handle, sizeof(VriskHandle));
            for (uint32_t h : g.handles)
                allowed = allowed || h == handle;
            if (!allowed) return false;
        }
    return true;
}

// Records differ in length, so the walk starts from the first one each time. The index must be
// below the class count. The result points into the placed module, so writes through it last.
UlmaClassRecord* ClassAt(uint8_t* module, uint32_t index) {
    uint32_t at = Read32(module, kUlmaFirstClassOffset);
    for (uint32_t c = 0; c < index; ++c)
        at += RecordBytes(module, at);
    return reinterpret_cast<UlmaClassRecord*>(module + at);
}

// ---- Instance inputs --------------------------------------------------------

void OnRelease(VriskInstance*, void* user) {
    // Only raises a flag for the module's code to see. The instance itself goes away later,
    // through UlmaDestroyInstance.
    static_cast<ReleaseInput*>(user)->released = 1;
}

// Keeps just the latest value: if two arrive between updater passes, the next pass sees the
// second.
void OnVariable(uint32_t* value, void* user) {
    static_cast<VariableInput*>(user)->value = *value;
}

void OnParameter(void* payload, void* user) {
    auto* input = static_cast<ParameterInput*>(user);
    // A null payload leaves the previous values standing. Otherwise the sender must supply at
    // least 4 * count bytes, since the length comes from the record and not from the payload.
    if (payload != nullptr) std::memcpy(input->values, payload, 4u * input->count);
}

void OnEvent(void* payload, void* user) {
    auto* input = static_cast<EventInput*>(user);
    if (payload != nullptr) std::memcpy(input->values, payload, 4u * input->count);
    // Set even when there is no payload, so an event without data is still noticed.
    input->fired = 1;
}

// A node copied from a template holds whatever the template had there, so the links are cleared
// before Vrisk gets it. The caller still has to set the callback member that fits the input.
void MakeNode(VriskCallbackNode* node, void* user) {
    node->next = nullptr;
    node->previous = nullptr;
    node->userData = user;
}

// Walks an instance's input area in order, calling the visitor for each.
template <typename Visitor> void ForEachInput(const UlmaClassRecord& r, uint8_t* area, Visitor&& visit) {
    // The record type passed to the visitor selects its overload. Counts are read after the visit
    // to find the next record, so a visitor must leave count unchanged.
    if (r.hasRelease) {
        visit(reinterpret_cast<ReleaseInput*>(area));
        area += kReleaseInputBytes;
    }
    for (uint32_t v = 0; v < r.variableInputs; ++v, area += kVariableInputBytes)
        visit(reinterpret_cast<VariableInput*>(area));
    if (r.hasParameter) {
        auto* p = reinterpret_cast<ParameterInput*>(area);
        visit(p);
        area += kParameterInputBytes + 4u * p->count;
    }
    for (uint32_t e = 0; e < r.eventInputs; ++e) {
        auto* ev = reinterpret_cast<EventInput*>(area);
        visit(ev);
        area += kEventInputBytes + 4u * ev->count;
    }
}

// Hooks each input up to its source: release and parameter inputs to the Vrisk instance, variables
// and events to their own handles. Each node lies in its record and carries the record's address
// as user data, so the instance's memory must not move or be freed while attached.
struct Attach {
    VriskInstance* instance;
    void operator()(ReleaseInput* in) const {
        MakeNode(&in->node, in);
        in->node.callback.release = OnRelease;
        Vrisk::Instance::AddReleaseListenerUnlocked(instance, &in->node);
    }
    void operator()(VariableInput* in) const {
        MakeNode(&in->node, in);
        in->node.callback.variable = OnVariable;
        Vrisk::SubscribeVariable(&in->handle, &in->node);
    }
    void operator()(ParameterInput* in) const {
        MakeNode(&in->node, in);
        in->node.callback.payload = OnParameter;
        Vrisk::Instance::AddSubscriberUnlocked(instance, &in->node);
    }
    void operator()(EventInput* in) const {
        MakeNode(&in->node, in);
        in->node.callback.payload = OnEvent;
        Vrisk::SubscribeEventUnlocked(&in->handle, &in->node);
    }
};

// Undoes Attach record by record. It has to run before the instance's memory is freed, or Vrisk
// would keep nodes that point into it.
struct Detach {
    VriskInstance* instance;
    void operator()(ReleaseInput* in) const {
        Vrisk::Instance::RemoveReleaseListenerUnlocked(instance, &in->node);
    }
    void operator()(VariableInput* in) const { Vrisk::UnsubscribeVariable(&in->handle, &in->node); }
    void operator()(ParameterInput* in) const {
        Vrisk::Instance::RemoveSubscriberUnlocked(instance, &in->node);
    }
    void operator()(EventInput* in) const { Vrisk::UnsubscribeEventUnlocked(&in->handle, &in->node); }
};

// Only variable and event inputs contain a handle; the other two overloads exist so that
// ForEachInput can visit every record type.
struct ResetHandles {
    void operator()(ReleaseInput*) const {}
    void operator()(VariableInput* in) const { Vrisk::InitHandle(&in->handle); }
    void operator()(ParameterInput*) const {}
    void operator()(EventInput* in) const { Vrisk::InitHandle(&in->handle); }
};

// Remembers the system it locked, so the unlock goes to the same object. With no audio system,
// both steps do nothing.
class AudioCoreLock {
public:
    AudioCoreLock() : mSystem(GetAudioSystem()) {
        if (mSystem != nullptr) mSystem->Lock();
    }
    ~AudioCoreLock() {
        if (mSystem != nullptr) mSystem->Unlock();
    }
    AudioCoreLock(const AudioCoreLock&) = delete;
    AudioCoreLock& operator=(const AudioCoreLock&) = delete;

private:
    System* mSystem;
};

// The constructor run by Vrisk for every new instance of a module class.
void CreateModuleInstance(VriskInstance* vrisk, void* payload, void* user) {
    (void)payload; // reaches the parameter input through the subscriber list
    // Link stores the class record as the constructor node's user data.
    auto* r = static_cast<UlmaClassRecord*>(user);
    AudioCoreLock lock;
    // At the limit the event is dropped and no instance is made: with maxInstances 2 and two
    // alive, a third event changes nothing.
    if (r->liveInstances >= r->maxInstances) return;
    auto* memory = static_cast<uint8_t*>(AudioCoreAllocate("ULMA Module Instance", r->instanceSize));
    if (memory == nullptr) return;
    // By now templ is an address, and the template already holds the fixed-up words and the module
    // base in each sound control, so a plain copy is a linked instance.
    std::memcpy(memory, At<uint8_t>(r->templ), r->instanceSize);
    // Ties the memory to its class and its Vrisk instance. UlmaUnloadModule finds it again at the
    // same offset from the head, and a zero destroyRequest makes UlmaDestroyInstance ignore it.
    auto* back = reinterpret_cast<UlmaBackReference*>(memory + r->backReferenceOffset);
    *back = UlmaBackReference{r, memory, vrisk, 0};
    auto* head = reinterpret_cast<InstanceHead*>(memory);
    State& s = S();
    // Both lists take the new instance at the front. One created during an updater pass therefore
    // waits for the next pass, because the current one is already beyond the head.
    head->classPrevious = nullptr;
    head->classNext = At<InstanceHead>(r->instances);
    if (head->classNext != nullptr) head->classNext->classPrevious = head;
    r->instances = Address(head);
    head->updatePrevious = nullptr;
    head->updateNext = s.updateList;
    if (head->updateNext != nullptr) head->updateNext->updatePrevious = head;
    s.updateList = head;
    head->update = r->code;
    // The update routine receives the start of the inputs, not the start of the instance.
    head->argument = Address(memory + kUlmaInstanceHeadBytes);
    ForEachInput(*r, memory + kUlmaInstanceHeadBytes, Attach{vrisk});
    ++r->liveInstances;
    ++s.liveInstances;
}

// A plain function, so that the same pointer can be given to addUpdater and later to
// removeUpdater.
void ModuleUpdater() {
    UlmaRunModuleUpdater();
}

// The unlink command: {handler, 0, module id}, run on the audio thread.
struct UnlinkCommand {
    xj::audio::core::CommandHandler handler;
    uint32_t reserved;
    int32_t id;
};

uint32_t RunUnlink(void* record) {
    uint8_t* m = Find(static_cast<UnlinkCommand*>(record)->id);
    if (m != nullptr) {
        uint8_t* next = NextOf(m);
        *LinkOf(m) = next;
        // The follower takes over the address of the pointer that now leads to it. Removing A from
        // A, B leaves S().modules at B and B's link at &S().modules.
        if (next != nullptr) LinkOf(next) = LinkOf(m);
        NextOf(m) = nullptr;
        LinkOf(m) = nullptr;
        // The updater leaves with the last module, matching Link, which adds it when the list was
        // empty.
        if (S().modules == nullptr && S().hooks.removeUpdater != nullptr)
            S().hooks.removeUpdater(ModuleUpdater);
    }
    // The record's size is returned whether or not the id was found.
    return sizeof(UnlinkCommand);
}

// Patches the placed module while reading the tables and names from the image snapshot, which
// linking does not touch. The order matters: handles are reset before imports fill them, and the
// class offsets are used as offsets before the class loop turns them into addresses.
void Link(uint8_t* module, const uint8_t* image, const char* streamPath, uint32_t streamOffset) {
    State& s = S();
    if (s.hooks.setFirstShutdownHook != nullptr && s.shutdownReset != nullptr)
        s.hooks.setFirstShutdownHook(s.shutdownReset);
    AudioCoreLock lock;
    // Noted before the insertion, since afterwards the list is never empty. It decides at the end
    // whether the updater must be added.
    const bool first = s.modules == nullptr;
    NextOf(module) = s.modules;
    LinkOf(module) = &s.modules;
    // The former head is now reached through this module's next word, so its link has to name that
    // word.
    if (s.modules != nullptr) LinkOf(s.modules) = &NextOf(module);
    s.modules = module;
    // Clears any mark from the image, which UlmaUnloadModule would take to mean that the unlinking
    // is already queued.
    Write32(module, kUlmaUnloadedOffset, 0);

    // A disc image holds no live handle: the class and input handles start
    // unresolved, whatever the image has there, and only the imports
    // resolve them.
    for (uint32_t c = 0, n = Read16(module, kUlmaClassCountOffset); c < n; ++c) {
        UlmaClassRecord* r = ClassAt(module, c);
        Vrisk::InitHandle(&r->classHandle);
        // templ is still an offset here, so the module's address has to be added by hand.
        ForEachInput(*r, module + r->templ + kUlmaInstanceHeadBytes, ResetHandles{});
    }
    const uint32_t base = Address(module);
    if (const uint32_t table = Read32(image, kUlmaHostFixupsOffset); table != 0) {
        uint32_t addresses[kUlmaHostFunctionCount];
        Executor().HostTable(s.hostFunctions, kUlmaHostFunctionCount, addresses);
        for (uint32_t i = 0, n = Read32(image, table); i < n; ++i) {
            const uint32_t at = Read32(image, table + 4 + 4 * i);
            // A site listed twice holds a displacement by its second turn.
            const uint32_t index = Read32(module, at);
            // An x86 relative call counts from the end of its 4-byte operand, hence the extra 4.
            // With base 0x1000, at 0x200 and a target of 0x5000, the word becomes 0x5000 - 0x1200
            // - 4 = 0x3DFC.
            if (index < kUlmaHostFunctionCount) Write32(module, at, addresses[index] - (base + at) - 4);
        }
    }
    if (const uint32_t table = Read32(image, kUlmaAbsoluteFixupsOffset); table != 0)
        for (uint32_t i = 0, n = Read32(image, table); i < n; ++i) {
            const uint32_t at = Read32(image, table + 4 + 4 * i);
            // The word holds an offset from the start of the module; adding the base makes it an
            // address.
            Write32(module, at, Read32(module, at) + base);
        }
    if (const uint32_t table = Read32(image, kUlmaImportsOffset); table != 0)
        for (uint32_t i = 0, n = Read32(image, table); i < n; ++i) {
            const uint8_t* record = image + table + 4 + kUlmaImportRecordBytes * i;
            auto* handle = reinterpret_cast<VriskHandle*>(module + Read32(record, 0));
            const uint32_t lookup = Read32(record, 4);
            const VriskLookupRecord named{reinterpret_cast<const char*>(image + lookup + 4),
                                          Read16(image, lookup), Read16(image, lookup + 2)};
            // Byte 8 picks the resolver: 0 a variable, 1 a class, any other value a symbol.
            switch (record[8]) {
            case 0:
                Vrisk::ResolveVariableHandle(handle, &named);
                break;
            case 1:
                Vrisk::ResolveClassHandleUnlocked(handle, &named);
                break;
            default:
                Vrisk::ResolveSymbolHandleUnlocked(handle, &named);
                break;
            }
        }

    for (uint32_t c = 0, n = Read16(module, kUlmaClassCountOffset); c < n; ++c) {
        UlmaClassRecord* r = ClassAt(module, c);
        // No fixup may touch a class record, so the loader rebases these two fields itself. From
        // here on they are addresses.
        r->code += base;
        r->templ += base;
        // The code ends where the template begins. CheckClasses made sure that code lies below
        // templ, so the length is positive.
        if (!Executor().MakeExecutable(At<void>(r->code), r->templ - r->code))
            ConsolePrintf("UlmaLoadModule: the code of class %u cannot be made executable\n", c);
        MakeNode(&r->constructor, r);
        r->constructor.callback.constructor = CreateModuleInstance;
        // From here an event on the class handle reaches CreateModuleInstance.
        Vrisk::SubscribeEventUnlocked(&r->classHandle, &r->constructor);
        // Puts the module's address in the first word of each sound control of the template, from
        // where every new instance inherits it.
        for (uint32_t k = 0; k < r->soundControls; ++k)
            Write32(At<uint8_t>(r->templ), r->offsets[k], base);
    }

    char* path = nullptr;
    if (streamPath != nullptr) {
        const size_t length = std::strlen(streamPath);
        // The module keeps its own copy, terminator included, so the caller's string need not
        // outlive the load. UlmaUnloadModule frees it.
        path = static_cast<char*>(AudioCoreAllocate("ULMA Stream File Path", uint32_t(length + 1)));
        if (path != nullptr) std::memcpy(path, streamPath, length + 1);
    }
    Write32(module, kUlmaStreamPathOffset, Address(path));
    Write32(module, kUlmaStreamOffsetOffset, streamPath != nullptr ? streamOffset : 0);
    // Added last, when the module is fully linked, and only if the list was empty, so several
    // modules share one updater.
    if (first && s.hooks.addUpdater != nullptr) s.hooks.addUpdater(ModuleUpdater);
}

} // namespace

bool UlmaLibraryStarted() {
    return LibraryStarted();
}

void UlmaSetLibraryHooks(const UlmaLibraryHooks& hooks) {
    S().hooks = hooks;
}

// An index of 40 or more is ignored. Functions should be in place before a load, because Link
// obtains the call addresses from this table while it patches the module.
void UlmaSetHostFunction(uint32_t index, platform::code::HostFunction function) {
    if (index < kUlmaHostFunctionCount) S().hostFunctions[index] = function;
}

platform::code::HostFunction UlmaHostFunction(uint32_t index) {
    return index < kUlmaHostFunctionCount ? S().hostFunctions[index] : nullptr;
}

void UlmaSetShutdownReset(void (*reset)()) {
    S().shutdownReset = reset;
}

// The pointer is kept, not owned, so the executor must outlive its use here. Null goes back to the
// default one.
void UlmaSetCodeExecutor(platform::code::ICodeExecutor* executor) {
    S().executor = executor;
}

int32_t UlmaLoadModule(void* image, uint32_t imageBytes, const char* streamPath, uint32_t streamOffset,
                       UlmaPlacement placement) {
    // Both are tested because an isStarted hook may report true while there is no audio system to
    // lock or allocate from.
    if (!LibraryStarted() || GetAudioSystem() == nullptr) return kUlmaNotInitialised;
    if (image == nullptr || placement == nullptr || imageBytes < kUlmaHeaderBytes) return kUlmaBadImage;
    auto* bytes = static_cast<uint8_t*>(image);
    const uint32_t alignment = Read32(bytes, kUlmaAlignmentOffset);
    const uint32_t moduleSize = Read32(bytes, kUlmaModuleSizeOffset);
    const uint32_t bankOffset = Read32(bytes, kUlmaBankOffsetOffset);
    const uint32_t bankSize = bankOffset != 0 ? Read32(bytes, kUlmaBankSizeOffset) : 0;
    // Everything the link reads or writes lies inside the image, checked
    // before anything is placed.
    if (moduleSize < kUlmaHeaderBytes || moduleSize > imageBytes) return kUlmaBadImage;
    // The bank may not begin inside the module part, and must end within the image.
    if (bankOffset != 0 && (bankOffset < moduleSize || !Inside(bankOffset, bankSize, imageBytes)))
        return kUlmaBadImage;
    // Refuses sizes whose sum wraps, since that sum is the block size requested from the placement
    // routine.
    if (moduleSize + bankSize < moduleSize) return kUlmaBadImage;
    // A power of two shares no bit with the number below it: 16 & 15 is 0, while 24 & 23 is 16 and
    // is refused. Zero is let through and reaches the placement routine as it is.
    if (alignment != 0 && (alignment & (alignment - 1)) != 0) return kUlmaBadImage;
    // The order is part of the checking: each test may rely on those before it, and CheckTargets
    // needs all of them. Evaluation stops at the first failure.
    if (!CheckFixups(bytes, imageBytes, moduleSize, Read32(bytes, kUlmaHostFixupsOffset), true) ||
        !CheckFixups(bytes, imageBytes, moduleSize, Read32(bytes, kUlmaAbsoluteFixupsOffset), false) ||
        !CheckImports(bytes, imageBytes, moduleSize, Read32(bytes, kUlmaImportsOffset)) ||
        !CheckClasses(bytes, moduleSize) || !CheckTargets(bytes, moduleSize))
        return kUlmaBadImage;
    // The tables are read from this copy: linking in place changes the image.
    const std::vector<uint8_t> tables(bytes, bytes + imageBytes);

    State& s = S();
    int32_t id;
    {
        // The lock covers just the counter, so the caller's placement routine runs without it.
        AudioCoreLock lock;
        // After INT32_MAX the ids start again at 1, so an id is never zero or negative and cannot
        // be confused with an error result.
        id = s.lastId == INT32_MAX ? 1 : s.lastId + 1;
        s.lastId = id;
    }
    // Written into the image before placement, so the block carries the id whether it is a copy or
    // the image itself.
    Write32(bytes, kUlmaModuleIdOffset, uint32_t(id));
    auto* block = static_cast<uint8_t*>(placement(image, moduleSize + bankSize, alignment));
    if (block == nullptr) return kUlmaNoBlock;
    if (!Executor().Map(block, moduleSize + bankSize)) return kUlmaNoBlock;
    // A placement routine may return the image itself; it is then linked where it lies and nothing
    // is copied.
    if (block != bytes) {
        std::memmove(block, bytes, moduleSize);
        if (bankSize != 0) std::memmove(block + moduleSize, bytes + bankOffset, bankSize);
    }
    // The bank follows the module in the image, so module + bank offset is
    // where the copy holds it.
    Write32(block, kUlmaBankAddressOffset, bankSize != 0 ? Address(block + bankOffset) : 0);
    Link(block, tables.data(), streamPath, streamOffset);
    return id;
}

// Acts only on an instance whose destroyRequest is set, then takes it off both lists, detaches its
// inputs, lets go of its voices and children, and frees it. It takes no lock of its own;
// UlmaUnloadModule calls it with the audio lock held.
void UlmaDestroyInstance(UlmaBackReference* reference) {
    if (reference == nullptr || reference->destroyRequest == 0) return;
    UlmaClassRecord* r = reference->classRecord;
    auto* memory = static_cast<uint8_t*>(reference->instance);
    auto* head = reinterpret_cast<InstanceHead*>(memory);
    State& s = S();
    // With no previous entry the instance is the head, so the class record's address word must
    // move on instead of a neighbour's link.
    if (head->classPrevious != nullptr)
        head->classPrevious->classNext = head->classNext;
    else
        r->instances = Address(head->classNext);
    if (head->classNext != nullptr) head->classNext->classPrevious = head->classPrevious;
    if (head->updatePrevious != nullptr)
        head->updatePrevious->updateNext = head->updateNext;
    else
        s.updateList = head->updateNext;
    if (head->updateNext != nullptr) head->updateNext->updatePrevious = head->updatePrevious;
    ForEachInput(*r, memory + kUlmaInstanceHeadBytes, Detach{reference->vriskInstance});
    for (uint32_t k = 0; k < r->soundControls; ++k) {
        auto* control = reinterpret_cast<UlmaSoundControlHead*>(memory + r->offsets[k]);
        if (control->voice != nullptr) control->voice->Release();
        control->voice = nullptr;
    }
    for (uint32_t k = 0; k < r->childSlots; ++k) {
        // Child offsets follow those of the sound controls: with two controls, the first child
        // slot is at offsets[2].
        auto** child = reinterpret_cast<VriskInstance**>(memory + r->offsets[r->soundControls + k]);
        if (*child != nullptr) Vrisk::Instance::ReleaseUnlocked(*child);
        *child = nullptr;
    }
    --r->liveInstances;
    --s.liveInstances;
    // The reference lies inside this memory, so neither it nor the head may be used once this
    // returns.
    if (System* system = GetAudioSystem(); system != nullptr) system->Free(memory);
}

void UlmaRunModuleUpdater() {
    platform::code::ICodeExecutor& executor = Executor();
    for (InstanceHead* i = S().updateList; i != nullptr;) {
        // Read before the call, because the instance's code may have it destroyed, after which its
        // links are gone.
        InstanceHead* next = i->updateNext;
        executor.Call(i->update, i->argument);
        i = next;
    }
}

int UlmaLiveInstanceCount() {
    return S().liveInstances;
}

// Holds the audio lock from the lookup until the unlink is queued or done, so every exit after
// Lock must unlock.
int32_t UlmaUnloadModule(int32_t id) {
    System* system = GetAudioSystem();
    if (!LibraryStarted() || system == nullptr) return kUlmaUnloadNotInitialised;
    system->Lock();
    uint8_t* m = Find(id);
    if (m == nullptr) {
        system->Unlock();
        return kUlmaNoSuchModule;
    }
    if (Read32(m, kUlmaUnloadedOffset) != 0) { // its unlinking is queued already
        system->Unlock();
        return 0;
    }
    for (uint32_t c = 0, n = Read16(m, kUlmaClassCountOffset); c < n; ++c) {
        UlmaClassRecord* r = ClassAt(m, c);
        // Unsubscribing comes first, so no event can add an instance while the loop below empties
        // the list.
        Vrisk::UnsubscribeEventUnlocked(&r->classHandle, &r->constructor);
        // Each destruction moves r->instances on to the next entry, which is what ends the loop.
        while (r->instances != 0) {
            auto* head = At<uint8_t>(r->instances);
            auto* back = reinterpret_cast<UlmaBackReference*>(head + r->backReferenceOffset);
            // Without the request UlmaDestroyInstance would return at once and the loop would
            // never end.
            back->destroyRequest = 1;
            UlmaDestroyInstance(back);
        }
    }
    if (void* path = At<void>(Read32(m, kUlmaStreamPathOffset)); path != nullptr) system->Free(path);
    // Cleared because the module stays on the list, and can still be found, until it is unlinked.
    Write32(m, kUlmaStreamPathOffset, 0);
    Write32(m, kUlmaUnloadedOffset, 1);
    // Reserve can return null, in which case the same handler is run directly on a local record.
    auto* command = static_cast<UnlinkCommand*>(CommandBuffer::Reserve(system, sizeof(UnlinkCommand)));
    if (command == nullptr) {
        // No room before the next frame: nothing of the module is left to
        // run, so it leaves the list at once.
        UnlinkCommand now{RunUnlink, 0, id};
        RunUnlink(&now);
    } else {
        *command = UnlinkCommand{RunUnlink, 0, id};
    }
    system->Unlock();
    return 0;
}

// Does no unsubscribing or destroying, so it must come after UlmaUnloadModule. An unlink command
// still queued for the id later finds no module and has no effect.
void UlmaUnlinkModuleNow(int32_t id) {
    System* system = GetAudioSystem();
    if (!LibraryStarted() || system == nullptr) return;
    AudioCoreLock lock;
    UnlinkCommand now{RunUnlink, 0, id};
    RunUnlink(&now);
}

// Answers from the list and not from the unloaded mark: between the unload and the unlink it is
// still false, and for an id that was never loaded it is true.
bool UlmaIsModuleUnloaded(int32_t id) {
    System* system = GetAudioSystem();
    if (!LibraryStarted() || system == nullptr) return true;
    system->Lock();
    const bool gone = Find(id) == nullptr;
    system->Unlock();
    return gone;
}

// Also returns a module that is unloaded but not yet unlinked. The lock covers only the search, so
// the caller must see to it that the module stays in place while it uses the pointer.
void* UlmaFindModule(int32_t id) {
    System* system = GetAudioSystem();
    if (system == nullptr) return nullptr;
    system->Lock();
    uint8_t* m = Find(id);
    system->Unlock();
    return m;
}

namespace {
// Lives outside State, which is why UlmaResetForTesting clears it separately.
void* gReverbDestination = nullptr;
}

void UlmaSetReverbDestination(void* subMix) {
    gReverbDestination = subMix;
}

void* UlmaGetReverbDestination() {
    return gReverbDestination;
}

// Only forgets: it frees no memory, unsubscribes nothing and calls no hook.
void UlmaResetForTesting() {
    S() = State{};
    gReverbDestination = nullptr;
}

void UlmaSetLastIdForTesting(int32_t id) {
    S().lastId = id;
}
