/*
 * Turns the channel values of an input device into actions that wait in a ring for their consumer.
 * BindDevice compiles the configuration into an ActionMapping; UpdateFromDevice then evaluates its
 * nodes, compares each current value with the last one and passes the changes that count to
 * Enqueue. The consumer reads with GetAction and moves on with PopAction. A value of -1 in a node
 * means that nothing is known yet, and Flush returns the nodes to that state along with emptying
 * the ring.
 */
#include "input/ActionQueue.h"

#include "core/Console.h"
#include "core/FastMem.h"
#include "core/Hash.h"
#include "core/Math.h"
#include "core/Timer.h"
#include "game/recorder/Joylog.h"
#include "input/InputDevice.h"
#include "input/InputSystem.h"

#include <cmath>
#include <cstring>

namespace {

const uint32_t kControllerClassKey = UCrc32("controller").GetValue();

// The attribute key of one part of a channel text.
uint32_t PartKey(const char* text, size_t length) {
    return length == 0 ? 0u : HashBytes32(text, static_cast<uint32_t>(length));
}

} // namespace

// ---------------------------------------------------------------- mapping

ActionMapping::ActionMapping(const InputDevice& device, const Attrib::Instance& config) {
    // Ascending ids put all bindings of one action next to each other in the list;
    // UpdateFromDevice depends on that when it compares the analog bindings of an action.
    for (int32_t id = 0; id <= 149; ++id) {
        const char* name = GetActionName(id);
        if (name == nullptr) continue;
        const Attrib::Attribute attribute = config.Get(Attrib::StringToKey(name));
        const uint32_t n = attribute.GetLength();
        for (uint32_t i = 0; i < n; ++i) {
            const void* element = attribute.GetElementPointer(i);
            if (element == nullptr) continue;
            ActionBindingRecord record;
            std::memcpy(&record, element, sizeof record);
            const char* text = record.channelText;
            if (text == nullptr || text[0] == '\0') continue;
            uint32_t firstKey = record.channelKey;
            uint32_t secondKey = 0;
            bool combo = false;
            // A text such as "A+B" is a combination: both keys are hashed from its two parts and
            // the record's own channelKey is not used.
            if (const char* plus = std::strchr(text, '+')) {
                combo = true;
                firstKey = PartKey(text, static_cast<size_t>(plus - text));
                secondKey = PartKey(plus + 1, std::strlen(plus + 1));
            }
            const int channel = device.FindChannel(firstKey);
            if (channel < 0) continue;
            const int comboChannel = combo ? device.FindChannel(secondKey) : -1;
            Append(ActionMappingNode{nullptr, nullptr, record.type, record.low, record.highMargin, id,
                                     channel, comboChannel, -1.0f, -1.0f});
        }
    }
}

ActionMapping::~ActionMapping() {
    ActionMappingNode* node = mFirst;
    // The list is a ring without a null end, so the count ends the walk, and next is read before
    // the node is freed.
    for (int i = 0; i < mCount; ++i) {
        ActionMappingNode* next = node->next;
        gFastMem.Free(node, sizeof(ActionMappingNode), "ActionMappingNode");
        node = next;
    }
    mFirst = mLast = nullptr;
    mCount = 0;
}

void ActionMapping::Append(const ActionMappingNode& values) {
    void* block = gFastMem.Alloc(sizeof(ActionMappingNode), "ActionMappingNode");
    if (block == nullptr) FatalStop("ActionMapping: out of memory for a mapping node\n");
    ActionMappingNode* node = new (block) ActionMappingNode(values);
    if (mFirst == nullptr) {
        // A lone node is its own neighbour, which keeps the ring closed from the first insertion
        // on.
        node->next = node->previous = node;
        mFirst = mLast = node;
    } else {
        node->previous = mLast;
        node->next = mFirst;
        mLast->next = node;
        mFirst->previous = node;
        mLast = node;
    }
    ++mCount;
}

// After a reset, a button that is still held gives no new press: the next evaluation only records
// it as down, and it must be let go and pressed again. An analog binding is reported afresh.
void ActionMapping::ResetValues() {
    ActionMappingNode* node = mFirst;
    for (int i = 0; i < mCount; ++i, node = node->next)
        node->last = node->current = -1.0f;
}

float ActionMapping::ValueByType(int32_t type, float low, float highMargin, float x, float unchanged) {
    switch (type) {
    case kMapAnalog:
        // The upper end is given as a distance from 1: low 0.2 and highMargin 0.1 make a ramp
        // between 0.2 and 0.9.
        return RampFloat(x, low, 1.0f - highMargin);
    case kMapPress:
    case kMapRelease:
        return x >= 0.5f ? 1.0f : 0.0f;
    case kMapPressAt:
    case kMapReleaseAt:
        return x >= low ? 1.0f : 0.0f;
    default:
        // An unknown type keeps its old value and so never looks changed.
        return unchanged;
    }
}

