/*
 * Runs one input frame: polls the devices, checks which are present, then lets the action queues
 * read them, or feeds the queues from a recording instead. A port is an index into mDevices, and
 * bit n of a missing mask stands for port n. Update does nothing until the system is enabled, and
 * CreateDevices has to run before there is anything to poll. mMissingMask carries the result of
 * one presence check to the next, which is how a change is noticed.
 */
#include "input/InputSystem.h"

#include "core/Timer.h"
#include "game/recorder/Joylog.h"
#include "input/ActionQueue.h"
#include "input/ControllerConfig.h"
#include "input/SteeringWheel.h"
#include "input/dinput/InputLayer.h"

#include <cstring>

InputSystem& InputSystem::Get() {
    static InputSystem* sInstance = new InputSystem(); // lives to program exit
    return *sInstance;
}

InputSystem::InputSystem() : mLastActivityTime(RealTimeTicks) {}

// Deletes the devices, which this object owns, and forgets the wheel kit; SetEnabled and
// CreateDevices are needed again afterwards.
void InputSystem::Reset() {
    for (int i = 0; i < mDeviceCount; ++i) {
        delete mDevices[i];
        mDevices[i] = nullptr;
    }
    mDeviceCount = 0;
    mMissingMask = 0;
    mEnabled = false;
    mLastActivityTime = RealTimeTicks;
    ShutdownSteeringWheelKit();
}

void InputSystem::CreateDevices() {
    mMissingMask = 0;
    if (mDeviceCount < kMaxDevices) {
        InputDevice* device = InputDevice::CreateInstance(UCrc32("GameDevice"), mDeviceCount);
        if (device != nullptr) {
            device->Init();
            // A created device starts as missing, so the first presence check that finds a
            // required one counts as a change.
            mMissingMask |= 1u << mDeviceCount;
        }
        // The slot is taken even when creation gave null, so the mouse and keyboard ports do not
        // shift; loops over mDevices therefore test for null.
        mDevices[mDeviceCount++] = device;
    }
    InitSteeringWheelKit();
    for (const char* name : {"MouseDevice", "KeyboardDevice"}) {
        if (mDeviceCount >= kMaxDevices) break;
        InputDevice* device = InputDevice::CreateInstance(UCrc32(name), mDeviceCount);
        if (device == nullptr) continue;
        mDevices[mDeviceCount] = device;
        mMissingMask |= 1u << mDeviceCount;
        ++mDeviceCount;
    }
}

bool InputSystem::IsSteeringWheelConnected(int port) const {
    const InputDevice* d = GetDevice(port);
    return d != nullptr && d->HasSteeringWheel();
}

void InputSystem::UpdateDeviceLayer() {
    // The layer's events are dropped: typed text reaches the text entry
    // through the game window's key messages, and a character handed on
    // here as well would be typed twice.
    if (InputLayerManager* layer = ControllerConfig::GetLayer()) {
        layer->Update();
        while (layer->NextEvent() != nullptr) {
        }
    }
    UpdateSteeringWheelKit();
}

bool InputSystem::AnyDeviceActive() const {
    for (int i = 0; i < mDeviceCount; ++i)
        if (mDevices[i] != nullptr && mDevices[i]->IsConnected() && mDevices[i]->HasActivity()) return true;
    return false;
}

void InputSystem::Update() {
    if (!mEnabled) return;
    if (Joylog::IsReplaying()) {
        ReplayRecordedActions();
        return;
    }
    for (int i = 0; i < mDeviceCount; ++i)
        if (mDevices[i] != nullptr) mDevices[i]->Poll();
    UpdateQueues();
    // Ends this frame's records with an 8-bit -1, the marker at which ReplayRecordedActions stops.
    Joylog::WriteValue(static_cast<uint32_t>(-1), 8, JoylogChannel::InputActions);
}

