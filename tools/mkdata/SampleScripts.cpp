#include "tools/mkdata/SampleScripts.h"

#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/GActivity.h"
#include "gameplay/GRuntimeInstance.h"
#include "gameplay/GRuntimeKinds.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace SampleScripts {

namespace {

// The runtime kind attribute's values: activity 1, handler 2, state 3.
constexpr int32_t kActivityKind = 1, kHandlerKind = 2, kStateKind = 3;

struct HandlerScript {
    uint32_t key;
    uint32_t state;
    uint32_t message;
    const char* body; // the handler's body; its arguments are activity, payload, t
};

// Precompiles the handler's function with the interpreter library the game
// links, in a state of its own; the bytes are what its compiler writes.
std::vector<uint8_t> Precompile(const HandlerScript& h) {
    char name[16];
    std::snprintf(name, sizeof name, "h_%08X", unsigned(h.key));
    const std::string source =
        std::string("function ") + name + "(activity, payload, t)\n" + h.body + "end\n";
    const std::string chunkName = std::string("=") + name;
    lua_State* L = luaL_newstate();
    std::vector<uint8_t> out;
    if (L == nullptr) return out;
    if (luaL_loadbuffer(L, source.data(), source.size(), chunkName.c_str()) != 0) {
        // The scripts are this file's own: a script that does not compile
        // is a fault of the tool, not of data.
        std::fprintf(stderr, "tarmac-mkdata: script %s does not compile: %s\n", name, lua_tostring(L, -1));
        std::abort();
    }
    lua_dump(
        L,
        [](lua_State*, const void* p, size_t n, void* ud) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(ud);
            bytes->insert(bytes->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
            return 0;
        },
        &out);
    lua_close(L);
    return out;
}

} // namespace

void AddRaceFlow(Attrib::VaultWriter& w, uint32_t C) {
    const uint32_t int32Type = Attrib::StringToKey("QZ::Reflection::Int32");
    const uint32_t boolType = Attrib::StringToKey("bool");
    w.Define(C, GActivityKeys::kStateOwner, int32Type, 4);
    w.Define(C, GActivityKeys::kMessageId, int32Type, 4);
    w.Define(C, GActivityKeys::kHandlerState, int32Type, 4);
    w.Define(C, GActivityKeys::kHandlerOwner, int32Type, 4);
    w.Define(C, GActivityKeys::kBytecode, Attrib::StringToKey("Attrib::Blob"), 8);
    w.Define(C, GActivityKeys::kPersistent, boolType, 1);

    // A collection with its name and path in the layout; a template never
    // becomes a runtime instance.
    auto add = [&](uint32_t key, uint32_t parent, const char* name, int32_t kind, bool isTemplate) {
        w.AddCollection(C, key, parent);
        w.SetLayoutText(C, key, 0, name);
        w.SetLayoutText(C, key, 4, (std::string("gameplay/") + name).c_str());
        if (isTemplate) w.SetLayout(C, key, 20, uint8_t(1));
        if (kind != 0) w.Set(C, key, kRuntimeKindAttribute, kind);
    };
    // The bases every activity, handler and state descends from: they tell
    // a collection's runtime kind.
    const uint32_t activityBase = kKindBaseCollection[kKindActivity];
    const uint32_t handlerBase = kKindBaseCollection[kKindHandler];
    const uint32_t stateBase = kKindBaseCollection[kKindState];
    add(activityBase, 0, "activity", 0, true);
    add(handlerBase, 0, "messagehandler", 0, true);
    add(stateBase, 0, "state", 0, true);
    add(kRaceFlow, activityBase, "sample_race", 0, true);
    add(kInitialState, stateBase, "initial", kStateKind, false);
    w.Set(C, kInitialState, GActivityKeys::kStateOwner, kRaceFlow);
    add(kRunState, stateBase, "run", kStateKind, false);
    w.Set(C, kRunState, GActivityKeys::kStateOwner, kRaceFlow);
    add(kFirstRace, kRaceFlow, "sample_race_1", kActivityKind, false);
    w.Set(C, kFirstRace, GActivityKeys::kPersistent, uint8_t(1));
    add(kSecondRace, kRaceFlow, "sample_race_2", kActivityKind, false);

    const HandlerScript handlers[] = {
        {kOnInitialEnter, kInitialState, kMStateEnter, "  t.enterNil = payload == nil\n"},
        {kOnEnteringGameplay, kInitialState, Hermes::MEnteringGameplay::kKind.GetValue(),
         "  t.entering = (t.entering or 0) + 1\n"
         "  t.payload = payload ~= nil and payload.anything == nil\n"
         "  t.isSelf = activity ~= nil\n"
         "  if not posted then posted = true MCountdownDone('Gameplay') end\n"},
        {kOnCountdownDone, kInitialState, Hermes::MCountdownDone::kKind.GetValue(),
         "  t.countdown = (t.countdown or 0) + 1\n"
         "  ChangeState('run')\n"},
        {kOnRaceOver, kRunState, Hermes::MEnterRaceOverFlow::kKind.GetValue(),
         "  t.finished = (t.finished or 0) + 1\n"
         "  t.name = 'kept'\n"},
    };
    for (const HandlerScript& h : handlers) {
        add(h.key, handlerBase, "handler", kHandlerKind, false);
        w.Set(C, h.key, GActivityKeys::kMessageId, h.message);
        w.Set(C, h.key, GActivityKeys::kHandlerState, h.state);
        w.Set(C, h.key, GActivityKeys::kHandlerOwner, kRaceFlow);
        const std::vector<uint8_t> chunk = Precompile(h);
        w.SetBlob(C, h.key, GActivityKeys::kBytecode, chunk.data(), uint32_t(chunk.size()));
    }
}

} // namespace SampleScripts
