/*
 * Connects gameplay and the script interpreter in both directions: gameplay's requests become
 * stack and registry operations on the current Lua state, and script-side message contexts are
 * handed to an activity. The host's stack and registry calls look the state up afresh and do
 * nothing, or return null, zero or false, when there is none. A delivery publishes its context in
 * a static pointer while the activity handles it, and the payload push reads that pointer to find
 * the message. The slot it records is an absolute stack position, the form in which the handler
 * call takes its arguments.
 */
#include "script/LuaGameplayWiring.h"

#include "core/Console.h"
#include "game/hermes/Hermes.h"
#include "gameplay/GActivity.h"
#include "gameplay/GManagerBase.h"
#include "script/LuaCareer.h"
#include "script/LuaClass.h"
#include "script/LuaPersistentTable.h"
#include "script/LuaPostOffice.h"
#include "script/LuaRuntime.h"

#include <unistd.h>

#include <cstdio>

namespace {

lua_State* CurrentState() {
    LuaRuntimeBase* runtime = LuaRuntimeBase::Current();
    return runtime != nullptr ? runtime->State() : nullptr;
}

uint32_t Mode(bool compact) {
    return compact ? LuaPersistentTable::kCompact : LuaPersistentTable::kFull;
}

// Every instance of a kind's circular list.
template <class F> void ForEachOfKind(int kind, F&& f) {
    GRuntimeInstance* head = GRuntimeInstance::ListHead(kind);
    if (head == nullptr) return;
    GRuntimeInstance* i = head;
    do {
        // The successor is read before the callback runs, so the step does not depend on the
        // current instance's link afterwards. The walk ends on coming back to the head, so a
        // callback must leave the head in the list.
        GRuntimeInstance* next = i->GetNext();
        f(i);
        i = next;
    } while (i != nullptr && i != head);
}

// The script function ChangeState (name), bound to its activity; it returns
// no values.
int ChangeStateFunction(lua_State* state) {
    auto* activity = static_cast<GActivity*>(lua_touserdata(state, lua_upvalueindex(1)));
    // lua_isstring also accepts numbers, which lua_tostring converts in place. Any other type
    // gives a null name, which is still passed to the activity.
    const char* name = lua_isstring(state, 1) ? lua_tostring(state, 1) : nullptr;
    if (activity != nullptr) activity->RequestStateChange(name);
    return 0;
}

} // namespace

// ---- the script host ------------------------------------------------------------------

lua_State* LuaGameplayHost::State() {
    return CurrentState();
}

bool LuaGameplayHost::LoadChunk(const void* data, uint32_t size, const char* chunkName) {
    lua_State* state = CurrentState();
    if (state == nullptr || data == nullptr) return false;
    // The old top is restored after the load, so nothing the load pushes stays on the stack,
    // whether it succeeds or fails.
    const int top = lua_gettop(state);
    const bool loaded = LuaLoadChunk(state, data, size, chunkName) == 0;
    lua_settop(state, top);
    return loaded;
}

int LuaGameplayHost::GetTop() {
    lua_State* state = CurrentState();
    return state != nullptr ? lua_gettop(state) : 0;
}

void LuaGameplayHost::SetTop(int top) {
    if (lua_State* state = CurrentState()) lua_settop(state, top);
}

void LuaGameplayHost::PushPayload(GDeliveryInfo& info) {
    if (IMessageFilterContext* context = LuaGameplayWorld::CurrentContext()) {
        // The activity and handler are set before the push, so the context already holds them when
        // it builds the payload.
        context->SetActivity(info.activity);
        context->SetHandler(info.handler);
        info.payloadIndex = context->PushMessage();
        return;
    }
    // Outside a delivery context there is no marshaller: the handlers get nil.
    lua_State* state = CurrentState();
    if (state == nullptr) return;
    lua_pushnil(state);
    // The nil is on top, so the top index is its absolute slot and stays valid while more values
    // are pushed above it.
    info.payloadIndex = lua_gettop(state);
}

