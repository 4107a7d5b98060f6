/*
 * Keeps one list of method registrars per binder kind and runs a kind's list when its binder is
 * bound to a Lua state. Reading a global name goes through Push, which compares the name on top of
 * the stack with the binder's own and pushes whatever object Current fetches from
 * LuaCareerObjectsService at that moment.
 */
#include "script/LuaBinders.h"

#include "script/LuaRegister.h"

#include <cstring>
#include <vector>

namespace {

std::vector<LuaRegistrar>& Methods(LuaBinderKind kind) {
    // Built on first use, so registrars added by static initialisers in other source files find
    // constructed vectors.
    static std::vector<LuaRegistrar> lists[static_cast<int>(LuaBinderKind::Count)];
    return lists[static_cast<int>(kind)];
}

} // namespace

void AddLuaBinderMethods(LuaBinderKind kind, LuaRegistrar registrar) {
    if (kind < LuaBinderKind::Count && registrar != nullptr) Methods(kind).push_back(registrar);
}

void LuaBinder::Bind(lua_State* state) {
    for (LuaRegistrar registrar : Methods(mKind))
        registrar(state);
}

int LuaBinder::Push(lua_State* state) {
    // A string, or a number taken as its text.
    if (!lua_isstring(state, -1) || std::strcmp(lua_tostring(state, -1), mName) != 0) return 0;
    // With no current object this pushes nil, and the name still counts as answered.
    LuaPushObject(state, Current(), mName);
    return 1;
}

void LuaHubBinder::Bind(lua_State* state) {
    LuaRegisterGlobalObject("KelmorathGame", state, LuaCareerObjectsService::Get().CareerGame(),
                            "GKelmorathGame");
    LuaBinder::Bind(state);
}

void* LuaHubBinder::Current() {
    return LuaCareerObjectsService::Get().CurrentHub();
}

void* LuaTierBinder::Current() {
    return LuaCareerObjectsService::Get().CurrentTier();
}

void* LuaRaceParametersBinder::Current() {
    return LuaCareerObjectsService::Get().CurrentRaceParameters();
}
