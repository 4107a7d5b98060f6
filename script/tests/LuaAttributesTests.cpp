/*
 * Checks how scripts read attribute data by running small Lua expressions against an attribute
 * vault built in memory. GameplayVault lays out one class with one collection, the fixture loads
 * it and puts three instances into Lua globals, and Instances answers the script side's requests
 * for attributes and links. A test hands an expression to Eval, which leaves the value on the Lua
 * stack, and then calls Result, which takes it off again, so the two go in pairs. Assignments and
 * metamethod calls with a wrong self are tested too.
 */
#include "script/LuaAttributes.h"

#include "attrib/Types.h"
#include "attrib/tests/support/VaultWriter.h"
#include "core/Hash.h"
#include "script/LuaClass.h"
#include "script/LuaRuntime.h"
#include "script/tests/ScriptChunks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <variant>

namespace {

constexpr uint32_t kClass = LuaAttributes::kGameplayClassKey;
constexpr uint32_t kBase = 0x100;

// Searches the type table by name. An unknown name marks the test as failed but still returns 0,
// because ADD_FAILURE does not stop the caller.
uint32_t TypeKey(const char* name) {
    for (uint32_t i = 0; i < Attrib::TypeTable::GetCount(); ++i)
        if (std::strcmp(Attrib::TypeTable::GetRecord(i)->mName, name) == 0)
            return Attrib::TypeTable::GetRecord(i)->mTypeKey;
    ADD_FAILURE() << "no type " << name;
    return 0;
}

uint32_t Key(const char* name) {
    return Attrib::StringToKey(name);
}

Attrib::VaultImage GameplayVault() {
    Attrib::VaultWriter w("scriptgameplay");
    w.AddClass(kClass, 0);
    w.Define(kClass, Key("speed"), TypeKey("QZ::Reflection::Float"), 4);
    w.Define(kClass, Key("count"), TypeKey("QZ::Reflection::Int32"), 4);
    w.Define(kClass, Key("small"), TypeKey("QZ::Reflection::Int8"), 1);
    w.Define(kClass, Key("name"), TypeKey("QZ::Reflection::Text"), 4);
    w.Define(kClass, Key("flag"), TypeKey("QZ::Reflection::Bool"), 1);
    w.Define(kClass, Key("letter"), TypeKey("QZ::Reflection::Char"), 1);
    w.Define(kClass, Key("target"), TypeKey("GCollectionKey"), 4);
    // The final true makes the attribute an array, to be filled with SetArray.
    w.Define(kClass, Key("laps"), TypeKey("QZ::Reflection::Int32"), 4, true);
    w.Define(kClass, Key("gears"), TypeKey("QZ::Reflection::Int32"), 4, true);
    w.Define(kClass, Key("opaque"), TypeKey("Attrib::Blob"), 8);
    w.AddCollection(kClass, kBase);
    w.Set(kClass, kBase, Key("speed"), 1.5f);
    // This is 2^24 + 1, the smallest positive integer a 32-bit float cannot hold. The test expects
    // 16777216 back, so the integer is meant to pass through single precision on its way to the
    // script.
    w.Set(kClass, kBase, Key("count"), int32_t{16777217});
    w.Set(kClass, kBase, Key("small"), int8_t{-3});
    w.SetText(kClass, kBase, Key("name"), "Alpha");
    w.Set(kClass, kBase, Key("flag"), uint8_t{1});
    w.Set(kClass, kBase, Key("letter"), 'Q');
    w.Set(kClass, kBase, Key("target"), uint32_t{0});
    const int32_t laps[] = {10, 20, 30};
    w.SetArray(kClass, kBase, Key("laps"), 4, 3, laps);
    // gears holds the same elements as laps, so inst.laps == inst.gears can be false only if the
    // comparison goes by the attribute and not by the contents.
    w.SetArray(kClass, kBase, Key("gears"), 4, 3, laps);
    w.Set(kClass, kBase, Key("opaque"), uint64_t{7});
    return w.Build();
}

// Runtime instances as the tests make them: an attribute instance and links.
struct TestInstance {
    Attrib::Instance attributes;
    std::map<std::pair<uint32_t, uint32_t>, TestInstance*> links;
};

// The result is just a handle: Instances casts it back to TestInstance before reading it. Used as
// a real GRuntimeInstance it would be read with the wrong layout.
const GRuntimeInstance* AsRuntime(const TestInstance* t) {
    return reinterpret_cast<const GRuntimeInstance*>(t);
}

class Instances final : public LuaRuntimeInstances {
public:
    const Attrib::Instance* Attributes(const GRuntimeInstance* i) override {
        return i != nullptr ? &reinterpret_cast<const TestInstance*>(i)->attributes : nullptr;
    }
    // A link is found only under its exact pair of key and index; a null instance or an absent
    // pair gives null.
    GRuntimeInstance* FindLink(const GRuntimeInstance* i, uint32_t key, uint32_t index) override {
        if (i == nullptr) return nullptr;
        const auto& links = reinterpret_cast<const TestInstance*>(i)->links;
        auto it = links.find({key, index});
        return it != links.end() ? reinterpret_cast<GRuntimeInstance*>(it->second) : nullptr;
    }
};

class ScriptAttributes : public testing::Test {
protected:
    void SetUp() override {
        base.attributes = Attrib::Instance(kClass, kBase);
        made.attributes = Attrib::Instance(kClass, kBase);
        // made starts on the same collection as base and is then modified, with no value of its
        // own set, yet its speed must still read 1.5. A failure here makes gtest skip the test
        // body.
        ASSERT_TRUE(made.attributes.Modify(kClass, 0x5151));
        base.links[{Key("kid"), 0}] = &other;
        // target is an attribute in the vault as well as a link, and inst.target must yield the
        // linked instance; kid exists as a link alone.
        base.links[{Key("target"), 0}] = &other;
        L = runtime.State();
        converters.RegisterMetatables(L);
        // The first element has to spell out std::pair so that the list's type can be deduced; the
        // other braces then convert to it.
        for (auto [name, instance] : {std::pair{"inst", &base}, {"made", &made}, {"other", &other}}) {
            LuaPushRuntimeInstance(L, AsRuntime(instance));
            lua_setglobal(L, name);
        }
    }
    // Runs "return <expression>" and leaves its one result on the stack.
    void Eval(const std::string& expression) {
        const std::string chunk = CompileLua("return " + expression);
        ASSERT_EQ(LuaLoadChunkFunction(L, chunk.data(), chunk.size(), "test"), 0);
        // lua_call does not catch errors, so the expression must not raise one.
        lua_call(L, 0, 1);
    }
    using Value = std::variant<std::monostate, double, bool, std::string>;
    // Pops the value whatever its type. Nil becomes the empty Value, so Value{} in a test means
    // nil. Userdata counts as a failure, which is why instances are compared inside Lua and only
    // the boolean comes back.
    Value Result() {
        Value v;
        switch (lua_type(L, -1)) {
        case LUA_TNUMBER:
            v = lua_tonumber(L, -1);
            break;
        case LUA_TBOOLEAN:
            v = lua_toboolean(L, -1) != 0;
            break;
        case LUA_TSTRING:
            // The copy is made before the pop, since Lua may collect the string once it is off the
            // stack.
            v = std::string(lua_tostring(L, -1));
            break;
        case LUA_TNIL:
            break;
        default:
            ADD_FAILURE() << "unexpected type " << lua_typename(L, lua_type(L, -1));
        }
        lua_pop(L, 1);
        return v;
    }

