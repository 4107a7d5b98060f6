/*
 * Checks how C++ functions and methods become callable from Lua and how values are converted on
 * the way in and out. Small functions write what they receive to one global record; a test pushes
 * Lua values, makes the call and compares the record, or reads a function's result from the Lua
 * stack. Later tests cover the check of a method's self, the replacing of names, the order of the
 * library's blocks, and the heap use and heap reset with the game's library. Stack depth is
 * checked along the way, because a value left behind would shift what later calls find.
 */
#include "script/LuaRegister.h"

#include "game/sim/Simable.h"
#include "script/LuaBindable.h"
#include "script/LuaLibrary.h"
#include "script/LuaRuntime.h"
#include "script/tests/TestSimable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Simable = TestSimable;

// What the registered test functions received.
struct Received {
    // The start values of i, u and f differ from the 0 that a failed conversion gives, so a
    // function that was not called at all does not look like one that received 0.
    int i = -1;
    unsigned u = 1;
    float f = -1;
    bool b = false;
    const char* s = nullptr;
    // A copy of the text, because Lua owns the characters behind s and may free them after the
    // call. s itself is kept for telling null from an empty text.
    std::string text;
    void* object = nullptr;
    ISimable* simable = nullptr;
    int calls = 0;
} gGot;

void TakeInt(int v) {
    gGot.i = v, gGot.calls++;
}
void TakeUnsigned(unsigned v) {
    gGot.u = v, gGot.calls++;
}
void TakeFloat(float v) {
    gGot.f = v, gGot.calls++;
}
void TakeBool(bool v) {
    gGot.b = v, gGot.calls++;
}
void TakeText(const char* v) {
    gGot.s = v;
    gGot.text = v != nullptr ? v : "";
    gGot.calls++;
}
// The pointer is stored and compared but not followed, so the tests can pass made-up addresses.
void TakeObject(GRacerInfo* v) {
    gGot.object = v, gGot.calls++;
}
void TakeSimable(ISimable* v) {
    gGot.simable = v, gGot.calls++;
}
void TakeMixed(ISimable* s, int i, float f) {
    gGot.simable = s, gGot.i = i, gGot.f = f, gGot.calls++;
}

class Registered : public testing::Test {
protected:
    void SetUp() override {
        L = runtime.State();
        LuaRegisterFunction(L, "Int", &TakeInt, "T");
        LuaRegisterFunction(L, "Unsigned", &TakeUnsigned, "T");
        LuaRegisterFunction(L, "Float", &TakeFloat, "T");
        LuaRegisterFunction(L, "Bool", &TakeBool, "T");
        LuaRegisterFunction(L, "Text", &TakeText, "T");
        LuaRegisterFunction(L, "Object", &TakeObject, "T");
        LuaRegisterFunction(L, "Simable", &TakeSimable, "T");
        LuaRegisterFunction(L, "Mixed", &TakeMixed, "T");
        gGot = Received{};
    }
    // Calls T.<name> with the values the pusher leaves on the stack.
    void Call(const char* name, const std::function<int(lua_State*)>& push) {
        lua_getglobal(L, "T");
        lua_getfield(L, -1, name);
        // Takes the table out from under the function, leaving the function with its arguments
        // above it as lua_call expects. The pusher returns how many arguments it left.
        lua_remove(L, -2);
        const int n = push(L);
        lua_call(L, n, 0);
        ASSERT_EQ(lua_gettop(L), 0);
    }
    LuaRuntime runtime;
    lua_State* L = nullptr;
};

// Passes no argument at all, which is a different case from passing nil.
int None(lua_State*) {
    return 0;
}
std::function<int(lua_State*)> Number(double v) {
    return [v](lua_State* s) { return lua_pushnumber(s, v), 1; };
}
std::function<int(lua_State*)> Text(const char* v) {
    return [v](lua_State* s) { return lua_pushstring(s, v), 1; };
}

