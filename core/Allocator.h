#pragma once
// Allocator interfaces through which libraries get memory, and the core's
// allocators over the numbered memory pools.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace QZ::Allocator {

// Operations in slot order: deleting destructor, Alloc with alignment, Alloc,
// Free. A non-null block holds at least the bytes asked for; null means out
// of memory.
class ICoreAllocator {
public:
    virtual ~ICoreAllocator() = default;
    virtual void* Alloc(size_t size, const char* name, unsigned flags, unsigned alignment,
                        unsigned alignmentOffset) = 0;
    virtual void* Alloc(size_t size, const char* name, unsigned flags) = 0;
    virtual void Free(void* block, size_t size) = 0;
};

// Operations in slot order: Alloc (size, parameter record), Free, add a
// reference, drop a reference, deleting destructor.
class IAllocator {
public:
    virtual void* Alloc(size_t size, const void* parameters) = 0;
    virtual void Free(void* block, size_t size) = 0;
    virtual int AddRef() = 0;
    virtual int Release() = 0;
    virtual ~IAllocator() = default;
};

// The allocator libraries get from the core when their client gives none:
// pool 0, default alignment, never null (exhaustion ends the program).
ICoreAllocator* GetDefaultCoreAllocator();

} // namespace QZ::Allocator

namespace xj {

// A resource handed out by IResourceAllocator: {block, 0, 0, 0}.
struct ResourceBlock {
    void* Block;
    uint32_t Reserved[3];
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(void*) == 4, "the layout below holds 32-bit pointer slots");
static_assert(sizeof(ResourceBlock) == 16);
#endif

// A resource request; further words follow the size.
struct ResourceRequest {
    uint32_t Size;
};

// The core allocator's operations 0-3, then allocate resource, free resource
// and release.
class IResourceAllocator : public QZ::Allocator::ICoreAllocator {
public:
    virtual bool AllocResource(ResourceBlock* out, const ResourceRequest* request) = 0;
    virtual void FreeResource(ResourceBlock* resource) = 0;
    virtual void Release() = 0;
};

} // namespace xj

// A core allocator over one numbered pool, chosen by its PoolNumber field.
// The interface's flags are not a pool flag word and are ignored; alignment
// and offset are honoured. A request the pool cannot meet ends the program,
// as PoolMalloc does, so callers never see null.
class bMemoryCoreAllocator : public QZ::Allocator::ICoreAllocator {
public:
    constexpr explicit bMemoryCoreAllocator(int pool = 0) : PoolNumber(pool) {}

    void* Alloc(size_t size, const char* name, unsigned flags, unsigned alignment,
                unsigned alignmentOffset) override;
    void* Alloc(size_t size, const char* name, unsigned flags) override;
    void Free(void* block, size_t size) override;

    int PoolNumber;
};

// The audio core's allocator (its pool is set by the audio start-up) and the
// music library's; both start on pool 0.
extern bMemoryCoreAllocator TheVODUCoreAllocator;
extern bMemoryCoreAllocator gMemoryCoreAlloactor;

// An IAllocator over one numbered pool; null when the pool is exhausted. The
// reference count only counts: instances are owned by whoever made them.
class bMemoryAllocator : public QZ::Allocator::IAllocator {
public:
    constexpr explicit bMemoryAllocator(int pool = 0) : PoolNumber(pool) {}

    void* Alloc(size_t size, const void* parameters) override;
    void Free(void* block, size_t size) override;
    int AddRef() override { return ++mReferences; }
    int Release() override;
    int GetReferenceCount() const { return mReferences.load(); }

    int PoolNumber;

private:
    std::atomic<int> mReferences{0};
};

// The allocator handed to the save-device library.
extern bMemoryAllocator gMemcardMemoryAllocator;
