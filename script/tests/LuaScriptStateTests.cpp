/*
 * Tests the runtime with a live Lua state: saving the heap as an image, restoring it, and
 * resolving undefined globals. Because the state itself lives in the heap, a restore undoes every
 * global set since SaveHeapImage, while the lua_State pointer stays usable. A reset requested
 * between BeginCall and EndCall is held until the outermost EndCall; otherwise it happens at once.
 * The tests therefore save an image first, change globals, trigger the reset, and then look at the
 * globals with raw reads that do not wake the resolver.
 */
#include "script/LuaRuntime.h"

#include "core/Hash.h"
#include "files/Compression.h"
#include "script/LuaBindable.h"
#include "script/LuaMessageSend.h"
#include "script/LuaScriptWorld.h"
#include "script/tests/ScriptChunks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A runtime over the C heap; the scratch block for the image can be refused.
class StateDouble final : public LuaRuntimeBase {
public:
    // The order matters: the state is allocated from the heap, so the heap must be set up before
    // CreateState.
    explicit StateDouble(bool scratch) : LuaRuntimeBase(kDefaultCapacity), mScratch(scratch) {
        MakeCurrent();
        Init();
        CreateState();
    }
    ~StateDouble() override { Shutdown(); }

protected:
    void* AllocHeap(uint32_t size) override { return std::malloc(size); }
    void* AllocOverflow(uint32_t size) override { return std::malloc(size); }
    void* AllocScratch(uint32_t size) override { return mScratch ? std::malloc(size) : nullptr; }
    void* AllocImage(uint32_t size) override { return std::malloc(size); }
    void FreeBlock(void* block) override { std::free(block); }

private:
    bool mScratch;
};

class RecordingWorld final : public LuaScriptWorld {
public:
    // Stands in for the activities that read Lua during a reset. The value is popped again, so the
    // stack is left as it was found.
    void CloseActivitiesForReset(lua_State* state) override {
        closed++;
        // The state is still whole here: the activities read their tables.
        lua_getglobal(state, "kept");
        keptSeen = lua_tonumber(state, -1);
        lua_pop(state, 1);
    }
    void ResetLoadedHandlers() override { handlersReset++; }
    GRuntimeInstance* FindInstanceByKey(uint32_t) override { return nullptr; }
    void Deliver(GActivity*, IMessageFilterContext&) override {}
    int closed = 0;
    int handlersReset = 0;
    // Zero is also what lua_tonumber gives for nil, so a 3 here proves that the call came before
    // the globals were wiped.
    double keptSeen = 0;
};

// The raw read skips the metatable of the globals. A plain lua_getglobal would ask the resolver,
// which may store the very name being tested. The value replaces the name on the stack, so one pop
// balances it.
bool GlobalIsNil(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    const bool nil = lua_isnil(L, -1);
    lua_pop(L, 1);
    return nil;
}

// Copies only the used part, with its length given so that zero bytes do not cut it short.
// Comparing two results therefore also compares Used().
std::string HeapBytes(const LuaRuntimeBase& runtime) {
    return std::string(reinterpret_cast<const char*>(runtime.Heap()), runtime.Used());
}

TEST(LuaRuntime, CreationMakesTheCurrentRuntimeAndDestructionClearsIt) {
    EXPECT_EQ(LuaRuntimeBase::Current(), nullptr);
    {
        LuaRuntime runtime;
        EXPECT_EQ(LuaRuntimeBase::Current(), &runtime);
        EXPECT_EQ(runtime.Capacity(), 102400u);
        ASSERT_NE(runtime.State(), nullptr);
        // The state itself lives in the heap.
        const auto* state = reinterpret_cast<const uint8_t*>(runtime.State());
        EXPECT_GE(state, runtime.Heap());
        EXPECT_LT(state, runtime.Heap() + runtime.Used());
        EXPECT_EQ(lua_gettop(runtime.State()), 0);
    }
    EXPECT_EQ(LuaRuntimeBase::Current(), nullptr);
}

