// Script delivery and the script heap:
//  - MNotifySimTick sent on "Gameplay" to four activities whose handlers read
//    both fields (goal: under 20 us a delivery);
//  - the script heap's allocator replaying a recorded request trace (the
//    library's registration and 1,000 deliveries) against malloc/free on the
//    same trace (goal: at least as fast).
#include "game/hermes/MessageFilterContext.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "script/LuaClass.h"
#include "script/LuaLibrary.h"
#include "script/LuaMarshal.h"
#include "script/LuaPostOffice.h"
#include "script/LuaRuntime.h"
#include "script/LuaScriptWorld.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const char* kHandlerSource = "function h_00000001(activity, payload, table)\n"
                             "    table.time = payload.SimTime\n"
                             "    table.step = payload.TimeStep\n"
                             "end\n";

// The handler chunk, compiled by the interpreter library on the C heap.
std::string Compile(const char* source) {
    lua_State* L = luaL_newstate();
    std::string out;
    if (luaL_loadstring(L, source) == 0)
        lua_dump(
            L,
            [](lua_State*, const void* p, size_t n, void* ud) {
                static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
                return 0;
            },
            &out);
    lua_close(L);
    return out;
}

// Four activities, each running the handler with its own table, loading the
// chunk again when a heap restore has taken it.
class FourActivities final : public LuaScriptWorld {
public:
    explicit FourActivities(std::string chunk) : mChunk(std::move(chunk)) {}
    void CloseActivitiesForReset(lua_State*) override {}
    void ResetLoadedHandlers() override {}
    GRuntimeInstance* FindInstanceByKey(uint32_t) override { return nullptr; }
    void Deliver(GActivity* activity, IMessageFilterContext& context) override {
        lua_State* L = context.GetLuaState();
        const int payload = context.PushMessage();
        const int top = lua_gettop(L);
        lua_getglobal(L, "h_00000001");
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            LuaLoadChunk(L, mChunk.data(), mChunk.size(), "Handler");
            lua_getglobal(L, "h_00000001");
        }
        lua_pushlightuserdata(L, activity);
        lua_pushvalue(L, payload);
        lua_pushlightuserdata(L, activity);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlightuserdata(L, activity);
            lua_pushvalue(L, -2);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
        lua_call(L, 3, 0);
        lua_settop(L, top);
    }

private:
    std::string mChunk;
};

