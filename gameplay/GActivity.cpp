/*
 * Runs gameplay activities as state machines whose handlers are script functions. Activate gathers
 * the states and handlers that belong to the activity, then either resumes the current state or
 * requests "initial" by an event, which OnChangeStateEvent turns into ChangeState. A state change
 * delivers exit, moves the message subscriptions and delivers enter; Deliver checks a handler's
 * conditions before its script runs. The mStates map ties this together with plain pointers, so a
 * dying state or handler has the activities forget it, and subscriptions must be undone while the
 * map still lists their handlers. SaveState and RestoreState carry the state name's hash and the
 * script table through the runtime store.
 */
#include "gameplay/GActivity.h"

#include "attrib/Types.h"
#include "core/Console.h"
#include "core/Hash.h"
#include "files/Compression.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/sim/SimClock.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GTrigger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>

namespace {

GScriptHost& Host() {
    return GScriptHostService::Get();
}

// Record layout: bytes 0 to 2 hold the argument's payload offset, its offset in the argument area
// and its length; byte 3 marks the lookup as done, bytes 4 to 7 are the function slot and bytes 8
// to 11 the function key. Argument bytes start at 12.
constexpr uint32_t kConditionHeader = 12;    // record bytes before the argument bytes
constexpr uint32_t kStackChunkBuffer = 4096; // small chunks unpack on the stack

// The simulation time into the result word; it reports a value, not a verdict.
bool ConditionSimTime(const Hermes::Message*, int, const void*, int, uint32_t* result) {
    const float now = Sim::GetTime();
    // The float's bits go into the word unconverted, so a time of 1.0 arrives as 0x3F800000 and
    // the reader must take it as a float.
    std::memcpy(result, &now, sizeof(now));
    return true;
}

struct NativeCondition {
    GConditionFunction function;
    bool givesValue; // writes a value into the result word instead of a verdict byte
};

// Keys in implicit binary-tree order (children of i: 2i + 1 smaller, 2i + 2
// larger, compared unsigned) beside their functions.
constexpr uint32_t kConditionKeys[] = {0xBF50744Eu};
// Entry i belongs to kConditionKeys[i]. The count comes from the keys alone, so a key added
// without its function would make the search index past this table.
const NativeCondition kConditionFunctions[] = {{&ConditionSimTime, true}};
constexpr uint32_t kConditionCount = sizeof(kConditionKeys) / sizeof(kConditionKeys[0]);

// Descends the tree until the key matches or the index leaves the table. With one key, a mismatch
// moves i from 0 to 1 or 2, both past the end, and gives null.
const NativeCondition* FindNativeCondition(uint32_t key) {
    uint32_t i = 0;
    while (i < kConditionCount) {
        if (kConditionKeys[i] == key) return &kConditionFunctions[i];
        i = key < kConditionKeys[i] ? 2 * i + 1 : 2 * i + 2;
    }
    return nullptr;
}

// The instance's data owner: null when gameplay data are not published.
GManagerBase* Data() {
    return TheGameplayData();
}

} // namespace

GConditionFunction FindConditionFunction(uint32_t key) {
    const NativeCondition* c = FindNativeCondition(key);
    return c ? c->function : nullptr;
}

// ---- states and handlers ------------------------------------------------------------

uint32_t GState::GetOwnerKey() const {
    return GameplayAttrib::Read<uint32_t>(this, GActivityKeys::kStateOwner);
}

namespace {

// Every activity of the list, for states and handlers that go away.
template <class F> void ForEachActivity(F&& f) {
    // Accepts a ring or a null-terminated list. The end test compares with the first head, so the
    // callback must leave that head in the list.
    GRuntimeInstance* head = GRuntimeInstance::ListHead(kKindActivity);
    if (!head) return;
    GRuntimeInstance* i = head;
    do {
        GRuntimeInstance* next = i->GetNext();
        f(static_cast<GActivity*>(i));
        i = next;
    } while (i && i != head);
}

} // namespace

GState::~GState() {
    ForEachActivity([this](GActivity* a) { a->Forget(this); });
}

// This body runs before the base class is torn down, so Forget can still read the handler's
// message id to undo its subscription.
GHandler::~GHandler() {
    ForEachActivity([this](GActivity* a) { a->Forget(this); });
}

uint32_t GHandler::GetMessageId() const {
    return GameplayAttrib::Read<uint32_t>(this, GActivityKeys::kMessageId);
}

