/*
 * Serves small engine objects from blocks and frees a block once its last record or slot comes
 * back. Typed records go through TypedPool, which walks its block list for a free record, while
 * FEDataSlotPools keeps one pool per byte size and marks used slots in a 32-bit map. The lists are
 * function-local statics shared by every caller. FEngMemory stands apart: Configure has to run
 * before CreateMemoryPool, and until that succeeds PoolAlloc draws on the main pool.
 */
#include "frontend/engine/fe/FEPool.h"

#include "core/MemoryPool.h"
#include "frontend/engine/fe/FEMessageResponse.h"
#include "frontend/engine/fe/FEScript.h"

#include <cstdlib>

namespace {
// Each T and N pair has its own Blocks list, so keys, scripts and responses never share a block.
// Between calls, a block's used count plus its free list count equals N.
template <class T, unsigned N> struct TypedPool {
    using Block = FEPoolNode<T, N>;

    // Blocks of this type; the list deletes any left at exit.
    static FEMinList& Blocks() {
        static FEMinList blocks;
        return blocks;
    }

    static T* Alloc() {
        FEMinList& blocks = Blocks();
        Block* block = nullptr;
        for (FEMinNode* n = blocks.GetHead(); n != nullptr; n = n->next) {
            auto* b = static_cast<Block*>(n);
            if (b->freeList.GetCount() != 0) {
                block = b;
                break;
            }
        }
        if (block == nullptr) {
            block = new Block();
            // At the head, the new block is the first one the next search meets, so full blocks
            // behind it are not walked.
            blocks.InsertAfter(nullptr, block);
        }
        ++block->used;
        return static_cast<T*>(block->freeList.Remove(block->freeList.GetHead()));
    }

    // The record's storage comes back; it is constructed again so that the
    // free list holds whole records.
    static void Return(void* p) {
        FEMinList& blocks = Blocks();
        for (FEMinNode* n = blocks.GetHead(); n != nullptr; n = n->next) {
            auto* b = static_cast<Block*>(n);
            if (!b->Contains(p)) continue;
            // Global placement new is needed because FEKeyNode and FEScript delete their own
            // operator new. It also leaves a live object in the slot, which the block's destructor
            // relies on when it destroys all N records.
            b->freeList.Append(::new (p) T());
            // At zero the block is deleted, which makes b and n dangling, so the loop must not
            // advance after this.
            if (--b->used == 0) delete blocks.Remove(b);
            return;
        }
        std::abort(); // not a pooled record: the heap is damaged
    }

    static void Free(T* record) {
        if (record == nullptr) return;
        // Calling the destructor directly bypasses the record's operator delete, so the storage is
        // returned once, by the next line.
        record->~T();
        Return(record);
    }
};

using KeyPool = TypedPool<FEKeyNode, FEPool::kKeysPerBlock>;
using ScriptPool = TypedPool<FEScript, FEPool::kScriptsPerBlock>;
using ResponsePool = TypedPool<FEMessageResponse, FEPool::kResponsesPerBlock>;

FEMinList& SlotPools() {
    static FEMinList pools;
    return pools;
}

constexpr uint32_t kSlotsPerNode = 32;
} // namespace

namespace FEPool {
FEKeyNode* AllocKey() {
    return KeyPool::Alloc();
}
FEScript* AllocScript() {
    return ScriptPool::Alloc();
}
FEMessageResponse* AllocResponse() {
    return ResponsePool::Alloc();
}
void FreeKey(FEKeyNode* key) {
    KeyPool::Free(key);
}
void FreeScript(FEScript* script) {
    ScriptPool::Free(script);
}
void FreeResponse(FEMessageResponse* response) {
    ResponsePool::Free(response);
}
void DestroyScript(FEScript* script) {
    ScriptPool::Free(script);
}
uint32_t KeyBlockCount() {
    return KeyPool::Blocks().GetCount();
}
uint32_t ScriptBlockCount() {
    return ScriptPool::Blocks().GetCount();
}
uint32_t ResponseBlockCount() {
    return ResponsePool::Blocks().GetCount();
}
const void* FirstKeyBlock() {
    return KeyPool::Blocks().GetHead();
}
bool KeyInBlock(const FEKeyNode* key, const void* block) {
    // The pointer from FirstKeyBlock was an FEMinNode pointer before it became void, so it is cast
    // back to that type first and then down to the block.
    return block != nullptr &&
           static_cast<const KeyPool::Block*>(static_cast<const FEMinNode*>(block))->Contains(key);
}
void ReturnKeyStorage(void* p) {
    KeyPool::Return(p);
}
void ReturnScriptStorage(void* p) {
    ScriptPool::Return(p);
}
void ReturnResponseStorage(void* p) {
    ResponsePool::Return(p);
}
} // namespace FEPool

// A delete expression has already run the destructor here. Only the storage is returned, since
// calling FreeKey would destroy the key twice.
void FEKeyNode::operator delete(void* p) {
    if (p != nullptr) FEPool::ReturnKeyStorage(p);
}
void FEScript::operator delete(void* p) {
    if (p != nullptr) FEPool::ReturnScriptStorage(p);
}
void FEMessageResponse::operator delete(void* p) {
    if (p != nullptr) FEPool::ReturnResponseStorage(p);
}

FEDataSlotNode::FEDataSlotNode(uint16_t size)
    : slotSize(size), block(new unsigned char[static_cast<size_t>(size) * kSlotsPerNode]) {}

FEDataSlotNode::~FEDataSlotNode() {
    delete[] block;
}

