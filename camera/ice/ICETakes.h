#pragma once
// Camera take records and their containers. A take animates the elements
// over a normalised time 0..1; each of its 18 channels has keys of its own.
// Takes arrive in take bundle chunks and are used in place; groups (one per
// scene or camera set) link them, and contexts (the kind of cinematic) hold
// the groups.
#include "camera/ice/ICEElements.h"
#include "core/Chunk.h"

#include <cstdint>

namespace ICE {

struct ICEGroup;

struct ICEChannelHeader {
    uint16_t keyCount;  // K
    uint16_t slotCount; // S
};
static_assert(sizeof(ICEChannelHeader) == 4, "a channel header is two 16-bit counts");

// The stored take record; the slot maps, key times and element data follow
// it. The links are written when the record is loaded.
struct ICETakeData {
    ICETakeData* next;
    ICETakeData* prev;
    ICEGroup* group;
    float duration; // seconds
    uint32_t owned; // non-zero: a run-time block with the editable capacity
    ICEChannelHeader channels[kNumChannels];
};
static_assert(sizeof(void*) == 4, "take records hold 32-bit links");
static_assert(sizeof(ICETakeData) == 92, "a take record's head is 92 bytes");

constexpr uint32_t kTakeBundleChunk = 0x0003B200u;
constexpr uint32_t kTakeHeadSize = 92;
constexpr uint32_t kEditableKeys = 199;
constexpr uint32_t kEditableSlots = 200;
constexpr uint32_t kEditableHeadSize = 20 + 72 + kNumChannels * (197 + 198) * 2;
static_assert(kEditableHeadSize == 14312, "the editable head holds the slot maps and times of 199 keys");

// Where the parts of a take record lie, from its channel headers.
struct TakeLayout {
    uint32_t slotMapOffset[kNumChannels];
    uint32_t keyTimeOffset[kNumChannels];
    uint32_t elementOffset[kNumElements];
    uint32_t size;
};

// The number of stored values of an element in a record.
uint32_t ElementValueCount(const ICETakeData& take, uint32_t element);
// The layout of a record with these headers.
void ComputeLayout(const ICEChannelHeader* channels, TakeLayout* layout);
// The size of a record as stored.
uint32_t TakeSize(const ICETakeData& take);

// Checks a stored record of at most `available` bytes: its parts fit, every
// slot-map entry and key count keeps the interpolation within the element's
// values and the key times run in order. On success `*size` is the record's
// size; on failure `*why` says what is wrong.
bool CheckTake(const uint8_t* record, uint32_t available, uint32_t* size, const char** why);

// Views into a bound record.
const uint16_t* SlotMap(const ICETakeData& take, uint32_t channel);
const uint16_t* KeyTimes(const ICETakeData& take, uint32_t channel);
const uint8_t* ElementData(const ICETakeData& take, uint32_t element);
uint8_t* ElementData(ICETakeData& take, uint32_t element);

// A run-time take block with room for 199 keys per channel, 200 value slots
// per curve and 199 values per per-key element; marked owned, with all
// counts 0. Released with ReleaseOwnedTake.
uint32_t EditableTakeSize();
ICETakeData* CreateEditableTake();
void ReleaseOwnedTake(ICETakeData* take);

// A list of takes linked through their records.
struct TakeList {
    ICETakeData* head = nullptr;
    ICETakeData* tail = nullptr;
    uint32_t count = 0;
};

struct ICEGroup {
    // From the small-block allocator, under the engine's name for it.
    static void* operator new(std::size_t size) noexcept { return FastMemAlloc(size, "ICEGroup"); }
    static void operator delete(void* block, std::size_t size) noexcept {
        FastMemFree(block, size, "ICEGroup");
    }

    uint32_t key; // StringHash of the scene's or camera set's name
    uint32_t context;
    TakeList plain;
    TakeList assembly;
    ICEGroup* next;
};

struct ICEContext {
    // From the small-block allocator, under the engine's name for it.
    static void* operator new(std::size_t size) noexcept { return FastMemAlloc(size, "ICEContext"); }
    static void operator delete(void* block, std::size_t size) noexcept {
        FastMemFree(block, size, "ICEContext");
    }

    uint32_t number;
    const char* name;
    uint32_t chunkId;
    uint8_t scene;
    uint8_t shakeLibrary;
    ICEGroup* groups;
    uint32_t groupCount;
    ICEContext* next;
};

constexpr uint32_t kShakeContext = 1000;
constexpr uint32_t kFrontEndContext = 14;
constexpr uint32_t kGenericContext = 13;

// The context list, built during static initialisation and destroyed at exit.
void BuildContexts();
void DestroyContexts();
ICEContext* FirstContext();
ICEContext* FindContext(uint32_t number);

ICEGroup* FindGroup(uint32_t context, uint32_t key);
ICEGroup* FindOrCreateGroup(uint32_t context, uint32_t key);
// Unlinks the group's takes (releasing owned blocks) and removes it.
void RemoveGroup(ICEGroup* group);
// The n-th assembly take, else the n-th plain take; null when neither list
// is long enough.
ICETakeData* NthTake(const ICEGroup* group, uint32_t n);
ICETakeData* NthPlainTake(const ICEGroup* group, uint32_t n);

// Called after every take bundle load, when a cinematic camera runs, so that
// it can attach the shake library again. None by default.
using TakesLoadedHook = void (*)();
void SetTakesLoadedHook(TakesLoadedHook hook);

// The take bundle loader and unloader: 0 for another id, and 0 from the
// loader when the chunk is damaged (nothing is linked then).
int LoadTakes(ChunkHeader* chunk);
int UnloadTakes(ChunkHeader* chunk);

} // namespace ICE
