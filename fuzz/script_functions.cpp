// Calls the game's script functions with values chosen by the bytes, as the
// race and career scripts (gameplay data from outside) may: each call is a
// function byte (into the registered tables' functions, in name order), an
// argument count and per argument a kind byte with its value (nil, a number,
// a text, a boolean, a table, a live or stale simable, a runtime instance, a
// foreign userdata). The race rig: a race status with a local player's car,
// a local computer car and a remote car, a local player, a race of a type the
// first byte picks, and runtime instances of a small gameplay data set. No
// call may raise a script error or leave the stack changed.
#include "attrib/Database.h"
#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "core/UCOM.h"
#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "game/sim/Player.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRuntimeInstance.h"
#include "gameplay/GameplayClass.h"
#include "gameplay/writers/GameplayDataWriter.h"
#include "script/LuaClass.h"
#include "script/LuaLibrary.h"
#include "script/LuaRuntime.h"
#include "script/tests/TestSimable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Builds a small gameplay data image once per process and keeps it for every later input. Each
// input then sets up its own race, three cars, a player and a Lua runtime, and spends its bytes in
// order: first the race settings, then a sequence of calls. Every call is assembled on the Lua
// stack, run protected, checked for an error and for stack balance, and followed by a pump of the
// event queue. The runtime goes first at the end, then the race, so that the next input starts
// from a new pair over the same shared data.
constexpr uint32_t kActivityBase = 0x7FCB7ABAu, kTriggerBase = 0x3C779B79u, kMarkerBase = 0xA7BCCF63u;
constexpr uint32_t kActivity = 0xA6000001u, kTrigger = 0xA6000002u, kMarker = 0xA6000003u;
constexpr uint32_t kInstances[] = {kActivity, kTrigger, kMarker};
constexpr const char* kTables[] = {"Game",     "HUD",   "NIS",   "Camera",   "Audio",   "Music", "Speech",
                                   "Render",   "Racer", "Debug", "LuaDebug", "Math",    "Table", "Lua",
                                   "Platform", "Movie", "Track", "Activity", "MiniMap", "Bin"};
constexpr int kMaxCalls = 64;

