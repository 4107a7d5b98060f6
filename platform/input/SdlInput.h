#pragma once
// Input devices over SDL2. The keyboard and the mouse are read from a
// snapshot that the game window's event pump fills (Observe, on the render
// thread, under a lock); the game thread's reads copy it under the same lock.
// Game controllers are read on the game thread through SDL's joysticks with
// SDL's joystick events off: Poll updates them.
//
// A key or mouse button pressed and released between two readings (a quick
// tap, or several taps within one frame) is not lost: every press is read
// as down once, and the release between two presses as up once (see
// PressLatch).
//
// Devices: the keyboard (id 1), the mouse (id 2) and one id per plugged
// controller, made from SDL's instance id, so a controller that is unplugged
// and plugged again comes back as a new device: its old id answers
// kErrUnplugged, and no reading of the new one is lost to the old one.
//
// Controller readings, one table for every device:
//   axes 0..5 -> X, Y, Z, Rx, Ry, Rz; axes 6, 7 -> the two sliders;
//   -32768..32767 -> 0..65535 (0 -> 32768, the centre);
//   hats 0..3 -> hundredths of a degree clockwise from up, centred 0xFFFFFFFF;
//   buttons 0..127 -> 0x80 while held.
// Axes, buttons and hats past those counts are not read.
//
// Force feedback: a controller with an SDL haptic device plays the effects
// that device offers (SdlHaptics.h maps them); one that only rumbles plays
// constant and periodic effects as its motors' strength for the effect's
// duration.
#include "platform/input/InputBackend.h"

#include <cstdint>
#include <map>
#include <mutex>

union SDL_Event;
struct _SDL_Joystick;
struct _SDL_Haptic;

namespace platform::input {

// One key's or button's state as the event pump sees it and as the game's
// readings get it. Each press that comes between two readings is read as
// down for one reading; when a further press follows (a release and a new
// press between the readings), the reading after it is up, so the next
// press is seen as new. A key held down reads down for as long as it is.
class PressLatch {
public:
    // Presses kept for later readings; beyond these a burst is cut.
    static constexpr uint8_t kMaxPending = 16;

    void Press() {
        if (!down_ && pending_ < kMaxPending) ++pending_;
        down_ = true;
    }
    void Release() { down_ = false; }
    void Clear() { *this = PressLatch{}; }
    // The state this reading reports.
    bool Read() {
        bool out;
        if (reported_)
            out = pending_ > 0 ? false : down_;
        else if (pending_ > 0) {
            out = true;
            --pending_;
        } else
            out = down_;
        reported_ = out;
        return out;
    }

private:
    bool down_ = false;     // what the pump saw last
    bool reported_ = false; // what the last reading gave
    uint8_t pending_ = 0;   // presses not yet read
};

class SdlInput : public IInputBackend, public IKeyboardServices {
public:
    static constexpr uint32_t kKeyboardId = 1;
    static constexpr uint32_t kMouseId = 2;
    static constexpr uint32_t kFirstControllerId = 16;
    static constexpr size_t kNameLimit = 259; // characters kept of a device name

    SdlInput() = default;
    ~SdlInput() override;
    SdlInput(const SdlInput&) = delete;
    SdlInput& operator=(const SdlInput&) = delete;

    // Takes one event of the window's pump into the keyboard and mouse
    // snapshot.
    void Observe(const SDL_Event& event);

    bool Initialise() override;
    std::vector<DeviceDesc> Enumerate() override;
    int32_t Open(uint32_t device, DeviceInfo& info) override;
    void Close(uint32_t device) override;
    int32_t GetCaps(uint32_t device, DeviceCaps& caps) override;
    int32_t SetAutoCentre(uint32_t device, bool on) override;
    int32_t Acquire(uint32_t device) override;
    void Unacquire(uint32_t) override {}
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
    uint32_t TickCount() override;

    uint32_t ScanToVirtualKey(uint32_t scanCode) override;
    int VirtualKeyToText(uint32_t virtualKey, uint32_t scanCode, char* text, int capacity) override;
    bool CapsLock() override;
    bool NumLock() override;

private:
    struct Effect {
        uint32_t device = 0;
        int haptic = -1; // SDL's effect id; -1 for a rumble
        int32_t description[kEffectWords] = {};
        bool playing = false;
        bool released = false;
        uint32_t started = 0; // ticks when a rumble started
    };

    _SDL_Joystick* Joystick(uint32_t device);
    _SDL_Haptic* Haptic(uint32_t device);
    Effect* Live(uint32_t effect);

    bool joysticks_ = false;
    bool haptics_ = false;
    std::map<uint32_t, _SDL_Joystick*> open_;     // controller id -> opened joystick
    std::map<uint32_t, _SDL_Haptic*> openHaptic_; // controller id -> its haptic device
    std::vector<Effect> effects_;                 // effect handle -> effect

    std::mutex mutex_; // the snapshot
    PressLatch keys_[256];
    PressLatch buttons_[8];
    MouseState mouse_{};
};

// The reading of one axis, hat and value as the table above gives them.
int32_t AxisReading(int16_t value);
uint32_t HatReading(uint8_t sdlHat);

} // namespace platform::input
