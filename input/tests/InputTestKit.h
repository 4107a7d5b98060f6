#pragma once
// Shared set-up of the input tests: the scripted input platform and the
// recording wheel kit installed, the input system with its game device
// created, a vault of controller configurations, and product names that hash
// to a chosen model key.
#include "attrib/Database.h"
#include "attrib/tests/support/VaultWriter.h"
#include "core/Hash.h"
#include "core/Timer.h"
#include "input/ActionQueue.h"
#include "input/ControllerConfig.h"
#include "input/GameDevice.h"
#include "input/InputServices.h"
#include "input/InputSystem.h"
#include "input/SteeringWheel.h"
#include "input/dinput/InputLayer.h"
#include "platform/input/ScriptedInput.h"
#include "platform/wheel/RecordingWheelKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace InputTest {

// A seven-character product name (characters '@'..'`') whose case-folding
// x33 hash is `key`: every 32-bit value has seven base-33 digits.
inline std::string NameWithKey(uint32_t key) {
    // The hash starts at 0xFFFFFFFF and takes h * 33 + c for each character. After seven
    // characters the start value has been multiplied by 33^7 (pow), and the '@' in every place has
    // added offset.
    uint32_t pow = 1, offset = 0;
    for (int i = 0; i < 7; ++i) {
        offset += 64u * pow;
        pow *= 33u;
    }
    // Taking both parts away leaves only the digits. The arithmetic is unsigned, modulo 2^32 like
    // the hash, so it may wrap.
    uint32_t t = key - 0xFFFFFFFFu * pow - offset;
    std::string name(7, '@');
    // The lowest digit comes out first, so the name is filled from its end: t = 34 puts 'A' in the
    // last place, the remaining 1 puts another 'A' before it, and the name is "@@@@@AA".
    for (int i = 6; i >= 0; --i) {
        name[i] = static_cast<char>('@' + t % 33u);
        t /= 33u;
    }
    return name;
}

// One binding of a controller configuration.
struct Bind {
    const char* action; // action name, the attribute
    const char* channel;
    int32_t type;
    float low = 0.0f;
    float highMargin = 0.0f;
};

constexpr uint32_t kInt32Type = 0x5A0F1A11u;
constexpr uint32_t kBindingType = 0x5A0F1A12u;

// A vault of "controller" collections, loaded for the test's lifetime.
class ControllerVault {
public:
    struct Collection {
        uint32_t key;
        std::vector<Bind> binds;
        // Zero means that the collection gets no required-capabilities attribute at all, not one
        // holding 0.
        uint32_t requiredCaps = 0;
    };
    explicit ControllerVault(const std::vector<Collection>& collections) {
        using Attrib::Test::VaultWriter;
        const uint32_t cls = UCrc32("controller").GetValue();
        VaultWriter w("controllers");
        w.AddClass(cls, 0);
        std::vector<uint32_t> defined;
        // Several binds may name the same action, but its attribute is defined once for the class,
        // so repeats are dropped here.
        auto define = [&](uint32_t key, uint32_t type, uint16_t size, bool array) {
            for (uint32_t d : defined)
                if (d == key) return;
            defined.push_back(key);
            w.Define(cls, key, type, size, array);
        };
        define(InputSystem::kRequiredCapabilitiesKey, kInt32Type, 4, false);
        for (const Collection& c : collections)
            for (const Bind& b : c.binds)
                define(Attrib::StringToKey(b.action), kBindingType, sizeof(ActionBindingRecord), true);
        for (const Collection& c : collections) {
            w.AddCollection(cls, c.key);
            if (c.requiredCaps != 0) w.Set(cls, c.key, InputSystem::kRequiredCapabilitiesKey, c.requiredCaps);
            // One action owns one array, so the binds are grouped by action text: A-x, B-y, A-z
            // give A the records x and z, in that order, and B the record y.
            std::vector<std::string> actions;
            for (const Bind& b : c.binds) {
                bool seen = false;
                for (const std::string& a : actions)
                    seen = seen || a == b.action;
                if (!seen) actions.push_back(b.action);
            }
            for (const std::string& a : actions) {
                std::vector<ActionBindingRecord> records;
                for (const Bind& b : c.binds)
                    if (a == b.action)
                        records.push_back(ActionBindingRecord{Attrib::StringToKey(b.channel), b.channel,
                                                              b.type, b.low, b.highMargin});
                w.SetArray(cls, c.key, Attrib::StringToKey(a.c_str()), sizeof(ActionBindingRecord),
                           static_cast<uint16_t>(records.size()), records.data());
            }
        }
        mVault = std::make_unique<Attrib::Test::LoadedVault>("controllers", w.Build());
    }
    ~ControllerVault() {
        Attrib::Database::Get().CollectGarbage();
        mVault->Unload();
    }
    // The constructor does not report a failed load; a test that needs the data asks here.
    bool IsLoaded() const { return mVault->Get() != nullptr; }

private:
    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
};