// Describes one class with three parentless base collections and one instance under each, then
// packs the built vault as a data file. The pack name "gpcore" is also what World looks up, so the
// two must stay the same.
std::vector<uint8_t> DataFile() {
    Attrib::VaultWriter w("gpcore");
    const uint32_t C = kGameplayClassKey;
    w.AddClass(C, sizeof(GameplayLayout));
    w.Define(C, kRuntimeKindAttribute, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.Define(C, 0x39BF8002u, Attrib::StringToKey("QZ::Reflection::Float"), 4); // trigger radius
    // Kind 0 marks a base, which gets a layout byte and no kind attribute; any other kind is
    // stored as the attribute.
    auto add = [&](uint32_t key, uint32_t parent, int32_t kind) {
        w.AddCollection(C, key, parent);
        if (kind == 0) w.SetLayout(C, key, 20, uint8_t(1));
        if (kind) w.Set(C, key, kRuntimeKindAttribute, kind);
    };
    for (uint32_t base : {kActivityBase, kTriggerBase, kMarkerBase})
        add(base, 0, 0);
    add(kActivity, kActivityBase, 1);
    add(kTrigger, kTriggerBase, 6);
    w.Set(C, kTrigger, 0x39BF8002u, 5.0f);
    add(kMarker, kMarkerBase, 5);
    const Attrib::VaultImage image = w.Build();
    return GameplayData::WriteDataFile({{"gpcore", image.mBin, image.mVlt}});
}

// Lives for the whole process. If the image fails to load, ready stays false and every input
// returns before touching the race or the runtime. The instances are built last, from the pack the
// load has provided.
struct World {
    GManagerBase data;
    bool ready = false;
    World() {
        const std::vector<uint8_t> file = DataFile();
        if (!data.LoadCoreFromImage(file, static_cast<uint32_t>(file.size()))) return;
        data.SizeInstanceTable();
        PublishGameplayData(&data);
        ready = GRuntimeInstanceFactory::Build(data.FindPack("gpcore"));
    }
};

// Borrows the simable without owning it. The cars are declared before the player, so they are
// destroyed after it.
class Player final : public UCOM::Object, public IPlayer {
public:
    explicit Player(ISimable* simable) : IPlayer(this, true), mSimable(simable) {}
    ISimable* GetSimable() const override { return mSimable; }
    bool IsLocal() const override { return true; }
    bool IsHudActive() const override { return true; }

private:
    ISimable* mSimable;
};

// Hands out the input front to back. Byte() yields zero once the data has run out, so a truncated
// input still decodes to complete calls.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool More() const { return mAt < mSize; }
    uint8_t Byte() { return mAt < mSize ? mData[mAt++] : 0; }
    float Float() {
        // Braced initialisers run left to right, which fixes the byte order. The four bytes become
        // the float's bit pattern, so NaN and infinities can turn up.
        uint8_t b[4] = {Byte(), Byte(), Byte(), Byte()};
        float f;
        std::memcpy(&f, b, sizeof f);
        return f;
    }
    std::string Text() {
        // The length comes in steps of 16, cut to what is left: a byte of 3 asks for 48
        // characters, but gets 10 if only 10 remain. mAt never passes mSize, so the subtraction
        // below cannot wrap.
        const size_t wanted = Byte() * 16u;
        const size_t n = std::min<size_t>(wanted, mSize - mAt);
        std::string s(reinterpret_cast<const char*>(mData + mAt), n);
        mAt += n;
        return s;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

// Every registered function of the tables, in name order.
std::vector<std::pair<std::string, std::string>> Functions(lua_State* L) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const char* table : kTables) {
        lua_getglobal(L, table);
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            while (lua_next(L, -2) != 0) {
                // The key's type is tested before lua_tostring, which would convert a numeric key
                // in place and upset lua_next.
                if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1))
                    out.emplace_back(table, lua_tostring(L, -2));
                // Drops the value but keeps the key, which lua_next needs to find the following
                // entry.
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    // Lua's traversal order is unspecified; sorting lets the same byte pick the same function in
    // every run.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    if (!world->ready || size < 1) return 0;
    Reader in(data, size);
    EventSys::InitQueues();
    Hermes::ResetPorts();

    GRaceStatus* race = GRaceStatus::CreateInstance();
    RaceRecord record{};
    GRaceParameters params(0x51000001u, &record);
    record.raceType = static_cast<int8_t>(in.Byte() % 36);
    // The shift leaves the low four flag bits clear: 0xFF becomes 0xFF0.
    record.flags = static_cast<uint32_t>(in.Byte()) << 4;
    race->SetRaceParameters(&params);
    race->SetPlayMode(in.Byte() % 4);
    TestSimable cars[3];
    cars[0].player = true;
    GOpponent local(GOpponent::kLocal | GOpponent::kHuman, 1),
        ai(GOpponent::kLocal | GOpponent::kArtificial, 2), remote(GOpponent::kRemote | GOpponent::kHuman, 3);
    GOpponent* opponents[3] = {&local, &ai, &remote};
    for (int i = 0; i < 3; ++i)
        if (GRacerInfo* racer = race->AddRacer(cars[i].GetInstanceHandle())) racer->opponent = opponents[i];
    auto gone = std::make_unique<TestSimable>();
    // The handle is taken while the object lives and kept after its destruction, to serve as the
    // stale argument below.
    const HSIMABLE stale = gone->GetInstanceHandle();
    gone.reset();
    Player player(&cars[0]);

    {
        // This block ends before the race is destroyed, so the runtime never outlives the race or
        // the cars its values refer to.
        LuaRuntime runtime;
        lua_State* L = runtime.State();
        LuaRegisterLibrary(L);
        runtime.SaveHeapImage();
        for (int call = 0; call < kMaxCalls && in.More(); ++call) {
            const auto functions = Functions(L);
            if (functions.empty()) break;
            const auto& [table, name] = functions[in.Byte() % functions.size()];
            // Taken before the function is pushed. A protected call consumes the function and its
            // arguments and returns no results, so the top must come back to this height.
            const int base = lua_gettop(L);
            lua_getglobal(L, table.c_str());
            lua_getfield(L, -1, name.c_str());
            // Removes the table from beneath the function, leaving the function where lua_pcall
            // expects it.
            lua_remove(L, -2);
            const int count = in.Byte() % 8;
            for (int a = 0; a < count; ++a) {
                switch (in.Byte() % 9) {
                case 0:
                    lua_pushnil(L);
                    break;
                case 1:
                    lua_pushnumber(L, in.Float());
                    break;
                case 2: {
                    const std::string text = in.Text();
                    // Passes the length explicitly because the text may contain zero bytes.
                    lua_pushlstring(L, text.data(), text.size());
                    break;
                }
                case 3:
                    lua_pushboolean(L, in.Byte() & 1);
                    break;
                case 4:
                    lua_newtable(L);
                    for (int i = 1; i <= in.Byte() % 8; ++i) {
                        lua_pushnumber(L, i);
                        lua_rawseti(L, -2, i);
                    }
                    break;
                case 5:
                    LuaPushSimable(L, &cars[in.Byte() % 3]);
                    break;
                case 6:
                    LuaPushClassWord(L, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stale)),
                                     "ISimable");
                    break;
                case 7:
                    LuaPushRuntimeInstance(L, world->data.FindInstance(kInstances[in.Byte() % 3]));
                    break;
                default: {
                    // A userdata of another class, or one whose word is the
                    // bytes' own.
                    const uint8_t b = in.Byte();
                    // Bit 0 picks the word and bit 1 the class name, independently. So 3 gives the
                    // race under its own class, 1 gives the race labelled as a runtime instance,
                    // and 2 gives 0x02020202 labelled as a race status.
                    const uint32_t word = b & 1 ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(race))
                                                : static_cast<uint32_t>(b) * 0x01010101u;
                    LuaPushClassWord(L, word, b & 2 ? "GRaceStatus" : "GRuntimeInstance");
                }
                }
            }
            runtime.BeginCall();
            const int status = lua_pcall(L, count, 0, 0);
            runtime.EndCall();
            // Tested before the stack height, since a failed call leaves its error message on the
            // stack.
            if (status != 0) std::abort(); // a script error from a game function
            if (lua_gettop(L) != base) std::abort();
            // Events are pumped after each call, while the race and cars they may concern still
            // exist.
            EventSys::PumpGeneralQueue();
        }
    }
    GRaceStatus::DestroyInstance();
    EventSys::InitQueues();
    Hermes::ResetPorts();
    Attrib::Database::Get().CollectGarbage();
    return 0;
}
