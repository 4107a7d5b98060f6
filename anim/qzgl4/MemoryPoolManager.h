#pragma once
// The animation library's memory: one fixed block, "QZGL4Anim Memory Pool",
// carved by a bump pointer and recycled through free lists, one per size
// class (class c holds c * 16 + 16 usable bytes behind a header word naming
// the class) and one per type id for animation objects (no header). The same
// manager is the library's factory: it constructs, binds, fixes up and
// releases animation objects by type id.
//
// Everything else the library allocates goes through the allocation and free
// hooks, which the game points at its own allocator.
#include "anim/qzgl4/FnAnim.h"

#include <cstddef>
#include <cstdint>

namespace QZGL4Anim {

using AllocHook = void* (*)(uint32_t size, const char* label);
using FreeHook = void (*)(void* block, uint32_t size);
void SetAllocHook(AllocHook hook);
void SetFreeHook(FreeHook hook);
void* LibAlloc(uint32_t size, const char* label);
void LibFree(void* block, uint32_t size);

// Library settings.
extern int gReverseStepping;           // block-delta channels may step backwards
extern int gSymbolPoolInitialCapacity; // named-symbol registries start this large
constexpr uint32_t kAnimationPoolSize = 153600;
constexpr const char* kAnimationPoolName = "QZGL4Anim Memory Pool";
// Object size per type id (0 for FnPoseAnim, always in place).
uint32_t ObjectSize(uint32_t type);

class MemoryPoolManager {
public:
    MemoryPoolManager() = default;
    virtual ~MemoryPoolManager() = default;
    virtual void Init(uint32_t size);
    virtual void Release();
    virtual uint32_t GetUsed() const { return static_cast<uint32_t>(mTop - mStart); }
    virtual uint32_t GetFree() const { return mSize - GetUsed(); }
    // A block of at least size bytes (class (size >> 4) & 0xFF). A request of
    // 4,096 bytes or more, or one past the end of the pool, ends the program
    // after a message naming the pool: short memory is never handed out.
    virtual void* Alloc(uint32_t size);
    virtual void Free(void* block);
    virtual void* AllocTyped(uint32_t type);
    virtual uint32_t FreeTyped(uint32_t type, void* object);
    // The bound object for a data block (the in-place object for ids 22, 23,
    // 25); null for a block whose id is not in the table.
    virtual FnAnim* CreateForData(uint8_t* data);
    virtual FnAnim* ConstructByType(uint32_t type);
    virtual void DestroyObject(FnAnim* object);
    virtual void FixUpData(uint8_t* data);
    virtual void Reset();

    bool Owns(const void* p) const { return p >= mStart && p < mStart + mSize; }

private:
    uint8_t* Cut(uint32_t bytes);

    uint32_t mSize = 0;
    uint8_t* mStart = nullptr;
    uint8_t* mTop = nullptr;
    void* mClassLists[256] = {};
    void* mTypeLists[kTypeCount] = {};
};

// The library's manager; null before StartAnimationLibrary.
MemoryPoolManager* Pool();
// Makes the manager through the allocation hook, Init (size), and registers
// the "AnimationBank" fix-up (and a no-op destructor) with the loader's type
// pools. Once per process; a second call does nothing.
void StartAnimationLibrary(uint32_t size);
// Tears the library down again (tests and process exit): the manager is
// released and freed, the type pools cleared.
void StopAnimationLibrary();

} // namespace QZGL4Anim
