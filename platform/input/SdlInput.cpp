/*
 * Feeds the game's input interface from SDL: window events go into latches and a mouse record
 * under mutex_, while controllers are polled through joystick handles. Initialise must succeed in
 * starting the joysticks before Enumerate lists controllers, and Open must store a handle in open_
 * before a controller can be read or play effects. Effects live in effects_, where the index is
 * the handle the game holds; each one is either an SDL haptic effect or a timed rumble, told apart
 * by the sign of its haptic id. Close undoes Open, releasing the device's effects first.
 */
#include "platform/input/SdlInput.h"

#include "platform/input/SdlHaptics.h"
#include "platform/window/SdlKeys.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace platform::input {

int32_t AxisReading(int16_t value) {
    return int32_t(value) + 32768;
}

uint32_t HatReading(uint8_t hat) {
    // SDL's diagonals are combined bits with values of their own, so each needs its own case.
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return JoystickState::kHatCentred; // centred, or opposite directions at once
    }
}

SdlInput::~SdlInput() {
    // Close erases the entry it is given, which ends the loop. Every handle has to be closed
    // before its subsystem quits, and haptics go before the joysticks they were opened from.
    while (!open_.empty())
        Close(open_.begin()->first);
    if (haptics_) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    if (joysticks_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void SdlInput::Observe(const SDL_Event& e) {
    std::lock_guard lock(mutex_);
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const uint32_t scan = window::SdlScancodeToScanCode(e.key.keysym.scancode);
        // The code indexes keys_, which has 256 entries, so anything beyond is dropped.
        if (scan == 0 || scan > 255) break;
        // The system's repeats of a held key are no new presses.
        if (e.type == SDL_KEYUP)
            keys_[scan].Release();
        else if (e.key.repeat == 0)
            keys_[scan].Press();
        break;
    }
    // Motion adds up over events until ReadMouse takes the sum and zeroes it.
    case SDL_MOUSEMOTION:
        mouse_.x += e.motion.xrel;
        mouse_.y += e.motion.yrel;
        break;
    case SDL_MOUSEWHEEL: {
        // The clamp bounds one event's contribution to 120,000 units, far from overflowing the
        // product.
        const int32_t notches = std::clamp(e.wheel.y, -1000, 1000);
        // A flipped wheel reports its values reversed, so negating them gives the same sign as a
        // normal wheel.
        mouse_.wheel += (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -notches : notches) * 120;
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // SDL numbers left, middle, right, X1, X2; the reading left, right, middle, X1, X2.
        static constexpr int kIndex[] = {-1, 0, 2, 1, 3, 4};
        const int b = e.button.button;
        // Buttons 1 to 5 go through the table, so SDL's right button 3 lands on index 1. Buttons 6
        // to 8 map to 5 to 7; 0 and anything above 8 give -1 and are ignored.
        const int i = b >= 1 && b <= 5 ? kIndex[b] : (b <= 8 ? b - 1 : -1);
        if (i >= 0 && i < 8) {
            if (e.type == SDL_MOUSEBUTTONDOWN)
                buttons_[i].Press();
            else
                buttons_[i].Release();
        }
        break;
    }
    case SDL_WINDOWEVENT:
        // Keys released while another window has the focus never arrive.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            // Clearing also drops presses not yet read, so a tap made just before the focus went
            // is not reported.
            for (PressLatch& k : keys_)
                k.Clear();
            for (PressLatch& b : buttons_)
                b.Clear();
        }
        break;
    default:
        break;
    }
}

bool SdlInput::Initialise() {
    // The flags make a repeated call retry only what has not started yet, and tell the destructor
    // which subsystems to quit.
    if (!joysticks_) {
        joysticks_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        if (joysticks_) SDL_JoystickEventState(SDL_IGNORE);
    }
    if (joysticks_ && !haptics_) haptics_ = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
    return true; // keyboard and mouse work without the joysticks
}