void ActionMapping::Evaluate(const InputDevice& device) {
    bool consumed[256] = {};
    auto markConsumed = [&](int channel) {
        if (channel >= 0 && channel < 256) consumed[channel] = true;
    };
    // Held combinations first: they consume their channels.
    ActionMappingNode* node = mFirst;
    for (int i = 0; i < mCount; ++i, node = node->next) {
        if (node->comboChannel < 0) continue;
        if (device.GetChannel(node->channel) == nullptr || device.GetChannel(node->comboChannel) == nullptr) {
            node->last = node->current = -1.0f;
            continue;
        }
        // The first channel is the one to hold, the second supplies the value. The second is
        // consumed as long as the first is held, so its plain bindings stay quiet.
        if (device.GetChannelValue(node->channel) > 0.5f) {
            node->current = ValueByType(node->type, node->low, node->highMargin,
                                        device.GetChannelValue(node->comboChannel), node->current);
            markConsumed(node->comboChannel);
            const bool digital = node->type >= kMapPress && node->type <= kMapReleaseAt;
            // A digital combination takes the held channel only while its own value is 1; until
            // then plain bindings of the held channel still work.
            if (node->type == kMapAnalog || (digital && node->current == 1.0f)) markConsumed(node->channel);
        } else {
            // Letting go of the held channel counts as 0, so a release binding that stood at 1
            // reports its release.
            node->current = 0.0f;
        }
    }
    node = mFirst;
    for (int i = 0; i < mCount; ++i, node = node->next) {
        if (node->comboChannel >= 0) continue;
        if (device.GetChannel(node->channel) == nullptr) {
            node->last = node->current = -1.0f;
            continue;
        }
        // A consumed channel leaves the node's value as it was, which UpdateFromDevice sees as no
        // change.
        if (node->channel < 256 && consumed[node->channel]) continue;
        node->current = ValueByType(node->type, node->low, node->highMargin,
                                    device.GetChannelValue(node->channel), node->current);
    }
}

// ---------------------------------------------------------------- queue

int ActionQueue::FindFreeQueueId() {
    // The smallest unused id is taken: with 0, 1 and 3 in use the result is 2. The queue under
    // construction is already listed but still has id -1, so it does not get in the way. With at
    // most 32 queues the ids fit the 8 bits that Enqueue records.
    for (int id = 0;; ++id) {
        bool used = false;
        for (ActionQueue* q : List)
            if (q->mQueueId == id) used = true;
        if (!used) return id;
    }
}

ActionQueue* ActionQueue::FindByQueueId(int queueId) {
    if (queueId < 0) return nullptr;
    for (ActionQueue* q : List)
        if (q->mQueueId == queueId) return q;
    return nullptr;
}

ActionQueue::ActionQueue(bool required) : mRequired(required) {
    // The list holds 32 queues; one more would be left out of every table.
    if (UTL::Listable<ActionQueue, 32>::Get(UTL::Listable<ActionQueue, 32>::Count() - 1) != this ||
        FindInstance(GetInstanceHandle()) != this)
        FatalStop("ActionQueue: more than %d queues at once\n", 32);
    mQueueId = FindFreeQueueId();
}

ActionQueue::ActionQueue(int device, uint32_t configKey, const char* name, bool required)
    : ActionQueue(required) {
    // SetConfig binds to mDevice, so the device must be stored before the call.
    mDevice = device;
    SetConfig(configKey, name);
}

ActionQueue::~ActionQueue() {
    delete mMapping;
    mMapping = nullptr;
}

void ActionQueue::Push(const QueuedAction& action) {
    mTail = mTail + 1 > mCapacity - 1 ? 0 : mTail + 1;
    ++mCount;
    // A full ring drops its oldest action. With 50 slots filled from 0 to 49, the next push wraps
    // the tail to 0, moves the head to 1 and keeps the count at 50.
    if (mCount > mCapacity) {
        mHead = mHead + 1 > mCapacity - 1 ? 0 : mHead + 1;
        mCount = mCapacity;
    }
    mSlots[mTail] = action;
}

bool ActionQueue::Enqueue(const QueuedAction& action, bool named) {
    if (action.port != mDevice) return false;
    if (named) (void)GetActionName(action.id);
    // Only actions that passed the port check are recorded. The value goes in as its raw bits, so
    // no precision is lost.
    if (Joylog::IsCapturing()) {
        uint32_t bits;
        std::memcpy(&bits, &action.value, sizeof bits);
        Joylog::WriteValue(static_cast<uint32_t>(mQueueId), 8, JoylogChannel::InputActions);
        Joylog::WriteValue(static_cast<uint32_t>(action.id), 8, JoylogChannel::InputActions);
        Joylog::WriteValue(bits, 32, JoylogChannel::InputActions);
    }
    // The flush comes before the push below, so the plug or flush action itself survives as the
    // first entry the consumer sees.
    if (action.id == ACTION_UNPLUGGED) {
        Flush();
        mDeviceConnected = false;
        RefreshActive();
    } else if (action.id == ACTION_PLUGGED) {
        Flush();
        mDeviceConnected = true;
        RefreshActive();
    } else if (action.id == ACTION_FLUSH) {
        Flush();
    }
    mLastActionTime = RealTimeTicks;
    Push(action);
    return true;
}

