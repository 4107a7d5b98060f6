/*
 * Tests the binders that expose career objects to Lua, and the list they join when constructed and
 * leave when destroyed. Objects supplies whichever object is current, and the first test changes
 * its fields between reads to see the Lua globals follow. The list is shared by the whole process,
 * so positions are worked out from its present contents instead of being assumed. The second test
 * fills it to its limit of twenty.
 */
#include "script/LuaBinders.h"

#include "attrib/Database.h"
#include "attrib/Types.h"
#include "attrib/tests/support/VaultWriter.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GameplayClass.h"
#include "script/LuaLibrary.h"
#include "script/LuaRegister.h"
#include "script/LuaRuntime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A race whose knockouts per lap are 2.
constexpr uint32_t kRace = 0x5EED0001u;
// RaceVault sets this attribute to 2, the number GetKnockoutsPerLap must return.
constexpr uint32_t kKnockoutsPerLap = 0x181462DAu;

uint32_t Int32Type() {
    for (uint32_t i = 0; i < Attrib::TypeTable::GetCount(); ++i)
        if (std::strcmp(Attrib::TypeTable::GetRecord(i)->mName, "QZ::Reflection::Int32") == 0)
            return Attrib::TypeTable::GetRecord(i)->mTypeKey;
    ADD_FAILURE() << "no Int32 type";
    return 0;
}

Attrib::VaultImage RaceVault() {
    Attrib::VaultWriter w("binderrace");
    w.AddClass(kGameplayClassKey, 0);
    w.Define(kGameplayClassKey, kKnockoutsPerLap, Int32Type(), 4);
    w.AddCollection(kGameplayClassKey, kRace);
    w.Set(kGameplayClassKey, kRace, kKnockoutsPerLap, int32_t{2});
    return w.Build();
}

// The test changes these fields directly to switch the current object. The tier is fixed at null,
// so GTier must read nil.
class Objects final : public LuaCareerObjects {
public:
    GKelmorathGame* CareerGame() override { return game; }
    GHub* CurrentHub() override { return hub; }
    GTier* CurrentTier() override { return nullptr; }
    GRaceParameters* CurrentRaceParameters() override { return race; }
    GKelmorathGame* game = nullptr;
    GHub* hub = nullptr;
    GRaceParameters* race = nullptr;
};

TEST(LuaBinders, BindersBindTheirClassesAndAnswerWithTheCurrentObject) {
    Objects objects;
    LuaCareerObjectsService::Scoped installed(objects);
    // An invented address that is only compared; calling a method on it would access memory that
    // is not an object.
    auto game = reinterpret_cast<GKelmorathGame*>(0x4000);
    objects.game = game;
    LuaCareerBinders binders;
    ASSERT_GE(ILuaBindable::Count(), 3u);
    // The three newest entries are at the end: with a count of 5, hub is at 2, tier at 3 and race
    // parameters at 4. The assertion above keeps the unsigned subtraction from wrapping.
    const unsigned first = ILuaBindable::Count() - 3;
    EXPECT_EQ(ILuaBindable::Get(first), &binders.hub);
    EXPECT_EQ(ILuaBindable::Get(first + 1), &binders.tier);
    EXPECT_EQ(ILuaBindable::Get(first + 2), &binders.raceParameters);

    LuaRuntime runtime;
    lua_State* L = runtime.State();
    LuaRegisterLibrary(L);
    EXPECT_EQ(lua_gettop(L), 0);
    lua_getglobal(L, "KelmorathGame");
    EXPECT_TRUE(LuaIsClassValue(L, -1, "GKelmorathGame"));
    EXPECT_EQ(LuaToObject(L, -1), game);
    lua_pop(L, 1);

    // Each read asks for the object current then; none reads nil.
    for (GHub* hub :
         {reinterpret_cast<GHub*>(0x5000), reinterpret_cast<GHub*>(0x5010), static_cast<GHub*>(nullptr)}) {
        // Only the C++ side changes here, with no new registration, so a value cached from the
        // first read would fail at the second address.
        objects.hub = hub;
        lua_getglobal(L, "GHub");
        if (hub == nullptr) {
            EXPECT_TRUE(lua_isnil(L, -1));
        } else {
            EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
            EXPECT_EQ(LuaToObject(L, -1), hub);
        }
        lua_pop(L, 1);
    }
    lua_getglobal(L, "GTier");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);

    // GRaceParameters:GetKnockoutsPerLap() on the current race.
    Attrib::Test::LoadedVault vault{"binderrace", RaceVault()};
    // Declared after the vault, so it is destroyed while the vault is still loaded.
    GRaceParameters race(kRace, nullptr);
    objects.race = &race;
    lua_getglobal(L, "GRaceParameters");
    lua_getfield(L, -1, "GetKnockoutsPerLap");
    // Passes the object as self, as the colon call does in Lua. The original stays below the
    // result, hence the pop of two.
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
    EXPECT_EQ(lua_tonumber(L, -1), 2);
    lua_pop(L, 2);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST(LuaBinders, TheListHoldsTwentyBindablesAndLeavesOutMore) {
    std::vector<std::unique_ptr<LuaTierBinder>> binders;
    // Each new binder adds itself, so the number made here depends on how many entries exist
    // already. At least one must be made, because binders.front() is used below.
    while (ILuaBindable::Count() < 20)
        binders.push_back(std::make_unique<LuaTierBinder>());
    auto extra = std::make_unique<LuaTierBinder>();
    EXPECT_EQ(ILuaBindable::Count(), 20u);
    for (unsigned i = 0; i < 20; ++i)
        EXPECT_NE(ILuaBindable::Get(i), extra.get());
    // Leaving keeps the others' order.
    unsigned k = 0;
    // Ends because the first binder made here went in before the list was full.
    while (ILuaBindable::Get(k) != binders.front().get())
        ++k;
    std::vector<ILuaBindable*> after;
    // Remembers the entries behind k. Once k is removed each should sit one place lower: with k =
    // 0, the old entries 1 to 19 become 0 to 18.
    for (unsigned i = k + 1; i < 20; ++i)
        after.push_back(ILuaBindable::Get(i));
    binders.front().reset();
    for (unsigned i = k; i < 19; ++i)
        EXPECT_EQ(ILuaBindable::Get(i), after[i - k]);
    // This destructor runs for an object the list never took in.
    extra.reset();
    binders.clear();
}

} // namespace