void LuaGameplayHost::PushInstance(GRuntimeInstance* instance) {
    if (lua_State* state = CurrentState()) LuaPushRuntimeInstance(state, instance);
}

// On true the table stays on the stack and the caller has to remove it; on false the stack is as
// it was, since a value that is not a table is popped again.
bool LuaGameplayHost::PushRegisteredTable(const char* name) {
    lua_State* state = CurrentState();
    if (state == nullptr || name == nullptr) return false;
    lua_getfield(state, LUA_REGISTRYINDEX, name);
    if (lua_istable(state, -1)) return true;
    lua_pop(state, 1);
    return false;
}

void LuaGameplayHost::PushNewRegisteredTable(const char* name) {
    lua_State* state = CurrentState();
    if (state == nullptr || name == nullptr) return;
    lua_newtable(state);
    // lua_setfield pops the value it stores, so the reference is doubled first: one goes to the
    // registry, the other stays on top for the caller.
    lua_pushvalue(state, -1);
    lua_setfield(state, LUA_REGISTRYINDEX, name);
}

void LuaGameplayHost::ClearRegistered(const char* name) {
    lua_State* state = CurrentState();
    if (state == nullptr || name == nullptr) return;
    // Assigning nil removes the key; the table itself can be collected once nothing else refers to
    // it.
    lua_pushnil(state);
    lua_setfield(state, LUA_REGISTRYINDEX, name);
}

void LuaGameplayHost::SetChangeStateFunction(GActivity* activity) {
    lua_State* state = CurrentState();
    if (state == nullptr) return;
    // A light userdata neither owns the activity nor keeps it alive, so the function is usable
    // only while the activity exists. There is one global, so ChangeState acts on the activity set
    // last.
    lua_pushlightuserdata(state, activity);
    lua_pushcclosure(state, &ChangeStateFunction, 1);
    lua_setfield(state, LUA_GLOBALSINDEX, "ChangeState");
}

bool LuaGameplayHost::CallGlobal(const char* name, int arg1, int arg2, int arg3) {
    lua_State* state = CurrentState();
    if (state == nullptr || name == nullptr) return false;
    const int top = lua_gettop(state);
    // A raw read: a missing handler function must not resolve to a sender.
    lua_pushstring(state, name);
    lua_rawget(state, LUA_GLOBALSINDEX);
    if (!lua_isfunction(state, -1)) {
        lua_settop(state, top);
        return false;
    }
    // Arguments are absolute slots, checked against the top taken before the function was pushed.
    // With a top of 5, the arguments 4, 5 and 0 pass slots 4 and 5 and a nil; slot 6 holds the
    // function itself and would also give nil. Three values are pushed in every case, matching the
    // count given to lua_pcall.
    for (int slot : {arg1, arg2, arg3}) {
        if (slot > 0 && slot <= top)
            lua_pushvalue(state, slot);
        else
            lua_pushnil(state);
    }
    // A run-time error has no protected caller in the game: it ends the
    // process with exit status 1, after a message naming the handler.
    if (lua_pcall(state, 3, 0, 0) != 0) {
        const char* message = lua_tostring(state, -1);
        std::fflush(stdout);
        std::fprintf(stderr, "tarmac: the script handler %s stopped the game: %s\n", name,
                     message != nullptr ? message : "error");
        std::fflush(stderr);
        // _exit runs no exit handlers or static destructors and need not flush stdio, hence the
        // explicit flushes before it.
        _exit(1);
    }
    lua_settop(state, top);
    return true;
}

uint32_t LuaGameplayHost::MeasureRegisteredTable(const char* name, bool compact) {
    lua_State* state = CurrentState();
    return state != nullptr && name != nullptr ? LuaMeasureRegisteredTable(state, name, Mode(compact)) : 0;
}

bool LuaGameplayHost::WriteRegisteredTable(const char* name, bool compact, void* out, uint32_t size) {
    lua_State* state = CurrentState();
    return state != nullptr && name != nullptr &&
           LuaWriteRegisteredTable(state, name, Mode(compact), out, size);
}

