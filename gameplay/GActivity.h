#pragma once
// Activities, their states and their message handlers. An activity has named
// states; each state has handlers, precompiled script functions that answer
// one message kind. Messages for an activity run the handlers of its current
// state; scripts move it to another state through ChangeState, which takes
// effect when the general event queue is pumped.
#include "gameplay/GRuntimeInstance.h"
#include "gameplay/GScriptHost.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Hermes {
class Message;
}

// Attribute keys of states, handlers and activities.
namespace GActivityKeys {
constexpr uint32_t kStateOwner = 0xA0697302u;   // state: the key of the collection that owns it
constexpr uint32_t kMessageId = 0x9E8910EFu;    // handler: the message kind it answers
constexpr uint32_t kHandlerState = 0x918C796Eu; // handler: the key of its state
constexpr uint32_t kHandlerOwner = 0x857FE432u; // handler: the activity (or an ancestor) it belongs to
constexpr uint32_t kBytecode = 0x9A4A020Au;     // handler: the precompiled chunk {size, data}
constexpr uint32_t kConditions = 0x56E1436Du;   // handler: array of condition blobs
constexpr uint32_t kAllMustHold = 0x0D038CFAu;  // handler: byte
constexpr uint32_t kAutoStart = 0x883C65E3u;
constexpr uint32_t kPersistent = 0xE4542E9Bu;
constexpr uint32_t kDebugActivity = 0xC0A91285u;
constexpr uint32_t kFreeRoamOnly = 0xAA0135E9u;
constexpr uint32_t kWalkLinks = 0x9A1DD118u; // a linked non-trigger whose links are walked too
} // namespace GActivityKeys

constexpr uint32_t kMStateExit = 0x9C020C14u;
constexpr uint32_t kMStateEnter = 0x5E1AA4C2u;

class GState : public GRuntimeInstance {
public:
    explicit GState(uint32_t collectionKey) : GRuntimeInstance(collectionKey, kKindState) {}
    // Leaves the state tables of the activities that hold it.
    ~GState() override;
    // The key of the collection that owns the state.
    uint32_t GetOwnerKey() const;
};

// One condition record inside a condition blob.
struct GConditionRecord {
    uint8_t payloadOffset; // after the 16-byte message header
    uint8_t copyOffset;    // counted from `arguments`
    uint8_t length;
    uint8_t resolved;
    uint32_t function; // the looked-up native function (32-bit slot)
    uint32_t functionKey;
    uint8_t arguments[4];
};
static_assert(sizeof(GConditionRecord) == 16);

// A native condition: (message, 0, record from its key, 1, result word).
using GConditionFunction = bool (*)(const Hermes::Message* message, int, const void* record, int,
                                    uint32_t* result);
// The native condition looked up by key; null for an unknown key.
GConditionFunction FindConditionFunction(uint32_t key);

class GHandler : public GRuntimeInstance {
public:
    explicit GHandler(uint32_t collectionKey) : GRuntimeInstance(collectionKey, kKindHandler) {}
    // Leaves the state tables of the activities that hold it.
    ~GHandler() override;

    uint32_t GetMessageId() const;
    uint32_t GetStateKey() const;
    uint32_t GetOwnerKey() const;
    bool IsChunkLoaded() const { return mChunkLoaded != 0; }

    // Loads the handler's chunk (unpacking a compressed one) under the name
    // "Handler"; marks it loaded only when that worked.
    void LoadChunk();
    // Runs "h_%08X" (collection key) with the activity's userdata, the
    // payload and the activity's script table at those stack slots.
    void Run(int userdataIndex, int payloadIndex, int tableIndex);
    // The native conditions against the message (null: no payload).
    bool CheckConditions(const Hermes::Message* message);
    void ResetLoaded() { mChunkLoaded = 0; }
    // The handler's function name.
    void FunctionName(char out[16]) const;

private:
    uint8_t mChunkLoaded = 0;
    uint8_t mChunkFailureReported = 0;
};

class GActivity : public GRuntimeInstance {
public:
    explicit GActivity(uint32_t collectionKey);
    // Over a writable copy of the source's collection.
    explicit GActivity(const GRuntimeInstance* source);
    // Over a writable copy of a collection.
    explicit GActivity(const Attrib::Collection* source);
    ~GActivity() override;

    // The state machine.
    void BuildStates();
    void ClearStates();
    GState* FindState(const char* name) const;
    void SubscribeState(GState* state);
    void UnsubscribeState();
    void ChangeState(GState* state);
    void Deliver(GDeliveryInfo& info);
    void DeliverKind(uint32_t kind);
    void EnsureScriptTable();
    int PushScriptContext();
    // The script function ChangeState: posts an EChangeState for the named
    // state; false (nothing posted) for a name that is none of its states.
    bool RequestStateChange(const char* name);
    // The action of EChangeState: both keys must name registered instances
    // of the right kinds (an activity and a state), else nothing happens.
    static bool OnChangeStateEvent(uint32_t instanceKey, uint32_t stateKey);

    // Activation and the saved state.
    void Activate();
    void Deactivate();
    void Reset();
    void SaveState(bool dropTable);
    void RestoreState();
    void SetLinkedTriggersActive(bool on);

    GState* GetCurrentState() const { return mCurrentState; }
    GState* GetSubscribedState() const { return mSubscribedState; }
    bool IsActive() const { return mActive != 0; }
    bool HasScriptTable() const { return mScriptTable != 0; }
    bool IsPersistent() const;
    const std::map<GState*, std::vector<GHandler*>>& States() const { return mStates; }
    // A state or handler going away (its pack unloads) is forgotten.
    void Forget(GState* state);
    void Forget(GHandler* handler);

private:
    void Init();

    GState* mCurrentState = nullptr;
    GState* mSubscribedState = nullptr;
    std::map<GState*, std::vector<GHandler*>> mStates;
    uint8_t mActive = 0;
    uint8_t mScriptTable = 0;
};