TEST_F(Registered, NumbersNarrowToFloatAndTruncate) {
    struct Case {
        std::function<int(lua_State*)> push;
        int asInt;
        unsigned asUnsigned;
        float asFloat;
    };
    // Numbers become float first and are then cut towards zero: 16777217 is 2^24 + 1, which a
    // float cannot hold, so 16777216 arrives. 4294967295 turns into 2^32, whose low 32 bits are 0.
    // -2.9 gives -2, which as unsigned is 0xFFFFFFFE. Text is read as a number where it is one;
    // other text, a table or no argument gives 0.
    const Case cases[] = {
        {Number(2.9), 2, 2, 2.9f},
        {Number(-2.9), -2, 0xFFFFFFFE, -2.9f},
        {Number(-1), -1, 4294967295u, -1},
        {Text("3"), 3, 3, 3},
        {Text("2.5"), 2, 2, 2.5f},
        {Number(16777217), 16777216, 16777216, 16777216},
        {Number(4294967295.0), 0, 0, 4294967296.0f}, // rounds up to 2^32 first
        {Number(1e30), 0, 0, 1e30f},                 // beyond 64 bits: defined as 0
        {Number(std::nan("")), 0, 0, std::nanf("")},
        {Text("abc"), 0, 0, 0},
        {None, 0, 0, 0},
        {[](lua_State* s) { return lua_newtable(s), 1; }, 0, 0, 0},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        Call("Int", cases[k].push);
        Call("Unsigned", cases[k].push);
        Call("Float", cases[k].push);
        EXPECT_EQ(gGot.i, cases[k].asInt);
        EXPECT_EQ(gGot.u, cases[k].asUnsigned);
        // NaN is not equal to itself, so EXPECT_EQ would fail on the right result.
        if (std::isnan(cases[k].asFloat))
            EXPECT_TRUE(std::isnan(gGot.f));
        else
            EXPECT_EQ(gGot.f, cases[k].asFloat);
    }
}

TEST_F(Registered, BooleansAndTexts) {
    struct Case {
        std::function<int(lua_State*)> push;
        bool asBool;
        const char* asText; // null when the function receives null
    };
    // Truth follows Lua: nil, false and an absent argument are false, while 0 and an empty text
    // are true. Numbers are turned into text, but booleans, nil and tables reach the function as
    // null.
    const Case cases[] = {
        {Number(0), true, "0"},
        {Text(""), true, ""},
        {Number(12), true, "12"},
        {Number(0.1), true, "0.1"},
        {Text("abc"), true, "abc"},
        {[](lua_State* s) { return lua_pushboolean(s, 0), 1; }, false, nullptr},
        {[](lua_State* s) { return lua_pushnil(s), 1; }, false, nullptr},
        {None, false, nullptr},
        {[](lua_State* s) { return lua_newtable(s), 1; }, true, nullptr},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        Call("Bool", cases[k].push);
        Call("Text", cases[k].push);
        EXPECT_EQ(gGot.b, cases[k].asBool);
        if (cases[k].asText == nullptr)
            EXPECT_EQ(gGot.s, nullptr);
        else
            EXPECT_EQ(gGot.text, cases[k].asText);
    }
}

TEST_F(Registered, ObjectsAndSimablesAreReadFromTheirWord) {
    static uint32_t word = 0x1234;
    // The pushed class is GCareer although TakeObject wants a GRacerInfo: the word is taken
    // without comparing classes.
    Call("Object", [](lua_State* s) { return LuaPushClassWord(s, 0xABCD0, "GCareer"), 1; });
    EXPECT_EQ(gGot.object, reinterpret_cast<void*>(0xABCD0));
    // For light userdata the word is read from the address it holds, so 0x1234 arrives and not the
    // address of word.
    Call("Object", [](lua_State* s) { return lua_pushlightuserdata(s, &word), 1; });
    EXPECT_EQ(gGot.object, reinterpret_cast<void*>(0x1234));
    Call("Object", Number(5));
    EXPECT_EQ(gGot.object, nullptr);

    auto car = std::make_unique<Simable>();
    LuaPushSimable(L, car.get());
    lua_setglobal(L, "car");
    const auto pushCar = [](lua_State* s) { return lua_getglobal(s, "car"), 1; };
    Call("Simable", pushCar);
    EXPECT_EQ(gGot.simable, car.get());
    // Three arguments of different types in one call show that positions are kept: the car, then
    // -2.9 cut to -2, then the text 0.5 read as a float.
    Call("Mixed", [](lua_State* s) {
        lua_getglobal(s, "car");
        lua_pushnumber(s, -2.9);
        lua_pushstring(s, "0.5");
        return 3;
    });
    EXPECT_EQ(gGot.simable, car.get());
    EXPECT_EQ(gGot.i, -2);
    EXPECT_EQ(gGot.f, 0.5f);
    // A value kept across the destruction of its object converts to null.
    car.reset();
    Call("Simable", pushCar);
    EXPECT_EQ(gGot.simable, nullptr);
    Call("Simable", [](lua_State* s) { return LuaPushClassWord(s, 0, "ISimable"), 1; });
    EXPECT_EQ(gGot.simable, nullptr);
    Call("Simable", None);
    EXPECT_EQ(gGot.simable, nullptr);
}

