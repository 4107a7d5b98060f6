#pragma once
// Message payloads as script tables: each script-visible kind has a
// marshaller that pushes a message's payload as one new table keyed by the
// fields' script names. A field whose value is nil (a vehicle that no longer
// exists, an instance key that names nothing, a null text, a Vector3) is
// absent from the table.
#include "game/hermes/Hermes.h"

#include <lua.hpp>

#include <cstdint>

namespace Hermes {
struct ScriptMessageKind;
}

// Pushes the payload of `message` (a message of `kind`) as one table. Fields
// that lie beyond the message's stated size are left out.
void LuaMarshalPayload(lua_State* state, const Hermes::Message& message,
                       const Hermes::ScriptMessageKind& kind);

// A kind's marshaller: pushes exactly one value, the payload table.
using LuaMarshaller = void (*)(lua_State* state, const Hermes::Message* message);
// The marshaller of a script-visible kind, null for any other key. Kinds
// without payload share one that pushes an empty table.
LuaMarshaller LuaMarshallerOf(uint32_t kindKey);