std::vector<DeviceDesc> SdlInput::Enumerate() {
    std::vector<DeviceDesc> out = {{kDeviceKeyboard, kKeyboardId}, {kDeviceMouse, kMouseId}};
    if (!joysticks_) return out;
    // Lets SDL notice plugged and unplugged controllers before they are counted.
    SDL_JoystickUpdate();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(i);
        // A negative id means SDL no longer has a device at this index.
        if (instance < 0) continue;
        // The wheel test comes first, so a wheel that SDL can also treat as a game controller is
        // still listed as a driving device.
        const int type = SDL_JoystickGetDeviceType(i) == SDL_JOYSTICK_TYPE_WHEEL ? kDeviceDriving
                         : SDL_IsGameController(i)                               ? kDeviceGamepad
                                                                                 : kDeviceJoystick;
        // Instance 0 becomes id 16, which keeps controllers clear of the keyboard's 1 and the
        // mouse's 2.
        out.push_back({type, kFirstControllerId + uint32_t(instance)});
    }
    return out;
}

_SDL_Joystick* SdlInput::Joystick(uint32_t device) {
    const auto it = open_.find(device);
    return it == open_.end() ? nullptr : it->second;
}

int32_t SdlInput::Open(uint32_t device, DeviceInfo& info) {
    if (device == kKeyboardId || device == kMouseId) {
        info.instanceName = info.productName = device == kKeyboardId ? "Keyboard" : "Mouse";
        return kOk;
    }
    if (!joysticks_ || device < kFirstControllerId) return kErrFailed;
    // Opening a controller that is already open reuses its handle and only fills in the name
    // again, so one Close is enough.
    SDL_Joystick* joystick = Joystick(device);
    if (joystick == nullptr) {
        const SDL_JoystickID instance = SDL_JoystickID(device - kFirstControllerId);
        // SDL opens by list index, which shifts as devices come and go, so the index is looked up
        // afresh from the stable instance id.
        for (int i = 0, n = SDL_NumJoysticks(); i < n && joystick == nullptr; ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance) joystick = SDL_JoystickOpen(i);
        if (joystick == nullptr) return kErrUnplugged;
        open_[device] = joystick;
        // A haptic device that is missing or fails to open does not fail the call; the controller
        // can then still offer rumble.
        SDL_Haptic* haptic =
            haptics_ && SDL_JoystickIsHaptic(joystick) == 1 ? SDL_HapticOpenFromJoystick(joystick) : nullptr;
        if (haptic != nullptr) openHaptic_[device] = haptic;
    }
    const char* name = SDL_JoystickName(joystick);
    std::string text = name != nullptr ? name : "";
    if (text.size() > kNameLimit) text.resize(kNameLimit);
    info.instanceName = info.productName = text;
    return kOk;
}

void SdlInput::Close(uint32_t device) {
    const auto it = open_.find(device);
    if (it == open_.end()) return;
    // Effects go first because releasing them looks up the haptic device and joystick in the maps,
    // which must still hold them. Entries released earlier are skipped by Live.
    for (uint32_t e = 0; e < effects_.size(); ++e)
        if (effects_[e].device == device) ReleaseEffect(e);
    if (SDL_Haptic* haptic = Haptic(device)) {
        SDL_HapticClose(haptic);
        openHaptic_.erase(device);
    }
    SDL_JoystickClose(it->second);
    open_.erase(it);
}

_SDL_Haptic* SdlInput::Haptic(uint32_t device) {
    const auto it = openHaptic_.find(device);
    return it == openHaptic_.end() ? nullptr : it->second;
}

