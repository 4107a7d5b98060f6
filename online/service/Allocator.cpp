/*
 * Keeps one process-wide allocator object and sends the layer's allocations through the pair of
 * functions installed in it. Init builds that object in memory from the same allocate function,
 * then gives the socket library two forwarders that lead back to Alloc and Free. Shutdown detaches
 * the sockets before it destroys the object. Free picks its route when it is called, so a block
 * must go back under the same installation it came from.
 */
#include "online/service/Allocator.h"

#include "core/Console.h"
#include "net/socket/Socket.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Zorv {

namespace {

void* HeapAllocate(uint32_t size, const char*, int32_t) {
    // malloc(0) may return null, so one byte is requested and null keeps meaning that memory ran
    // out.
    return std::malloc(size == 0 ? 1 : size);
}

void HeapFree(void* block, int32_t) {
    std::free(block);
}

class AllocatorImpl final : public IAllocator {
public:
    AllocatorImpl(AllocateFunction allocate, FreeFunction release) : allocate_(allocate), free_(release) {}
    void Destroy() override {
        // The function pointer is copied out first, because the member is gone once the destructor
        // has run.
        FreeFunction release = free_;
        this->~AllocatorImpl();
        release(this, 0);
    }
    void SetAllocateFunction(AllocateFunction allocate) override { allocate_ = allocate; }
    void SetFreeFunction(FreeFunction release) override { free_ = release; }
    int32_t QueryLargestBlock() override { return 0; }
    int32_t QueryBytesInUse() override { return 0; }
    void NoteFrameStart() override {}
    void NoteFrameEnd() override {}
    void* Alloc(uint32_t size, int32_t flags) override { return allocate_(size, "", flags); }
    void Free(void* block, int32_t flags) override {
        if (block != nullptr) free_(block, flags);
    }

private:
    AllocateFunction allocate_;
    FreeFunction free_;
};

IAllocator* gAllocator = nullptr;

void* SocketAllocate(uint32_t size, int32_t flags) {
    return Allocator::Alloc(size, flags);
}

void SocketFree(void* block, int32_t flags) {
    Allocator::Free(block, flags);
}

} // namespace

namespace Allocator {

void Init(AllocateFunction allocate, FreeFunction release) {
    if (gAllocator != nullptr) return;
    // One missing function replaces both, so a block is not taken from one heap and returned to
    // another.
    if (allocate == nullptr || release == nullptr) {
        allocate = HeapAllocate;
        release = HeapFree;
    }
    void* memory = allocate(sizeof(AllocatorImpl), "AllocatorImpl::Init", 0);
    if (memory == nullptr) FatalStop("AllocatorImpl::Init: out of memory\n");
    gAllocator = new (memory) AllocatorImpl(allocate, release);
    SetNetAllocator(SocketAllocate, SocketFree);
}

void Shutdown() {
    if (gAllocator == nullptr) return;
    SetNetAllocator(nullptr, nullptr);
    IAllocator* a = gAllocator;
    // Cleared before Destroy, so Get and Alloc no longer reach an object that is being torn down.
    gAllocator = nullptr;
    a->Destroy();
}

IAllocator* Get() {
    return gAllocator;
}

void* Alloc(uint32_t size, int32_t flags) {
    if (gAllocator != nullptr) return gAllocator->Alloc(size, flags);
    ConsolePrintf("no ZORV allocator defined\n");
    return std::malloc(size == 0 ? 1 : size);
}

void Free(void* block, int32_t flags) {
    if (gAllocator != nullptr) {
        gAllocator->Free(block, flags);
        return;
    }
    ConsolePrintf("no ZORV allocator defined\n");
    std::free(block);
}

} // namespace Allocator

char* StringDup(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(Allocator::Alloc(uint32_t(n)));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

} // namespace Zorv
