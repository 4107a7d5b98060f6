#pragma once
// Objects that bind themselves to scripts: each registers its script globals
// and methods, and answers for a global name (the current hub, tier, race
// parameters). Listed from construction to destruction, in construction
// order, in a fixed list of 20; a 21st is left out with a diagnostic.
#include "core/Listable.h"
#include "core/UCOM.h"

#include <lua.hpp>

class ILuaBindable : public UCOM::IUnknown, public UTL::Listable<ILuaBindable, 20> {
public:
    static const char* IdName() { return "ILuaBindable"; }
    explicit ILuaBindable(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<ILuaBindable>()) {}
    ~ILuaBindable() override = default;

    // Registers the object's script globals and methods.
    virtual void Bind(lua_State* state) = 0;
    // When the name on top of the stack is the object's own, pushes one value
    // and returns 1; otherwise pushes nothing and returns 0.
    virtual int Push(lua_State* state) = 0;
};
