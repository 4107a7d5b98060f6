#pragma once
// Pools of the front-end engine: keys, scripts and responses come from blocks
// of fixed-size records, parameter blocks from nodes of 32 equal slots, so
// that loading a screen makes few heap allocations. A block goes back to the
// heap as soon as it holds nothing.
#include "frontend/engine/fe/FEList.h"

#include <cstddef>
#include <cstdint>
#include <new>

struct FEKeyNode;
struct FEScript;
struct FEMessageResponse;

// One block of N records of T, all constructed; the free ones are linked in
// the block's free list in address order.
template <class T, unsigned N> struct FEPoolNode : FEMinNode {
    FEPoolNode() {
        for (unsigned i = 0; i < N; ++i)
            freeList.Append(::new (Record(i)) T());
    }
    ~FEPoolNode() override {
        while (freeList.GetHead() != nullptr)
            freeList.Remove(freeList.GetHead());
        for (unsigned i = 0; i < N; ++i)
            Record(i)->~T();
    }
    T* Record(unsigned i) { return reinterpret_cast<T*>(storage + i * sizeof(T)); }
    bool Contains(const void* p) const {
        const auto* b = reinterpret_cast<const unsigned char*>(p);
        return b >= storage && b < storage + sizeof storage;
    }

    alignas(T) unsigned char storage[N * sizeof(T)];
    FEMinList freeList;
    uint32_t used = 0;
};

namespace FEPool {
inline constexpr unsigned kKeysPerBlock = 256;
inline constexpr unsigned kScriptsPerBlock = 32;
inline constexpr unsigned kResponsesPerBlock = 64;

// A record as it was left (the caller initialises it); a new block goes to
// the head of the type's block list when every block is full.
FEKeyNode* AllocKey();
FEScript* AllocScript();
FEMessageResponse* AllocResponse();

// Runs the record's destructor and takes it back into its block; a block
// left empty is freed. The records' own operator delete does the same.
void FreeKey(FEKeyNode* key);
void FreeScript(FEScript* script);
void FreeResponse(FEMessageResponse* response);
void DestroyScript(FEScript* script);

// Blocks live now, per type.
uint32_t KeyBlockCount();
uint32_t ScriptBlockCount();
uint32_t ResponseBlockCount();
// The first block of the type's list (tests look at which block served).
const void* FirstKeyBlock();
bool KeyInBlock(const FEKeyNode* key, const void* block);

// Storage return used by the records' operator delete: the record was
// destroyed already.
void ReturnKeyStorage(void* p);
void ReturnScriptStorage(void* p);
void ReturnResponseStorage(void* p);
} // namespace FEPool

// A node of 32 slots of one size; bit i of the map is slot i in use.
struct FEDataSlotNode : FEMinNode {
    explicit FEDataSlotNode(uint16_t size);
    ~FEDataSlotNode() override;
    FEDataSlotNode(const FEDataSlotNode&) = delete;
    FEDataSlotNode& operator=(const FEDataSlotNode&) = delete;

    void* Alloc();
    void Free(void* slot);
    bool Contains(const void* p) const;

    uint16_t slotSize;
    uint16_t usedCount = 0;
    uint32_t map = 0;
    unsigned char* block;
};

// The nodes of one slot size.
struct FEDataSlotPool : FEMinNode {
    explicit FEDataSlotPool(uint32_t size) : slotSize(size) {}
    void* Alloc();

    FEMinList nodes;
    uint32_t slotSize;
};

namespace FEDataSlotPools {
// Null for size 0.
void* Alloc(uint32_t size);
// Null does nothing; the block must come from Alloc.
void Free(void* block);
// Slot pools and nodes live now (tests).
uint32_t PoolCount();
uint32_t NodeCount(uint32_t size);
} // namespace FEDataSlotPools

// The engine's own memory pool: "FEngMemoryPool" of 768,000 bytes, taken
// from the main pool once.
namespace FEngMemory {
inline constexpr int kPoolSize = 768000;
// The configured pool number (0: no FE pool) and the game's memory option.
void Configure(int poolNumber, int memoryOption);
// Sets the pool up when one is configured; true when the FE pool exists.
bool CreateMemoryPool();
// The FE pool number, or -1 when none is set up.
int PoolNumber();
// From the FE pool when its largest free block exceeds size + 64, else pool
// 0. Alignment 4 for sizes below 64 that are not a multiple of 16, else 16.
void* PoolAlloc(int size, const char* name);
void Free(void* block);
} // namespace FEngMemory

void* FEngMalloc(int size);