uint32_t GHandler::GetStateKey() const {
    return GameplayAttrib::Read<uint32_t>(this, GActivityKeys::kHandlerState);
}

uint32_t GHandler::GetOwnerKey() const {
    return GameplayAttrib::Read<uint32_t>(this, GActivityKeys::kHandlerOwner);
}

// The name is the key in eight hex digits: 0x1A2B gives "h_00001A2B". That is 10 characters and a
// terminator, which fits the 16 bytes.
void GHandler::FunctionName(char out[16]) const {
    std::snprintf(out, 16, "h_%08X", static_cast<unsigned>(GetCollectionKey()));
}

// Hands the bytecode to the script host once, unpacking it first when it is compressed. An empty
// blob returns without a report and leaves the handler unloaded, so Run does nothing.
void GHandler::LoadChunk() {
    if (mChunkLoaded) return;
    const Attrib::Blob blob = GameplayAttrib::Read<Attrib::Blob>(this, GActivityKeys::kBytecode);
    if (blob.mSize == 0 || !blob.mData) return;
    bool loaded = false;
    if (IsCompressedBlock(blob.mData, blob.mSize)) {
        CompressionHeader header;
        std::memcpy(&header, blob.mData, sizeof(header));
        const uint32_t size = header.unpackedSize;
        if (size == 0) return;
        if (size <= kStackChunkBuffer) {
            uint8_t buffer[kStackChunkBuffer];
            // The unpacked length must equal the size in the header, so a block that unpacks short
            // is not given to the script host. A size of exactly 4096 still uses this buffer.
            if (DecompressBlock(blob.mData, blob.mSize, buffer, sizeof(buffer)) == size)
                loaded = Host().LoadChunk(buffer, size, "Handler");
        } else {
            // A failed allocation gives null here instead of throwing, and ends as a failed load
            // that is reported below.
            std::unique_ptr<uint8_t[]> heap(new (std::nothrow) uint8_t[size]);
            if (heap && DecompressBlock(blob.mData, blob.mSize, heap.get(), size) == size)
                loaded = Host().LoadChunk(heap.get(), size, "Handler");
        }
    } else {
        loaded = Host().LoadChunk(blob.mData, blob.mSize, "Handler");
    }
    if (loaded) {
        mChunkLoaded = 1;
    } else if (!mChunkFailureReported) {
        // The runtime reported why; this names the collection the chunk came
        // from, once (the load is tried again at each delivery).
        mChunkFailureReported = 1;
        std::fprintf(
            stderr,
            "tarmac: the script chunk of gameplay collection 0x%08X (GLOBAL\\GAMEPLAY.BIN) does not load\n",
            static_cast<unsigned>(GetCollectionKey()));
    }
}

// The indices are script stack positions prepared by Deliver. The chunk is loaded on first use,
// before the global function named after the collection key is called.
void GHandler::Run(int userdataIndex, int payloadIndex, int tableIndex) {
    LoadChunk();
    if (!mChunkLoaded) return;
    char name[16];
    FunctionName(name);
    Host().CallGlobal(name, userdataIndex, payloadIndex, tableIndex);
}