int ReturnsState() {
    // This is 337019906. Floats of this size are 32 apart, so the script sees 337019904.
    return 0x14168402;
}
unsigned ReturnsAllOnes() {
    return 0xFFFFFFFFu;
}
const char* ReturnsNoText() {
    return nullptr;
}
// Registered functions are plain function pointers and cannot capture, so the tests set their
// results through globals.
GRacerInfo* gRacer = nullptr;
GRacerInfo* ReturnsRacer(int) {
    return gRacer;
}
ISimable* gSimable = nullptr;
ISimable* ReturnsSimable(int) {
    return gSimable;
}
GRuntimeInstance* ReturnsNoInstance(int) {
    return nullptr;
}
bool ReturnsTrue() {
    return true;
}

TEST_F(Registered, ResultsArePushedAsTheirScriptValues) {
    LuaRegisterFunction(L, "State", &ReturnsState, "R");
    LuaRegisterFunction(L, "AllOnes", &ReturnsAllOnes, "R");
    LuaRegisterFunction(L, "NoText", &ReturnsNoText, "R");
    LuaRegisterFunction(L, "Racer", &ReturnsRacer, "R");
    LuaRegisterFunction(L, "Simable", &ReturnsSimable, "R");
    LuaRegisterFunction(L, "Instance", &ReturnsNoInstance, "R");
    LuaRegisterFunction(L, "True", &ReturnsTrue, "R");
    const auto call = [this](const char* name) {
        lua_getglobal(L, "R");
        lua_getfield(L, -1, name);
        lua_remove(L, -2);
        lua_call(L, 0, 1);
    };
    // The result stays on the stack for the next step, which copies slot 1 to the top as the
    // argument and removes the original. Function and argument are then alone on the stack, and
    // the empty-stack check in Call holds.
    call("State");
    EXPECT_EQ(lua_tonumber(L, -1), 337019904.0);
    // Sent back, the rounded value stays as it is.
    Call("Int", [](lua_State* s) { return lua_pushvalue(s, 1), lua_remove(s, 1), 1; });
    EXPECT_EQ(gGot.i, 337019904);
    call("AllOnes");
    EXPECT_EQ(lua_tonumber(L, -1), 4294967296.0);
    lua_pop(L, 1);
    call("True");
    EXPECT_TRUE(lua_isboolean(L, -1) && lua_toboolean(L, -1));
    lua_pop(L, 1);
    // Null pointers must come back as nil, not as a value wrapping zero, so that scripts can
    // compare with nil. gRacer and gSimable are still null here.
    for (const char* name : {"NoText", "Racer", "Simable", "Instance"}) {
        call(name);
        EXPECT_TRUE(lua_isnil(L, -1)) << name;
        lua_pop(L, 1);
    }
    LuaNewClassMetatable(L, "GRacerInfo");
    lua_pop(L, 1);
    gRacer = reinterpret_cast<GRacerInfo*>(0x5000);
    call("Racer");
    EXPECT_TRUE(LuaIsClassValue(L, -1, "GRacerInfo"));
    EXPECT_EQ(LuaToObject(L, -1), gRacer);
    lua_pop(L, 1);
    Simable car;
    gSimable = &car;
    call("Simable");
    // A simable's userdata holds its handle value and not its pointer, which is how a value
    // outliving its vehicle can convert to null.
    EXPECT_EQ(*static_cast<uint32_t*>(lua_touserdata(L, -1)), ISimable::HandleValue(car.GetInstanceHandle()));
    EXPECT_EQ(LuaToSimable(L, -1), &car);
    lua_pop(L, 1);
    // car ends with this test, so the global must not go on pointing to it.
    gRacer = nullptr;
    gSimable = nullptr;
}

// A script class with methods of several signatures.
class Status {
public:
    bool StateCheckPair(int a, int b) {
        // Would record 205 for the arguments 2 and 5, so a last of 2 proves that the one-argument
        // method ran.
        last = a * 100 + b;
        return true;
    }
    bool StateCheckOne(int a) {
        last = a;
        return a == 2;
    }
    int GetNumRacers() const { return racers; }
    void SetName(const char* name) { named = name != nullptr ? name : "(null)"; }
    int last = 0;
    int racers = 3;
    std::string named;
};

