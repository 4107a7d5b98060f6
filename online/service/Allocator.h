#pragma once
// The service layer's one installable allocator. Everything the layer and
// the socket library allocate goes through it; without one installed every
// call prints "no ZORV allocator defined\n" and uses the C heap.
#include <cstdint>
#include <new>
#include <utility>

namespace Zorv {

using AllocateFunction = void* (*)(uint32_t size, const char* name, int32_t flags);
using FreeFunction = void (*)(void* block, int32_t flags);

// Allocation flags used by the layer.
enum AllocFlags : int32_t {
    kAllocOrdinary = 0,
    kAllocReassembly = 1, // reassembly buffers of chunked replies
    kAllocScratch = 2,    // short-lived scratch blocks
    kAllocPacketChunk = 3,
};

// The installed allocator object; its operations keep this order.
class IAllocator {
public:
    virtual void Destroy() = 0;
    virtual void SetAllocateFunction(AllocateFunction allocate) = 0;
    virtual void SetFreeFunction(FreeFunction release) = 0;
    // Two queries that answer 0 and two notifications that do nothing: part
    // of the interface the layer's users were built against.
    virtual int32_t QueryLargestBlock() = 0;
    virtual int32_t QueryBytesInUse() = 0;
    virtual void NoteFrameStart() = 0;
    virtual void NoteFrameEnd() = 0;
    virtual void* Alloc(uint32_t size, int32_t flags) = 0;
    virtual void Free(void* block, int32_t flags) = 0;

protected:
    ~IAllocator() = default;
};

namespace Allocator {

// Installs the allocator once: with an allocate function the object itself
// is allocated through it (name "AllocatorImpl::Init"); without one the C
// heap serves. Also routes the socket library's allocations here.
void Init(AllocateFunction allocate, FreeFunction release);
// Releases the object through its own free function and uninstalls it.
void Shutdown();
IAllocator* Get();

void* Alloc(uint32_t size, int32_t flags = kAllocOrdinary);
void Free(void* block, int32_t flags = kAllocOrdinary);

} // namespace Allocator

// A copy of text through the allocator; null for null.
char* StringDup(const char* text);

// An object in memory from the allocator; null when memory is short.
template <class T, class... Args> T* New(Args&&... args) {
    void* memory = Allocator::Alloc(sizeof(T));
    return memory != nullptr ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

// Destroys an object made by New and returns its memory.
template <class T> void Delete(T* object) {
    if (object == nullptr) return;
    object->~T();
    Allocator::Free(object);
}

} // namespace Zorv
