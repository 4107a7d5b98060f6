/*
 * Runs a Lua state inside one fixed heap block and can put that heap back to a saved copy. Lua's
 * memory requests pass through LuaAllocHook to the current runtime, whose Alloc tries a free list,
 * then the untouched end of the heap, then a block outside it. SaveHeapImage keeps the used bytes,
 * and RestoreHeap writes them back to the same addresses, so pointers inside the heap hold again;
 * it does nothing while a script call is counted as running. The other functions create event and
 * message senders when a script first names them, and load precompiled chunks, packed or plain.
 */
#include "script/LuaRuntime.h"

#include "core/Console.h"
#include "core/FastMem.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "files/Compression.h"
#include "script/LuaBindable.h"
#include "script/LuaEventSend.h"
#include "script/LuaMessageSend.h"
#include "script/LuaScriptWorld.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned kFromTop = 64;
constexpr size_t kChunkStackBuffer = 4096;

} // namespace

LuaRuntimeBase::LuaRuntimeBase(uint32_t capacity) : mCapacity(capacity) {}

// Called from the derived constructor, since AllocHeap is supplied by the derived class and a base
// constructor could not reach that version.
void LuaRuntimeBase::Init() {
    mHeap = static_cast<uint8_t*>(AllocHeap(mCapacity));
    std::memset(mHeap, 0, mCapacity);
    std::fill(std::begin(mSmall), std::end(mSmall), nullptr);
}

LuaRuntimeBase::~LuaRuntimeBase() {
    if (sCurrent == this) sCurrent = nullptr;
}

// The allocation hooks find their runtime through sCurrent, so two at once would mix their blocks.
// Calling this again for the current runtime is allowed.
void LuaRuntimeBase::MakeCurrent() {
    if (sCurrent != nullptr && sCurrent != this) FatalStop("LuaRuntime: a second script runtime\n");
    sCurrent = this;
}

void LuaRuntimeBase::Shutdown() {
    // Closing the state frees its blocks through the hooks, which write list links into the heap
    // and look up sCurrent. Both therefore have to outlast this call.
    if (mState != nullptr) lua_close(mState);
    mState = nullptr;
    if (mHeap != nullptr) FreeBlock(mHeap);
    mHeap = nullptr;
    FreeImage();
    ReleaseOverflow();
    std::fill(std::begin(mSmall), std::end(mSmall), nullptr);
    mLarge.clear();
    mUsed = 0;
    mCapacity = 0;
    mResetPending = 0;
    mCallDepth = 0;
    if (sCurrent == this) sCurrent = nullptr;
}

void LuaRuntimeBase::CreateState() {
    // The hook ignores the pointer passed here and asks for the current runtime, so MakeCurrent
    // and Init have to come first.
    mState = lua_newstate(LuaAllocHook, this);
    if (mState == nullptr) FatalStop("LuaRuntime: the script state cannot be created\n");
    lua_atpanic(mState, LuaPanic);
    lua_newtable(mState);
    lua_pushcfunction(mState, LuaGlobalIndex);
    lua_setfield(mState, -2, "__index");
    lua_setmetatable(mState, LUA_GLOBALSINDEX);
    // The heap is never collected: memory comes back with the image.
    lua_gc(mState, LUA_GCSTOP, 0);
}

void* LuaRuntimeBase::Alloc(uint32_t size) {
    // Sizes count in units of 8 bytes: a request for 20 gives 3 units, and 17 to 24 bytes share
    // list 3. Free rounds the same way, so a block taken from a list is large enough.
    const uint32_t units = (size + 7) / 8;
    if (units >= 1 && units < kSmallLists) {
        if (void* head = mSmall[units]) {
            mSmall[units] = *static_cast<void**>(head);
            return head;
        }
    } else if (units >= kSmallLists) {
        auto it = mLarge.find(units);
        if (it != mLarge.end()) {
            void* head = it->second;
            void* next = *static_cast<void**>(head);
            if (next == nullptr)
                mLarge.erase(it);
            else
                it->second = next;
            return head;
        }
    }
    if (static_cast<uint64_t>(mUsed) + size < mCapacity) {
        void* block = mHeap + mUsed;
        mUsed = (mUsed + size + 7) & ~7u;
        // Nearing the end of the heap asks for a reset early, while requests can still be met;
        // EndCall carries it out once the outermost call is done.
        if (static_cast<uint64_t>(mUsed) + kResetMargin > mCapacity) mResetPending = 1;
        return block;
    }
    mResetPending = 1;
    void* block = AllocOverflow(size);
    if (block == nullptr) return nullptr;
    // The node records the block's address so that Free can recognise it and a restore can release
    // it. The nodes form a ring with the newest just before the head.
    auto* node = static_cast<OverflowNode*>(FastMemAlloc(sizeof(OverflowNode), "LuaOverflow"));
    node->block = block;
    if (mOverflowHead == nullptr) {
        node->next = node->prev = node;
        mOverflowHead = node;
    } else {
        node->next = mOverflowHead;
        node->prev = mOverflowHead->prev;
        mOverflowHead->prev->next = node;
        mOverflowHead->prev = node;
    }
    ++mOverflowCount;
    return block;
}

