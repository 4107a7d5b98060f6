#pragma once
// The script runtime: the one interpreter state in which the race and career
// scripts run, on a private heap of fixed size with an allocator of its own.
// Undefined globals resolve to event and message senders and to the objects
// of the bindable list; an image of the heap taken after registration is put
// back when the heap runs low or a script asks for it.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <map>

class LuaRuntimeBase {
public:
    static constexpr uint32_t kDefaultCapacity = 102400;
    // A bump allocation leaving fewer free bytes than this asks for a reset.
    static constexpr uint32_t kResetMargin = 0x3000;
    static constexpr int kSmallLists = 16;

    LuaRuntimeBase(const LuaRuntimeBase&) = delete;
    LuaRuntimeBase& operator=(const LuaRuntimeBase&) = delete;

    // Allocates and clears the heap.
    virtual void Init();
    virtual ~LuaRuntimeBase();

    // Opens the interpreter state on the heap: panic function, the globals
    // table's resolver, the collector stopped.
    void CreateState();

    void* Alloc(uint32_t size);
    void Free(void* block, uint32_t size);

    void SaveHeapImage();
    // Puts the image back when no script runs; does nothing otherwise.
    void RestoreHeap();
    void BeginCall() { ++mCallDepth; }
    void EndCall();
    // The script-side reset request: at once when no script runs, else at the
    // end of the outermost execution.
    void RequestReset();

    lua_State* State() const { return mState; }
    uint32_t Capacity() const { return mCapacity; }
    uint32_t Used() const { return mUsed; }
    uint8_t* Heap() const { return mHeap; }
    bool ResetPending() const { return mResetPending != 0; }
    bool ImageCompressed() const { return mImageCompressed != 0; }
    uint32_t ImageLength() const { return mImageLength; }
    const void* Image() const { return mImage; }
    uint32_t OverflowCount() const { return mOverflowCount; }
    int CallDepth() const { return mCallDepth; }

    // The runtime of the running gameplay activity, null when none.
    static LuaRuntimeBase* Current() { return sCurrent; }

protected:
    explicit LuaRuntimeBase(uint32_t capacity);

    virtual void* AllocHeap(uint32_t size) = 0;
    // Null when the memory cannot be had: the interpreter then fails the
    // request with a memory error.
    virtual void* AllocOverflow(uint32_t size) = 0;
    virtual void* AllocScratch(uint32_t size) = 0;
    virtual void* AllocImage(uint32_t size) = 0;
    // Gives back a block of any of the four operations above.
    virtual void FreeBlock(void* block) = 0;

    // Makes this runtime the current one.
    void MakeCurrent();
    // Closes the state (every object freed through the hooks while this is
    // the current runtime), gives back the heap, the image and the overflow
    // blocks, empties every field and clears the current-runtime pointer.
    // Called by the destructor of the class that owns the block operations.
    void Shutdown();

private:
    struct OverflowNode {
        OverflowNode* next;
        OverflowNode* prev;
        void* block;
    };
    static_assert(sizeof(OverflowNode) == 12, "overflow nodes are 12-byte blocks");

    void FreeImage();
    void ReleaseOverflow();
    void Unlink(OverflowNode* node);

    lua_State* mState = nullptr;
    uint32_t mCapacity;
    uint32_t mUsed = 0;
    uint8_t* mHeap = nullptr;
    void* mSmall[kSmallLists] = {};
    std::map<uint32_t, void*> mLarge;
    OverflowNode* mOverflowHead = nullptr;
    uint32_t mOverflowCount = 0;
    void* mImage = nullptr;
    uint32_t mImageLength = 0;
    uint32_t mImageSize = 0; // bytes of the image block
    uint8_t mImageCompressed = 0;
    uint8_t mResetPending = 0;
    int mCallDepth = 0;

    static inline LuaRuntimeBase* sCurrent = nullptr;
};

// The runtime of a gameplay activity, over memory-pool blocks.
class LuaRuntime final : public LuaRuntimeBase {
public:
    // Sets the current-runtime pointer, initialises the heap and opens the
    // state. Only one runtime exists at a time.
    explicit LuaRuntime(uint32_t capacity = kDefaultCapacity);
    ~LuaRuntime() override;

protected:
    void* AllocHeap(uint32_t size) override;
    void* AllocOverflow(uint32_t size) override;
    void* AllocScratch(uint32_t size) override;
    void* AllocImage(uint32_t size) override;
    void FreeBlock(void* block) override;
};

// The interpreter's allocation hooks; they work on the current runtime.
void* LuaReallocHook(lua_State* state, void* block, size_t oldSize, size_t newSize);
void LuaFreeHook(lua_State* state, void* block, size_t size);
// The allocator handed to lua_newstate: new size 0 frees, else reallocates.
void* LuaAllocHook(void* runtime, void* block, size_t oldSize, size_t newSize);

// The panic function: no effect; the interpreter then ends the process.
int LuaPanic(lua_State* state);
// The globals table's __index.
int LuaGlobalIndex(lua_State* state);

// Loads a precompiled chunk (first byte 27), unpacking a compressed block
// first, and runs its main function protected. A failure is handed to the
// global "_ALERT" or written to the standard error stream. 0 on success.
int LuaLoadChunk(lua_State* state, const void* bytes, size_t length, const char* name);
// The loading step alone: pushes the chunk's main function (status 0) or the
// error message (a nonzero status) without running anything.
int LuaLoadChunkFunction(lua_State* state, const void* bytes, size_t length, const char* name);