bool LuaGameplayHost::ReadRegisteredTable(const char* name, bool compact, const void* data, uint32_t size) {
    lua_State* state = CurrentState();
    return state != nullptr && name != nullptr &&
           LuaReadRegisteredTable(state, name, Mode(compact), data, size);
}

// Without a current post office the request is dropped, not kept for a later one.
void LuaGameplayHost::Subscribe(uint32_t kind, GActivity* activity) {
    if (LuaPostOffice* office = LuaPostOffice::Current()) office->Subscribe(kind, activity);
}

void LuaGameplayHost::Unsubscribe(uint32_t kind, GActivity* activity) {
    if (LuaPostOffice* office = LuaPostOffice::Current()) office->Unsubscribe(kind, activity);
}

void LuaGameplayHost::DeliverKind(GActivity* activity, uint32_t kind) {
    LuaDeliverKind(activity, kind);
}

// ---- the world ------------------------------------------------------------------------

void LuaGameplayWorld::CloseActivitiesForReset(lua_State* /*state*/) {
    // The activity's state and table go to its record; the table is read
    // back from there when the activity next needs it.
    ForEachOfKind(kKindActivity, [](GRuntimeInstance* i) {
        auto* activity = static_cast<GActivity*>(i);
        if (activity->IsActive()) activity->SaveState(true);
    });
}

void LuaGameplayWorld::ResetLoadedHandlers() {
    ForEachOfKind(kKindHandler, [](GRuntimeInstance* i) { static_cast<GHandler*>(i)->ResetLoaded(); });
}

GRuntimeInstance* LuaGameplayWorld::FindInstanceByKey(uint32_t collectionKey) {
    GManagerBase* data = TheGameplayData();
    return data != nullptr ? data->FindInstance(collectionKey) : nullptr;
}

void LuaGameplayWorld::Deliver(GActivity* activity, IMessageFilterContext& context) {
    if (activity == nullptr) return;
    GDeliveryInfo info;
    const Hermes::Message* message = context.GetMessage();
    // A delivery-info context states its kind itself and takes precedence over the message's kind.
    // With neither, info.kind keeps its initial value.
    if (auto* delivery = dynamic_cast<LuaMessageDeliveryInfo*>(&context))
        info.kind = delivery->GetKind();
    else if (message != nullptr)
        info.kind = message->GetKind();
    info.message = message;
    info.state = context.GetLuaState();
    // Saving the previous context lets deliveries nest: when a handler causes another one, the
    // outer context is current again once the inner returns.
    IMessageFilterContext* previous = sContext;
    sContext = &context;
    activity->Deliver(info);
    sContext = previous;
    // Only values that are set are written back, so a null does not erase what the context already
    // holds, such as what PushPayload stored.
    if (info.activity != nullptr) context.SetActivity(info.activity);
    if (info.handler != nullptr) context.SetHandler(info.handler);
}

// ---- instances ------------------------------------------------------------------------

const Attrib::Instance* LuaGameplayInstances::Attributes(const GRuntimeInstance* instance) {
    // The pointer converts to its attribute base class, so null gives null.
    return instance;
}

GRuntimeInstance* LuaGameplayInstances::FindLink(const GRuntimeInstance* instance, uint32_t key,
                                                 uint32_t index) {
    return instance != nullptr ? instance->FindLink(key, index) : nullptr;
}

void InstallScripts() {
    // The services receive plain addresses, so the objects are function statics that outlive this
    // call. Statics are destroyed in reverse order, so the runtime, whose destruction stops the
    // scripts, goes before the other three.
    static LuaGameplayHost host;
    static LuaGameplayWorld world;
    static LuaGameplayInstances instances;
    static LuaGameplayScriptRuntime runtime;
    GScriptHostService::Install(&host);
    LuaScriptWorldService::Install(&world);
    LuaRuntimeInstancesService::Install(&instances);
    GameplayScriptRuntimeService::Install(&runtime);
    InstallCareerScripts();
}