// The game window and the localised texts as a test scripts them.
struct TestWindow final : InputWindow {
    bool minimised = false;
    void* handle = nullptr;
    std::vector<int> pauseRequests;
    bool IsMinimised() override { return minimised; }
    void RequestPause(int request) override { pauseRequests.push_back(request); }
    void* NativeHandle() override { return handle; }
    void RequestScreenshot() override {}
};
struct TestTexts final : LocalizedTexts {
    std::function<bool(uint32_t key, char* buffer, int capacity)> text;
    bool Text(uint32_t key, char* buffer, int capacity) override {
        // An empty std::function throws when called, so with no script set every text counts as
        // not found.
        return text && text(key, buffer, capacity);
    }
};

// The scripted platform, window and texts and the input system, torn down
// after each test.
class InputWorld : public ::testing::Test {
protected:
    void SetUp() override {
        SetInputLayerPlatform(&input, &input);
        SetSteeringWheelKitBackend(&wheel);
        InputSystem::Get().Reset();
        RealTimeTicks = 1000;
    }
    void TearDown() override {
        // The reset runs while the scripted platform is still installed. The pointers are cleared
        // after it because input and wheel die with the fixture.
        InputSystem::Get().Reset();
        SetInputLayerPlatform(nullptr, nullptr);
        SetSteeringWheelKitBackend(nullptr);
    }
    // Declares a keyboard (and mouse) and starts the input system.
    void Start(bool withMouse = true) {
        // The tests against kNoDevice keep a second Start from adding the same device twice.
        if (keyboard == kNoDevice) keyboard = input.AddKeyboard();
        if (withMouse && mouse == kNoDevice) mouse = input.AddMouse();
        InputSystem& s = InputSystem::Get();
        s.SetEnabled(true);
        s.CreateDevices();
    }
    GameDevice* Device() { return static_cast<GameDevice*>(InputSystem::Get().GetDevice(0)); }
    float Channel(int row) { return Device()->GetChannelValue(row); }
    void Frame() {
        ++RealTimeTicks;
        InputSystem::Get().Update();
    }
    static std::vector<QueuedAction> Drain(ActionQueue& q) {
        std::vector<QueuedAction> out;
        while (const QueuedAction* a = q.GetAction()) {
            // Copied before the pop, after which the pointer may no longer be good.
            out.push_back(*a);
            q.PopAction();
        }
        return out;
    }

    static constexpr uint32_t kNoDevice = 0xFFFFFFFFu;
    platform::input::ScriptedInput input;
    platform::wheel::RecordingWheelKit wheel;
    TestWindow gameWindow;
    TestTexts texts;
    // Declared after gameWindow and texts, so both Scoped members are destroyed before the objects
    // they refer to.
    InputWindowService::Scoped windowInstalled{gameWindow};
    LocalizedTextsService::Scoped textsInstalled{texts};
    uint32_t keyboard = kNoDevice;
    uint32_t mouse = kNoDevice;
};

} // namespace InputTest

inline bool operator==(const QueuedAction& a, const QueuedAction& b) {
    return a.id == b.id && a.port == b.port && a.value == b.value;
}
inline std::ostream& operator<<(std::ostream& os, const QueuedAction& a) {
    return os << "{" << a.id << ", " << a.port << ", " << a.value << "}";
}