int32_t SdlInput::GetCaps(uint32_t device, DeviceCaps& caps) {
    // Reset before any check, so a failed call leaves default capabilities rather than old ones.
    caps = DeviceCaps{};
    if (device == kKeyboardId) {
        caps.buttons = 256;
        caps.attached = true;
        return kOk;
    }
    if (device == kMouseId) {
        caps.axes = 3;
        caps.buttons = 8;
        caps.attached = true;
        return kOk;
    }
    SDL_Joystick* j = Joystick(device);
    if (j == nullptr) return kErrNotAcquired;
    // These limits match those in ReadJoystick, so the game is not told of controls that are never
    // read.
    caps.axes = std::clamp(SDL_JoystickNumAxes(j), 0, 8);
    caps.buttons = std::clamp(SDL_JoystickNumButtons(j), 0, 128);
    caps.hats = std::clamp(SDL_JoystickNumHats(j), 0, 4);
    caps.attached = SDL_JoystickGetAttached(j) == SDL_TRUE;
    caps.forceFeedback = Haptic(device) != nullptr || SDL_JoystickHasRumble(j) == SDL_TRUE;
    return kOk;
}

int32_t SdlInput::SetAutoCentre(uint32_t device, bool on) {
    SDL_Haptic* haptic = Haptic(device);
    if (haptic != nullptr && (SDL_HapticQuery(haptic) & SDL_HAPTIC_AUTOCENTER) != 0)
        return SDL_HapticSetAutocenter(haptic, on ? 100 : 0) == 0 ? kOk : kErrFailed;
    // A device without an auto-centre control has nothing to switch, so the request succeeds for
    // the keyboard, the mouse and any open controller.
    return device == kKeyboardId || device == kMouseId || Joystick(device) != nullptr ? kOk : kErrFailed;
}

// Takes no exclusive hold on anything; it only reports whether the device is open and still
// attached.
int32_t SdlInput::Acquire(uint32_t device) {
    if (device == kKeyboardId || device == kMouseId) return kOk;
    SDL_Joystick* j = Joystick(device);
    if (j == nullptr) return kErrNotAcquired;
    return SDL_JoystickGetAttached(j) == SDL_TRUE ? kOk : kErrUnplugged;
}

int32_t SdlInput::Poll(uint32_t device) {
    if (device == kKeyboardId || device == kMouseId) return kOk;
    SDL_Joystick* j = Joystick(device);
    if (j == nullptr) return kErrNotAcquired;
    // The update refreshes all open joysticks and comes before the attached check, so that a
    // pulled plug shows up in this very call.
    SDL_JoystickUpdate();
    return SDL_JoystickGetAttached(j) == SDL_TRUE ? kOk : kErrUnplugged;
}

int32_t SdlInput::ReadKeyboard(uint32_t device, uint8_t keys[256]) {
    if (device != kKeyboardId) return kErrFailed;
    std::lock_guard lock(mutex_);
    // Reading changes the latches: each call uses up pending presses, so a second reader would
    // take them from the first. Two taps between readings come out as 0x80, 0, 0x80, 0 over the
    // next four calls.
    for (int i = 0; i < 256; ++i)
        keys[i] = keys_[i].Read() ? 0x80 : 0;
    return kOk;
}

int32_t SdlInput::ReadMouse(uint32_t device, MouseState& state) {
    if (device != kMouseId) return kErrFailed;
    std::lock_guard lock(mutex_);
    for (int i = 0; i < 8; ++i)
        mouse_.buttons[i] = buttons_[i].Read() ? 0x80 : 0;
    state = mouse_;
    mouse_.x = mouse_.y = mouse_.wheel = 0; // motion is relative to the last reading
    return kOk;
}

// Reports the values of SDL's last joystick update and does not update by itself, so Poll has to
// come first for fresh ones. On an error the caller's state is left as it was.
int32_t SdlInput::ReadJoystick(uint32_t device, JoystickState& state) {
    SDL_Joystick* j = Joystick(device);
    if (j == nullptr) return kErrNotAcquired;
    if (SDL_JoystickGetAttached(j) != SDL_TRUE) return kErrUnplugged;
    state = JoystickState{};
    const int axes = std::clamp(SDL_JoystickNumAxes(j), 0, 8);
    for (int i = 0; i < axes; ++i) {
        const int32_t v = AxisReading(SDL_JoystickGetAxis(j, i));
        if (i < 6)
            state.axes[i] = v;
        else
            state.sliders[i - 6] = v;
    }
    const int hats = std::clamp(SDL_JoystickNumHats(j), 0, 4);
    for (int i = 0; i < hats; ++i)
        state.hats[i] = HatReading(SDL_JoystickGetHat(j, i));
    const int buttons = std::clamp(SDL_JoystickNumButtons(j), 0, 128);
    for (int i = 0; i < buttons; ++i)
        state.buttons[i] = SDL_JoystickGetButton(j, i) != 0 ? 0x80 : 0;
    return kOk;
}