void BM_SimTickToFourActivities(benchmark::State& state) {
    Hermes::ResetPorts();
    FourActivities world(Compile(kHandlerSource));
    LuaScriptWorldService::Scoped installed(world);
    {
        LuaRuntime runtime;
        LuaPostOffice office;
        runtime.SaveHeapImage();
        int activities[4];
        for (int& a : activities)
            office.Subscribe(Hermes::MNotifySimTick::kKind.GetValue(), reinterpret_cast<GActivity*>(&a));
        float time = 0;
        for (auto _ : state) {
            time += 1.0f / 60.0f;
            Hermes::MNotifySimTick tick(time, 1.0f / 60.0f);
            benchmark::DoNotOptimize(tick.Send(Hermes::Ports::kGameplay));
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
    }
    Hermes::ResetPorts();
}
BENCHMARK(BM_SimTickToFourActivities);

// One request of the recorded trace: a new block (old id 0), a block given
// back (new size 0) or a block moved to a new size.
struct Request {
    uint32_t id;    // the block the request makes or takes
    uint32_t oldId; // the block it replaces, 0 for none
    uint32_t oldSize;
    uint32_t newSize;
};

struct Recorder {
    std::unordered_map<void*, uint32_t> ids;
    std::vector<Request> trace;
    uint32_t next = 1;
};

void* RecordingAlloc(void* ud, void* block, size_t oldSize, size_t newSize) {
    auto* r = static_cast<Recorder*>(ud);
    uint32_t oldId = 0;
    if (block != nullptr) {
        oldId = r->ids[block];
        r->ids.erase(block);
    }
    if (newSize == 0) {
        std::free(block);
        r->trace.push_back({0, oldId, uint32_t(oldSize), 0});
        return nullptr;
    }
    void* fresh = std::realloc(block, newSize);
    const uint32_t id = r->next++;
    r->ids[fresh] = id;
    r->trace.push_back({id, oldId, uint32_t(oldSize), uint32_t(newSize)});
    return fresh;
}

// The requests of registering the library and of 1,000 deliveries of a
// payload to a handler, on a state that is never collected.
const std::vector<Request>& Trace() {
    static const std::vector<Request> trace = [] {
        Recorder r;
        lua_State* L = lua_newstate(RecordingAlloc, &r);
        lua_gc(L, LUA_GCSTOP, 0);
        LuaRegisterLibrary(L);
        LuaNewClassMetatable(L, "GRuntimeInstance");
        lua_pop(L, 1);
        const std::string chunk = Compile(kHandlerSource);
        luaL_loadbuffer(L, chunk.data(), chunk.size(), "Handler");
        lua_call(L, 0, 0);
        lua_newtable(L);
        const int table = lua_gettop(L);
        const LuaMarshaller marshal = LuaMarshallerOf(Hermes::MNotifySimTick::kKind.GetValue());
        for (int i = 0; i < 1000; ++i) {
            Hermes::MNotifySimTick tick(float(i), 1.0f / 60.0f);
            lua_getglobal(L, "h_00000001");
            lua_pushnil(L);
            marshal(L, &tick);
            lua_pushvalue(L, table);
            lua_call(L, 3, 0);
        }
        lua_close(L);
        return r.trace;
    }();
    return trace;
}

// A runtime whose heap holds the whole trace, over the C heap.
class TraceHeap final : public LuaRuntimeBase {
public:
    explicit TraceHeap(uint32_t capacity) : LuaRuntimeBase(capacity) {
        MakeCurrent();
        Init();
    }
    ~TraceHeap() override { Shutdown(); }

protected:
    void* AllocHeap(uint32_t size) override { return std::malloc(size); }
    void* AllocOverflow(uint32_t size) override { return std::malloc(size); }
    void* AllocScratch(uint32_t size) override { return std::malloc(size); }
    void* AllocImage(uint32_t size) override { return std::malloc(size); }
    void FreeBlock(void* block) override { std::free(block); }
};

uint32_t TraceBytes() {
    uint64_t total = 0;
    for (const Request& q : Trace())
        total += (q.newSize + 7u) & ~7u;
    return uint32_t(total + 4096);
}

void BM_ScriptHeapTrace(benchmark::State& state) {
    const std::vector<Request>& trace = Trace();
    std::vector<void*> blocks(trace.size() + 2, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        auto heap = std::make_unique<TraceHeap>(TraceBytes());
        state.ResumeTiming();
        for (const Request& q : trace)
            blocks[q.id] =
                LuaAllocHook(heap.get(), q.oldId != 0 ? blocks[q.oldId] : nullptr, q.oldSize, q.newSize);
        state.PauseTiming();
        heap.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(trace.size()));
}
BENCHMARK(BM_ScriptHeapTrace);

void BM_MallocTrace(benchmark::State& state) {
    const std::vector<Request>& trace = Trace();
    std::vector<void*> blocks(trace.size() + 2, nullptr);
    for (auto _ : state) {
        for (const Request& q : trace) {
            void* old = q.oldId != 0 ? blocks[q.oldId] : nullptr;
            if (q.newSize == 0)
                std::free(old);
            else
                blocks[q.id] = std::realloc(old, q.newSize);
        }
        // What the trace left alive goes back, as the heap's end gives all back.
        state.PauseTiming();
        std::vector<bool> live(trace.size() + 2, false);
        for (const Request& q : trace) {
            if (q.oldId != 0) live[q.oldId] = false;
            if (q.newSize != 0) live[q.id] = true;
        }
        for (size_t i = 0; i < live.size(); ++i)
            if (live[i]) std::free(blocks[i]);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(trace.size()));
}
BENCHMARK(BM_MallocTrace);

} // namespace