    // Members are built in this order and destroyed in reverse, so the Lua state closes while the
    // instances, the installed service and the vault still exist.
    Attrib::Test::LoadedVault vault{"scriptgameplay", GameplayVault()};
    Instances instances;
    LuaRuntimeInstancesService::Scoped installed{instances};
    TestInstance base, made, other;
    LuaRuntime runtime;
    LuaAttributes converters;
    lua_State* L = nullptr;
};

TEST_F(ScriptAttributes, FieldsAndArrayElementsReadAsScriptValues) {
    struct Case {
        const char* expression;
        Value expected;
    };
    // Indices start at 1: laps holds 10, 20, 30, so laps[1] is 10. The index 2.9 is cut to 2 and
    // the string '2' is converted, both giving 20. Below the range the result is nil, above it
    // zero.
    const Case cases[] = {
        {"inst.speed", 1.5},
        {"inst.count", 16777216.0},
        {"inst.small", -3.0},
        {"inst.name", std::string("Alpha")},
        {"inst.flag", true},
        {"inst.letter", std::string("Q")},
        {"inst.opaque", Value{}},  // a type without converter
        {"inst.missing", Value{}}, // no attribute, no link
        {"inst.laps[1]", 10.0},
        {"inst.laps[3]", 30.0},
        {"inst.laps[0]", Value{}},
        {"inst.laps[-1]", Value{}},
        {"inst.laps[2.9]", 20.0},
        {"inst.laps['2']", 20.0},
        {"inst.laps.Count", 3.0},
        {"inst.laps[4]", 0.0}, // beyond the array: the zero value
        {"inst.laps.Other", Value{}},
        {"inst.laps == inst.laps", true},
        {"inst.laps == inst.gears", false},
        {"inst.kid == other", true}, // a child reached through its link
        {"inst.target == other", true},
        {"made.speed", 1.5}, // read through the parent collection
        {"made == inst", true},
        {"inst == made", true},
        {"inst == other", false},
        {"made.laps == inst.laps", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        Eval(c.expression);
        EXPECT_EQ(Result(), c.expected);
        // Checked for each case, so a read that leaves something on the stack is reported with its
        // own expression.
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

// Writes to a stored field, an array element and a name the class does not define. Afterwards the
// first two must still give 1.5 and 10, and the third nil.
TEST_F(ScriptAttributes, AssignmentsChangeNothing) {
    const std::string chunk = CompileLua("inst.speed = 5 inst.laps[1] = 5 inst.novel = 5");
    ASSERT_EQ(LuaLoadChunk(L, chunk.data(), chunk.size(), "test"), 0);
    for (const char* e : {"inst.speed", "inst.laps[1]", "inst.novel"}) {
        Eval(e);
        const Value expected = std::strcmp(e, "inst.speed") == 0   ? Value{1.5}
                               : std::strcmp(e, "inst.novel") == 0 ? Value{}
                                                                   : Value{10.0};
        EXPECT_EQ(Result(), expected) << e;
    }
}

// Fetches __index from each metatable and calls it with the number 1 as self. The call must raise
// an error that names the expected class.
TEST_F(ScriptAttributes, MetamethodsRefuseForeignValues) {
    for (const char* cls : {"GRuntimeInstance", "LuaAttribArrayInfo"}) {
        luaL_getmetatable(L, cls);
        lua_getfield(L, -1, "__index");
        lua_pushnumber(L, 1);
        lua_pushstring(L, "speed");
        ASSERT_NE(lua_pcall(L, 2, 1, 0), 0);
        EXPECT_NE(std::string(lua_tostring(L, -1)).find(std::string(cls) + " expected"), std::string::npos);
        // lua_pcall replaced the function and both arguments with the message, so the message and
        // the metatable are what remain.
        lua_pop(L, 2);
    }
}

} // namespace
