#pragma once
// The device layer under the game's input: one reference-counted manager
// enumerates every keyboard, mouse and game controller of the input
// platform, opens each as a device object, polls them on request, keeps each
// device's last state in a plain record callers read directly, and reports
// every change as an event in a bounded ring. It can also play
// force-feedback effects on game controllers out of a fixed pool of slots.
//
// Every object of the layer is allocated through the allocator installed by
// the first InputLayerManager::Get.
#include "platform/input/InputBackend.h"

#include <cstddef>
#include <cstdint>

class InputLayerManager;
class InputLayerDevice;
class InputLayerEffect;

// The platform the layer runs on (null: creation fails, no devices). Set by
// the program's start-up and by tests before the manager is created.
void SetInputLayerPlatform(platform::input::IInputBackend* backend,
                           platform::input::IKeyboardServices* keyboard);
platform::input::IInputBackend* GetInputLayerBackend();
platform::input::IKeyboardServices* GetInputLayerKeyboardServices();

class IInputLayerAllocator {
public:
    virtual ~IInputLayerAllocator() = default;
    virtual void* Allocate(size_t size, const char* name, uint32_t flags, size_t alignment,
                           size_t alignOffset) = 0;
    virtual void Free(void* block, size_t size) = 0;
    // The layer no longer uses this allocator.
    virtual void Release() = 0;
};

// An allocator over the heap; Release does nothing.
IInputLayerAllocator* DefaultInputLayerAllocator();

// Called for every device the enumeration creates; 0 destroys the device.
using InputLayerDeviceCreated = int (*)(InputLayerDevice* device, void* user, InputLayerManager* manager);

struct InputLayerParams {
    IInputLayerAllocator* allocator = nullptr; // null: the default allocator
    void* window = nullptr;
    InputLayerDeviceCreated deviceCreated = nullptr;
    void* user = nullptr;
    int eventCapacity = 0;
    int effectSlots = 0;
};

enum InputLayerDeviceType : int { kLayerKeyboard = 1, kLayerMouse = 2, kLayerController = 3 };

enum InputLayerEventKind : int {
    kEventFirstPoll = 0,
    kEventPressed = 2,
    kEventReleased = 3,
    kEventChanged = 4
};
enum InputLayerEventClass : int {
    kClassNone = 0,
    kClassButton = 1, // a key or a button
    kClassMouseMotion = 2,
    kClassAxes = 3,
    kClassRotations = 4,
    kClassSlider = 5,
    kClassHat = 6,
};
enum InputLayerModifier : int { kModShift = 1, kModControl = 2, kModAlt = 4 };

struct InputLayerEvent {
    InputLayerDevice* device = nullptr;
    int32_t kind = 0;
    int32_t cls = 0;
    int32_t index = 0;
    uint32_t time = 0;
    int32_t virtualKey = 0; // keyboard events only
    int32_t character = 0;  // keyboard presses only
    int32_t modifiers = 0;  // keyboard events only
    InputLayerEvent* next = nullptr;
};

// The game controller state record: 140 words.
struct ControllerState {
    enum : int {
        kX = 0,
        kY = 1,
        kZ = 2,
        kButtons = 3,
        kRx = 131,
        kRy = 132,
        kRz = 133,
        kSliders = 134,
        kHats = 136
    };
    int32_t words[140];
};
static_assert(sizeof(ControllerState) == 560);

struct MouseRecord {
    int32_t x;
    int32_t y;
    int32_t wheel;
    uint8_t buttons[8];
};
static_assert(sizeof(MouseRecord) == 20);

// The character a key press types: scan code, virtual key and the shift,
// caps-lock and num-lock states.
int KeyPressCharacter(int scanCode, int virtualKey, bool shift, bool capsLock, bool numLock);

// The effect description of 26 words.
struct EffectDescription {
    int32_t words[26];
    static EffectDescription Defaults();
};
static_assert(sizeof(EffectDescription) == 104);

