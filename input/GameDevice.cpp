/*
 * Turns the input bound to each row of the binding table into one channel value per row, plus
 * separate mouse button and wheel state. The first instance constructed opens the shared binding
 * table and the last destroyed closes it. Init lays out the channels and Poll refreshes them, both
 * on port 0 alone; a device on another port keeps a channel count of 0. Mouse state lives in
 * file-level atomics that Poll writes and the static queries read from other threads.
 */
#include "input/GameDevice.h"

#include "input/ControllerConfig.h"
#include "input/InputServices.h"
#include "input/InputSystem.h"

#include <cstring>

namespace {

// held is a level, while pressed and released mark a change between two polls. Relaxed order
// suffices because each flag is read by itself; a reader must not expect the three to come from
// the same poll.
struct MouseButtons {
    std::atomic<uint8_t> held{0};
    std::atomic<uint8_t> pressed{0};
    std::atomic<uint8_t> released{0};
};
MouseButtons sMouse[3];
std::atomic<float> sWheelDelta{0.0f};

InputDevice* CreateGameDevice(int port) {
    return new GameDevice(port);
}

// Registers the creator under the hash of the class name, so the factory can build this device
// from that key and a port number.
UCOM::Factory<int, InputDevice, UCrc32>::Prototype sGameDevicePrototype(UCrc32("GameDevice"),
                                                                        &CreateGameDevice);

constexpr uint32_t kListedModelKeys[16] = {
    0x17300A97u, 0x2829B425u, 0x2E19C5A5u, 0x4128808Bu, 0x48C6C364u, 0x4992B52Fu, 0x5A766BC3u, 0x5FB6CCBAu,
    0x6006C8BCu, 0x78A45BBEu, 0x79046F57u, 0x8106559Du, 0x89E99E26u, 0xADDE9F04u, 0xB7C24363u, 0xB84BC4E5u};

} // namespace

int GameDevice::sLiveCount = 0;

// The base class pointers refer to arrays inside this object, so they need no freeing. The live
// count is tested before it is raised, which lets the first instance alone open the table.
GameDevice::GameDevice(int port) : InputDevice(port, 4), IFeedback(this) {
    mChannels = mChannelStorage;
    mPrevious = mPreviousStorage;
    mCurrent = mCurrentStorage;
    if (sLiveCount == 0) ControllerConfig::Open();
    mWheel = new SteeringWheelDevice(port);
    ++sLiveCount;
}

GameDevice::~GameDevice() {
    delete mWheel;
    if (--sLiveCount == 0) ControllerConfig::Close();
}

int GameDevice::LiveCount() {
    return sLiveCount;
}

bool GameDevice::HasSteeringWheel() const {
    return mWheel != nullptr && mWheel->IsWheelConnected();
}

// Does nothing unless a wheel is connected on this port. The running forces are stopped before the
// spring starts, so the spring does not act on top of them.
void GameDevice::ResetFeedback() {
    platform::wheel::ISteeringWheelKit* kit = GetSteeringWheelKit();
    if (kit == nullptr || !kit->IsConnected(mPort)) return;
    kit->StopConstantForce(mPort);
    kit->StopSurfaceEffect(mPort);
    kit->StopDamper(mPort);
    kit->RestoreFirst(mPort);
    kit->RestoreSecond(mPort);
    kit->PlaySpring(mPort, 0, 200, 200);
}

// The port doubles as the controller index. A missing controller and an unrecognised product name
// both give 5.
int GameDevice::GetWheelModel() const {
    const InputLayerController* c = ControllerConfig::GetController(mPort);
    if (c == nullptr) return 5;
    switch (StringHashNoCase(c->GetProductName())) {
    case 0x17300A97u:
    case 0x5FB6CCBAu:
        return 1;
    case 0x4128808Bu:
        return 0;
    case 0x4992B52Fu:
        return 3;
    default:
        return 5;
    }
}

bool GameDevice::IsListedModelKey(uint32_t key) {
    for (uint32_t k : kListedModelKeys)
        if (k == key) return true;
    return false;
}

bool GameDevice::IsListedModel() const {
    const InputLayerController* c = ControllerConfig::GetController(mPort);
    return c != nullptr && IsListedModelKey(StringHashNoCase(c->GetProductName()));
}

void GameDevice::ClearMouse() {
    for (MouseButtons& b : sMouse) {
        b.held.store(0, std::memory_order_relaxed);
        b.pressed.store(0, std::memory_order_relaxed);
        b.released.store(0, std::memory_order_relaxed);
    }
    sWheelDelta.store(0.0f, std::memory_order_relaxed);
}

