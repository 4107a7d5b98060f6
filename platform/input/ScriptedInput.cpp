/*
 * Stands in for real input devices: callers set key, mouse, joystick and failure state on
 * in-memory records, and the backend calls read that state back. A device's id is its index in one
 * list that only grows, and most calls look the id up through Find first. A device must be added
 * and then opened before its state can be read; the setters work on it whether open or not.
 * Injected failures are counters that the matching backend calls count down, after which normal
 * answers return. Effects sit in a second grow-only list, and each accepted create, start, stop or
 * release is logged in call order.
 */
#include "platform/input/ScriptedInput.h"

#include <cstring>

namespace platform::input {

namespace {

// US layout: scan code (set-1 numbering, 128 up for extended keys) to virtual key, with the left/right
// distinction of the modifier keys.
uint32_t UsVirtualKey(uint32_t scan) {
    // Indexed by scan code less 16. The zero bytes pad the gaps between the letter rows, so scan
    // 30 reads index 14, 'A', while scan 26 reads a zero and falls through to the switch. Dropping
    // or adding a zero would shift every letter after it.
    static const char kLetters[] = "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";
    // Scan 2 gives '1' and scan 10 gives '9'; '0' follows the 9 key at scan 11, so it needs its
    // own case below.
    if (scan >= 2 && scan <= 10) return '1' + (scan - 2);
    if (scan >= 16 && scan <= 50 && kLetters[scan - 16] != '\0')
        return static_cast<unsigned char>(kLetters[scan - 16]);
    if (scan >= 59 && scan <= 68) return 112 + (scan - 59); // F1..F10
    switch (scan) {
    case 1:
        return 27;
    case 11:
        return '0';
    case 12:
        return 189;
    case 13:
        return 187;
    case 14:
        return 8;
    case 15:
        return 9;
    case 26:
        return 219;
    case 27:
        return 221;
    case 28:
        return 13;
    case 29:
        return 162;
    case 39:
        return 186;
    case 40:
        return 222;
    case 41:
        return 192;
    case 42:
        return 160;
    case 43:
        return 220;
    case 51:
        return 188;
    case 52:
        return 190;
    case 53:
        return 191;
    case 54:
        return 161;
    case 55:
        return 106;
    case 56:
        return 164;
    case 57:
        return 32;
    case 58:
        return 20;
    case 69:
        return 144;
    case 70:
        return 145;
    // The keypad reads as the navigation keys; num lock turns them to digits.
    case 71:
        return 36;
    case 72:
        return 38;
    case 73:
        return 33;
    case 74:
        return 109;
    case 75:
        return 37;
    case 76:
        return 12;
    case 77:
        return 39;
    case 78:
        return 107;
    case 79:
        return 35;
    case 80:
        return 40;
    case 81:
        return 34;
    case 82:
        return 45;
    case 83:
        return 46;
    case 87:
        return 122;
    case 88:
        return 123;
    case 156:
        // 156 is 128 + 28, the extended twin of the main Return, and both give 13. The navigation
        // keys from 199 on pair in the same way with the keypad: 199 is 128 + 71, and both give
        // 36.
        return 13;
    case 157:
        return 163;
    case 181:
        return 111;
    case 183:
        return 44;
    case 184:
        return 165;
    case 197:
        return 19;
    case 199:
        return 36;
    case 200:
        return 38;
    case 201:
        return 33;
    case 203:
        return 37;
    case 205:
        return 39;
    case 207:
        return 35;
    case 208:
        return 40;
    case 209:
        return 34;
    case 210:
        return 45;
    case 211:
        return 46;
    case 219:
        return 91;
    case 220:
        return 92;
    case 221:
        return 93;
    default:
        return 0;
    }
}

// US layout text of a virtual key with no modifier held; 0 for none.
char UsKeyText(uint32_t vk) {
    if (vk >= 'A' && vk <= 'Z') return static_cast<char>(vk - 'A' + 'a');
    if (vk >= '0' && vk <= '9') return static_cast<char>(vk);
    // The keypad digits, 96 to 105. UsVirtualKey never returns these, so they only arrive from a
    // caller that has already turned a navigation key into its digit.
    if (vk >= 96 && vk <= 105) return static_cast<char>('0' + (vk - 96));
    switch (vk) {
    case 8:
        return '\b';
    case 9:
        return '\t';
    case 13:
        return '\r';
    case 27:
        return 27;
    case 32:
        return ' ';
    case 106:
        return '*';
    case 107:
        return '+';
    case 109:
        return '-';
    case 110:
        return '.';
    case 111:
        return '/';
    case 186:
        return ';';
    case 187:
        return '=';
    case 188:
        return ',';
    case 189:
        return '-';
    case 190:
        return '.';
    case 191:
        return '/';
    case 192:
        return '`';
    case 219:
        return '[';
    case 220:
        return '\\';
    case 221:
        return ']';
    case 222:
        return '\'';
    default:
        return 0;
    }
}

} // namespace

// Null for an id that was never handed out. The pointer goes into devices_, so it must not be kept
// across AddDevice, which may move the list. A detached or closed device is still found; callers
// that care check the flags themselves.
ScriptedInput::Device* ScriptedInput::Find(uint32_t device) {
    return device < devices_.size() ? &devices_[device] : nullptr;
}
const ScriptedInput::Device* ScriptedInput::Find(uint32_t device) const {
    return device < devices_.size() ? &devices_[device] : nullptr;
}

uint32_t ScriptedInput::AddDevice(int type, const std::string& productName) {
    Device d;
    d.type = type;
    d.product = productName;
    d.caps.attached = true;
    devices_.push_back(d);
    return static_cast<uint32_t>(devices_.size() - 1);
}

uint32_t ScriptedInput::AddKeyboard(const std::string& name) {
    return AddDevice(kDeviceKeyboard, name);
}

uint32_t ScriptedInput::AddMouse(const std::string& name) {
    return AddDevice(kDeviceMouse, name);
}

uint32_t ScriptedInput::AddController(const std::string& productName, int axes, int buttons, int hats,
                                      bool forceFeedback, uint32_t effectTypes, int type) {
    uint32_t id = AddDevice(type, productName);
    // Taken only after AddDevice has grown the list, since growth would leave an earlier reference
    // dangling.
    Device& d = devices_[id];
    d.caps.axes = axes;
    d.caps.buttons = buttons;
    d.caps.hats = hats;
    d.caps.forceFeedback = forceFeedback;
    // A device without force feedback reports no effect types, whatever the caller passed.
    d.effectTypes = forceFeedback ? effectTypes : 0;
    return id;
}

// Hides the device from Enumerate and makes Open fail, but leaves the open flag alone: a device
// opened earlier goes on answering until it is closed.
void ScriptedInput::SetDetached(uint32_t device, bool detached) {
    if (Device* d = Find(device)) d->detached = detached;
}

void ScriptedInput::SetOpenResult(uint32_t device, int32_t result) {
    if (Device* d = Find(device)) d->openResult = result;
}

void ScriptedInput::SetKey(uint32_t device, uint32_t scanCode, bool down) {
    Device* d = Find(device);
    if (d == nullptr || scanCode >= 256) return;
    // A burst that nobody takes stops being kept long before it matters.
    constexpr size_t kMaxPresses = 256;
    // Compares with the old state, so this must run before the store below. Setting a held key
    // down again adds nothing, and with the list full the key still changes state and only the
    // record is lost. Presses of different keyboards share one list, without a device id.
    if (down && d->keys[scanCode] == 0 && recordPresses_ && presses_.size() < kMaxPresses)
        presses_.push_back(scanCode);
    d->keys[scanCode] = down ? 0x80 : 0;
}

bool ScriptedInput::IsKeyDown(uint32_t device, uint32_t scanCode) const {
    const Device* d = Find(device);
    return d != nullptr && scanCode < 256 && d->keys[scanCode] != 0;
}

std::vector<uint32_t> ScriptedInput::TakePresses() {
    std::vector<uint32_t> out;
    // The swap empties the kept list as it hands it over, which also makes room again under the
    // limit.
    out.swap(presses_);
    return out;
}

void ScriptedInput::SetMouseMotion(uint32_t device, int32_t x, int32_t y, int32_t wheel) {
    if (Device* d = Find(device)) {
        d->mouse.x = x;
        d->mouse.y = y;
        d->mouse.wheel = wheel;
    }
}

void ScriptedInput::SetMouseButton(uint32_t device, int button, bool down) {
    if (Device* d = Find(device); d != nullptr && button >= 0 && button < 8)
        d->mouse.buttons[button] = down ? 0x80 : 0;
}

void ScriptedInput::SetJoystick(uint32_t device, const JoystickState& state) {
    if (Device* d = Find(device)) d->joystick = state;
}

// The reference lets a caller change single fields in place; it lasts until the next device is
// added. An unknown id gets one shared spare object that no device reads.
JoystickState& ScriptedInput::Joystick(uint32_t device) {
    static JoystickState sSpare;
    Device* d = Find(device);
    return d != nullptr ? d->joystick : sSpare;
}

// With count 2 and then X, Acquire answers kErrInputLost twice, X once, and kOk from there on. A
// new call replaces what was left of the last one.
void ScriptedInput::FailAcquire(uint32_t device, int count, int32_t then) {
    if (Device* d = Find(device)) {
        d->lostAcquires = count;
        d->acquireThen = then;
    }
}

// The count is shared by Poll, ReadKeyboard and ReadMouse, so a Poll followed by a ReadKeyboard
// uses up two failures.
void ScriptedInput::FailPoll(uint32_t device, int count, int32_t result) {
    if (Device* d = Find(device)) {
        d->failPolls = count;
        d->failPollResult = result;
    }
}

void ScriptedInput::FailStart(int count, int32_t result) {
    failStarts_ = count;
    failStartResult_ = result;
}

int ScriptedInput::AcquireCalls(uint32_t device) const {
    const Device* d = Find(device);
    return d != nullptr ? d->acquireCalls : 0;
}

bool ScriptedInput::IsOpen(uint32_t device) const {
    const Device* d = Find(device);
    return d != nullptr && d->open;
}

std::vector<DeviceDesc> ScriptedInput::Enumerate() {
    std::vector<DeviceDesc> out;
    // Gives the list index as the id, so leaving out a detached device does not renumber those
    // after it.
    for (uint32_t i = 0; i < devices_.size(); ++i)
        if (!devices_[i].detached) out.push_back(DeviceDesc{devices_[i].type, i});
    return out;
}

int32_t ScriptedInput::Open(uint32_t device, DeviceInfo& info) {
    Device* d = Find(device);
    if (d == nullptr || d->detached) return kErrUnplugged;
    // An injected result leaves the device closed and info untouched.
    if (d->openResult != kOk) return d->openResult;
    d->open = true;
    info.instanceName = d->product;
    info.productName = d->product;
    return kOk;
}

void ScriptedInput::Close(uint32_t device) {
    if (Device* d = Find(device)) d->open = false;
}

int32_t ScriptedInput::GetCaps(uint32_t device, DeviceCaps& caps) {
    Device* d = Find(device);
    if (d == nullptr || !d->open) return kErrUnplugged;
    caps = d->caps;
    return kOk;
}

int32_t ScriptedInput::SetAutoCentre(uint32_t device, bool) {
    return Find(device) != nullptr ? kOk : kErrUnplugged;
}

int32_t ScriptedInput::Acquire(uint32_t device) {
    Device* d = Find(device);
    if (d == nullptr || !d->open) return kErrUnplugged; // gone: never "input lost"
    // Counts failed attempts too, but not calls on a device that is closed or unknown.
    ++d->acquireCalls;
    if (d->lostAcquires > 0) {
        --d->lostAcquires;
        return kErrInputLost;
    }
    int32_t r = d->acquireThen;
    d->acquireThen = kOk;
    return r;
}

// No acquired state is kept: reads ask only whether the device is open.
void ScriptedInput::Unacquire(uint32_t) {}

// Writes result only when it returns true, which is why callers may pass an uninitialised variable
// and must read it only then.
bool ScriptedInput::TakePollFailure(Device& d, int32_t& result) {
    if (d.failPolls <= 0) return false;
    --d.failPolls;
    result = d.failPollResult;
    return true;
}

int32_t ScriptedInput::Poll(uint32_t device) {
    Device* d = Find(device);
    if (d == nullptr || !d->open) return kErrUnplugged;
    int32_t r;
    if (TakePollFailure(*d, r)) return r;
    return kOk;
}

int32_t ScriptedInput::ReadKeyboard(uint32_t device, uint8_t keys[256]) {
    Device* d = Find(device);
    if (d == nullptr || !d->open) return kErrUnplugged;
    int32_t r;
    if (TakePollFailure(*d, r)) return r;
    std::memcpy(keys, d->keys, 256);
    return kOk;
}

int32_t ScriptedInput::ReadMouse(uint32_t device, MouseState& state) {
    Device* d = Find(device);
    if (d == nullptr || !d->open) return kErrUnplugged;
    int32_t r;
    // Leaves before the motion is cleared, so a failed read loses no movement; the next good one
    // delivers it. Buttons persist across reads.
    if (TakePollFailure(*d, r)) return r;
    state = d->mouse;
    // Motion is relative: a read consumes it.
    d->mouse.x = d->mouse.y = d->mouse.wheel = 0;
    return kOk;
}

int32_t ScriptedInput::ReadJoystick(uint32_t device, JoystickState& state) {
    Device* d = Find(device);
    if (d == nullptr || !d->open) return kErrUnplugged;
    state = d->joystick;
    return kOk;
}

uint32_t ScriptedInput::EffectTypes(uint32_t device) {
    const Device* d = Find(device);
    return d != nullptr ? d->effectTypes : 0;
}

int32_t ScriptedInput::CreateEffect(uint32_t device, const int32_t description[kEffectWords],
                                    uint32_t& effect) {
    Device* d = Find(device);
    if (d == nullptr || !d->open || !d->caps.forceFeedback) return kErrFailed;
    effects_.push_back(Effect{device});
    // Effects are marked released but never erased, so an id is not reused and stays a valid
    // index.
    effect = static_cast<uint32_t>(effects_.size() - 1);
    effectLog_.push_back(EffectCall{EffectCall::Create, device, effect, description[0]});
    return kOk;
}

int32_t ScriptedInput::StartEffect(uint32_t effect) {
    if (effect >= effects_.size() || effects_[effect].released) return kErrFailed;
    Effect& e = effects_[effect];
    // Logged before the injected failure is tried, so the log also shows starts that failed. A
    // failed start leaves the playing flag as it was.
    effectLog_.push_back(EffectCall{EffectCall::Start, e.device, effect, 0});
    if (failStarts_ > 0) {
        --failStarts_;
        return failStartResult_;
    }
    e.playing = true;
    return kOk;
}

int32_t ScriptedInput::StopEffect(uint32_t effect) {
    if (effect >= effects_.size() || effects_[effect].released) return kErrFailed;
    Effect& e = effects_[effect];
    effectLog_.push_back(EffectCall{EffectCall::Stop, e.device, effect, 0});
    e.playing = false;
    return kOk;
}

// Nothing here times an effect out: once started it plays until StopEffect or ReleaseEffect.
bool ScriptedInput::IsEffectPlaying(uint32_t effect) {
    return effect < effects_.size() && !effects_[effect].released && effects_[effect].playing;
}

void ScriptedInput::ReleaseEffect(uint32_t effect) {
    // A second release is ignored, so an effect has at most one Release entry in the log.
    if (effect >= effects_.size() || effects_[effect].released) return;
    effects_[effect].released = true;
    effects_[effect].playing = false;
    effectLog_.push_back(EffectCall{EffectCall::Release, effects_[effect].device, effect, 0});
}

uint32_t ScriptedInput::ScanToVirtualKey(uint32_t scanCode) {
    return UsVirtualKey(scanCode);
}

// Returns the number of characters written, 0 or 1, without the terminator. Given a buffer, it
// always leaves a terminated string: capacity 1 yields an empty one and 0, since a character needs
// two bytes. The scan code and the lock states play no part.
int ScriptedInput::VirtualKeyToText(uint32_t virtualKey, uint32_t, char* text, int capacity) {
    if (text == nullptr || capacity <= 0) return 0;
    text[0] = '\0';
    char c = UsKeyText(virtualKey);
    if (c == 0 || capacity < 2) return 0;
    text[0] = c;
    text[1] = '\0';
    return 1;
}

} // namespace platform::input