// Evaluates the condition records in order and stops as soon as the outcome is settled: at the
// first failure when all must hold, at the first success when any may. Records after that point
// are left untouched.
bool GHandler::CheckConditions(const Hermes::Message* message) {
    const uint32_t count = GameplayAttrib::ListLength(this, GActivityKeys::kConditions);
    const bool allMustHold = GameplayAttrib::Read<uint8_t>(this, GActivityKeys::kAllMustHold) != 0;
    const uint8_t* payload = message ? message->GetPayload() : nullptr;
    // The size test comes first because the subtraction is unsigned: a message no larger than its
    // header would otherwise wrap to a huge payload size.
    const uint32_t payloadSize = message && message->GetSize() > sizeof(Hermes::Message)
                                     ? message->GetSize() - sizeof(Hermes::Message)
                                     : 0;
    uint32_t evaluated = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Attrib::Blob blob = GameplayAttrib::Read<Attrib::Blob>(this, GActivityKeys::kConditions, i);
        // A blob too short for a record holds no condition.
        if (!blob.mData || blob.mSize < kConditionHeader) continue;
        // The record is edited in place, so the blob's memory must be writable. What is written
        // stays for the next check, and when the argument copy below is skipped the function sees
        // the bytes already there.
        auto* record = const_cast<uint8_t*>(blob.mData);
        uint32_t functionKey;
        std::memcpy(&functionKey, record + 8, 4);
        const NativeCondition* native = FindNativeCondition(functionKey);
        if (!record[3]) {
            // The looked-up function is kept in the record's 32-bit slot.
            const uint32_t slot =
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(native ? native->function : nullptr));
            std::memcpy(record + 4, &slot, 4);
            record[3] = 1;
        }
        // The argument is copied only when it lies inside the payload and
        // lands inside the record.
        const uint32_t from = record[0], to = record[1], length = record[2];
        // With from 4, to 0 and length 4, the payload needs at least 8 bytes and the blob at least
        // 16. The three values are single bytes widened to 32 bits, so the sums cannot overflow.
        if (payload && length && from + length <= payloadSize && kConditionHeader + to + length <= blob.mSize)
            std::memcpy(record + kConditionHeader + to, payload + from, length);
        // Starting at 1 means a verdict function that leaves the word alone counts as holding. A
        // key with no native function also holds.
        uint32_t result = 1;
        bool holds = true;
        if (native) {
            const bool ok = native->function(message, 0, record + 8, 1, &result);
            // For a function that gives a value, the return value decides, so a simulation time of
            // 0 still holds. For the others just the low byte of the word is the verdict.
            holds = native->givesValue ? ok : (result & 0xFF) != 0;
        }
        // Unknown keys are counted too, while blobs too short for a record are not; a handler with
        // nothing but short blobs passes like one without conditions.
        ++evaluated;
        if (allMustHold) {
            if (!holds) return false;
        } else if (holds) {
            return true;
        }
    }
    // All must hold: none failed. Any may hold: none did, so only a handler
    // without conditions passes.
    return allMustHold || evaluated == 0;
}

// ---- activities -----------------------------------------------------------------------

GActivity::GActivity(uint32_t collectionKey) : GRuntimeInstance(collectionKey, kKindActivity) {
    Init();
}

GActivity::GActivity(const GRuntimeInstance* source) : GRuntimeInstance(source, kKindActivity) {
    AllocateHeapLinks();
    Init();
}

GActivity::GActivity(const Attrib::Collection* source) : GRuntimeInstance(source, kKindActivity) {
    AllocateHeapLinks();
    Init();
}

// The fields are cleared before RestoreState, which may set the current state and the script table
// mark; the other order would wipe them. A restored activity is still inactive until Activate.
void GActivity::Init() {
    mCurrentState = nullptr;
    mSubscribedState = nullptr;
    mActive = 0;
    mScriptTable = 0;
    RestoreState();
}

// Order matters: SaveState reads the current state's name, and UnsubscribeState needs the handler
// lists that ClearStates throws away.
GActivity::~GActivity() {
    if (IsPersistent()) SaveState(true);
    UnsubscribeState();
    ClearStates();
}

bool GActivity::IsPersistent() const {
    return GameplayAttrib::Read<uint8_t>(this, GActivityKeys::kPersistent) != 0;
}

// The subscription is undone before the erase, because UnsubscribeState finds the handlers through
// this state's map entry.
void GActivity::Forget(GState* state) {
    if (mSubscribedState == state) UnsubscribeState();
    if (mCurrentState == state) mCurrentState = nullptr;
    mStates.erase(state);
}

void GActivity::Forget(GHandler* handler) {
    for (auto& [state, handlers] : mStates) {
        const auto it = std::find(handlers.begin(), handlers.end(), handler);
        if (it == handlers.end()) continue;
        // SubscribeState subscribes once per handler, so one call is undone for the one that goes.
        // This must happen before the erase, after which UnsubscribeState would no longer see the
        // handler.
        if (state == mSubscribedState) Host().Unsubscribe(handler->GetMessageId(), this);
        handlers.erase(it);
    }
}

void GActivity::ClearStates() {
    std::map<GState*, std::vector<GHandler*>>().swap(mStates);
}