void InputSystem::ReplayRecordedActions() {
    // Records until this frame's end marker; a recording that runs out ends
    // the replay, and so this loop.
    while (Joylog::IsReplaying()) {
        // A record is a queue id, an action and the value's bits. All three are read before the
        // queue is looked up, so a dropped record still leaves the stream at the start of the
        // next.
        const int32_t queueId = Joylog::ReadSignedValue(8, JoylogChannel::InputActions);
        if (!Joylog::IsReplaying() || queueId == -1) return;
        const uint32_t action = Joylog::ReadValue(8, JoylogChannel::InputActions);
        const uint32_t bits = Joylog::ReadValue(32, JoylogChannel::InputActions);
        if (!Joylog::IsReplaying()) return;
        ActionQueue* q = ActionQueue::FindByQueueId(queueId);
        if (q == nullptr) continue; // no live queue with that id: dropped
        float value;
        std::memcpy(&value, &bits, sizeof value);
        QueuedAction a{static_cast<int32_t>(action), q->GetDeviceIndex(), value};
        q->Enqueue(a, false);
    }
}

void InputSystem::UpdateQueues() {
    if (AnyDeviceActive()) mLastActivityTime = RealTimeTicks;
    const bool requiredMissing = CheckPresence();
    for (ActionQueue* q : ActionQueue::List) {
        // While a required device is missing, only required queues that have a device go on
        // reading.
        if (!requiredMissing || (q->IsRequired() && q->GetDeviceIndex() >= 0)) q->UpdateFromDevice();
    }
}

bool InputSystem::CheckPresence() {
    uint32_t required = 0, missing = 0;
    for (ActionQueue* q : ActionQueue::List) {
        const int d = q->GetDeviceIndex();
        InputDevice* device = GetDevice(d);
        if (device == nullptr || !q->IsRequired() || !q->IsEnabled()) continue;
        required |= 1u << d;
        const void* p = q->GetConfig().GetAttributePointer(kRequiredCapabilitiesKey, 0);
        uint32_t mask = 0;
        if (p != nullptr) std::memcpy(&mask, p, sizeof mask);
        // The device needs every bit of the mask: mask 6 against capabilities 2 leaves 2, not 6,
        // so the port counts as missing.
        if (mask != 0 && (device->GetCapabilities() & mask) != mask) missing |= 1u << d;
    }
    for (int i = 0; i < mDeviceCount; ++i)
        if (mDevices[i] != nullptr && !mDevices[i]->IsConnected()) missing |= 1u << i;
    const bool anyRequired = required != 0;
    const bool complete = (required & missing) == 0;
    // True when the required set went from incomplete to complete or back. With required 1, old
    // mask 1 and missing 0, the old test is false and complete is true, so queues are flushed and
    // channels zeroed.
    const bool changed = anyRequired && (((required & mMissingMask) == 0) != complete);
    for (ActionQueue* q : ActionQueue::List) {
        const int d = q->GetDeviceIndex();
        if (GetDevice(d) == nullptr) continue;
        if (changed && q->IsEnabled()) {
            QueuedAction a{ACTION_FLUSH, d, 0.0f};
            q->Enqueue(a, false);
        }
        // A queue is told only when its own connected mark disagrees with the mask, and after any
        // flush.
        if ((missing & (1u << d)) != 0 && q->IsDeviceMarkedConnected()) {
            QueuedAction a{ACTION_UNPLUGGED, d, 0.0f};
            q->Enqueue(a, false);
        } else if ((missing & (1u << d)) == 0 && !q->IsDeviceMarkedConnected()) {
            QueuedAction a{ACTION_PLUGGED, d, 0.0f};
            q->Enqueue(a, false);
        }
    }
    if (changed)
        for (int i = 0; i < mDeviceCount; ++i)
            if (mDevices[i] != nullptr) mDevices[i]->ZeroChannels();
    mMissingMask = missing;
    return anyRequired && !complete;
}