void LuaRuntimeBase::Unlink(OverflowNode* node) {
    if (node->next == node) {
        mOverflowHead = nullptr;
    } else {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        if (mOverflowHead == node) mOverflowHead = node->next;
    }
    FastMemFree(node, sizeof(OverflowNode), "LuaOverflow");
    --mOverflowCount;
}

void LuaRuntimeBase::Free(void* block, uint32_t size) {
    // The size says nothing about where a block came from, so the overflow ring is searched by
    // address first. Heap blocks go to the free list of their size, and mUsed stays where it is.
    if (OverflowNode* node = mOverflowHead) {
        do {
            if (node->block == block) {
                FreeBlock(block);
                Unlink(node);
                return;
            }
            node = node->next;
        } while (node != mOverflowHead);
    }
    const uint32_t units = (size + 7) / 8;
    if (units == 0) return;
    void** link = static_cast<void**>(block);
    if (units < kSmallLists) {
        *link = mSmall[units];
        mSmall[units] = block;
    } else {
        // A new entry starts a list that ends with this block; an existing one gets the block as
        // its new head. Alloc erases the entry together with its last block, so a stored head is
        // not null.
        auto [it, inserted] = mLarge.try_emplace(units, nullptr);
        *link = inserted ? nullptr : it->second;
        it->second = block;
    }
}

void LuaRuntimeBase::ReleaseOverflow() {
    while (mOverflowHead != nullptr) {
        FreeBlock(mOverflowHead->block);
        Unlink(mOverflowHead);
    }
}

void LuaRuntimeBase::FreeImage() {
    if (mImage != nullptr) FreeBlock(mImage);
    mImage = nullptr;
    mImageLength = 0;
    mImageSize = 0;
    mImageCompressed = 0;
}

void LuaRuntimeBase::SaveHeapImage() {
    // Blocks outside the heap would not come back with the image.
    if (mOverflowCount != 0)
        FatalStop("LuaRuntime: heap image taken with %u blocks outside the heap\n", mOverflowCount);
    FreeImage();
    const uint32_t bound = static_cast<uint32_t>(CompressBound(mUsed));
    void* scratch = nullptr;
    void* taken = nullptr;
    // The packed copy is built in the unused end of the heap if the worst case fits there,
    // otherwise in a pool block. Failing both, the heap is stored as it is, and mImageCompressed
    // keeps the 0 that FreeImage set.
    if (bound <= mCapacity - mUsed) {
        scratch = mHeap + mUsed;
    } else if (static_cast<int64_t>(bound) <= GetPoolLargestFree(kMainPool)) {
        scratch = taken = AllocScratch(bound);
    }
    const void* source = mHeap;
    uint32_t sourceSize = mUsed;
    if (scratch != nullptr) {
        sourceSize = static_cast<uint32_t>(CompressBlock(mHeap, mUsed, scratch));
        source = scratch;
        mImageCompressed = 1;
    }
    mImageLength = mUsed;
    mImage = AllocImage(sourceSize);
    mImageSize = sourceSize;
    std::memcpy(mImage, source, sourceSize);
    if (taken != nullptr) FreeBlock(taken);
}