// Collects the states whose owner is an ancestor of this collection, then fills each state's
// handler list. The callers here do this with an empty map; rebuilding while subscribed could
// leave UnsubscribeState with a different list from the one subscribed.
void GActivity::BuildStates() {
    mStates.clear();
    const Attrib::Collection* self = GetCollection();
    if (GRuntimeInstance* head = ListHead(kKindState)) {
        GRuntimeInstance* i = head;
        do {
            auto* state = static_cast<GState*>(i);
            if (HasAncestor(self, state->GetOwnerKey())) mStates.emplace(state, std::vector<GHandler*>());
            i = i->GetNext();
        } while (i && i != head);
    }
    const char* path = GetPath();
    // A handler belongs when it names the state and its owner is this collection, an ancestor, or
    // a collection with the same layout path. An empty path matches no other, so activities
    // without a path do not share handlers that way.
    auto belongs = [&](GHandler* h, GState* state) {
        if (h->GetStateKey() != state->GetCollectionKey()) return false;
        const uint32_t owner = h->GetOwnerKey();
        if (owner == GetCollectionKey() || HasAncestor(self, owner)) return true;
        const GameplayLayout* layout = GameplayLayoutOf(Attrib::FindCollection(kGameplayClassKey, owner));
        return layout && layout->path && *path && std::strcmp(layout->path, path) == 0;
    };
    GRuntimeInstance* head = ListHead(kKindHandler);
    for (auto& [state, handlers] : mStates) {
        if (!head) break;
        // Counting first lets the vector be allocated once at its final size; both passes must use
        // the same test.
        size_t count = 0;
        GRuntimeInstance* i = head;
        do {
            count += belongs(static_cast<GHandler*>(i), state) ? 1 : 0;
            i = i->GetNext();
        } while (i && i != head);
        handlers.reserve(count);
        i = head;
        do {
            if (belongs(static_cast<GHandler*>(i), state)) handlers.push_back(static_cast<GHandler*>(i));
            i = i->GetNext();
        } while (i && i != head);
    }
}

// The map is ordered by pointer, so if two states share a name, which one is found depends on
// their addresses.
GState* GActivity::FindState(const char* name) const {
    if (!name) return nullptr;
    for (const auto& entry : mStates)
        if (std::strcmp(entry.first->GetName(), name) == 0) return entry.first;
    return nullptr;
}

// Returning early for the same state keeps its handlers from being subscribed twice. A state
// missing from the map is still recorded, with no subscriptions.
void GActivity::SubscribeState(GState* state) {
    if (state == mSubscribedState) return;
    if (mSubscribedState) UnsubscribeState();
    const auto it = mStates.find(state);
    if (it != mStates.end())
        for (GHandler* h : it->second)
            Host().Subscribe(h->GetMessageId(), this);
    mSubscribedState = state;
}

void GActivity::UnsubscribeState() {
    if (!mSubscribedState) return;
    const auto it = mStates.find(mSubscribedState);
    if (it != mStates.end())
        for (GHandler* h : it->second)
            Host().Unsubscribe(h->GetMessageId(), this);
    mSubscribedState = nullptr;
}

// From state A to B: A's exit handlers run, A is unsubscribed, B becomes current and is
// subscribed, then B's enter handlers run. Asking for the current state runs neither, and null
// leaves the activity with no state after the exit.
void GActivity::ChangeState(GState* state) {
    // Restoring can set the current state from the saved record, so it comes before the comparison
    // with the requested one.
    if (!mScriptTable) RestoreState();
    if (state == mCurrentState) return;
    // Deliver looks up handlers through mCurrentState, so exit must be sent before that changes.
    if (mCurrentState) DeliverKind(kMStateExit);
    UnsubscribeState();
    // This too may overwrite mCurrentState, so it stands before the assignment that makes the
    // requested state win.
    if (!mScriptTable) RestoreState();
    mCurrentState = state;
    if (state) {
        SubscribeState(state);
        DeliverKind(kMStateEnter);
    }
}

bool GActivity::OnChangeStateEvent(uint32_t instanceKey, uint32_t stateKey) {
    GManagerBase* data = Data();
    if (!data) return false;
    // The event carries keys, not pointers, so both are looked up when it is handled, and an
    // instance that is gone by then is refused. The kind check is what makes the casts below
    // valid.
    GRuntimeInstance* instance = data->FindInstance(instanceKey);
    GRuntimeInstance* state = data->FindInstance(stateKey);
    // Keys that name nothing, or instances of other kinds, change nothing.
    if (!instance || !state || instance->GetKind() != kKindActivity || state->GetKind() != kKindState) {
        ConsolePrintf("GActivity: state change 0x%08X -> 0x%08X refused\n", instanceKey, stateKey);
        return false;
    }
    static_cast<GActivity*>(instance)->ChangeState(static_cast<GState*>(state));
    return true;
}