// The image brings back the heap as it was, compressed or plain.
TEST(LuaRuntime, RestoreHeapPutsTheImageBack) {
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        StateDouble runtime(/*scratch=*/compressed);
        lua_State* L = runtime.State();
        // The plain case needs both conditions: the scratch block is refused, and the heap has no
        // room left to compress in.
        if (!compressed) {
            // Leave the heap's tail too short to compress in place.
            runtime.Alloc(60000);
        }
        lua_pushnumber(L, 7);
        lua_setglobal(L, "registered");
        runtime.SaveHeapImage();
        EXPECT_EQ(runtime.ImageCompressed(), compressed);
        // The length is that of the heap contents, not of the stored bytes, so it equals Used() in
        // the compressed case too.
        EXPECT_EQ(runtime.ImageLength(), runtime.Used());
        // Taken before any further Lua call, since later pushes and globals would change the heap.
        const std::string image = HeapBytes(runtime);

        lua_pushnumber(L, 3);
        lua_setglobal(L, "kept");
        lua_newtable(L);
        lua_setglobal(L, "h_00000001");
        // Without growth after the image, the comparison below could pass without a restore.
        ASSERT_GT(runtime.Used(), image.size());

        RecordingWorld world;
        LuaScriptWorldService::Scoped installed(world);
        // No call is open, so the reset runs before this returns.
        runtime.RequestReset();
        EXPECT_EQ(world.closed, 1);
        EXPECT_EQ(world.keptSeen, 3);
        EXPECT_EQ(world.handlersReset, 1);
        EXPECT_FALSE(runtime.ResetPending());
        EXPECT_EQ(HeapBytes(runtime), image);
        EXPECT_TRUE(GlobalIsNil(L, "kept"));
        EXPECT_TRUE(GlobalIsNil(L, "h_00000001"));
        lua_getglobal(L, "registered");
        EXPECT_EQ(lua_tonumber(L, -1), 7);
        lua_pop(L, 1);
    }
}

TEST(LuaRuntime, AResetRequestedDuringAScriptWaitsForTheOutermostEnd) {
    LuaRuntime runtime;
    lua_State* L = runtime.State();
    runtime.SaveHeapImage();
    // Two nested calls: the first EndCall only brings the depth from 2 to 1, so the global must
    // survive it.
    runtime.BeginCall();
    runtime.BeginCall();
    lua_pushnumber(L, 1);
    lua_setglobal(L, "later");
    runtime.RequestReset();
    EXPECT_TRUE(runtime.ResetPending());
    EXPECT_FALSE(GlobalIsNil(L, "later"));
    runtime.EndCall();
    EXPECT_FALSE(GlobalIsNil(L, "later"));
    runtime.EndCall();
    EXPECT_FALSE(runtime.ResetPending());
    EXPECT_TRUE(GlobalIsNil(L, "later"));
}

TEST(LuaRuntime, AHeapRunningLowIsRestoredAtTheEndOfTheExecution) {
    LuaRuntime runtime;
    lua_State* L = runtime.State();
    runtime.SaveHeapImage();
    const uint32_t imageLength = runtime.ImageLength();
    runtime.BeginCall();
    // Strings are never collected: fill the heap past its end.
    for (int i = 0; i < 2000; ++i) {
        // The number makes each string different; Lua would share a single copy of equal strings
        // and the heap would not fill.
        lua_pushfstring(L, "filler-%d-................................................", i);
        lua_pop(L, 1);
    }
    EXPECT_TRUE(runtime.ResetPending());
    EXPECT_GT(runtime.OverflowCount(), 0u);
    runtime.EndCall();
    // The overflow blocks are given up with the restore, as nothing in the restored heap refers to
    // them.
    EXPECT_EQ(runtime.OverflowCount(), 0u);
    EXPECT_EQ(runtime.Used(), imageLength);
    lua_pushstring(L, "still works");
    EXPECT_STREQ(lua_tostring(L, -1), "still works");
    lua_pop(L, 1);
}

