#pragma once
// The per-frame entry of all player input: owns up to 16 input devices,
// polls them once per frame before the simulation, decides which devices
// are present, and lets every action queue turn channel values into actions.
#include "input/InputDevice.h"

#include <cstdint>

class InputSystem {
public:
    static constexpr int kMaxDevices = 16;
    static constexpr uint32_t kRequiredCapabilitiesKey = 0x34D61147u;

    static InputSystem& Get();

    void SetEnabled(bool enabled) { mEnabled = enabled; }
    bool IsEnabled() const { return mEnabled; }
    void CreateDevices();
    void Update();
    bool IsSteeringWheelConnected(int port) const;
    static void UpdateDeviceLayer();
    bool AnyDeviceActive() const;

    int GetDeviceCount() const { return mDeviceCount; }
    InputDevice* GetDevice(int port) const {
        return port >= 0 && port < mDeviceCount ? mDevices[port] : nullptr;
    }
    uint32_t GetMissingMask() const { return mMissingMask; }
    uint32_t GetLastActivityTime() const { return mLastActivityTime; }

    // The presence check; true while a required device is missing.
    bool CheckPresence();
    // Feeds the action queues from the devices' channels.
    void UpdateQueues();
    // Enqueues this frame's recorded actions (while a recording is replayed).
    static void ReplayRecordedActions();

    // Deletes every device and returns to the state after Get (tests and
    // program end).
    void Reset();

private:
    InputSystem();

    bool mEnabled = false;
    int mDeviceCount = 0;
    InputDevice* mDevices[kMaxDevices] = {};
    uint32_t mMissingMask = 0;
    uint32_t mLastActivityTime = 0;
};