void* FEDataSlotNode::Alloc() {
    for (uint32_t byte = 0; byte < 4; ++byte) {
        // Full bytes are skipped whole. With map 0x1FF, byte 0 is full and byte 1 reads 0x01, so
        // bit becomes 1 and index 9; for 12-byte slots the result is block + 108.
        const uint32_t bits = (map >> (byte * 8)) & 0xFFu;
        if (bits == 0xFFu) continue;
        uint32_t bit = 0;
        while ((bits & (1u << bit)) != 0)
            ++bit;
        const uint32_t index = byte * 8 + bit;
        map |= 1u << index;
        ++usedCount;
        return block + index * slotSize;
    }
    return nullptr;
}

void FEDataSlotNode::Free(void* slot) {
    // The division rounds down, so a pointer 30 bytes into a node of 12-byte slots gives index 2
    // and clears bit 2 of the map.
    const uint32_t index = static_cast<uint32_t>(static_cast<unsigned char*>(slot) - block) / slotSize;
    map &= ~(1u << index);
    --usedCount;
}

bool FEDataSlotNode::Contains(const void* p) const {
    const auto* b = static_cast<const unsigned char*>(p);
    return b >= block && b < block + static_cast<size_t>(slotSize) * kSlotsPerNode;
}

void* FEDataSlotPool::Alloc() {
    for (FEMinNode* n = nodes.GetHead(); n != nullptr; n = n->next) {
        auto* node = static_cast<FEDataSlotNode*>(n);
        // A count below 32 means the map has a clear bit, so this Alloc cannot return null.
        if (node->usedCount < kSlotsPerNode) return node->Alloc();
    }
    auto* node = new FEDataSlotNode(static_cast<uint16_t>(slotSize));
    nodes.InsertAfter(nullptr, node);
    return node->Alloc();
}

namespace FEDataSlotPools {
void* Alloc(uint32_t size) {
    // A node keeps its slot size in 16 bits, so 65535 is the largest size served; callers have to
    // handle null for larger ones.
    if (size == 0 || size > 0xFFFFu) return nullptr;
    FEMinList& pools = SlotPools();
    FEDataSlotPool* pool = nullptr;
    for (FEMinNode* n = pools.GetHead(); n != nullptr; n = n->next) {
        if (static_cast<FEDataSlotPool*>(n)->slotSize == size) {
            pool = static_cast<FEDataSlotPool*>(n);
            break;
        }
    }
    if (pool == nullptr) {
        pool = new FEDataSlotPool(size);
        pools.InsertAfter(nullptr, pool);
    }
    return pool->Alloc();
}

void Free(void* block) {
    if (block == nullptr) return;
    FEMinList& pools = SlotPools();
    // The caller passes no size, so the owner is found by address, testing each node's range
    // across the pools.
    for (FEMinNode* p = pools.GetHead(); p != nullptr; p = p->next) {
        auto* pool = static_cast<FEDataSlotPool*>(p);
        for (FEMinNode* n = pool->nodes.GetHead(); n != nullptr; n = n->next) {
            auto* node = static_cast<FEDataSlotNode*>(n);
            if (!node->Contains(block)) continue;
            node->Free(block);
            // The node goes before its pool is tested, so a pool whose last node was just removed
            // is dropped too. Both loop variables may dangle afterwards, hence the immediate
            // return.
            if (node->usedCount == 0) delete pool->nodes.Remove(node);
            if (pool->nodes.GetCount() == 0) delete pools.Remove(pool);
            return;
        }
    }
}

uint32_t PoolCount() {
    return SlotPools().GetCount();
}

uint32_t NodeCount(uint32_t size) {
    for (FEMinNode* n = SlotPools().GetHead(); n != nullptr; n = n->next)
        if (static_cast<FEDataSlotPool*>(n)->slotSize == size)
            return static_cast<FEDataSlotPool*>(n)->nodes.GetCount();
    return 0;
}
} // namespace FEDataSlotPools

namespace FEngMemory {
namespace {
int gConfiguredPool = 0;
int gMemoryOption = 0;
int gPoolNumber = -1;
void* gPoolBlock = nullptr;
} // namespace

void Configure(int poolNumber, int memoryOption) {
    gConfiguredPool = poolNumber;
    gMemoryOption = memoryOption;
}

bool CreateMemoryPool() {
    if (gConfiguredPool == 0) return false;
    if (gPoolNumber >= 0) return true;
    const int number = FindFreePoolNumber();
    if (number < 0) return false;
    // The block is kept if InitPool fails, so a later call reuses it instead of taking another
    // 768,000 bytes from the main pool.
    if (gPoolBlock == nullptr) gPoolBlock = PoolMalloc(kPoolSize, "FEngMemoryPool", kMainPool);
    if (!InitPool(number, gPoolBlock, kPoolSize, "FEngMemoryPool")) return false;
    gPoolNumber = number;
    SetPoolOption(number, gMemoryOption);
    return true;
}

int PoolNumber() {
    return gPoolNumber;
}

void* PoolAlloc(int size, const char* name) {
    // Size 20 gets alignment 4, while 48 is a multiple of 16 and gets 16. The flags carry
    // alignment / 4, so these become 1 and 4 above the pool number.
    const uint32_t alignment = (size < 64 && size % 16 != 0) ? 4u : 16u;
    int pool = kMainPool;
    if (gPoolNumber >= 0 && GetPoolLargestFree(gPoolNumber) > size + 64) pool = gPoolNumber;
    const unsigned flags = static_cast<unsigned>(pool) | ((alignment / 4) << kMemoryPoolAlignmentShift);
    return PoolMalloc(size, name, flags);
}

void Free(void* block) {
    PoolFree(block);
}
} // namespace FEngMemory

void* FEngMalloc(int size) {
    return FEngMemory::PoolAlloc(size, "FEngMalloc");
}
