#pragma once
// The script runtime wired to gameplay: gameplay's script host over the
// interpreter, the post office and the persistent tables; the script side's
// view of the activities, handlers and runtime instances; and the gameplay
// activity's script world, started and stopped with it. The program entry
// calls InstallScripts once.
#include "game/sim/GameplayActivity.h"
#include "gameplay/GScriptHost.h"
#include "script/LuaAttributes.h"
#include "script/LuaGameplayScripts.h"
#include "script/LuaScriptWorld.h"

class IMessageFilterContext;

// Gameplay's script host over the current script runtime. Payloads come from
// the delivery context being served; the enter and exit kinds of a state
// change are delivered through a context of their own.
class LuaGameplayHost final : public GScriptHost {
public:
    lua_State* State() override;
    bool LoadChunk(const void* data, uint32_t size, const char* chunkName) override;
    int GetTop() override;
    void SetTop(int top) override;
    void PushPayload(GDeliveryInfo& info) override;
    void PushInstance(GRuntimeInstance* instance) override;
    bool PushRegisteredTable(const char* name) override;
    void PushNewRegisteredTable(const char* name) override;
    void ClearRegistered(const char* name) override;
    void SetChangeStateFunction(GActivity* activity) override;
    bool CallGlobal(const char* name, int arg1, int arg2, int arg3) override;
    uint32_t MeasureRegisteredTable(const char* name, bool compact) override;
    bool WriteRegisteredTable(const char* name, bool compact, void* out, uint32_t size) override;
    bool ReadRegisteredTable(const char* name, bool compact, const void* data, uint32_t size) override;
    void Subscribe(uint32_t kind, GActivity* activity) override;
    void Unsubscribe(uint32_t kind, GActivity* activity) override;
    void DeliverKind(GActivity* activity, uint32_t kind) override;
};

// The activities, handlers and instances of the running gameplay as the
// script runtime reaches them.
class LuaGameplayWorld final : public LuaScriptWorld {
public:
    void CloseActivitiesForReset(lua_State* state) override;
    void ResetLoadedHandlers() override;
    GRuntimeInstance* FindInstanceByKey(uint32_t collectionKey) override;
    // Serves the context with GActivity::Deliver; while it runs, the context
    // is the one whose payload the host pushes.
    void Deliver(GActivity* activity, IMessageFilterContext& context) override;

    // The context being served, null outside a delivery.
    static IMessageFilterContext* CurrentContext() { return sContext; }

private:
    static inline IMessageFilterContext* sContext = nullptr;
};

// The attributes and links of a runtime instance.
class LuaGameplayInstances final : public LuaRuntimeInstances {
public:
    const Attrib::Instance* Attributes(const GRuntimeInstance* instance) override;
    GRuntimeInstance* FindLink(const GRuntimeInstance* instance, uint32_t key, uint32_t index) override;
};

// The gameplay activity's script world.
class LuaGameplayScriptRuntime final : public GameplayScriptRuntime {
public:
    void Start(uint32_t heapSize) override { mScripts.Start(heapSize); }
    void Stop() override { mScripts.Stop(); }
    LuaGameplayScripts& Scripts() { return mScripts; }

private:
    LuaGameplayScripts mScripts;
};

// Installs the four above and the career's script objects and binders (the
// program entry's call).
void InstallScripts();
