/*
 * Collects registrar functions in blocks and runs them on a Lua state, block by block in enum
 * order and within a block in the order added. Running them leaves the lists unchanged, so the
 * same library can serve one state after another.
 */
#include "script/LuaLibrary.h"

#include "script/LuaBindable.h"
#include "script/LuaRegister.h"
#include "script/LuaRuntime.h"

void LuaLibrary::Add(LuaLibraryBlock block, LuaRegistrar registrar) {
    if (block < LuaLibraryBlock::Count && registrar != nullptr)
        mBlocks[static_cast<int>(block)].push_back(registrar);
}

void LuaLibrary::Register(lua_State* state) const {
    for (int b = 0; b < static_cast<int>(LuaLibraryBlock::Count); ++b) {
        // The bindable objects bind just before the registrars of the Closing block, which
        // therefore find them in place.
        if (b == static_cast<int>(LuaLibraryBlock::Closing)) {
            for (ILuaBindable* bindable : ILuaBindable::List)
                bindable->Bind(state);
        }
        for (LuaRegistrar registrar : mBlocks[b])
            registrar(state);
    }
}

LuaLibrary& TheLuaLibrary() {
    // Built on first use, so static objects in other source files can reach it whatever their
    // construction order.
    static LuaLibrary library;
    return library;
}

void LuaRegisterLibrary(lua_State* state) {
    TheLuaLibrary().Register(state);
}

namespace {

// Lua.ResetHeap: restores the heap image at once when no script runs, else
// at the end of the running delivery.
void ResetHeap() {
    if (LuaRuntimeBase* runtime = LuaRuntimeBase::Current()) runtime->RequestReset();
}

void RegisterResetHeap(lua_State* state) {
    LuaRegisterFunction(state, "ResetHeap", &ResetHeap, "Lua");
}

const LuaLibraryRegistration gResetHeap(LuaLibraryBlock::SmallSet, RegisterResetHeap);

} // namespace
