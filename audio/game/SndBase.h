#pragma once
// Sound nodes: the controllers that compute parameters and the sound objects
// that play from them. Every node lives in one sound state, is created from
// a static class record by a numeric class index, and is numbered with a
// sound-object id when it is created.
//
// Class ids of node classes: bits 16..23 the manager index, bits 4..15 the
// class index within its kind, bits 24..27 the create argument. Class ids of
// state classes: bits 16..23 the manager index, bits 0..15 the state key,
// bits 24..27 the create argument.
//
// Sound-object id of a live node: bits 16..23 its state's manager, bits
// 11..15 its state's index, bits 4..10 its class index. A lookup id has bits
// 29..31 reading 010 (add 0x40000000 to a composed id).
#include "audio/game/AudioMemory.h"
#include "audio/game/mixer/DMixIO.h"

#include <cstdint>

class SndBase;
class CSTATE_Base;
class CSTATEMGR_Base;

using QZXSoundObjectId = uint32_t;

constexpr uint32_t kAbstractClassId = 0xFFFFFFFFu;
constexpr uint32_t kSoundObjectLookupBase = 0x40000000u;

constexpr uint32_t MakeNodeClassId(uint32_t manager, uint32_t index, uint32_t createArgument = 0) {
    return (createArgument << 24) | (manager << 16) | (index << 4);
}
constexpr uint32_t MakeStateClassId(uint32_t manager, uint32_t key, uint32_t createArgument = 0) {
    return (createArgument << 24) | (manager << 16) | key;
}
constexpr QZXSoundObjectId MakeSoundObjectId(uint32_t manager, uint32_t stateIndex, uint32_t classIndex) {
    return (manager << 16) + (stateIndex << 11) + (classIndex << 4);
}

// One static record per class; never freed.
struct SoundClassRecord {
    using CreateFunction = AudioMemBase* (*)(int createArgument);

    uint32_t mClassId;
    const char* mClassName;
    const SoundClassRecord* mParent;
    CreateFunction mCreate; // null for abstract classes

    uint32_t ManagerIndex() const { return (mClassId >> 16) & 0xFF; }
    uint32_t ClassIndex() const { return (mClassId >> 4) & 0xFFF; }
    uint32_t StateKey() const { return mClassId & 0xFFFF; }
    int CreateArgument() const { return int((mClassId >> 24) & 0xF); }
    // True when `record` is this record or one of its bases.
    bool DerivesFrom(const SoundClassRecord* record) const;
};

// The shared node clock: the current audio frame's time and the running
// audio time, in seconds. The sound system writes both once per frame;
// constructing a node sets both to 0.
extern float AudioFrameTime;
extern float AudioRunningTime;

class SndBase : public AudioMemBase {
public:
    SndBase();
    // Withdraws every bank request the node still has.
    ~SndBase() override;

    virtual const SoundClassRecord* GetClassRecord() const;
    virtual const char* GetClassName() const;
    // The controller class index of the i-th dependency (from 0), -1 when none.
    virtual int GetDependencyType(int index) const;
    virtual void SetDependency(SndBase* controller);
    virtual void SetState(CSTATE_Base* state);
    // Called when the state is attached: the base calls Init.
    virtual void Start();
    // Clears the state's assets-pending flag when no bank request of the
    // state is pending, then sets the mixer output block's active flag.
    virtual void Init();
    virtual void Stop();
    virtual void Update(float dt);
    virtual void Process();
    virtual void Detach();
    virtual void PostUpdate();

    // Hands a bank request for the named bank to the bank loader: codes A
    // (folder) and B (type) pass through; bank slot -1 for none.
    void RequestAssets(const char* name, int nameLength, int codeA, int codeB, int bankSlot, int flag);

    uint32_t ClassIndex() const { return (mObjectId >> 4) & 0x7F; }
    // Writes input `index` of the mixer connection; nothing without a
    // connection or an input block.
    void SetInput(int index, int32_t value) {
        if (mMixIO != nullptr) mMixIO->SetInput(index, value);
    }
    int32_t GetInput(int index) const { return mMixIO != nullptr ? mMixIO->GetInput(index) : 0; }

    static const SoundClassRecord kClassRecord;

    SndBase* mNext = nullptr;
    uint8_t mFlagByte = 0;
    Zandrel::DMixIO* mMixIO = nullptr;
    CSTATE_Base* mState = nullptr;
    CSTATE_Base* mCarState = nullptr;
    uint16_t mWord = 0;
    QZXSoundObjectId mObjectId = 0;
};

// The sound-object base.
class SFX_Base : public SndBase {};

// Base of the car and effect objects: adds the mixer-output query.
class CARSFX : public SFX_Base {
public:
    // Output `index` read by kind: 0 without a mixer connection or for a
    // kind above 4; 1 the output as cents turned into a ratio × 4096; 3 the
    // raw 16-bit output; any other kind the 15-bit value.
    virtual int GetMixOutput(int index, int kind) const;
};

// The controller base: its Init does nothing.
class SFXCTL : public SndBase {
public:
    const SoundClassRecord* GetClassRecord() const override { return &kClassRecord; }
    void Init() override {}
    static const SoundClassRecord kClassRecord;
};

// ---- Class registries ------------------------------------------------------

enum class SoundClassList : int { Objects, Controllers, States };

// Appends a record to a list (records without a create function are
// refused). Lists are searched from head to tail.
bool RegisterSoundClass(SoundClassList list, const SoundClassRecord* record);
void ClearSoundClassLists();
// The records of a list in order.
int SoundClassCount(SoundClassList list);
const SoundClassRecord* SoundClassAt(SoundClassList list, int index);

// The record chosen for class index `index` of manager `manager` (managers 3
// and 4 fall back to manager 2's classes; the more derived exact match wins,
// else the first), or null.
const SoundClassRecord* ChooseNodeClass(SoundClassList list, uint32_t manager, uint32_t index);
// The state record chosen for manager `manager` and key `key`, or null.
const SoundClassRecord* ChooseStateClass(uint32_t manager, uint32_t key);