int gSent = 0;
std::string gSentName;
// The name is copied into a std::string because the Lua string belongs to the heap that the next
// reset overwrites.
int RecordSend(lua_State* L) {
    ++gSent;
    gSentName = lua_tostring(L, lua_upvalueindex(1));
    return 0;
}

struct Owned {
    UCOM::Object owner; // built before the interface that registers with it
};

// Bases are built in the order listed, so owner exists when its address goes to ILuaBindable. As a
// member of this class it would be built after both bases.
class Bindable final : private Owned, public ILuaBindable {
public:
    Bindable() : ILuaBindable(&owner) {}
    void Bind(lua_State*) override {}
    // Expects the requested name on top of the stack. Returning 0 leaves the stack untouched and
    // declines the name; 1 means that a value was pushed. The type is checked first because
    // lua_tostring gives null for values that are neither strings nor numbers.
    int Push(lua_State* L) override {
        if (lua_type(L, -1) != LUA_TSTRING || std::strcmp(lua_tostring(L, -1), "GHub") != 0) return 0;
        lua_pushnumber(L, ++current);
        return 1;
    }
    int current = 0;
};

TEST(LuaRuntime, UndefinedGlobalsResolveToSendersAndBoundObjects) {
    const uint32_t key = HashString32("MTestKind");
    RegisterLuaMessageSend(key, RecordSend);
    // A kind registered without a sender must read nil, just like one that was never registered.
    RegisterLuaMessageSend(HashString32("MSilentKind"), nullptr);
    Bindable hub;
    {
        LuaRuntime runtime;
        lua_State* L = runtime.State();
        runtime.SaveHeapImage();

        // An E name gives a function whether or not its event exists, and is
        // kept as a global.
        lua_getglobal(L, "ENoSuchEvent");
        EXPECT_TRUE(lua_isfunction(L, -1));
        lua_call(L, 0, 0);
        EXPECT_FALSE(GlobalIsNil(L, "ENoSuchEvent"));

        // An M name of a kind with a sender gives its closure, named by its
        // upvalue, resolved once until the next restore.
        for (int cycle = 0; cycle < 2; ++cycle) {
            // In the second cycle this holds only because the reset removed the closure stored in
            // the first.
            EXPECT_TRUE(GlobalIsNil(L, "MTestKind"));
            lua_getglobal(L, "MTestKind");
            EXPECT_FALSE(GlobalIsNil(L, "MTestKind"));
            gSent = 0;
            lua_call(L, 0, 0);
            EXPECT_EQ(gSent, 1);
            EXPECT_EQ(gSentName, "MTestKind");
            runtime.RequestReset();
        }

        // Names nobody claims read nil and are not stored; the standard
        // library is absent.
        for (const char* name : {"MSilentKind", "MUnknownKind", "Zebra", "print", "string"}) {
            lua_getglobal(L, name);
            EXPECT_TRUE(lua_isnil(L, -1)) << name;
            lua_pop(L, 1);
            EXPECT_TRUE(GlobalIsNil(L, name)) << name;
        }

        // A bound object is asked at every read and never stored.
        lua_getglobal(L, "GHub");
        lua_getglobal(L, "GHub");
        // Each read calls Push once, which counts up: the first leaves 1, the second 2. A stored
        // global would have given 1 twice.
        EXPECT_EQ(lua_tonumber(L, -2), 1);
        EXPECT_EQ(lua_tonumber(L, -1), 2);
        lua_pop(L, 2);
        EXPECT_TRUE(GlobalIsNil(L, "GHub"));
        EXPECT_EQ(lua_gettop(L), 0);
    }
    // The registrations are not tied to a runtime, so they are removed by hand once it is gone.
    UnregisterLuaMessageSend(key);
    UnregisterLuaMessageSend(HashString32("MSilentKind"));
}

} // namespace