// True means the change event was posted, not that the state has changed.
bool GActivity::RequestStateChange(const char* name) {
    if (mStates.empty()) BuildStates();
    GState* state = FindState(name);
    if (!state) {
        ConsolePrintf("GActivity: \"%s\" has no state \"%s\"\n", GetName(), name ? name : "");
        return false;
    }
    return EChangeState::Post(GetCollectionKey(), state->GetCollectionKey()) != nullptr;
}

// Runs the current state's handlers for this message kind. Conditions are checked before anything
// is pushed, so a message that no handler accepts leaves the script stack as it was.
void GActivity::Deliver(GDeliveryInfo& info) {
    const auto it = mStates.find(mCurrentState);
    if (!mCurrentState || it == mStates.end()) return;
    // A copy: a handler may not change the vector under us, but the table
    // can be rebuilt by what a script calls.
    const std::vector<GHandler*> handlers = it->second;
    int top = -1;
    for (GHandler* h : handlers) {
        if (h->GetMessageId() != info.kind) continue;
        info.activity = this;
        info.handler = h;
        if (!h->CheckConditions(info.message)) continue;
        // The payload is pushed before the stack height is taken, so the SetTop at the end drops
        // the instance and table but keeps the payload.
        if (info.payloadIndex == 0) Host().PushPayload(info);
        if (top < 0) top = PushScriptContext();
        // With a height of 3, the instance is at 4 and the script table at 5. All handlers of this
        // delivery share that one context.
        h->Run(top + 1, info.payloadIndex, top + 2);
    }
    if (top >= 0) Host().SetTop(top);
}

void GScriptHost::DeliverKind(GActivity* activity, uint32_t kind) {
    GDeliveryInfo info;
    info.kind = kind;
    info.state = State();
    activity->Deliver(info);
}

void GActivity::DeliverKind(uint32_t kind) {
    Host().DeliverKind(this, kind);
}

// Leaves the activity's table on the script stack. The restore comes first so that a saved table
// is used before a new one is made under the path.
void GActivity::EnsureScriptTable() {
    if (!mScriptTable) RestoreState();
    if (!Host().PushRegisteredTable(GetPath())) Host().PushNewRegisteredTable(GetPath());
    mScriptTable = 1;
}

// Returns the height before the pushes so that the caller can cut the stack back. Deliver relies
// on the order, instance first and table second.
int GActivity::PushScriptContext() {
    const int top = Host().GetTop();
    Host().PushInstance(this);
    EnsureScriptTable();
    Host().SetChangeStateFunction(this);
    return top;
}

// Reads the record SaveState writes: the state name's hash in bytes 0 to 3, a word in bytes 4 to
// 7, the table from byte 8. No record, or one under 8 bytes, changes nothing.
void GActivity::RestoreState() {
    GManagerBase* data = Data();
    if (!data) return;
    RuntimeStore& store = data->Store();
    const uint32_t key = GetCollectionKey();
    const auto* record = static_cast<const uint8_t*>(store.Find(key));
    const uint32_t size = record ? store.SizeOf(key) : 0;
    if (!record || size < 8) return;
    uint32_t hash, word;
    std::memcpy(&hash, record, 4);
    std::memcpy(&word, record + 4, 4);
    const bool built = !mStates.empty();
    // The hash can be matched only against known states, so they are built for the search if
    // absent and dropped again afterwards. mCurrentState may then be set while the map is empty,
    // and Activate builds the map again.
    if (!built) BuildStates();
    if (hash != 0) {
        for (const auto& entry : mStates)
            if (HashString32(entry.first->GetName()) == hash) {
                mCurrentState = entry.first;
                break;
            }
    }
    if (!built) ClearStates();
    // A word of 0x00280001 gives a table of 40 bytes, which needs a record of at least 48.
    const uint32_t length = word >> 16;
    // A table longer than its record was never written whole: not restored.
    if (length != 0 && 8 + length <= size &&
        Host().ReadRegisteredTable(GetPath(), IsPersistent(), record + 8, length))
        mScriptTable = 1;
}

