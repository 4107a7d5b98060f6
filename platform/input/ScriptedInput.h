#pragma once
// The headless input backend. Tests declare keyboards, mice and game
// controllers, set their states before each poll, inject failures, and read
// the log of effect calls. The keyboard services use a fixed US layout.
#include "platform/input/InputBackend.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::input {

class ScriptedInput : public IInputBackend, public IKeyboardServices {
public:
    struct EffectCall {
        enum Kind { Create, Start, Stop, Release } kind;
        uint32_t device;
        uint32_t effect;
        int32_t word0; // the description's type word (Create only)
    };

    ScriptedInput() = default;

    // Declarations; each gives the device's id.
    uint32_t AddKeyboard(const std::string& name = "Keyboard");
    uint32_t AddMouse(const std::string& name = "Mouse");
    uint32_t AddController(const std::string& productName, int axes = 6, int buttons = 32, int hats = 1,
                           bool forceFeedback = false, uint32_t effectTypes = 0, int type = kDeviceGamepad);
    // A device of any type number (to test types the layer skips).
    uint32_t AddDevice(int type, const std::string& productName);

    // Whether Initialise succeeds (true by default).
    void SetInitialiseResult(bool ok) { initialiseOk_ = ok; }
    void SetDetached(uint32_t device, bool detached); // left out of Enumerate
    void SetOpenResult(uint32_t device, int32_t result);

    // States read by the next polls.
    void SetKey(uint32_t device, uint32_t scanCode, bool down);
    bool IsKeyDown(uint32_t device, uint32_t scanCode) const;
    // With recording on, each key that SetKey puts down (from up) is kept,
    // in order, until TakePresses hands the list over: a key script's keys
    // then also type into the game window, as a keyboard's do.
    void RecordPresses(bool on) { recordPresses_ = on; }
    std::vector<uint32_t> TakePresses();
    void SetMouseMotion(uint32_t device, int32_t x, int32_t y, int32_t wheel);
    void SetMouseButton(uint32_t device, int button, bool down);
    void SetJoystick(uint32_t device, const JoystickState& state);
    JoystickState& Joystick(uint32_t device);
    void SetCapsLock(bool on) { capsLock_ = on; }
    void SetNumLock(bool on) { numLock_ = on; }

    // The next `count` acquisitions answer kErrInputLost, the one after them
    // `then` (kOk by default).
    void FailAcquire(uint32_t device, int count, int32_t then = kOk);
    // The next `count` polls (or state reads) fail with `result`.
    void FailPoll(uint32_t device, int count, int32_t result = kErrNotAcquired);
    // The next `count` effect starts answer `result`.
    void FailStart(int count, int32_t result);

    int AcquireCalls(uint32_t device) const;
    bool IsOpen(uint32_t device) const;
    const std::vector<EffectCall>& EffectLog() const { return effectLog_; }
    void SetTick(uint32_t tick) { tick_ = tick; }

    // IInputBackend
    bool Initialise() override { return initialiseOk_; }
    std::vector<DeviceDesc> Enumerate() override;
    int32_t Open(uint32_t device, DeviceInfo& info) override;
    void Close(uint32_t device) override;
    int32_t GetCaps(uint32_t device, DeviceCaps& caps) override;
    int32_t SetAutoCentre(uint32_t device, bool on) override;
    int32_t Acquire(uint32_t device) override;
    void Unacquire(uint32_t device) override;
    int32_t Poll(uint32_t device) override;
    int32_t ReadKeyboard(uint32_t device, uint8_t keys[256]) override;
    int32_t ReadMouse(uint32_t device, MouseState& state) override;
    int32_t ReadJoystick(uint32_t device, JoystickState& state) override;
    uint32_t EffectTypes(uint32_t device) override;
    int32_t CreateEffect(uint32_t device, const int32_t description[kEffectWords], uint32_t& effect) override;
    int32_t StartEffect(uint32_t effect) override;
    int32_t StopEffect(uint32_t effect) override;
    bool IsEffectPlaying(uint32_t effect) override;
    void ReleaseEffect(uint32_t effect) override;
    uint32_t TickCount() override { return tick_; }

    // IKeyboardServices
    uint32_t ScanToVirtualKey(uint32_t scanCode) override;
    int VirtualKeyToText(uint32_t virtualKey, uint32_t scanCode, char* text, int capacity) override;
    bool CapsLock() override { return capsLock_; }
    bool NumLock() override { return numLock_; }

private:
    struct Device {
        int type = 0;
        std::string product;
        DeviceCaps caps;
        uint32_t effectTypes = 0;
        bool detached = false;
        bool open = false;
        int32_t openResult = kOk;
        uint8_t keys[256] = {};
        MouseState mouse;
        JoystickState joystick;
        int lostAcquires = 0;
        int32_t acquireThen = kOk;
        int acquireCalls = 0;
        int failPolls = 0;
        int32_t failPollResult = kOk;
    };
    struct Effect {
        uint32_t device;
        bool playing = false;
        bool released = false;
    };
    Device* Find(uint32_t device);
    const Device* Find(uint32_t device) const;
    bool TakePollFailure(Device& d, int32_t& result);

    std::vector<Device> devices_;
    std::vector<Effect> effects_;
    std::vector<EffectCall> effectLog_;
    std::vector<uint32_t> presses_;
    bool recordPresses_ = false;
    bool initialiseOk_ = true;
    bool capsLock_ = false;
    bool numLock_ = false;
    int failStarts_ = 0;
    int32_t failStartResult_ = kOk;
    uint32_t tick_ = 0;
};

} // namespace platform::input