// Each channel points at its row's slots in the two value arrays, so Poll can update values
// without touching the channels. The name hash stored here is what FindChannel compares.
void GameDevice::Init() {
    if (mPort != 0) return;
    ClearMouse();
    mChannelCount = 0;
    for (int r = 0; r < ControllerConfig::kRowCount; ++r) {
        mChannelStorage[r] = InputChannel{1, UCrc32(ControllerConfig::GetRowName(r)).GetValue(),
                                          &mPreviousStorage[r], &mCurrentStorage[r]};
        ++mChannelCount;
    }
    ControllerConfig::TakeRestSnapshot();
    for (int j = 0; j < ControllerConfig::GetGameControllerCount(); ++j)
        ControllerConfig::BuildDefaultControllerMapping(j);
}

void GameDevice::Poll() {
    if (mPort != 0) return;
    if (InputWindowService::Get().IsMinimised()) return;
    if (ControllerConfig::IsRemapActive()) {
        if (ControllerConfig::ProcessRemapCapture()) mPauseLatch = false;
        return;
    }
    // Copied before the new values are written, so HasActivity compares two successive polls. With
    // no keyboard device the return below leaves both arrays equal, which reads as no activity.
    std::memcpy(mPreviousStorage, mCurrentStorage, sizeof mCurrentStorage);
    if (ControllerConfig::GetKeyboardDevice() == nullptr) return;

    if (InputLayerMouse* mouse = ControllerConfig::GetMouseDevice()) {
        MouseRecord& m = mouse->State();
        sWheelDelta.store(static_cast<float>(m.wheel), std::memory_order_relaxed);
        // The record belongs to the mouse device; zeroing the wheel here keeps the same movement
        // from being reported again at the next poll.
        m.wheel = 0;
        for (int i = 0; i < 3; ++i) {
            const uint8_t was = sMouse[i].held.load(std::memory_order_relaxed);
            const uint8_t held = m.buttons[i] != 0 ? 1 : 0;
            sMouse[i].held.store(held, std::memory_order_relaxed);
            // For a button going down, was 0 and held 1 give pressed 1 and released 0; if it is
            // still down at the next poll, both are 0.
            sMouse[i].pressed.store(held && !was ? 1 : 0, std::memory_order_relaxed);
            sMouse[i].released.store(!held && was ? 1 : 0, std::memory_order_relaxed);
        }
    }

    InputSystem::UpdateDeviceLayer();

    bool shifterWheel = false;
    for (int i = 0; i < ControllerConfig::GetGameControllerCount(); ++i) {
        const InputLayerController* c = ControllerConfig::GetController(i);
        if (StringHashNoCase(c->GetProductName()) == ControllerConfig::kShifterWheelKey) {
            platform::wheel::ISteeringWheelKit* kit = GetSteeringWheelKit();
            shifterWheel = kit != nullptr && kit->IsConnected(i);
        }
    }

    const int slots = ControllerConfig::GetSlotCount();
    bool neutral = true;
    for (int r = 0; r < ControllerConfig::kRowCount; ++r) {
        float v = 0.0f;
        // The strongest binding wins: 0.3 and 0.8 on one row give 0.8. Starting from 0 means a
        // negative value never gets through.
        for (int s = 0; s < slots; ++s) {
            const float b = ControllerConfig::GetBindingValue(r, s);
            if (b > v) v = b;
        }
        mCurrentStorage[r] = v;
        // A gear row above the tiny threshold means the lever is in gear, so neutral no longer
        // holds.
        if (shifterWheel && r >= ControllerConfig::kRowShiftFirst &&
            r <= ControllerConfig::kRowShiftReverse && v > 1e-6f)
            neutral = false;
        if (r == ControllerConfig::kRowShiftNeutral) mCurrentStorage[r] = 0.0f; // set once the gears are read
    }
    // Neutral is derived, not bound: whatever the row's own bindings gave is dropped. It reads 1
    // when the shifter wheel is connected and rows 9 to 15 are all at rest, otherwise 0.
    mCurrentStorage[ControllerConfig::kRowShiftNeutral] = shifterWheel && neutral ? 1.0f : 0.0f;

    // Capturing the pause row clears the latch, so the input just assigned, if still held, does
    // not pause the game. Once the row reads 0 the latch is set again and the next press counts.
    if (mCurrentStorage[ControllerConfig::kRowPauseRequest] == 0.0f) {
        mPauseLatch = true;
    } else if (mPauseLatch) {
        // The latch is cleared only by capturing the pause row, so the
        // request repeats every frame while the input is held.
        InputWindowService::Get().RequestPause(1);
    }
}

// A button index outside 0 to 2 reads as not held; the two queries below follow the same rule.
bool GameDevice::IsMouseButtonHeld(int button) {
    return button >= 0 && button < 3 && sMouse[button].held.load(std::memory_order_relaxed) != 0;
}

bool GameDevice::WasMouseButtonPressed(int button) {
    return button >= 0 && button < 3 && sMouse[button].pressed.load(std::memory_order_relaxed) != 0;
}

bool GameDevice::WasMouseButtonReleased(int button) {
    return button >= 0 && button < 3 && sMouse[button].released.load(std::memory_order_relaxed) != 0;
}

float GameDevice::GetMouseWheelDelta() {
    return sWheelDelta.load(std::memory_order_relaxed);
}
