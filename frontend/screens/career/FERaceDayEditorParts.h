#pragma once
// Small steps the race-day management and event editor screens share: object
// names numbered from 1, scripts and language texts by object name.
#include "frontend/engine/framework/FEngUtil.h"

#include "core/Hash.h"

#include <cstdint>
#include <cstdio>

namespace racedayui {

inline void Script(const char* package, uint32_t object, const char* script) {
    if (FEObject* o = FEngFindObject(package, object)) FEngSetScript(o, FEHashUpper(script), true);
}

inline void ScriptHash(const char* package, uint32_t object, uint32_t script) {
    if (FEObject* o = FEngFindObject(package, object)) FEngSetScript(o, script, true);
}

// Whether the object's current script is that one.
inline bool Current(const char* package, uint32_t object, uint32_t script) {
    const FEObject* o = FEngFindObject(package, object);
    return o != nullptr && FEngIsScriptCurrent(o, script);
}

inline void Language(const char* package, uint32_t object, uint32_t label) {
    FEngSetLanguageHash(FEngFindObject(package, object), label);
}

} // namespace racedayui
