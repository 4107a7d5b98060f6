#pragma once
// The game audio's memory: the audio memory pool (with the audio core's
// pool inside it), the allocation rule that falls back to the main pool and
// counts the overflows, the base of every game-audio class, the allocators
// handed to the sound-object runtime and the middleware, and the shared
// two-point ramp.
#include "core/Allocator.h"

#include <cstddef>
#include <cstdint>

struct SlotPool;

// Pool sizes.
constexpr int kAudioPoolSize = 0x2438000;
constexpr int kAudioPoolSizeDisabled = 0x4000;
constexpr int kAudioCorePoolSize = 3379200;
constexpr const char* kAudioPoolName = "Audio Memory Pool";
constexpr const char* kAudioCorePoolName = "Tamsel11 Memory Pool";

// Flag words of the allocation rule: 64-byte aligned, optionally from the
// top; 128-byte aligned for the pool blocks.
constexpr unsigned kAudioAllocFlags = 0x1000;
constexpr unsigned kAudioAllocFromTopFlags = 0x1040;
constexpr unsigned kAudioPoolBlockFlags = 0x2000;

// The audio pool's number (-1 before the pools exist) and the count of audio
// allocations served by the main pool.
extern int AudioPoolNumber;
extern int AudioOverflowCount;

// Creates the audio memory pool in the main pool and, when audio is enabled,
// the audio core's pool inside it, whose number goes to TheVODUCoreAllocator.
// False when the main pool cannot give the block or no pool number is free
// (nothing is left behind then).
bool CreateAudioPools(bool audioEnabled);
// Destroys both pools and returns their blocks (tests; every block must have
// been freed).
void DestroyAudioPools();

// The audio allocation rule: from the audio pool when its largest free
// block holds the size, else from the main pool (the first overflow prints
// the audio pool's table; every overflow is counted). Null only when the
// main pool cannot give the block either. The label is not used.
void* AudioAlloc(size_t size, const char* label, bool fromTop = false);
// The same rule counting its overflows in `overflows` (the first of them
// prints the audio pool's table).
void* AudioAllocCounting(size_t size, const char* label, bool fromTop, int& overflows);
// Returns a block of the rule (whichever pool holds it).
void AudioFree(void* block);

// Base of every game-audio class: objects are made with `new (label) T`
// through the allocation rule and deleted back to their pool.
class AudioMemBase {
public:
    virtual ~AudioMemBase() = default;

    static void* operator new(size_t size, const char* label) { return AudioAlloc(size, label); }
    static void* operator new(size_t size, const char* label, bool fromTop) {
        return AudioAlloc(size, label, fromTop);
    }
    static void operator delete(void* block) { AudioFree(block); }
    static void operator delete(void* block, const char*) { AudioFree(block); }
    static void operator delete(void* block, const char*, bool) { AudioFree(block); }
};

// The sound-object runtime's slot pool ("AUD:Vrisk SlotPools", 256 slots of
// the slot size, from the audio pool) and the slot size.
constexpr int kVriskSlotCount = 256;
constexpr const char* kVriskSlotPoolName = "AUD:Vrisk SlotPools";
extern SlotPool* VriskSlotPool;
extern int VriskSlotSize;
// Creates the slot pool (nothing when it exists); false when it cannot.
bool CreateVriskSlotPool();
void DeleteVriskSlotPool();

// The sound-object runtime's allocator: every request takes one slot of the
// slot pool. A request larger than a slot is refused (null, diagnostic)
// rather than handed a slot it would overrun.
class bVriskCoreAllocator final : public QZ::Allocator::ICoreAllocator {
public:
    void* Alloc(size_t size, const char* name, unsigned flags, unsigned alignment,
                unsigned alignmentOffset) override;
    void* Alloc(size_t size, const char* name, unsigned flags) override;
    void Free(void* block, size_t size) override;
};
extern bVriskCoreAllocator TheVriskCoreAllocator;

// The audio resource allocator: resources and plain blocks by the audio
// allocation rule.
class XJAudioResourceAllocator final : public xj::IResourceAllocator {
public:
    void* Alloc(size_t size, const char* name, unsigned flags, unsigned alignment,
                unsigned alignmentOffset) override;
    void* Alloc(size_t size, const char* name, unsigned flags) override;
    void Free(void* block, size_t size) override;
    bool AllocResource(xj::ResourceBlock* out, const xj::ResourceRequest* request) override;
    void FreeResource(xj::ResourceBlock* resource) override;
    void Release() override {}
};
extern XJAudioResourceAllocator TheAudioResourceAllocator;

// A two-point ramp: y0 at x0 to y1 at x1, held flat outside.
struct LinearRamp {
    float y0;
    float y1;
    float x0;
    float x1;
    float lastInput;
    float lastOutput;
    int32_t flags; // cleared by every evaluation

    // An input span below 0.000001 is widened by that much.
    LinearRamp(float y0, float y1, float x0, float x1);
    float Evaluate(float x);
};

// The shared ramps: the wind-weather object's, the drive-by woosh object's
// and tunnel controller's, and one that nothing reads.
extern LinearRamp WindWeatherRamp;
extern LinearRamp WooshTunnelRamp;
extern LinearRamp UnusedLevelRamp;