namespace {

// The types whose strength RumbleStrength can take from a magnitude; ramps and conditions are not
// offered to controllers that only rumble.
constexpr uint32_t kRumbleTypes =
    kEffectConstant | kEffectSine | kEffectTriangle | kEffectSawtoothUp | kEffectSawtoothDown;

// A rumble's time in ms: SDL holds one for at most 65,535 ms, which also
// stands for the description's endless one.
uint32_t RumbleLength(const int32_t* description) {
    const int32_t us = description[kWordDuration];
    // Clamped to at least 1 ms: 500 microseconds give 1, 2,500,000 give 2500 and 100,000,000 give
    // 65535.
    return us < 0 ? 0xFFFFu : std::clamp<uint32_t>(uint32_t(us) / 1000, 1, 0xFFFFu);
}

} // namespace

// The haptic device decides alone when there is one; rumble is considered only without it. The
// keyboard, the mouse and unopened controllers give 0.
uint32_t SdlInput::EffectTypes(uint32_t device) {
    if (SDL_Haptic* haptic = Haptic(device)) return EffectTypesOfHaptic(SDL_HapticQuery(haptic));
    SDL_Joystick* j = Joystick(device);
    return j != nullptr && SDL_JoystickHasRumble(j) == SDL_TRUE ? kRumbleTypes : 0;
}

// Released entries stay in effects_ so that later handles keep their index and an old handle never
// names a new effect. The pointer holds only until CreateEffect next grows the vector.
SdlInput::Effect* SdlInput::Live(uint32_t effect) {
    if (effect >= effects_.size() || effects_[effect].released) return nullptr;
    return &effects_[effect];
}

int32_t SdlInput::CreateEffect(uint32_t device, const int32_t description[kEffectWords], uint32_t& effect) {
    const uint32_t type = uint32_t(description[kWordType]);
    // One playable type bit, never a mask of several.
    if (type == 0 || (type & (type - 1)) != 0 || (EffectTypes(device) & type) == 0) return kErrFailed;
    Effect e;
    e.device = device;
    // The copy is kept because a rumble has no object in SDL: its strength and length are worked
    // out from these words at each start.
    std::copy(description, description + kEffectWords, e.description);
    if (SDL_Haptic* haptic = Haptic(device)) {
        SDL_HapticEffect sdl;
        if (!HapticEffectFromDescription(description, sdl)) return kErrFailed;
        e.haptic = SDL_HapticNewEffect(haptic, &sdl);
        // Returning before the push means a refused effect leaves no entry, and the caller's
        // handle is not written.
        if (e.haptic < 0) return kErrFailed;
    }
    effect = uint32_t(effects_.size());
    effects_.push_back(e);
    return kOk;
}

int32_t SdlInput::StartEffect(uint32_t effect) {
    Effect* e = Live(effect);
    if (e == nullptr) return kErrFailed;
    SDL_Joystick* j = Joystick(e->device);
    if (j == nullptr || SDL_JoystickGetAttached(j) != SDL_TRUE) return kErrUnplugged;
    if (e->haptic >= 0) {
        // One run; how long it lasts was set in the effect's own length when it was created.
        if (SDL_HapticRunEffect(Haptic(e->device), e->haptic, 1) != 0) return kErrFailed;
    } else {
        const uint16_t strength = RumbleStrength(e->description);
        if (SDL_JoystickRumble(j, strength, strength, RumbleLength(e->description)) != 0) return kErrFailed;
        // Kept only for rumbles, whose end IsEffectPlaying works out from the clock. Starting
        // again restarts the time.
        e->started = SDL_GetTicks();
    }
    e->playing = true;
    return kOk;
}

