/*
 * Turns the raw bytes of a message's payload into a new Lua table, guided by the field
 * descriptions of its kind. LuaMarshallerOf looks a kind up by key and returns a plain function
 * pointer: the shared empty-table function, or an instantiation of Marshal with the kind's index
 * built in. That instantiation calls LuaMarshalPayload, which walks the fields and leaves the
 * conversion of a value to PushField. No state is kept between calls.
 */
#include "script/LuaMarshal.h"

#include "game/hermes/ScriptMessages.h"
#include "game/sim/Simable.h"
#include "script/LuaClass.h"
#include "script/LuaRegister.h"
#include "script/LuaScriptWorld.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

using Hermes::MessageFieldKind;

// Copies the bytes because p is a plain byte address, which need not be aligned for a 32-bit read.
uint32_t Word(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Pushes the field's value; false (nothing pushed) when it is nil.
bool PushField(lua_State* state, const Hermes::MessageField& field, const unsigned char* p) {
    switch (field.kind) {
    case MessageFieldKind::Int:
        // The signed step decides the meaning of the top bit: bytes FF FF FF FF give -1 here but
        // 4294967296 in the Unsigned case. Above 2^24 a float rounds, so 16777217 arrives as
        // 16777216.
        LuaPushFloat(state, static_cast<float>(static_cast<int32_t>(Word(p))));
        return true;
    case MessageFieldKind::Unsigned:
        LuaPushFloat(state, static_cast<float>(Word(p)));
        return true;
    case MessageFieldKind::Float: {
        float v;
        std::memcpy(&v, p, sizeof v);
        LuaPushFloat(state, v);
        return true;
    }
    case MessageFieldKind::Bool:
        lua_pushboolean(state, *p != 0);
        return true;
    case MessageFieldKind::Text: {
        const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(Word(p)));
        if (text == nullptr) return false;
        // Lua copies the characters, so the table does not depend on the message's pointer
        // afterwards.
        lua_pushstring(state, text);
        return true;
    }
    case MessageFieldKind::Simable: {
        const uint32_t handle = Word(p);
        if (ISimable::FindInstance(reinterpret_cast<HSIMABLE>(static_cast<uintptr_t>(handle))) == nullptr)
            return false;
        // The handle itself goes to the script, not the instance found; the lookup only proves
        // that it still names one.
        LuaPushClassWord(state, handle, "ISimable");
        return true;
    }
    case MessageFieldKind::CollectionKey: {
        GRuntimeInstance* instance = LuaScriptWorldService::Get().FindInstanceByKey(Word(p));
        if (instance == nullptr) return false;
        LuaPushRuntimeInstance(state, instance);
        return true;
    }
    case MessageFieldKind::CarStateRef:
    case MessageFieldKind::SpeechEventRef: {
        const uint32_t pointer = Word(p);
        if (pointer == 0) return false;
        LuaPushClassWord(state, pointer,
                         field.kind == MessageFieldKind::CarStateRef ? "QZX_CarState"
                                                                     : "Speech::ScheduledSpeechEvent");
        return true;
    }
    case MessageFieldKind::Wrapped32:
    case MessageFieldKind::Wrapped64: {
        // The raw bytes in a userdata without metatable: scripts keep it,
        // compare it and send it back.
        bool zero = true;
        for (uint32_t i = 0; i < field.width; ++i)
            zero = zero && p[i] == 0;
        if (zero) return false;
        std::memcpy(lua_newuserdata(state, field.width), p, field.width);
        return true;
    }
    case MessageFieldKind::Vector3:
        return false;
    }
    return false;
}

void MarshalEmpty(lua_State* state, const Hermes::Message*) {
    lua_newtable(state);
}

// A null message still pushes a table, so the promise of exactly one pushed value holds.
template <size_t I> void Marshal(lua_State* state, const Hermes::Message* message) {
    if (message == nullptr) {
        lua_newtable(state);
        return;
    }
    LuaMarshalPayload(state, *message, Hermes::ScriptMessages::All()[I]);
}

template <size_t... I>
constexpr std::array<LuaMarshaller, sizeof...(I)> Marshallers(std::index_sequence<I...>) {
    return {&Marshal<I>...};
}

constexpr auto kMarshallers = Marshallers(std::make_index_sequence<Hermes::ScriptMessages::kVisibleCount>{});

} // namespace

void LuaMarshalPayload(lua_State* state, const Hermes::Message& message,
                       const Hermes::ScriptMessageKind& kind) {
    lua_createtable(state, 0, kind.fieldCount);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&message);
    for (const Hermes::MessageField& f : kind.Fields()) {
        // A field at offset 12 with width 4 needs a message size of at least 16.
        if (f.offset + f.width > message.GetSize()) continue;
        // The name goes below the value, as lua_settable expects. When PushField pushes nothing,
        // only the name is left to pop.
        lua_pushstring(state, f.name);
        if (PushField(state, f, bytes + f.offset))
            lua_settable(state, -3);
        else
            lua_pop(state, 1);
    }
}

LuaMarshaller LuaMarshallerOf(uint32_t kindKey) {
    const Hermes::ScriptMessageKind* kind = Hermes::ScriptMessages::Find(kindKey);
    if (kind == nullptr || !kind->scriptVisible) return nullptr;
    if (kind->fieldCount == 0) return &MarshalEmpty;
    return kMarshallers[static_cast<size_t>(kind - Hermes::ScriptMessages::All().data())];
}