TEST(LuaRegisterMethods, MethodsAreCalledOnTheirSelfOnly) {
    LuaRuntime runtime;
    lua_State* L = runtime.State();
    Status status;
    LuaRegisterGlobalObject("RaceStatus", L, &status, "GRaceStatus");
    LuaRegisterMethod("GRaceStatus", L, "StateCheckAny", &Status::StateCheckPair);
    LuaRegisterMethod("GRaceStatus", L, "StateCheckAny", &Status::StateCheckOne); // replaces
    LuaRegisterMethod("GRaceStatus", L, "GetNumRacers", &Status::GetNumRacers);
    LuaRegisterMethod("GRaceStatus", L, "SetName", &Status::SetName);
    EXPECT_EQ(lua_gettop(L), 0);

    // RaceStatus:StateCheckAny(2, 5) runs the single-argument variant with 2.
    lua_getglobal(L, "RaceStatus");
    lua_getfield(L, -1, "StateCheckAny");
    // The object itself goes first, as a colon call in a script would pass it. The 5 is one
    // argument more than StateCheckOne takes and is ignored.
    lua_pushvalue(L, -2);
    lua_pushnumber(L, 2);
    lua_pushnumber(L, 5);
    lua_call(L, 3, 1);
    EXPECT_TRUE(lua_toboolean(L, -1));
    EXPECT_EQ(status.last, 2);
    lua_pop(L, 1);

    lua_getfield(L, -1, "GetNumRacers");
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
    EXPECT_EQ(lua_tonumber(L, -1), 3);
    lua_pop(L, 1);

    // Called with "." (no self), or on a value of another class: nothing is
    // called and the default comes back.
    struct Case {
        const char* what;
        std::function<void(lua_State*)> self;
    };
    // The three values fail as self in different ways: not an object, an object of class GEvent,
    // and a plain userdata whose word looks like a pointer. 0x10 is no real object, so the class
    // must be checked before the word is used.
    const Case cases[] = {
        {"no self", [](lua_State* s) { lua_pushnumber(s, 7); }},
        {"another class", [](lua_State* s) { LuaPushObject(s, reinterpret_cast<void*>(0x10), "GEvent"); }},
        {"no metatable", [](lua_State* s) { *static_cast<uint32_t*>(lua_newuserdata(s, 4)) = 0x10; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        status.last = -1;
        lua_getfield(L, -1, "StateCheckAny");
        c.self(L);
        lua_pushnumber(L, 2);
        lua_call(L, 2, 1);
        EXPECT_TRUE(lua_isboolean(L, -1) && !lua_toboolean(L, -1));
        EXPECT_EQ(status.last, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST(LuaRegisterMethods, IsPlayerTakesItsSelfAsASimable) {
    LuaRuntime runtime;
    lua_State* L = runtime.State();
    LuaRegisterMethod("ISimable", L, "IsPlayer", &ISimable::IsPlayer);
    auto car = std::make_unique<Simable>();
    car->player = true;
    LuaPushSimable(L, car.get());
    // Both passes use the same Lua value. The first finds the car and gives true; the car is then
    // destroyed, and the second gives the default false.
    for (bool expected : {true, false}) {
        lua_getfield(L, -1, "IsPlayer");
        lua_pushvalue(L, -2);
        lua_call(L, 1, 1);
        EXPECT_EQ(lua_toboolean(L, -1) != 0, expected);
        lua_pop(L, 1);
        car.reset(); // a stale value calls nothing
    }
    lua_pop(L, 1);
}

void First() {
    gGot.i = 1;
}
void Second() {
    gGot.i = 2;
}

TEST(LuaRegisterTables, TablesAreMadeOnFirstUseAndLaterNamesReplaceEarlierOnes) {
    LuaRuntime runtime;
    lua_State* L = runtime.State();
    LuaRegisterFunction(L, "Go", &First, "Game");
    lua_getglobal(L, "Game");
    // Remembers the table's identity: the second registration must add to this table, because a
    // new one would lose the functions registered before.
    const void* table = lua_topointer(L, -1);
    lua_pop(L, 1);
    LuaRegisterFunction(L, "Go", &Second, "Game");
    LuaRegisterFunction(L, "Direct", &First, nullptr);
    // A raw C function gets the Lua stack as it is, so the two nils passed below count and the
    // result is 2.
    LuaRegisterCFunction(
        L, "Raw", [](lua_State* s) { return lua_pushnumber(s, lua_gettop(s)), 1; }, "Game");
    EXPECT_EQ(lua_gettop(L), 0);
    lua_getglobal(L, "Game");
    EXPECT_EQ(lua_topointer(L, -1), table);
    lua_getfield(L, -1, "Go");
    lua_call(L, 0, 0);
    EXPECT_EQ(gGot.i, 2);
    lua_getfield(L, -1, "Raw");
    lua_pushnil(L);
    lua_pushnil(L);
    lua_call(L, 2, 1);
    EXPECT_EQ(lua_tonumber(L, -1), 2);
    lua_pop(L, 2);
    lua_getglobal(L, "Direct");
    lua_call(L, 0, 0);
    EXPECT_EQ(gGot.i, 1);
    // Metatables know their class names.
    LuaNewClassMetatable(L, "GHub");
    EXPECT_STREQ(LuaClassNameOfMetatable(L, -1), "GHub");
    lua_pop(L, 1);
}

std::vector<std::string> gOrder;

// TestOwned comes first among the bases because bases are built in that order, and ILuaBindable's
// constructor is given the address of owner.
class OrderBinder final : private TestOwned, public ILuaBindable {
public:
    OrderBinder() : ILuaBindable(&owner) {}
    void Bind(lua_State*) override { gOrder.push_back("bind"); }
    int Push(lua_State*) override { return 0; }
};

TEST(LuaLibraryOrder, BlocksRunInOrderWithTheBindersBeforeTheClosingBlock) {
    LuaLibrary library;
    // The blocks are added out of order on purpose: Register sorts them by block, and the two
    // SmallSet entries keep the order in which they were added.
    library.Add(LuaLibraryBlock::Closing, [](lua_State*) { gOrder.push_back("closing"); });
    library.Add(LuaLibraryBlock::RaceStatus, [](lua_State*) { gOrder.push_back("race status"); });
    library.Add(LuaLibraryBlock::GameRest, [](lua_State*) { gOrder.push_back("game rest"); });
    library.Add(LuaLibraryBlock::SmallSet, [](lua_State*) { gOrder.push_back("small 1"); });
    library.Add(LuaLibraryBlock::SmallSet, [](lua_State*) { gOrder.push_back("small 2"); });
    library.Add(LuaLibraryBlock::Activity, [](lua_State*) { gOrder.push_back("activity"); });
    // The binder is not handed to the library; existing when Register runs is enough for its Bind
    // to be called.
    OrderBinder binder;
    gOrder.clear();
    library.Register(nullptr);
    const std::vector<std::string> expected = {"small 1",   "small 2", "activity", "race status",
                                               "game rest", "bind",    "closing"};
    EXPECT_EQ(gOrder, expected);
}

// The registered library is part of every image: it must leave the scripts
// their reset margin, or every delivery would end in a heap reset.
TEST(LuaLibraryOrder, TheGameLibraryLeavesTheScriptsTheirMargin) {
    LuaRuntime runtime;
    // Taken before registration, so that the difference is the library's share alone.
    const uint32_t before = runtime.Used();
    LuaRegisterLibrary(runtime.State());
    const uint32_t share = runtime.Used() - before;
    RecordProperty("library_heap_bytes", static_cast<int>(share));
    std::printf("script library: %u of %u heap bytes (state: %u)\n", share, runtime.Capacity(), before);
    EXPECT_FALSE(runtime.ResetPending());
    EXPECT_LE(runtime.Used() + LuaRuntimeBase::kResetMargin, runtime.Capacity());
}

TEST(LuaLibraryOrder, TheGameLibraryResetsTheHeapFromScripts) {
    LuaRuntime runtime;
    lua_State* L = runtime.State();
    LuaRegisterLibrary(L);
    EXPECT_EQ(lua_gettop(L), 0);
    // Saved after the library is registered and before scratch is set: a reset returns to a heap
    // that has the library but not scratch.
    runtime.SaveHeapImage();
    lua_pushnumber(L, 1);
    lua_setglobal(L, "scratch");
    runtime.BeginCall();
    lua_getglobal(L, "Lua");
    lua_getfield(L, -1, "ResetHeap");
    lua_call(L, 0, 0);
    lua_pop(L, 1);
    // Within BeginCall and EndCall a reset is just noted, so scratch still reads 1. Wiping the
    // heap at once would pull it from under the running call; EndCall carries the reset out, and
    // scratch is nil afterwards.
    EXPECT_TRUE(runtime.ResetPending());
    lua_getglobal(L, "scratch");
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    lua_pop(L, 1);
    runtime.EndCall();
    lua_getglobal(L, "scratch");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

} // namespace
