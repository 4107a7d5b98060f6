#pragma once
// What gameplay needs of the script runtime, its post office and its
// persistent tables. The script library installs its own at start-up; until
// then there is no script state, chunks do not load and nothing runs.
#include "core/Service.h"

#include <cstdint>

struct lua_State;
class GActivity;
class GHandler;
class GRuntimeInstance;

namespace Hermes {
class Message;
}

// One message on its way to an activity's handlers.
struct GDeliveryInfo {
    uint32_t kind = 0;
    const Hermes::Message* message = nullptr; // null: the handlers get nil
    lua_State* state = nullptr;
    GActivity* activity = nullptr; // recorded for each handler that answers
    GHandler* handler = nullptr;
    int payloadIndex = 0; // stack slot of the pushed payload, 0 until pushed
};

class GScriptHost {
public:
    virtual ~GScriptHost() = default;

    // The script runtime's state; null when none runs.
    virtual lua_State* State() = 0;
    // Loads a precompiled chunk under the chunk name and runs it (which
    // defines its globals); false when it is refused or fails.
    virtual bool LoadChunk(const void* data, uint32_t size, const char* chunkName) = 0;

    virtual int GetTop() = 0;
    virtual void SetTop(int top) = 0;

    // Pushes the delivery's payload (nil without a message) and records its
    // stack slot in the info.
    virtual void PushPayload(GDeliveryInfo& info) = 0;
    // Pushes a "GRuntimeInstance" userdata holding the instance.
    virtual void PushInstance(GRuntimeInstance* instance) = 0;
    // Pushes the table registered under the name and gives true; pushes
    // nothing and gives false when the value there is no table.
    virtual bool PushRegisteredTable(const char* name) = 0;
    // Registers a new empty table under the name and pushes it.
    virtual void PushNewRegisteredTable(const char* name) = 0;
    // Sets the registry entry of the name to nil.
    virtual void ClearRegistered(const char* name) = 0;
    // Sets the global "ChangeState" to the script function bound to the
    // activity (it calls GActivity::RequestStateChange with its argument).
    virtual void SetChangeStateFunction(GActivity* activity) = 0;
    // Calls the global function of that name with the values at the three
    // stack slots (0: nil); keeps no results. False when it is missing or
    // raised an error.
    virtual bool CallGlobal(const char* name, int arg1, int arg2, int arg3) = 0;

    // Persistent tables: the bytes the writer needs for the table registered
    // under the name (0 when the value there is no table), the writing of
    // them, and the reading of such bytes into a table registered under the
    // name. `compact` selects the writer's compact mode.
    virtual uint32_t MeasureRegisteredTable(const char* name, bool compact) = 0;
    virtual bool WriteRegisteredTable(const char* name, bool compact, void* out, uint32_t size) = 0;
    virtual bool ReadRegisteredTable(const char* name, bool compact, const void* data, uint32_t size) = 0;

    // The post office: the activity hears messages of the kind (on the
    // "Gameplay" port) until unsubscribed.
    virtual void Subscribe(uint32_t kind, GActivity* activity) = 0;
    virtual void Unsubscribe(uint32_t kind, GActivity* activity) = 0;

    // Delivers a message of the kind without payload to the activity's
    // handlers (a state's enter and exit); they receive nil. The script
    // runtime brackets it like any delivery; here the activity serves a
    // delivery info on State() directly.
    virtual void DeliverKind(GActivity* activity, uint32_t kind);
};

class NullGScriptHost final : public GScriptHost {
public:
    lua_State* State() override { return nullptr; }
    bool LoadChunk(const void*, uint32_t, const char*) override { return false; }
    int GetTop() override { return 0; }
    void SetTop(int) override {}
    void PushPayload(GDeliveryInfo&) override {}
    void PushInstance(GRuntimeInstance*) override {}
    bool PushRegisteredTable(const char*) override { return false; }
    void PushNewRegisteredTable(const char*) override {}
    void ClearRegistered(const char*) override {}
    void SetChangeStateFunction(GActivity*) override {}
    bool CallGlobal(const char*, int, int, int) override { return false; }
    uint32_t MeasureRegisteredTable(const char*, bool) override { return 0; }
    bool WriteRegisteredTable(const char*, bool, void*, uint32_t) override { return false; }
    bool ReadRegisteredTable(const char*, bool, const void*, uint32_t) override { return false; }
    void Subscribe(uint32_t, GActivity*) override {}
    void Unsubscribe(uint32_t, GActivity*) override {}
};

using GScriptHostService = Service<GScriptHost, NullGScriptHost>;