void LuaRuntimeBase::RestoreHeap() {
    // A running call has its Lua stack in the memory about to be overwritten. A pending request is
    // not lost, because mResetPending stays set and the outermost EndCall comes back here.
    if (mCallDepth > 0) return;
    LuaScriptWorld& world = LuaScriptWorldService::Get();
    // Activities are closed while the state's present contents still exist. The free lists are
    // emptied later, as their links lie in bytes the image replaces.
    world.CloseActivitiesForReset(mState);
    world.ResetLoadedHandlers();
    ReleaseOverflow();
    std::fill(std::begin(mSmall), std::end(mSmall), nullptr);
    mLarge.clear();
    if (mImage != nullptr) {
        if (mImageCompressed != 0) {
            if (DecompressBlock(mImage, mImageSize, mHeap, mCapacity) != mImageLength)
                FatalStop("LuaRuntime: the heap image cannot be unpacked\n");
        } else {
            std::memcpy(mHeap, mImage, mImageLength);
        }
        // The state was allocated through the same hook and lies in the saved bytes, so mState
        // needs no change.
        mUsed = mImageLength;
    }
    mResetPending = 0;
}

void LuaRuntimeBase::EndCall() {
    --mCallDepth;
    if (mResetPending != 0 && mCallDepth <= 0) RestoreHeap();
}

// Setting the flag first covers both cases: with no call running the restore happens now,
// otherwise EndCall finds the flag later.
void LuaRuntimeBase::RequestReset() {
    mResetPending = 1;
    RestoreHeap();
}

LuaRuntime::LuaRuntime(uint32_t capacity) : LuaRuntimeBase(capacity) {
    MakeCurrent();
    Init();
    CreateState();
}

LuaRuntime::~LuaRuntime() {
    // Done here and not in the base destructor, because freeing needs the FreeBlock of this class.
    Shutdown();
}

void* LuaRuntime::AllocHeap(uint32_t size) {
    return PoolMalloc(static_cast<int>(size), "LuaHeap", 0);
}

void* LuaRuntime::AllocOverflow(uint32_t size) {
    // A size the pool cannot supply (a damaged chunk's counts) fails the
    // request instead of ending the program.
    if (size > 0x7FFFFFFFu) return nullptr;
    return PoolMallocImpl(static_cast<int>(size), "LuaOverflow", kFromTop);
}

void* LuaRuntime::AllocScratch(uint32_t size) {
    return PoolMallocImpl(static_cast<int>(size), "LuaScratch", kFromTop);
}

void* LuaRuntime::AllocImage(uint32_t size) {
    return PoolMalloc(static_cast<int>(size), "LuaImage", 0);
}

void LuaRuntime::FreeBlock(void* block) {
    PoolFree(block);
}

void* LuaReallocHook(lua_State*, void* block, size_t oldSize, size_t newSize) {
    LuaRuntimeBase* runtime = LuaRuntimeBase::Current();
    void* fresh = nullptr;
    if (newSize != 0) {
        if (newSize > 0xFFFFFFFFu) return nullptr;
        // A block moves at each size change, even when it shrinks. The old one is freed after the
        // copy, since Free may overwrite its first bytes with a list link.
        fresh = runtime->Alloc(static_cast<uint32_t>(newSize));
        if (fresh == nullptr) return nullptr; // the old block stays valid
        if (block == nullptr) return fresh;
        std::memcpy(fresh, block, std::min(oldSize, newSize));
    }
    if (block != nullptr) runtime->Free(block, static_cast<uint32_t>(oldSize));
    return fresh;
}

void LuaFreeHook(lua_State*, void* block, size_t size) {
    if (block != nullptr) LuaRuntimeBase::Current()->Free(block, static_cast<uint32_t>(size));
}

void* LuaAllocHook(void*, void* block, size_t oldSize, size_t newSize) {
    if (newSize == 0) {
        LuaFreeHook(nullptr, block, oldSize);
        return nullptr;
    }
    return LuaReallocHook(nullptr, block, oldSize, newSize);
}

// When this returns, Lua ends the program.
int LuaPanic(lua_State*) {
    return 0;
}

