#pragma once
// Registration of game functions by their native signature: a plain function
// becomes a field of a named global table, a method a field of its class
// metatable, an object a global. At call time the adapter of the signature
// converts the script arguments, calls the function and pushes its result.
// Adapters never raise a script error: missing or unsuitable arguments become
// false, 0 or null.
#include "script/LuaClass.h"

#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <utility>

// Argument conversions. Numbers read from a script are narrowed to float
// first, as the game's number type is; integers then truncate toward zero
// (unsigned through 64 bits, keeping the low 32; out of the 64-bit range or
// NaN gives 0).
// A script number already narrowed to float, toward zero through 64 bits; NaN
// and values beyond the 64-bit range give 0.
int64_t LuaTruncate64(float value);
bool LuaToBoolean(lua_State* state, int index);
int32_t LuaToInt(lua_State* state, int index);
uint32_t LuaToUnsigned(lua_State* state, int index);
float LuaToFloat(lua_State* state, int index);
// A string, or a number converted in place to its "%.14g" text; else null.
const char* LuaToText(lua_State* state, int index);
// The first word of a full userdata's block, the word a light userdata points
// to; null for anything else.
void* LuaToObject(lua_State* state, int index);
// The live simable named by the handle an "ISimable" value holds, null when
// the word is 0 or names no live object.
ISimable* LuaToSimable(lua_State* state, int index);

// Numbers handed to a script are floats first (0xFFFFFFFF arrives as
// 4294967296).
inline void LuaPushFloat(lua_State* state, float value) {
    lua_pushnumber(state, static_cast<lua_Number>(value));
}

template <class T> struct LuaArg;
template <> struct LuaArg<bool> {
    static bool Get(lua_State* L, int i) { return LuaToBoolean(L, i); }
};
template <> struct LuaArg<int> {
    static int Get(lua_State* L, int i) { return LuaToInt(L, i); }
};
template <> struct LuaArg<unsigned> {
    static unsigned Get(lua_State* L, int i) { return LuaToUnsigned(L, i); }
};
template <> struct LuaArg<float> {
    static float Get(lua_State* L, int i) { return LuaToFloat(L, i); }
};
template <> struct LuaArg<const char*> {
    static const char* Get(lua_State* L, int i) { return LuaToText(L, i); }
};
template <> struct LuaArg<ISimable*> {
    static ISimable* Get(lua_State* L, int i) { return LuaToSimable(L, i); }
};
template <class C> struct LuaArg<C*> {
    static C* Get(lua_State* L, int i) { return static_cast<C*>(LuaToObject(L, i)); }
};

template <class R> struct LuaResult;
template <> struct LuaResult<void> {
    static int Default(lua_State*) { return 0; }
};
template <> struct LuaResult<bool> {
    static int Push(lua_State* L, bool v) { return lua_pushboolean(L, v ? 1 : 0), 1; }
    static int Default(lua_State* L) { return Push(L, false); }
};
template <> struct LuaResult<int> {
    static int Push(lua_State* L, int v) { return LuaPushFloat(L, static_cast<float>(v)), 1; }
    static int Default(lua_State* L) { return Push(L, 0); }
};
template <> struct LuaResult<unsigned> {
    static int Push(lua_State* L, unsigned v) { return LuaPushFloat(L, static_cast<float>(v)), 1; }
    static int Default(lua_State* L) { return Push(L, 0); }
};
template <> struct LuaResult<float> {
    static int Push(lua_State* L, float v) { return LuaPushFloat(L, v), 1; }
    static int Default(lua_State* L) { return Push(L, 0.0f); }
};
template <> struct LuaResult<const char*> {
    static int Push(lua_State* L, const char* v) {
        if (v == nullptr)
            lua_pushnil(L);
        else
            lua_pushstring(L, v);
        return 1;
    }
    static int Default(lua_State* L) { return lua_pushnil(L), 1; }
};
template <> struct LuaResult<GRacerInfo*> {
    static int Push(lua_State* L, const GRacerInfo* v) { return LuaPushRacerInfo(L, v), 1; }
    static int Default(lua_State* L) { return lua_pushnil(L), 1; }
};
template <> struct LuaResult<ISimable*> {
    static int Push(lua_State* L, const ISimable* v) { return LuaPushSimable(L, v), 1; }
    static int Default(lua_State* L) { return lua_pushnil(L), 1; }
};
template <> struct LuaResult<GRuntimeInstance*> {
    static int Push(lua_State* L, const GRuntimeInstance* v) { return LuaPushRuntimeInstance(L, v), 1; }
    static int Default(lua_State* L) { return lua_pushnil(L), 1; }
};

namespace LuaAdapters {

template <class R, class... A, size_t... I> int Call(lua_State* L, R (*fn)(A...), std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        fn(LuaArg<A>::Get(L, static_cast<int>(I) + 1)...);
        return 0;
    } else {
        return LuaResult<R>::Push(L, fn(LuaArg<A>::Get(L, static_cast<int>(I) + 1)...));
    }
}