QueuedAction* ActionQueue::GetAction() {
    // The pointer leads into the ring. When the ring is full, the next push overwrites exactly
    // this slot, so copy the action before more can be queued.
    return mCount > 0 ? &mSlots[mHead] : nullptr;
}

void ActionQueue::PopAction() {
    if (mCount <= 0) return;
    mHead = mHead + 1 > mCapacity - 1 ? 0 : mHead + 1;
    --mCount;
}

void ActionQueue::Flush() {
    mCount = 0;
    // Push advances the tail before it writes, so -1 makes the next action land in slot 0, where
    // the head waits.
    mTail = -1;
    mHead = 0;
    if (mMapping != nullptr && mMapping->GetNodeCount() > 0) mMapping->ResetValues();
}

void ActionQueue::SetEnabled(bool enabled) {
    const int32_t value = enabled ? 1 : 0;
    // Only a real change flushes; enabling an enabled queue keeps its waiting actions. Enqueue
    // does not look at this state, only UpdateFromDevice does.
    if ((mEnabled > 0) != enabled) Flush();
    mEnabled = value;
    RefreshActive();
}

void ActionQueue::RefreshActive() {
    const bool live = mEnabled > 0 && mDevice >= 0 && mDeviceConnected && mMapping != nullptr;
    const bool set = mLiveSince != 0 && mLiveSince != kLiveSinceUnset;
    // The time is written only when the live state changes, so it keeps the tick at which the
    // queue became live.
    if (set != live) mLiveSince = live ? RealTimeTicks : 0;
}

void ActionQueue::BindDevice(int device, const Attrib::Instance& config) {
    // Binding the same device and collection again keeps the mapping and its remembered values.
    if (device == mDevice && config.GetCollection() == mConfig.GetCollection()) return;
    mDevice = device;
    mConfig = config;
    delete mMapping;
    mMapping = nullptr;
    InputDevice* d = InputSystem::Get().GetDevice(device);
    // A new mapping starts with unknown values, so a button held during the change is not taken
    // for a press. Without a mapping the queue is not live and UpdateFromDevice does nothing.
    if (device >= 0 && mConfig.IsValid() && d != nullptr) mMapping = new ActionMapping(*d, mConfig);
    RefreshActive();
}

void ActionQueue::SetDevice(int device) {
    // The copy keeps BindDevice's reference from naming the same member that it assigns.
    Attrib::Instance config = mConfig;
    BindDevice(device, config);
}

void ActionQueue::SetConfig(uint32_t configKey, const char* name) {
    // Only the pointer is kept, so the text must outlive its use by the queue.
    mName = name;
    const Attrib::Collection* collection = Attrib::FindCollection(kControllerClassKey, configKey);
    Attrib::Instance config = collection != nullptr ? Attrib::Instance(collection) : Attrib::Instance();
    BindDevice(mDevice, config);
}

void ActionQueue::UpdateFromDevice() {
    if (mMapping == nullptr || mEnabled <= 0 || mDevice < 0) return;
    InputDevice* device = InputSystem::Get().GetDevice(mDevice);
    if (device == nullptr) return;
    mMapping->Evaluate(*device);

    ActionMappingNode* groupFirst = mMapping->GetFirst();
    ActionMappingNode* node = groupFirst;
    const int count = mMapping->GetNodeCount();
    for (int i = 0; i < count; ++i, node = node->next) {
        // Marks the first node of the current action's run, where the analog comparison starts.
        if (node->action != groupFirst->action) groupFirst = node;
        // A skipped node keeps its last value, so a drift in tiny steps is still noticed once it
        // adds up to more than 1e-6.
        if (node->current < 0.0f || std::fabs(node->current - node->last) <= 1e-6f) continue;
        bool report = false;
        switch (node->type) {
        case kMapAnalog: {
            // Only the largest analog binding of an action speaks.
            report = true;
            ActionMappingNode* other = groupFirst;
            for (int k = 0; k < count && other->action == node->action; ++k, other = other->next) {
                // With bindings at 0.4 and 0.7 only the one at 0.7 can report. Equal values do not
                // silence each other.
                if (other != node && other->type == kMapAnalog && other->current > node->current) {
                    report = false;
                    break;
                }
                // Stops at the end of the list, since the ring would lead back to its first node.
                if (other->next == mMapping->GetFirst()) break;
            }
            break;
        }
        case kMapPress:
        case kMapPressAt:
            // Digital values are already 0 or 1 here, so this is the step from 0 to 1. A last
            // value of -1 is refused: it is not known whether the button was up before.
            report = node->current >= 0.5f && node->last >= 0.0f && node->last < 0.5f;
            break;
        case kMapRelease:
        case kMapReleaseAt:
            report = node->current < 0.5f && node->last >= 0.5f;
            break;
        default:
            break;
        }
        if (report && node->action != NULL_ACTION) {
            QueuedAction a{node->action, device->GetPort(), node->current};
            Enqueue(a, false);
            if (mMapping == nullptr) return;
        }
        // Storing the value makes a held button report its press once: the next frame finds 1
        // against 1.
        node->last = node->current;
    }
}
