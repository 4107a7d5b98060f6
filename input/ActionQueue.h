#pragma once
// Action queues: the only way game code receives player input. A queue is
// bound to one device of the input system and one controller configuration
// (a collection of the attribute class "controller" listing, per action, the
// device channels that produce it and how). Once per frame the input system
// lets every live queue compare its device's channels with the previous
// frame and append the resulting actions; the consumer drains the queue in
// order. Every accepted action is recorded for replays, and in replay the
// queue is fed from the recording instead.
#include "attrib/Instance.h"
#include "core/Listable.h"
#include "input/ActionID.h"

#include <cstdint>

struct HACTIONQUEUE__;
using HACTIONQUEUE = HACTIONQUEUE__*;

struct QueuedAction {
    int32_t id;
    int32_t port;
    float value;
};
static_assert(sizeof(QueuedAction) == 12);

// Mapping node types.
enum ActionMappingType : int32_t {
    kMapAnalog = 0,
    kMapPress = 1,
    kMapRelease = 2,
    kMapPressAt = 3,   // press when the value reaches `low`
    kMapReleaseAt = 4, // release when the value falls below `low`
};

struct ActionMappingNode {
    ActionMappingNode* next;
    ActionMappingNode* previous;
    int32_t type;
    float low;
    float highMargin;
    int32_t action;
    int32_t channel;
    int32_t comboChannel; // -1: none
    float last;           // -1: unknown, never reported
    float current;
};

// One element of a binding attribute: {channel string key, type, low, high margin}.
struct ActionBindingRecord {
    uint32_t channelKey;
    const char* channelText;
    int32_t type;
    float low;
    float highMargin;
};
static_assert(sizeof(ActionBindingRecord) == 20);

class InputDevice;

// The compiled configuration of one queue for one device: a circular doubly
// linked list of nodes in ascending action order.
class ActionMapping {
public:
    ActionMapping(const InputDevice& device, const Attrib::Instance& config);
    ~ActionMapping();
    ActionMapping(const ActionMapping&) = delete;
    ActionMapping& operator=(const ActionMapping&) = delete;

    ActionMappingNode* GetFirst() const { return mFirst; }
    int GetNodeCount() const { return mCount; }
    // Computes every node's current value from the device's channels.
    void Evaluate(const InputDevice& device);
    void ResetValues();

    // The value of a channel for a node type, from x.
    static float ValueByType(int32_t type, float low, float highMargin, float x, float unchanged);

private:
    void Append(const ActionMappingNode& node);

    ActionMappingNode* mFirst = nullptr;
    ActionMappingNode* mLast = nullptr;
    int mCount = 0;
};

class ActionQueue : public UTL::Listable<ActionQueue, 32>,
                    public UTL::Instanceable<HACTIONQUEUE, ActionQueue, 32> {
public:
    static constexpr int kCapacity = 50;
    static constexpr uint32_t kLiveSinceUnset = 0x7FFFFFFFu;

    explicit ActionQueue(bool required);
    ActionQueue(int device, uint32_t configKey, const char* name, bool required);
    ~ActionQueue();
    ActionQueue(const ActionQueue&) = delete;
    ActionQueue& operator=(const ActionQueue&) = delete;

    bool Enqueue(const QueuedAction& action, bool named);
    QueuedAction* GetAction();
    void PopAction();
    bool IsEmpty() const { return mCount == 0; }
    void Flush();
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return mEnabled > 0; }
    bool IsDeviceConnected() const { return mDevice >= 0 && mDeviceConnected; }
    void RefreshActive();
    void BindDevice(int device, const Attrib::Instance& config);
    void SetDevice(int device);
    void SetConfig(uint32_t configKey, const char* name);
    void UpdateFromDevice();

    static int FindFreeQueueId();
    // The live queue with that joylog id, or null.
    static ActionQueue* FindByQueueId(int queueId);

    HACTIONQUEUE GetHandle() const { return GetInstanceHandle(); }
    int GetCount() const { return mCount; }
    int GetDeviceIndex() const { return mDevice; }
    const Attrib::Instance& GetConfig() const { return mConfig; }
    const ActionMapping* GetMapping() const { return mMapping; }
    const char* GetName() const { return mName; }
    int GetQueueId() const { return mQueueId; }
    bool IsRequired() const { return mRequired; }
    void SetRequired(bool required) { mRequired = required; }
    bool IsDeviceMarkedConnected() const { return mDeviceConnected; }
    uint32_t GetLastActionTime() const { return mLastActionTime; }
    uint32_t GetLiveSince() const { return mLiveSince; }
    bool IsLive() const { return mLiveSince != 0 && mLiveSince != kLiveSinceUnset; }

private:
    static int CheckRoom();
    void Push(const QueuedAction& action);

    int32_t mCount = 0;
    int32_t mTail = -1;
    int32_t mHead = 0;
    int32_t mCapacity = kCapacity;
    QueuedAction mSlots[kCapacity] = {};
    int32_t mDevice = -1;
    int32_t mEnabled = 1;
    ActionMapping* mMapping = nullptr;
    Attrib::Instance mConfig;
    const char* mName = "Unnamed";
    int32_t mQueueId = -1;
    bool mDeviceConnected = false;
    bool mRequired;
    uint32_t mLastActionTime = 0;
    uint32_t mLiveSince = 0;
};