// The call adapter of a plain function; its upvalue is the function's
// address as a light userdata.
template <class R, class... A> int Function(lua_State* L) {
    auto fn = reinterpret_cast<R (*)(A...)>(lua_touserdata(L, lua_upvalueindex(1)));
    if (fn == nullptr) return LuaResult<R>::Default(L);
    return Call(L, fn, std::index_sequence_for<A...>{});
}

// The upvalue of a method closure: the method (entry and this-adjustment)
// and the class its self must carry.
template <class M> struct MethodRecord {
    M method;
    const char* className;
};

template <class C> C* Self(lua_State* L, const char* className) {
    // A self of another class calls nothing.
    if (!LuaIsClassValue(L, 1, className)) return nullptr;
    if constexpr (std::is_same_v<std::remove_const_t<C>, ISimable>)
        return LuaToSimable(L, 1);
    else
        return static_cast<C*>(LuaToObject(L, 1));
}

template <class C, class R, class M, class... A, size_t... I>
int Invoke(lua_State* L, C* self, M method, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        (self->*method)(LuaArg<A>::Get(L, static_cast<int>(I) + 2)...);
        return 0;
    } else {
        return LuaResult<R>::Push(L, (self->*method)(LuaArg<A>::Get(L, static_cast<int>(I) + 2)...));
    }
}

template <class C, class R, class M, class... A> int Method(lua_State* L) {
    auto* record = static_cast<const MethodRecord<M>*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (record == nullptr) return LuaResult<R>::Default(L);
    C* self = Self<C>(L, record->className);
    if (self == nullptr) return LuaResult<R>::Default(L);
    return Invoke<C, R, M, A...>(L, self, record->method, std::index_sequence_for<A...>{});
}

// The adapter of a method given as a plain function whose first parameter is
// self: it is called even when self converts to null, and decides itself
// what a missing object gives.
template <class C, class R, class... A, size_t... I>
int CallWithSelf(lua_State* L, R (*fn)(C*, A...), C* self, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        fn(self, LuaArg<A>::Get(L, static_cast<int>(I) + 2)...);
        return 0;
    } else {
        return LuaResult<R>::Push(L, fn(self, LuaArg<A>::Get(L, static_cast<int>(I) + 2)...));
    }
}

template <class C, class R, class... A> int SelfFunction(lua_State* L) {
    using F = R (*)(C*, A...);
    auto* record = static_cast<const MethodRecord<F>*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (record == nullptr || record->method == nullptr) return LuaResult<R>::Default(L);
    return CallWithSelf(L, record->method, Self<C>(L, record->className), std::index_sequence_for<A...>{});
}

void StoreClosure(lua_State* L, const char* name, const char* table, lua_CFunction adapter, int upvalues);
void StoreMethod(lua_State* L, const char* className, const char* name, lua_CFunction adapter,
                 const void* record, size_t size);

} // namespace LuaAdapters

// Binds `function` as `table.name` (or as the global `name` for a null
// table), creating the table on first use. The stack is left as it was.
template <class R, class... A>
void LuaRegisterFunction(lua_State* state, const char* name, R (*function)(A...), const char* table) {
    lua_pushlightuserdata(state, reinterpret_cast<void*>(function));
    LuaAdapters::StoreClosure(state, name, table, &LuaAdapters::Function<R, A...>, 1);
}

// The same for a function that reads its own arguments: no upvalue.
void LuaRegisterCFunction(lua_State* state, const char* name, lua_CFunction function, const char* table);

// Binds `method` as `name` in the metatable of `className`, created on first
// use. Self is argument 1 (the colon call); for class "ISimable" it is read as
// a simable value.
template <class C, class R, class... A>
void LuaRegisterMethod(const char* className, lua_State* state, const char* name, R (C::*method)(A...)) {
    using M = R (C::*)(A...);
    const LuaAdapters::MethodRecord<M> record{method, className};
    LuaAdapters::StoreMethod(state, className, name, &LuaAdapters::Method<C, R, M, A...>, &record,
                             sizeof record);
}
template <class C, class R, class... A>
void LuaRegisterMethod(const char* className, lua_State* state, const char* name,
                       R (C::*method)(A...) const) {
    using M = R (C::*)(A...) const;
    const LuaAdapters::MethodRecord<M> record{method, className};
    LuaAdapters::StoreMethod(state, className, name, &LuaAdapters::Method<const C, R, M, A...>, &record,
                             sizeof record);
}

// Binds a plain function as the method `name` of `className`; self (argument
// 1, null when it is not an object of the class) is its first parameter.
template <class C, class R, class... A>
void LuaRegisterMethod(const char* className, lua_State* state, const char* name, R (*function)(C*, A...)) {
    using F = R (*)(C*, A...);
    const LuaAdapters::MethodRecord<F> record{function, className};
    LuaAdapters::StoreMethod(state, className, name, &LuaAdapters::SelfFunction<C, R, A...>, &record,
                             sizeof record);
}

// Sets the global `globalName` to an object value of the class; the address
// is taken now and kept for the life of the state.
void LuaRegisterGlobalObject(const char* globalName, lua_State* state, const void* object,
                             const char* className);
