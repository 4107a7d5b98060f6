/*
 * Finds input devices through a platform backend, polls them, and turns differences from their
 * last stored state into events. The manager is a single reference-counted object holding the
 * devices, a ring of events and a pool of force-effect slots, with memory from one allocator.
 * SetInputLayerPlatform has to run before the first Get, because that call enumerates the devices.
 * Each frame, Update drops old events and polls the devices, whose Push fills the ring, and
 * NextEvent then hands the events out.
 */
#include "input/dinput/InputLayer.h"

#include "platform/sys/Time.h"

#include <cstdlib>
#include <cstring>
#include <new>

using namespace platform::input;

namespace {

IInputBackend* sBackend = nullptr;
IKeyboardServices* sKeyboard = nullptr;
int sNextControllerId = 0;

class HeapAllocator : public IInputLayerAllocator {
public:
    void* Allocate(size_t size, const char*, uint32_t, size_t, size_t) override {
        // The block comes back zeroed. Free ignores the size, as the heap keeps track of its own
        // blocks.
        return std::calloc(1, size);
    }
    void Free(void* block, size_t) override { std::free(block); }
    void Release() override {}
};

HeapAllocator sHeapAllocator;

// Builds the object in allocator memory with placement new, so it must end with an explicit
// destructor call and Free, not with delete. Gives null when the allocator has no block.
template <class T, class... Args> T* NewInLayer(InputLayerManager* manager, Args&&... args) {
    void* block = manager->Allocate(sizeof(T), "InputLayer");
    if (block == nullptr) return nullptr;
    return new (block) T(static_cast<Args&&>(args)...);
}

// Cuts a long name to kNameCapacity - 1 bytes so that the terminator still fits.
void CopyName(char* to, const std::string& from) {
    size_t n =
        from.size() < InputLayerDevice::kNameCapacity - 1 ? from.size() : InputLayerDevice::kNameCapacity - 1;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

} // namespace

// The manager copies the backend pointer when it enumerates, so a later change does not reach an
// existing manager. The keyboard services are fetched in each keyboard poll, so a change there
// takes effect at the next one.
void SetInputLayerPlatform(IInputBackend* backend, IKeyboardServices* keyboard) {
    sBackend = backend;
    sKeyboard = keyboard;
}
IInputBackend* GetInputLayerBackend() {
    return sBackend;
}
IKeyboardServices* GetInputLayerKeyboardServices() {
    return sKeyboard;
}

IInputLayerAllocator* DefaultInputLayerAllocator() {
    return &sHeapAllocator;
}

// Turns a key press into a character, or 0 when it has none. The steps build on each other: v may
// be replaced by the scan code, the plain character is chosen, Caps Lock and Shift change it, and
// Num Lock has the last word.
int KeyPressCharacter(int scan, int v, bool shift, bool capsLock, bool numLock) {
    int c = 0;
    if (scan == 156) c = 13;
    // Replacing v keeps these keys out of the Num Lock table below. Scan 200 with v 38 becomes v
    // 200 and gives no character, while another scan code with v 38 gives '8'.
    if (scan == 181 || (scan >= 199 && scan <= 201) || scan == 203 || scan == 205 ||
        (scan >= 207 && scan <= 211))
        v = scan;
    if (v == 8 || v == 9 || v == 13 || v == 27 || v == 32)
        c = v;
    else if (v == 106)
        c = '*';
    else if (v == 107)
        c = '+';
    else if (v == 109)
        c = '-';
    else if (v == 181)
        c = '/';
    else if ((v >= 'A' && v <= 'Z') || (v >= '0' && v <= '9'))
        c = v;
    // Letters arrive as capitals. Key 'A' without Caps Lock becomes 'a', and Shift turns it back
    // into 'A'; with Caps Lock it stays 'A', and Shift makes it 'a'.
    if (!capsLock && c >= 'A' && c <= 'Z') c = c - 'A' + 'a';

    // The three arrays run in parallel: key 191 is at index 5, which gives '/' plain and '?' with
    // Shift.
    static const int kPunctKeys[] = {186, 187, 188, 189, 190, 191, 192, 219, 220, 221, 222};
    static const char kShifted[] = ":+<_>?~{|}\"";
    static const char kPlain[] = ";=,-./`[\\]'";
    static const char kShiftedDigits[] = ")!@#$%^&*(";
    int punct = -1;
    for (int i = 0; i < 11; ++i)
        if (v == kPunctKeys[i]) punct = i;
    if (shift) {
        // The digit is the index: '2' becomes '@'.
        if (c >= '0' && c <= '9')
            c = kShiftedDigits[c - '0'];
        else if (punct >= 0)
            c = kShifted[punct];
        else if (c >= 'a' && c <= 'z')
            c = c - 'a' + 'A';
        else if (c >= 'A' && c <= 'Z')
            c = c - 'A' + 'a';
    } else if (punct >= 0) {
        c = kPlain[punct];
    }
    // Overrides whatever was chosen above, with or without Shift: v 36 gives '7'.
    if (numLock) {
        static const int kPadKeys[] = {12, 33, 34, 35, 36, 37, 38, 39, 40, 45, 46};
        static const char kPadChars[] = "5931748620.";
        for (int i = 0; i < 11; ++i)
            if (v == kPadKeys[i]) c = kPadChars[i];
    }
    return c;
}

EffectDescription EffectDescription::Defaults() {
    // The braces zero every word first, so word 4, which is not set below, is 0.
    EffectDescription d{};
    d.words[0] = kEffectConstant;
    d.words[1] = 10000;
    d.words[2] = 10000;
    d.words[3] = 1000000;
    d.words[5] = 0;
    d.words[6] = -1;
    d.words[7] = -1;
    d.words[8] = 1;
    d.words[9] = 2;
    d.words[10] = 0;
    d.words[11] = 1;
    d.words[12] = 2;
    return d;
}

// ---------------------------------------------------------------- manager

InputLayerManager* InputLayerManager::sInstance = nullptr;
// Set before the manager's own block is allocated, since the constructor already allocates through
// it, and cleared only after that block has been freed.
IInputLayerAllocator* InputLayerManager::sAllocator = nullptr;

// Creates the manager on the first call; while one exists, later calls return it and ignore their
// parameters. Null means that its block could not be allocated.
InputLayerManager* InputLayerManager::Get(const InputLayerParams& params) {
    if (sInstance != nullptr) return sInstance;
    IInputLayerAllocator* allocator =
        params.allocator != nullptr ? params.allocator : DefaultInputLayerAllocator();
    // An allocator is still set here when an earlier Get failed to allocate the manager; it is
    // released if a different one now takes over.
    if (sAllocator != nullptr && sAllocator != allocator) sAllocator->Release();
    sAllocator = allocator;
    void* block = sAllocator->Allocate(sizeof(InputLayerManager), "InputLayerManager", 0, 16, 0);
    if (block == nullptr) return nullptr;
    InputLayerParams copy = params;
    copy.allocator = allocator;
    sInstance = new (block) InputLayerManager(copy);
    // Runs after sInstance is set, so the deviceCreated callback can already reach the manager
    // through Instance().
    sInstance->Enumerate();
    return sInstance;
}

InputLayerManager* InputLayerManager::Instance() {
    return sInstance;
}

void* InputLayerManager::Allocate(size_t size, const char* name) {
    return sAllocator->Allocate(size, name, 0, 16, 0);
}

// The size must be the one the block was allocated with, because it is passed on to an allocator
// the caller may have supplied.
void InputLayerManager::Free(void* block, size_t size) {
    if (block != nullptr) sAllocator->Free(block, size);
}

InputLayerManager::InputLayerManager(const InputLayerParams& params) : params_(params) {
    // Links the entries into a circle: with capacity 4, entry 3 points back to entry 0. Equal read
    // and write positions mean empty, so a ring of n entries holds at most n - 1 unread events. If
    // the allocation fails, the manager goes on without events.
    if (params_.eventCapacity > 0) {
        ring_ = static_cast<InputLayerEvent*>(
            Allocate(sizeof(InputLayerEvent) * params_.eventCapacity, "InputLayerEvents"));
        if (ring_ != nullptr) {
            ringCapacity_ = params_.eventCapacity;
            for (int i = 0; i < ringCapacity_; ++i) {
                new (&ring_[i]) InputLayerEvent();
                ring_[i].next = &ring_[(i + 1) % ringCapacity_];
            }
            read_ = write_ = ring_;
        }
    }
    // All effect slots are made up front; controllers later borrow one and never allocate their
    // own. A slot that could not be allocated stays null.
    if (params_.effectSlots > 0) {
        effects_ = static_cast<InputLayerEffect**>(
            Allocate(sizeof(InputLayerEffect*) * params_.effectSlots, "InputLayerEffects"));
        if (effects_ != nullptr) {
            effectCount_ = params_.effectSlots;
            for (int i = 0; i < effectCount_; ++i)
                effects_[i] = NewInLayer<InputLayerEffect>(this, this);
        }
    }
}

void InputLayerManager::Enumerate() {
    if (sBackend == nullptr || !sBackend->Initialise()) return; // a manager without devices
    backend_ = sBackend;
    for (const DeviceDesc& desc : backend_->Enumerate()) {
        InputLayerDevice* device = InputLayerDevice::Create(this, desc);
        if (device == nullptr) continue;
        // A callback that returns 0 turns the device down, and it is destroyed at once. A
        // controller refused this way has still used up its id.
        if (params_.deviceCreated != nullptr && params_.deviceCreated(device, params_.user, this) == 0)
            InputLayerDevice::Destroy(device);
    }
    // Lets the next manager number its controllers from 0 again.
    sNextControllerId = 0;
}

InputLayerManager::~InputLayerManager() {
    Free(ring_, sizeof(InputLayerEvent) * ringCapacity_);
    ring_ = read_ = write_ = nullptr;
    // Destroying a device makes it remove itself from the list, which shortens the list and ends
    // the loop. The overflow loop below works the same way.
    while (deviceCount_ > 0)
        InputLayerDevice::Destroy(devices_[0]);
    while (overflow_ != nullptr)
        InputLayerDevice::Destroy(overflow_);
    for (int i = 0; i < effectCount_; ++i) {
        if (effects_[i] != nullptr) {
            effects_[i]->~InputLayerEffect();
            Free(effects_[i], sizeof(InputLayerEffect));
        }
    }
    Free(effects_, sizeof(InputLayerEffect*) * effectCount_);
    effects_ = nullptr;
    effectCount_ = 0;
    // Cleared last, because the destructors of devices and effects above still use the backend.
    backend_ = nullptr;
}

int InputLayerManager::AddRef() {
    return ++refCount_;
}

// The last release tears the manager down by hand, matching its placement new. The allocator is
// kept in a local and sAllocator stays set through the destructor, which frees the ring, devices
// and effects through it.
int InputLayerManager::Release() {
    int left = --refCount_;
    if (left > 0) return left;
    sInstance = nullptr;
    IInputLayerAllocator* allocator = sAllocator;
    this->~InputLayerManager();
    allocator->Free(this, sizeof(InputLayerManager));
    allocator->Release();
    sAllocator = nullptr;
    return 0;
}

// Polling happens after the old events are dropped, so the ring then holds only this update's
// events.
void InputLayerManager::Update() {
    read_ = write_; // unread events are discarded
    for (int i = 0; i < deviceCount_; ++i)
        devices_[i]->Poll();
}

// The pointer leads into the ring, so use or copy the event before the next Update, whose polls
// may overwrite the entry.
const InputLayerEvent* InputLayerManager::NextEvent() {
    if (ring_ == nullptr || read_ == write_) return nullptr;
    const InputLayerEvent* e = read_;
    read_ = read_->next;
    return e;
}

void InputLayerManager::PushEvent(const InputLayerEvent& event) {
    if (ring_ == nullptr) return;
    // The copy below would replace the entry's link, so the link is saved and put back. With three
    // entries and none read, events go into entries 0 and 1; a third lands in entry 2, whose next
    // is read_, so write_ stays and that event is never seen.
    InputLayerEvent* next = write_->next;
    *write_ = event;
    write_->next = next;
    // A full ring keeps overwriting its write entry, which readers never see.
    if (next != read_) write_ = next;
}

// False means that the array is full, not that the device is lost: it goes on the overflow list,
// where Update does not poll it but the manager's destructor still destroys it.
bool InputLayerManager::AddDevice(InputLayerDevice* device) {
    if (deviceCount_ >= kMaxDevices) {
        device->nextOverflow_ = overflow_;
        overflow_ = device;
        return false;
    }
    devices_[deviceCount_++] = device;
    RefreshLatest();
    return true;
}

// Handles both lists, and does nothing for a device in neither. Removing A from A, B, C leaves C,
// B, so indexes do not stay fixed. An overflow device is not moved up into the freed place.
void InputLayerManager::RemoveDevice(InputLayerDevice* device) {
    for (int i = 0; i < deviceCount_; ++i) {
        if (devices_[i] == device) {
            devices_[i] = devices_[deviceCount_ - 1]; // the last device takes its place
            devices_[--deviceCount_] = nullptr;
            RefreshLatest();
            return;
        }
    }
    // Walks the links themselves, so the first device and a later one are unlinked by the same
    // assignment.
    for (InputLayerDevice** p = &overflow_; *p != nullptr; p = &(*p)->nextOverflow_) {
        if (*p == device) {
            *p = device->nextOverflow_;
            return;
        }
    }
}

// Rebuilds all three pointers from the array; with several devices of one type, the highest index
// wins.
void InputLayerManager::RefreshLatest() {
    keyboard_ = mouse_ = lastController_ = nullptr;
    for (int i = 0; i < deviceCount_; ++i) {
        InputLayerDevice* d = devices_[i];
        if (d->GetType() == kLayerKeyboard)
            keyboard_ = d;
        else if (d->GetType() == kLayerMouse)
            mouse_ = d;
        else if (d->GetType() == kLayerController)
            lastController_ = d;
    }
}

// Only finds the slot; it counts as taken once Bind sets inUse_.
InputLayerEffect* InputLayerManager::TakeFreeEffectSlot() {
    for (int i = 0; i < effectCount_; ++i)
        if (effects_[i] != nullptr && !effects_[i]->IsInUse()) return effects_[i];
    return nullptr;
}

// ---------------------------------------------------------------- devices

InputLayerDevice::InputLayerDevice(InputLayerManager* manager, int type, uint32_t backendId)
    : type_(type), backendId_(backendId), manager_(manager) {}

// Reaches the backend and the device list through the manager, so the manager must outlive its
// devices.
InputLayerDevice::~InputLayerDevice() {
    ReleaseDevice();
    manager_->RemoveDevice(this);
}

InputLayerDevice* InputLayerDevice::Create(InputLayerManager* manager, const DeviceDesc& desc) {
    InputLayerDevice* device = nullptr;
    size_t size = 0;
    // Only the low byte picks the class: 0x0213 is treated as 0x13.
    const int type = desc.type & 0xFF;
    if (type == kDeviceMouse) {
        device = NewInLayer<InputLayerMouse>(manager, manager, desc.id);
        size = sizeof(InputLayerMouse);
    } else if (type == kDeviceKeyboard) {
        device = NewInLayer<InputLayerKeyboard>(manager, manager, desc.id);
        size = sizeof(InputLayerKeyboard);
    } else if (type >= kDeviceJoystick && type <= kDeviceFirstPerson) {
        device = NewInLayer<InputLayerController>(manager, manager, desc.id, sNextControllerId++);
        size = sizeof(InputLayerController);
    }
    // Destroy has only a base pointer, so the size of the real class is kept for Free. An unknown
    // type leaves device null.
    if (device != nullptr) device->size_ = size;
    return device;
}

void InputLayerDevice::Destroy(InputLayerDevice* device) {
    if (device == nullptr) return;
    // The manager and the size are read first, because they cannot be read from the device after
    // its destructor.
    InputLayerManager* manager = device->manager_;
    size_t size = device->size_;
    device->~InputLayerDevice();
    manager->Free(device, size);
}

bool InputLayerDevice::Open() {
    IInputBackend* b = manager_->Backend();
    DeviceInfo info;
    if (b != nullptr && b->Open(backendId_, info) == kOk) {
        CopyName(instanceName_, info.instanceName);
        CopyName(productName_, info.productName);
        open_ = true;
    }
    // A device that failed to open is registered too. Its Poll then returns at once, and the
    // manager still destroys it.
    manager_->AddDevice(this);
    return open_;
}

// Returns 0 on success and 4 when the device is not open or the backend gives another error.
int InputLayerDevice::Acquire() {
    if (!open_) return 4;
    IInputBackend* b = manager_->Backend();
    int32_t r;
    // Backends never report a device that has gone with "input lost", so
    // this wait ends.
    while ((r = b->Acquire(backendId_)) == kErrInputLost)
        platform::sys::YieldThread();
    return r == kOk ? 0 : 4;
}

// Clears open_, so a second call does nothing.
void InputLayerDevice::ReleaseDevice() {
    if (!open_) return;
    IInputBackend* b = manager_->Backend();
    if (b != nullptr) {
        b->Unacquire(backendId_);
        b->Close(backendId_);
    }
    open_ = false;
}

// Takes the event by value in order to stamp it with this device and the backend's tick count.
void InputLayerDevice::Push(InputLayerEvent event) {
    event.device = this;
    IInputBackend* b = manager_->Backend();
    event.time = b != nullptr ? b->TickCount() : 0;
    manager_->PushEvent(event);
}

InputLayerKeyboard::InputLayerKeyboard(InputLayerManager* manager, uint32_t backendId)
    : InputLayerDevice(manager, kLayerKeyboard, backendId) {
    // Does not acquire the device; a failed read in Poll does that, and a later poll then reads
    // it. The mouse works the same way.
    Open();
}

// Bit 0x80 marks a key that is down, and either key of a pair sets the flag. It reads the stored
// keys_, not the fresh reading.
int InputLayerKeyboard::Modifiers() const {
    int m = 0;
    if ((keys_[42] | keys_[54]) & 0x80) m |= kModShift;
    if ((keys_[29] | keys_[157]) & 0x80) m |= kModControl;
    if ((keys_[56] | keys_[184]) & 0x80) m |= kModAlt;
    return m;
}

void InputLayerKeyboard::Poll() {
    if (!open_) return;
    IInputBackend* b = manager_->Backend();
    uint8_t keys[256];
    // A failed read leaves keys_ as it was, so no false releases are reported.
    if (b->ReadKeyboard(backendId_, keys) != kOk) {
        Acquire();
        return;
    }
    if (!manager_->HasEventRing()) return;
    IKeyboardServices* kb = GetInputLayerKeyboardServices();
    for (int scan = 0; scan < 256; ++scan) {
        if (keys[scan] == keys_[scan]) continue;
        // Stored before Modifiers() runs, so a Shift press already carries the Shift flag.
        // Modifier keys with higher scan codes still count as they were at the last poll.
        keys_[scan] = keys[scan];
        InputLayerEvent e;
        e.cls = kClassButton;
        e.kind = (keys[scan] & 0x80) ? kEventPressed : kEventReleased;
        e.index = scan;
        // Without keyboard services the virtual key is 0, and only characters found by scan code
        // remain, such as 13 for scan 156.
        e.virtualKey = kb != nullptr ? static_cast<int32_t>(kb->ScanToVirtualKey(scan) & 0xFF) : 0;
        e.modifiers = Modifiers();
        if (e.kind == kEventPressed)
            e.character = KeyPressCharacter(scan, e.virtualKey, (e.modifiers & kModShift) != 0,
                                            kb != nullptr && kb->CapsLock(), kb != nullptr && kb->NumLock());
        Push(e);
    }
}

InputLayerMouse::InputLayerMouse(InputLayerManager* manager, uint32_t backendId)
    : InputLayerDevice(manager, kLayerMouse, backendId) {
    Open();
}

void InputLayerMouse::Poll() {
    if (!open_) return;
    MouseState s;
    if (manager_->Backend()->ReadMouse(backendId_, s) != kOk) {
        Acquire();
        return;
    }
    if (!manager_->HasEventRing()) return;
    // The event carries no amounts; they are left in state_, where they stay until the next
    // motion.
    if (s.x != 0 || s.y != 0 || s.wheel != 0) {
        state_.x = s.x;
        state_.y = s.y;
        state_.wheel = s.wheel;
        InputLayerEvent e;
        e.cls = kClassMouseMotion;
        e.kind = kEventChanged;
        Push(e);
    }
    for (int i = 0; i < 8; ++i) {
        if (s.buttons[i] == state_.buttons[i]) continue;
        state_.buttons[i] = s.buttons[i];
        InputLayerEvent e;
        e.cls = kClassButton;
        e.kind = s.buttons[i] != 0 ? kEventPressed : kEventReleased;
        e.index = i;
        Push(e);
    }
}

InputLayerController::InputLayerController(InputLayerManager* manager, uint32_t backendId, int id)
    : InputLayerDevice(manager, kLayerController, backendId) {
    id_ = id;
    // A controller that could not be opened keeps its id but asks the backend for nothing more.
    if (!Open()) return;
    IInputBackend* b = manager_->Backend();
    DeviceCaps caps;
    if (b->GetCaps(backendId_, caps) == kOk) {
        axes_ = caps.axes;
        // Poll uses these counts to index the state arrays, so they are capped at 128 buttons and
        // 4 hats.
        buttons_ = caps.buttons < 128 ? caps.buttons : 128;
        hats_ = caps.hats < 4 ? caps.hats : 4;
        capabilities_ = (caps.attached ? kAttached : 0u) | (caps.forceFeedback ? kForceFeedback : 0u);
    }
    b->SetAutoCentre(backendId_, false);
    Acquire();
    // Starting from zeros, the first poll that gets through reports every reading other than 0 as
    // a change.
    std::memset(&state_, 0, sizeof state_);
    if (capabilities_ & kForceFeedback) effectMask_ = b->EffectTypes(backendId_);
}

void InputLayerController::Poll() {
    if (!open_) return;
    IInputBackend* b = manager_->Backend();
    if (b->Poll(backendId_) != kOk) {
        Acquire();
        return;
    }
    JoystickState s;
    // Unlike a failed poll above, a failed read does not acquire the device again; the old state
    // simply stays.
    if (b->ReadJoystick(backendId_, s) != kOk) return;
    if (!manager_->HasEventRing()) return;
    int32_t* w = state_.words;
    // Sent once, ahead of the first change events.
    if (!polledOnce_) {
        polledOnce_ = true;
        InputLayerEvent e;
        e.kind = kEventFirstPoll;
        Push(e);
    }
    // Events name only the class and index, so the new value is written to state_ before each
    // call.
    auto pushChange = [&](int cls, int index) {
        InputLayerEvent e;
        e.kind = kEventChanged;
        e.cls = cls;
        e.index = index;
        Push(e);
    };
    // The three axes share one event: X and Y moving in the same poll give a single kClassAxes
    // event. The rotations below do the same.
    if (w[ControllerState::kX] != s.axes[0] || w[ControllerState::kY] != s.axes[1] ||
        w[ControllerState::kZ] != s.axes[2]) {
        w[ControllerState::kX] = s.axes[0];
        w[ControllerState::kY] = s.axes[1];
        w[ControllerState::kZ] = s.axes[2];
        pushChange(kClassAxes, 0);
    }
    if (w[ControllerState::kRx] != s.axes[3] || w[ControllerState::kRy] != s.axes[4] ||
        w[ControllerState::kRz] != s.axes[5]) {
        w[ControllerState::kRx] = s.axes[3];
        w[ControllerState::kRy] = s.axes[4];
        w[ControllerState::kRz] = s.axes[5];
        pushChange(kClassRotations, 0);
    }
    for (int i = 0; i < 2; ++i) {
        if (w[ControllerState::kSliders + i] == s.sliders[i]) continue;
        w[ControllerState::kSliders + i] = s.sliders[i];
        pushChange(kClassSlider, i);
    }
    for (int i = 0; i < hats_; ++i) {
        // Compared as a signed word: a reading of 0xFFFFFFFF is stored as -1.
        const int32_t hat = static_cast<int32_t>(s.hats[i]);
        if (w[ControllerState::kHats + i] == hat) continue;
        w[ControllerState::kHats + i] = hat;
        pushChange(kClassHat, i);
    }
    for (int i = 0; i < buttons_; ++i) {
        if (w[ControllerState::kButtons + i] == s.buttons[i]) continue;
        w[ControllerState::kButtons + i] = s.buttons[i];
        InputLayerEvent e;
        e.cls = kClassButton;
        e.kind = s.buttons[i] != 0 ? kEventPressed : kEventReleased;
        e.index = i;
        Push(e);
    }
}

// Gives null without force feedback or a free slot. The result of Bind is not passed on: when the
// backend could not create the effect, the slot still comes back, and its Start returns false.
InputLayerEffect* InputLayerController::CreateEffect(const EffectDescription& description) {
    if (!(capabilities_ & kForceFeedback)) return nullptr;
    InputLayerEffect* slot = manager_->TakeFreeEffectSlot();
    if (slot == nullptr) return nullptr;
    slot->Bind(this, description);
    currentEffect_ = slot;
    return slot;
}

// ---------------------------------------------------------------- effects

InputLayerEffect::InputLayerEffect(InputLayerManager* manager) : manager_(manager) {}

// An effect that plays is stopped before it is released.
InputLayerEffect::~InputLayerEffect() {
    IInputBackend* b = manager_->Backend();
    if (hasEffect_ && b != nullptr) {
        if (playing_) b->StopEffect(effect_);
        b->ReleaseEffect(effect_);
    }
    hasEffect_ = false;
    playing_ = false;
}

bool InputLayerEffect::Bind(InputLayerDevice* device, const EffectDescription& description) {
    device_ = device;
    inUse_ = true;
    // Cleared before SetDescription, so the new effect does not start by itself in place of an
    // earlier one.
    playing_ = false;
    return SetDescription(description);
}

// Replaces the backend effect, as the old one is released and a new one created. The description
// is stored first, so it is kept even when this returns false. If creation fails, the old effect
// is already gone.
bool InputLayerEffect::SetDescription(const EffectDescription& description) {
    description_ = description;
    IInputBackend* b = manager_->Backend();
    if (b == nullptr || device_ == nullptr || !device_->IsOpen()) return false;
    // Remembered here because playing_ is cleared below; an effect that was playing is started
    // again with the new description.
    const bool wasPlaying = playing_;
    if (hasEffect_) {
        if (playing_) b->StopEffect(effect_);
        b->ReleaseEffect(effect_);
        hasEffect_ = false;
        playing_ = false;
    }
    uint32_t id = 0;
    if (b->CreateEffect(device_->GetBackendId(), description_.words, id) != kOk) return false;
    effect_ = id;
    hasEffect_ = true;
    if (wasPlaying) Start();
    return true;
}

bool InputLayerEffect::Start() {
    IInputBackend* b = manager_->Backend();
    if (!hasEffect_ || b == nullptr) return false;
    int32_t r = b->StartEffect(effect_);
    // These results mean the device is not held, so it is acquired and the start tried once more;
    // other errors fail at once.
    if (r == kErrNotExclusiveAcquired || r == kErrInputLost || r == kErrNotAcquired) {
        if (device_ != nullptr && device_->Acquire() == 0) r = b->StartEffect(effect_);
    }
    if (r == kOk) playing_ = true;
    return r == kOk;
}

bool InputLayerEffect::Stop() {
    IInputBackend* b = manager_->Backend();
    if (!hasEffect_ || b == nullptr) return false;
    // An effect that is no longer playing counts as stopped, and the backend is not asked to stop
    // it.
    if (!b->IsEffectPlaying(effect_)) return true;
    if (b->StopEffect(effect_) != kOk) return false;
    playing_ = false;
    return true;
}

// Asks the backend instead of reading playing_, which records a successful Start and does not
// change when an effect ends by itself.
bool InputLayerEffect::IsPlaying() {
    IInputBackend* b = manager_->Backend();
    return hasEffect_ && b != nullptr && b->IsEffectPlaying(effect_);
}