class IInputLayerManager {
public:
    virtual int AddRef() { return 0; }
    virtual int Release() { return 0; }
    virtual void Update() {}
    virtual InputLayerDevice* GetLastController() { return nullptr; }
    virtual InputLayerDevice* GetMouse() { return nullptr; }
    virtual InputLayerDevice* GetKeyboard() { return nullptr; }
    virtual const InputLayerEvent* NextEvent() { return nullptr; }
    virtual ~IInputLayerManager() = default;
};

class InputLayerManager : public IInputLayerManager {
public:
    static constexpr int kMaxDevices = 32;

    // The existing manager (no reference added), else a new one with these
    // parameters.
    static InputLayerManager* Get(const InputLayerParams& params);
    // The existing manager or null.
    static InputLayerManager* Instance();

    int AddRef() override;
    int Release() override;
    void Update() override;
    InputLayerDevice* GetLastController() override { return lastController_; }
    InputLayerDevice* GetMouse() override { return mouse_; }
    InputLayerDevice* GetKeyboard() override { return keyboard_; }
    const InputLayerEvent* NextEvent() override;

    int GetDeviceCount() const { return deviceCount_; }
    InputLayerDevice* GetDevice(int i) const { return i >= 0 && i < deviceCount_ ? devices_[i] : nullptr; }
    const InputLayerParams& GetParams() const { return params_; }
    bool HasEventRing() const { return ring_ != nullptr; }
    int GetEffectSlotCount() const { return effectCount_; }
    InputLayerEffect* GetEffectSlot(int i) const {
        return i >= 0 && i < effectCount_ ? effects_[i] : nullptr;
    }
    bool IsBackendCreated() const { return backend_ != nullptr; }

    // Used by devices.
    bool AddDevice(InputLayerDevice* device);
    void RemoveDevice(InputLayerDevice* device);
    void PushEvent(const InputLayerEvent& event);
    void* Allocate(size_t size, const char* name);
    void Free(void* block, size_t size);
    InputLayerEffect* TakeFreeEffectSlot();
    platform::input::IInputBackend* Backend() const { return backend_; }

    ~InputLayerManager() override;

private:
    explicit InputLayerManager(const InputLayerParams& params);
    void Enumerate();
    void RefreshLatest();

    InputLayerParams params_;
    int refCount_ = 1;
    InputLayerDevice* devices_[kMaxDevices] = {};
    int deviceCount_ = 0;
    InputLayerDevice* overflow_ = nullptr; // created past the limit: never polled, still freed
    InputLayerDevice* keyboard_ = nullptr;
    InputLayerDevice* mouse_ = nullptr;
    InputLayerDevice* lastController_ = nullptr;
    InputLayerEvent* ring_ = nullptr;
    int ringCapacity_ = 0;
    InputLayerEvent* read_ = nullptr;
    InputLayerEvent* write_ = nullptr;
    platform::input::IInputBackend* backend_ = nullptr;
    InputLayerEffect** effects_ = nullptr;
    int effectCount_ = 0;

    static InputLayerManager* sInstance;
    static IInputLayerAllocator* sAllocator;
    friend class InputLayerDevice;
};

class InputLayerDevice {
public:
    static constexpr int kNameCapacity = 260; // 259 characters and the terminator
    enum : uint32_t { kAttached = 1, kForceFeedback = 2 };

    virtual ~InputLayerDevice();
    virtual const void* GetState() const = 0;
    // 0 on success, 4 on failure; "input lost" is retried.
    virtual int Acquire();
    virtual void ReleaseDevice();
    virtual void Poll() = 0;
    virtual InputLayerEffect* CreateEffect(const EffectDescription&) { return nullptr; }
    virtual InputLayerEffect* GetCurrentEffect() { return nullptr; }
    virtual int IsKeyDown(int) const { return 0; }