// Does nothing unless a script table is in use. With dropTable the table is removed from the
// script host even when no record could be allocated.
void GActivity::SaveState(bool dropTable) {
    if (!mScriptTable) return;
    GManagerBase* data = Data();
    const char* name = mCurrentState ? mCurrentState->GetName() : "";
    const bool done = std::strcmp(name, "done") == 0;
    const uint32_t hash = *name ? HashString32(name) : 0;
    const bool persistent = IsPersistent();
    // A state named "done" keeps no table, just the 8 header bytes.
    uint32_t length = done ? 0 : Host().MeasureRegisteredTable(GetPath(), persistent);
    // The length has 16 bits in the record's word. For a table of 70000 bytes the state is still
    // saved, with length 0.
    if (length > 0xFFFF) {
        ConsolePrintf("GActivity: the script table of \"%s\" is too large to keep\n", GetName());
        length = 0;
    }
    auto* record =
        data ? static_cast<uint8_t*>(data->Store().Allocate(GetCollectionKey(), length + 8, persistent))
             : nullptr;
    if (record) {
        // If the write fails, length 0 goes into the header, so a later restore does not read a
        // partial table.
        if (length && !Host().WriteRegisteredTable(GetPath(), persistent, record + 8, length)) length = 0;
        // Bit 0 is active, bit 1 is done and the upper half is the table length: an active
        // activity with 40 bytes gives 0x00280001.
        const uint32_t word = (mActive ? 1u : 0u) | (done ? 2u : 0u) | (length << 16);
        std::memcpy(record, &hash, 4);
        std::memcpy(record + 4, &word, 4);
    }
    if (dropTable) {
        Host().ClearRegistered(GetPath());
        mScriptTable = 0;
    }
}

// The mActive test keeps the linked triggers from being activated twice for one activity, since
// Deactivate removes one round of activations.
void GActivity::Activate() {
    if (mActive) return;
    if (mStates.empty()) BuildStates();
    mActive = 1;
    SetLinkedTriggersActive(true);
    // A state that was restored or kept is resumed by subscribing alone, without its enter
    // handlers. With no state, the change to "initial" is requested by event.
    if (mCurrentState) {
        SubscribeState(mCurrentState);
    } else if (!RequestStateChange("initial")) {
        // Without an "initial" state the activity stays active with no state.
        ConsolePrintf("GActivity: \"%s\" has no initial state\n", GetName());
    }
}

// mCurrentState is kept, so the next Activate resumes it. Unsubscribing must come before the map
// is cleared.
void GActivity::Deactivate() {
    if (!mActive) return;
    mActive = 0;
    SetLinkedTriggersActive(false);
    UnsubscribeState();
    ClearStates();
}

// Forgets the table, the saved record and the state, so the next Activate starts from "initial".
// If the record stayed, RestoreState would bring the old state back. No exit handlers run.
void GActivity::Reset() {
    Deactivate();
    Host().ClearRegistered(GetPath());
    mScriptTable = 0;
    if (GManagerBase* data = Data()) data->Store().Remove(GetCollectionKey());
    mCurrentState = nullptr;
}

void GActivity::SetLinkedTriggersActive(bool on) {
    GManagerBase* data = Data();
    // Walked instances are remembered, so data whose links loop end the walk.
    std::set<const GRuntimeInstance*> walked;
    // The lambda receives itself as an argument so that it can recurse. Linked triggers are
    // switched, other link targets are followed only if they carry the walk flag, and children are
    // followed regardless.
    auto walk = [&](auto& self, GRuntimeInstance* instance) -> void {
        if (!instance || !walked.insert(instance).second) return;
        for (uint32_t i = 0; i < instance->GetLinkCount(); ++i) {
            GRuntimeInstance* target = instance->GetLinks()[i].target;
            if (!target) continue;
            // Triggers are not put in the walked set, so one linked twice gets two activations;
            // the walk that switches off removes two as long as the links are unchanged.
            if (GTrigger* trigger = FindTriggerByKey(target->GetCollectionKey())) {
                if (on)
                    trigger->AddActivation();
                else
                    trigger->RemoveActivation();
            } else if (GameplayAttrib::Read<uint8_t>(target, GActivityKeys::kWalkLinks)) {
                self(self, target);
            }
        }
        // Children are stored as keys and need the published data to be found; without it only
        // links are walked. Zero keys are skipped.
        const uint32_t children = GameplayAttrib::ListLength(instance, kChildrenAttribute);
        for (uint32_t i = 0; i < children && data; ++i) {
            const uint32_t key = GameplayAttrib::Read<uint32_t>(instance, kChildrenAttribute, i);
            if (GRuntimeInstance* child = key ? data->FindInstance(key) : nullptr) self(self, child);
        }
    };
    walk(walk, this);
}