int LuaGlobalIndex(lua_State* state) {
    // Arguments: the globals table (1) and the name (2).
    const char* name = lua_isstring(state, 2) ? lua_tostring(state, 2) : nullptr;
    // An unset name that starts with E becomes an event sender without further checks, while one
    // that starts with M also has to be found in the message table by its hash.
    if (name != nullptr && name[0] == 'E') {
        lua_pushvalue(state, 2);
        lua_pushcclosure(state, LuaSendEvent, 1);
        lua_pushvalue(state, 2);
        lua_pushvalue(state, -2);
        // Stored with rawset, the sender is found directly the next time; the copy left on the
        // stack is the result.
        lua_rawset(state, 1);
        return 1;
    }
    if (name != nullptr && name[0] == 'M') {
        const LuaMessageSendEntry* entry = FindLuaMessageSend(HashString32(name));
        if (entry != nullptr && entry->send != nullptr) {
            lua_pushvalue(state, 2);
            lua_pushcclosure(state, entry->send, 1);
            lua_pushvalue(state, 2);
            lua_pushvalue(state, -2);
            lua_rawset(state, 1);
            return 1;
        }
    }
    // The bindable objects look at the name on top of the stack.
    const int top = lua_gettop(state);
    for (ILuaBindable* bindable : ILuaBindable::List) {
        // Going back to two values drops what the previous bindable left and puts the name on top
        // again.
        lua_settop(state, 2);
        const int pushed = bindable->Push(state);
        if (pushed > 0) return pushed;
    }
    lua_settop(state, top);
    lua_pushnil(state);
    return 1;
}

namespace {

void ReportChunkFailure(lua_State* state) {
    // The error message is on top.
    lua_getfield(state, LUA_GLOBALSINDEX, "_ALERT");
    if (lua_isfunction(state, -1)) {
        lua_insert(state, -2);
        lua_call(state, 1, 0);
    } else {
        const char* message = lua_tostring(state, -2);
        std::fprintf(stderr, "%s\n", message != nullptr ? message : "(error object is not a string)");
        lua_pop(state, 2);
    }
}

int LoadPrecompiled(lua_State* state, const void* bytes, size_t length, const char* name) {
    if (length == 0 || static_cast<const uint8_t*>(bytes)[0] != 27) {
        // Only precompiled chunks are accepted: text never reaches the parser.
        lua_pushfstring(state, "%s: not a precompiled chunk", name);
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbuffer(state, static_cast<const char*>(bytes), length, name);
}

} // namespace

// Leaves one value on the stack, the chunk's function or an error message, and does not run the
// chunk.
int LuaLoadChunkFunction(lua_State* state, const void* bytes, size_t length, const char* name) {
    if (bytes == nullptr) length = 0;
    if (!IsCompressedBlock(bytes, length)) return LoadPrecompiled(state, bytes, length, name);
    CompressionHeader header;
    std::memcpy(&header, bytes, sizeof header);
    // A block larger than its bytes, or one that unpacks beyond what the heap
    // could ever hold, is refused.
    const LuaRuntimeBase* runtime = LuaRuntimeBase::Current();
    const uint32_t limit = runtime != nullptr ? runtime->Capacity() : LuaRuntimeBase::kDefaultCapacity;
    if (header.packedSize > length || header.unpackedSize > limit || header.unpackedSize == 0) {
        lua_pushfstring(state, "%s: damaged compressed chunk", name);
        return LUA_ERRSYNTAX;
    }
    uint8_t stackBuffer[kChunkStackBuffer];
    uint8_t* buffer = stackBuffer;
    // Up to 4096 bytes are unpacked on the stack. A larger chunk uses malloc, so the temporary
    // copy takes no room in the script heap.
    if (header.unpackedSize > kChunkStackBuffer) {
        buffer = static_cast<uint8_t*>(std::malloc(header.unpackedSize));
        if (buffer == nullptr) {
            lua_pushfstring(state, "%s: not enough memory", name);
            return LUA_ERRMEM;
        }
    }
    int status;
    if (DecompressBlock(bytes, length, buffer, header.unpackedSize) != header.unpackedSize) {
        lua_pushfstring(state, "%s: damaged compressed chunk", name);
        status = LUA_ERRSYNTAX;
    } else {
        status = LoadPrecompiled(state, buffer, header.unpackedSize, name);
    }
    if (buffer != stackBuffer) std::free(buffer);
    return status;
}

int LuaLoadChunk(lua_State* state, const void* bytes, size_t length, const char* name) {
    const int top = lua_gettop(state);
    int status = LuaLoadChunkFunction(state, bytes, length, name);
    // Loading and running share one failure path. The chunk's results are dropped, as the stack
    // goes back to its old height below.
    if (status == 0) status = lua_pcall(state, 0, LUA_MULTRET, 0);
    if (status != 0) ReportChunkFailure(state);
    lua_settop(state, top);
    return status;
}