    int GetType() const { return type_; }
    const char* GetInstanceName() const { return instanceName_; }
    const char* GetProductName() const { return productName_; }
    bool IsOpen() const { return open_; }
    uint32_t GetCapabilityFlags() const { return capabilities_; }
    int GetAxisCount() const { return axes_; }
    int GetHatCount() const { return hats_; }
    int GetButtonCount() const { return buttons_; }
    uint32_t GetSupportedEffects() const { return effectMask_; }
    InputLayerManager* GetManager() const { return manager_; }
    int GetId() const { return id_; }
    uint32_t GetBackendId() const { return backendId_; }

    // Creates and opens a device of the platform's device type for the
    // manager (null for types the layer skips).
    static InputLayerDevice* Create(InputLayerManager* manager, const platform::input::DeviceDesc& desc);
    static void Destroy(InputLayerDevice* device);

protected:
    InputLayerDevice(InputLayerManager* manager, int type, uint32_t backendId);
    // Opens the platform device; false leaves the device without one.
    bool Open();
    void Push(InputLayerEvent event);

    int type_;
    char instanceName_[kNameCapacity] = {};
    char productName_[kNameCapacity] = {};
    uint32_t backendId_;
    bool open_ = false;
    uint32_t capabilities_ = 0;
    int axes_ = 0;
    int hats_ = 0;
    int buttons_ = 0;
    uint32_t effectMask_ = 0;
    InputLayerManager* manager_;
    int id_ = -1;
    size_t size_ = 0; // allocation size, for freeing
    InputLayerDevice* nextOverflow_ = nullptr;
    friend class InputLayerManager;
};

class InputLayerKeyboard : public InputLayerDevice {
public:
    explicit InputLayerKeyboard(InputLayerManager* manager, uint32_t backendId);
    const void* GetState() const override { return keys_; }
    void Poll() override;
    int IsKeyDown(int scanCode) const override {
        return scanCode >= 0 && scanCode < 256 ? keys_[scanCode] : 0;
    }

private:
    int Modifiers() const;
    uint8_t keys_[256] = {};
};

class InputLayerMouse : public InputLayerDevice {
public:
    explicit InputLayerMouse(InputLayerManager* manager, uint32_t backendId);
    const void* GetState() const override { return &state_; }
    MouseRecord& State() { return state_; }
    void Poll() override;

private:
    MouseRecord state_ = {};
};

class InputLayerController : public InputLayerDevice {
public:
    explicit InputLayerController(InputLayerManager* manager, uint32_t backendId, int id);
    const void* GetState() const override { return &state_; }
    const ControllerState& State() const { return state_; }
    void Poll() override;
    InputLayerEffect* CreateEffect(const EffectDescription& description) override;
    InputLayerEffect* GetCurrentEffect() override { return currentEffect_; }

private:
    ControllerState state_ = {};
    bool polledOnce_ = false;
    InputLayerEffect* currentEffect_ = nullptr;
};

class InputLayerEffect {
public:
    explicit InputLayerEffect(InputLayerManager* manager);
    virtual ~InputLayerEffect();
    virtual bool Start();
    virtual bool Stop();
    virtual bool IsPlaying();
    virtual InputLayerDevice* GetDevice() const { return device_; }
    virtual void GetDescription(EffectDescription& out) const { out = description_; }
    virtual bool SetDescription(const EffectDescription& description);
    virtual bool Bind(InputLayerDevice* device, const EffectDescription& description);
    virtual void Free() { inUse_ = false; }

    bool IsInUse() const { return inUse_; }
    bool HasPlatformEffect() const { return hasEffect_; }

private:
    EffectDescription description_ = EffectDescription::Defaults();
    InputLayerDevice* device_ = nullptr;
    InputLayerManager* manager_;
    bool playing_ = false;
    bool inUse_ = false;
    bool hasEffect_ = false;
    uint32_t effect_ = 0;
};