int32_t SdlInput::StopEffect(uint32_t effect) {
    Effect* e = Live(effect);
    if (e == nullptr) return kErrFailed;
    // An effect that has run out sends nothing to the device. For a rumble this matters, as zero
    // strength would also silence another one started since on the same motors.
    if (!IsEffectPlaying(effect)) {
        e->playing = false;
        return kOk;
    }
    const int result = e->haptic >= 0 ? SDL_HapticStopEffect(Haptic(e->device), e->haptic)
                                      : SDL_JoystickRumble(Joystick(e->device), 0, 0, 0);
    // When SDL refuses the stop, the effect stays marked as playing, so a later call tries again.
    if (result != 0) return kErrFailed;
    e->playing = false;
    return kOk;
}

bool SdlInput::IsEffectPlaying(uint32_t effect) {
    const Effect* e = Live(effect);
    if (e == nullptr || !e->playing) return false;
    if (e->haptic >= 0) {
        SDL_Haptic* haptic = Haptic(e->device);
        // Without status support SDL cannot tell when an effect ends, so it counts as playing
        // until StopEffect is called.
        if ((SDL_HapticQuery(haptic) & SDL_HAPTIC_STATUS) != 0)
            return SDL_HapticGetEffectStatus(haptic, e->haptic) == 1;
        return true;
    }
    // Unsigned subtraction stays right when the tick counter wraps: started at 0xFFFFFFF0 and read
    // at 0x10, it gives 32 ms.
    return SDL_GetTicks() - e->started < RumbleLength(e->description);
}

void SdlInput::ReleaseEffect(uint32_t effect) {
    Effect* e = Live(effect);
    if (e == nullptr) return;
    // Has to run before the released mark is set, since StopEffect finds the effect through Live.
    // Its result is ignored, so the release goes ahead even if the stop fails.
    StopEffect(effect);
    if (e->haptic >= 0) SDL_HapticDestroyEffect(Haptic(e->device), e->haptic);
    e->released = true;
}

uint32_t SdlInput::TickCount() {
    return SDL_GetTicks();
}

uint32_t SdlInput::ScanToVirtualKey(uint32_t scanCode) {
    return window::SdlScancodeToVirtualKey(window::ScanCodeToSdlScancode(scanCode));
}

// Works from the scan code alone and ignores the virtual key. Returns the length without the
// terminator, or 0 when there is no name.
int SdlInput::VirtualKeyToText(uint32_t, uint32_t scanCode, char* text, int capacity) {
    if (text == nullptr || capacity <= 0) return 0;
    // Terminated at once, so the later early returns leave an empty string.
    text[0] = '\0';
    const int sc = window::ScanCodeToSdlScancode(scanCode);
    if (sc == 0) return 0;
    // The layout's key name; the key position's name while SDL has no
    // keyboard layout (no video running).
    const SDL_Keycode key = SDL_GetKeyFromScancode(SDL_Scancode(sc));
    const char* name = key != SDLK_UNKNOWN ? SDL_GetKeyName(key) : SDL_GetScancodeName(SDL_Scancode(sc));
    if (name == nullptr) return 0;
    // One byte is kept for the terminator: with a capacity of 4, "Return" becomes "Ret" and the
    // result is 3.
    const int n = std::min(int(std::strlen(name)), capacity - 1);
    std::memcpy(text, name, size_t(n));
    text[n] = '\0';
    return n;
}

bool SdlInput::CapsLock() {
    // This bit is the lock's toggled state, not whether the key is being held.
    return (SDL_GetModState() & KMOD_CAPS) != 0;
}

bool SdlInput::NumLock() {
    return (SDL_GetModState() & KMOD_NUM) != 0;
}

} // namespace platform::input
