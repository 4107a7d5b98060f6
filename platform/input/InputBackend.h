#pragma once
// The input platform interface: enumeration of keyboards, mice and game
// controllers, their states in fixed layouts, force-feedback effects, and the
// keyboard services (scan code to virtual key, key text, lock toggles).
//
// Devices and effects are named by ids the backend hands out. Operations
// answer a result code: kOk, or one of the failure codes below. A backend
// reports a device that has gone away with kErrUnplugged, never with
// kErrInputLost: callers retry acquisition for as long as input is "lost",
// so that code must only stand for a passing condition.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::input {

constexpr int32_t kOk = 0;
constexpr int32_t kErrInputLost = static_cast<int32_t>(0x8007001Eu);
constexpr int32_t kErrNotAcquired = static_cast<int32_t>(0x8007000Cu);
constexpr int32_t kErrNotExclusiveAcquired = static_cast<int32_t>(0x80040205u);
constexpr int32_t kErrUnplugged = static_cast<int32_t>(0x80040209u);
constexpr int32_t kErrFailed = static_cast<int32_t>(0x80004005u);

// Device type numbers of the enumeration (the low byte of the device type).
enum DeviceType : int {
    kDeviceMouse = 18,
    kDeviceKeyboard = 19,
    kDeviceJoystick = 20,
    kDeviceGamepad = 21,
    kDeviceDriving = 22,
    kDeviceFlight = 23,
    kDeviceFirstPerson = 24,
};

struct DeviceDesc {
    int type = 0;    // DeviceType
    uint32_t id = 0; // the backend's id of the device
};

struct DeviceInfo {
    std::string instanceName;
    std::string productName;
};

struct DeviceCaps {
    int axes = 0;
    int buttons = 0;
    int hats = 0;
    bool attached = false;
    bool forceFeedback = false;
};

// Mouse reading: relative motion since the last read, then 8 button bytes
// (bit 7 set while held).
struct MouseState {
    int32_t x = 0;
    int32_t y = 0;
    int32_t wheel = 0;
    uint8_t buttons[8] = {};
};
static_assert(sizeof(MouseState) == 20);

// Game-controller reading: axes 0..65535, hats in hundredths of a degree
// (kHatCentred when centred), buttons 0 or 0x80.
struct JoystickState {
    static constexpr uint32_t kHatCentred = 0xFFFFFFFFu;
    int32_t axes[6] = {32767, 32767, 32767, 32767, 32767, 32767}; // X, Y, Z, Rx, Ry, Rz
    int32_t sliders[2] = {};
    uint32_t hats[4] = {kHatCentred, kHatCentred, kHatCentred, kHatCentred};
    uint8_t buttons[128] = {};
};
static_assert(sizeof(JoystickState) == 176);

// Effect type bits of EffectTypes and of word 0 of an effect description.
enum EffectType : uint32_t {
    kEffectConstant = 1,
    kEffectRamp = 2,
    kEffectSquare = 4,
    kEffectSine = 8,
    kEffectTriangle = 16,
    kEffectSawtoothUp = 32,
    kEffectSawtoothDown = 64,
    kEffectSpring = 256,
    kEffectDamper = 512,
    kEffectInertia = 1024,
    kEffectFriction = 2048,
    kEffectCustom = 4096,
};
constexpr int kEffectWords = 26; // the description passed through unchanged

class IInputBackend {
public:
    virtual ~IInputBackend() = default;

    // Creates the backend's input object; false leaves it without devices.
    virtual bool Initialise() = 0;
    // The attached devices, in enumeration order.
    virtual std::vector<DeviceDesc> Enumerate() = 0;
    virtual int32_t Open(uint32_t device, DeviceInfo& info) = 0;
    virtual void Close(uint32_t device) = 0;
    virtual int32_t GetCaps(uint32_t device, DeviceCaps& caps) = 0;
    virtual int32_t SetAutoCentre(uint32_t device, bool on) = 0;
    virtual int32_t Acquire(uint32_t device) = 0;
    virtual void Unacquire(uint32_t device) = 0;
    virtual int32_t Poll(uint32_t device) = 0;
    virtual int32_t ReadKeyboard(uint32_t device, uint8_t keys[256]) = 0;
    virtual int32_t ReadMouse(uint32_t device, MouseState& state) = 0;
    virtual int32_t ReadJoystick(uint32_t device, JoystickState& state) = 0;
    // EffectType bits of the effects the device can play.
    virtual uint32_t EffectTypes(uint32_t device) = 0;
    virtual int32_t CreateEffect(uint32_t device, const int32_t description[kEffectWords],
                                 uint32_t& effect) = 0;
    virtual int32_t StartEffect(uint32_t effect) = 0;
    virtual int32_t StopEffect(uint32_t effect) = 0;
    virtual bool IsEffectPlaying(uint32_t effect) = 0;
    virtual void ReleaseEffect(uint32_t effect) = 0;
    // A millisecond tick for event time stamps.
    virtual uint32_t TickCount() = 0;
};

class IKeyboardServices {
public:
    virtual ~IKeyboardServices() = default;
    // Virtual key of a scan code (set-1 numbering, 128 and above for extended
    // keys) in the active layout; 0 when the key has none.
    virtual uint32_t ScanToVirtualKey(uint32_t scanCode) = 0;
    // Text of a key with no modifier held, at most capacity - 1 characters
    // and terminated; the number of characters (0: none).
    virtual int VirtualKeyToText(uint32_t virtualKey, uint32_t scanCode, char* text, int capacity) = 0;
    virtual bool CapsLock() = 0;
    virtual bool NumLock() = 0;
};

} // namespace platform::input
