/*
 * Exercises the layer below the game devices: a reference-counted manager that finds the scripted
 * devices, polls them into stored state, queues events for changes and keeps a pool of
 * force-feedback effects. A test adds devices, gets the manager, changes `input`, calls Update and
 * then takes events until NextEvent gives null. The manager is given the fixture's counting
 * allocator, and TearDown expects its count to be back at zero, so each fixture test checks for
 * leaks too. Two plain tests cover typed characters and the default effect, which need no manager.
 */
#include "input/dinput/InputLayer.h"
#include "platform/input/ScriptedInput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using platform::input::JoystickState;
using platform::input::ScriptedInput;

// Counts the layer's allocations so that every object is seen freed.
class CountingAllocator : public IInputLayerAllocator {
public:
    void* Allocate(size_t size, const char*, uint32_t, size_t, size_t) override {
        ++live;
        // The block is zeroed, so an object built in it does not start from leftover bytes.
        return std::calloc(1, size);
    }
    void Free(void* block, size_t) override {
        --live;
        std::free(block);
    }
    // Only counted, because the allocator is a member of the fixture and must not delete itself.
    void Release() override { ++released; }
    int live = 0;
    int released = 0;
};

class InputLayer : public ::testing::Test {
protected:
    void SetUp() override { SetInputLayerPlatform(&input, &input); }
    void TearDown() override {
        // Loops because a test may end with several references held, or with the manager already
        // gone.
        while (InputLayerManager* m = InputLayerManager::Instance())
            m->Release();
        // Done after the manager is gone, so that its devices are let go while the platform is
        // still set.
        SetInputLayerPlatform(nullptr, nullptr);
        EXPECT_EQ(alloc.live, 0);
    }
    // `events` is the size of the event ring and `effects` the number of effect slots. If a
    // manager already exists it is returned as it is, whatever is passed here.
    InputLayerManager* Make(int events = 32, int effects = 0) {
        InputLayerParams p;
        p.allocator = &alloc;
        p.eventCapacity = events;
        p.effectSlots = effects;
        return InputLayerManager::Get(p);
    }
    // Uses up the waiting events and returns how many there were.
    int Drain(InputLayerManager* m) {
        int n = 0;
        while (m->NextEvent() != nullptr)
            ++n;
        return n;
    }

    ScriptedInput input;
    CountingAllocator alloc;
};

TEST_F(InputLayer, ReferenceCountingKeepsOneManagerUntilTheLastRelease) {
    input.AddKeyboard();
    InputLayerManager* m = Make();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Make(), m); // the existing manager, no reference added
    EXPECT_EQ(m->AddRef(), 2);
    EXPECT_EQ(m->Release(), 1);
    EXPECT_EQ(InputLayerManager::Instance(), m);
    EXPECT_EQ(m->Release(), 0);
    EXPECT_EQ(InputLayerManager::Instance(), nullptr);
    EXPECT_EQ(alloc.live, 0);
    // The layer hands the allocator back exactly once, along with the last reference.
    EXPECT_EQ(alloc.released, 1);
}

TEST_F(InputLayer, EnumeratesByTypeWithControllerIdsInOrder) {
    input.AddDevice(17, "unknown kind"); // skipped
    const uint32_t pad0 = input.AddController("pad zero");
    input.AddKeyboard("first keyboard");
    const uint32_t kb2 = input.AddKeyboard("second keyboard");
    input.AddMouse();
    input.AddController("wheel", 6, 16, 0, false, 0, platform::input::kDeviceDriving);
    InputLayerManager* m = Make();
    // Six devices were added and the one of unknown type does not count.
    ASSERT_EQ(m->GetDeviceCount(), 5);
    // With several keyboards present, the last one found is the one returned.
    EXPECT_STREQ(m->GetKeyboard()->GetProductName(), "second keyboard");
    EXPECT_EQ(m->GetKeyboard()->GetBackendId(), kb2);
    EXPECT_STREQ(m->GetLastController()->GetProductName(), "wheel");
    // Ids count controllers only, so the wheel is 1 although two keyboards and a mouse came before
    // it. Its driving type still makes it a controller.
    EXPECT_EQ(m->GetLastController()->GetId(), 1);
    EXPECT_EQ(m->GetDevice(0)->GetBackendId(), pad0);
    EXPECT_EQ(m->GetDevice(0)->GetId(), 0);
    EXPECT_NE(m->GetMouse(), nullptr);
}

TEST_F(InputLayer, FailedCreationGivesAManagerWithoutDevices) {
    input.AddKeyboard();
    input.SetInitialiseResult(false);
    InputLayerManager* m = Make();
    // A failed start still gives a usable object, so callers can update it and ask for events
    // without a special case.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetDeviceCount(), 0);
    m->Update();
    EXPECT_EQ(m->NextEvent(), nullptr);
}

// Returning 0 has the manager destroy the new device, and 1 keeps it. The user pointer carries the
// call counter.
int RefuseControllers(InputLayerDevice* device, void* user, InputLayerManager*) {
    ++*static_cast<int*>(user);
    return device->GetType() == kLayerController ? 0 : 1;
}

TEST_F(InputLayer, CreationCallbackCanDestroyADevice) {
    input.AddController("pad");
    input.AddKeyboard();
    int calls = 0;
    InputLayerParams p;
    p.allocator = &alloc;
    p.eventCapacity = 4;
    p.deviceCreated = &RefuseControllers;
    p.user = &calls;
    InputLayerManager* m = InputLayerManager::Get(p);
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(m->GetDeviceCount(), 1);
    // The lookup for the last controller must not go on pointing at the device that was destroyed.
    EXPECT_EQ(m->GetLastController(), nullptr);
    EXPECT_EQ(m->GetDevice(0)->GetType(), kLayerKeyboard);
}

TEST_F(InputLayer, DevicesPastThirtyTwoAreNeverPolledButStillFreed) {
    for (int i = 0; i < 34; ++i)
        input.AddKeyboard("kb" + std::to_string(i));
    InputLayerManager* m = Make();
    EXPECT_EQ(m->GetDeviceCount(), 32);
    // Device numbers start at 0, so 33 is the second of the two keyboards past the limit; its key
    // must cause no event.
    input.SetKey(33, 30, true); // the 34th keyboard
    input.SetKey(31, 30, true); // the 32nd
    m->Update();
    const InputLayerEvent* e = m->NextEvent();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->device->GetProductName(), "kb31");
    EXPECT_EQ(m->NextEvent(), nullptr);
    // TearDown checks that the two extra devices were freed with the rest.
}

TEST_F(InputLayer, LongDeviceNamesAreCutTo259Characters) {
    input.AddController(std::string(400, 'n'));
    InputLayerManager* m = Make();
    // 259 characters and the terminator make 260.
    EXPECT_EQ(std::string(m->GetDevice(0)->GetProductName()), std::string(259, 'n'));
}

TEST_F(InputLayer, EventRingShowsAtMostCapacityLessOne) {
    const uint32_t kb = input.AddKeyboard();
    InputLayerManager* m = Make(32);
    // Presses forty keys, scan codes 2 to 41. A ring of 32 shows 31 of them, 2 to 32, and drops
    // the other nine.
    for (uint32_t scan = 2; scan < 42; ++scan)
        input.SetKey(kb, scan, true);
    m->Update();
    const InputLayerEvent* first = m->NextEvent();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->index, 2); // the oldest survive
    // One is added for the event already taken into `first`.
    EXPECT_EQ(Drain(m) + 1, 31);
    // All forty keys are stored even though the ring dropped events.
    EXPECT_EQ(m->GetKeyboard()->IsKeyDown(41), 0x80);
    // The next update discards anything unread.
    input.SetKey(kb, 2, false);
    m->Update();
    EXPECT_EQ(Drain(m), 1);
}

TEST_F(InputLayer, WithoutARingNoStateIsStored) {
    const uint32_t kb = input.AddKeyboard();
    InputLayerManager* m = Make(0);
    input.SetKey(kb, 30, true);
    m->Update();
    EXPECT_EQ(m->NextEvent(), nullptr);
    // A capacity of 0 turns off more than the events. A ring that is full still has the key state
    // stored, but without a ring the state stays 0, so a caller that only wants state needs a ring
    // as well.
    EXPECT_EQ(m->GetKeyboard()->IsKeyDown(30), 0);
}

TEST_F(InputLayer, KeyboardEventsCarryVirtualKeyModifiersAndCharacter) {
    const uint32_t kb = input.AddKeyboard();
    InputLayerManager* m = Make();
    input.SetKey(kb, 42, true); // left shift
    m->Update();
    // Removes the shift key's own event, so that the next one read belongs to A.
    Drain(m);
    input.SetKey(kb, 30, true); // A
    m->Update();
    const InputLayerEvent* e = m->NextEvent();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, kEventPressed);
    EXPECT_EQ(e->cls, kClassButton);
    EXPECT_EQ(e->virtualKey, 'A');
    EXPECT_EQ(e->modifiers, kModShift);
    EXPECT_EQ(e->character, 'A'); // caps lock off, shift held
    input.SetKey(kb, 30, false);
    m->Update();
    e = m->NextEvent();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, kEventReleased);
    // Characters come with presses only; shift is still held here and the release has none.
    EXPECT_EQ(e->character, 0);
}

// A letter is upper case when exactly one of shift and caps lock is on, so both together give 'a'.
// Keypad digits need num lock. Scan codes 71 and 199 share virtual key 36, and only the scan code
// tells keypad 7 from the home key. 0 means that the key types nothing.
TEST(InputLayerCharacters, TypedCharacters) {
    struct Case {
        int scan, vk;
        bool shift, caps, num;
        int expected;
    } cases[] = {
        {30, 'A', false, false, false, 'a'},  {30, 'A', true, false, false, 'A'},
        {30, 'A', false, true, false, 'A'},   {30, 'A', true, true, false, 'a'},
        {3, '2', false, false, false, '2'},   {3, '2', true, false, false, '@'},
        {11, '0', true, false, false, ')'},   {39, 186, false, false, false, ';'},
        {39, 186, true, false, false, ':'},   {40, 222, true, false, false, '"'},
        {43, 220, false, false, false, '\\'}, {156, 13, false, false, false, 13},
        {28, 13, false, false, false, 13},    {57, 32, false, false, false, ' '},
        {55, 106, false, false, false, '*'},  {78, 107, false, false, false, '+'},
        {181, 111, false, false, false, '/'}, {71, 36, false, false, true, '7'},
        {71, 36, false, false, false, 0},     {83, 46, false, false, true, '.'},
        {199, 36, false, false, true, 0}, // the navigation home key is not the keypad's
        {203, 37, false, false, true, 0},     {59, 112, false, false, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyPressCharacter(c.scan, c.vk, c.shift, c.caps, c.num), c.expected)
            << "scan " << c.scan << " shift " << c.shift << " caps " << c.caps << " num " << c.num;
}

TEST_F(InputLayer, ControllerEventsByClass) {
    const uint32_t pad = input.AddController("pad", 6, 12, 1);
    InputLayerManager* m = Make();
    JoystickState s;
    s.axes[1] = 0;        // Y
    s.axes[5] = 65535;    // Rz
    s.sliders[1] = 100;   // slider 1
    s.hats[0] = 9000;     // hat 0 right
    s.hats[2] = 0;        // beyond the device's one hat: not reported
    s.buttons[3] = 0x80;  // button 3
    s.buttons[20] = 0x80; // beyond its 12 buttons
    input.SetJoystick(pad, s);
    m->Update();
    // Kind and class are packed into one number for easy comparison: 21 is kind 2, a press, with
    // class 1, a button. The expected order is the first-poll event, then axis, rotation, slider,
    // hat and button.
    std::vector<std::pair<int, int>> seen; // kind*10+class, index
    while (const InputLayerEvent* e = m->NextEvent())
        seen.emplace_back(e->kind * 10 + e->cls, e->index);
    const std::vector<std::pair<int, int>> expected = {
        {0, 0}, {43, 0}, {44, 0}, {45, 1}, {46, 0}, {21, 3},
    };
    EXPECT_EQ(seen, expected);
    const ControllerState& st = static_cast<const InputLayerController*>(m->GetDevice(0))->State();
    EXPECT_EQ(st.words[ControllerState::kY], 0);
    EXPECT_EQ(st.words[ControllerState::kRz], 65535);
    EXPECT_EQ(st.words[ControllerState::kButtons + 3], 0x80);
    // An input the device does not have is kept out of the stored state too, not just out of the
    // events.
    EXPECT_EQ(st.words[ControllerState::kButtons + 20], 0);
    m->Update(); // nothing changed: no events, and no second first-poll event
    EXPECT_EQ(m->NextEvent(), nullptr);
}

TEST_F(InputLayer, AcquireRetriesLostInputOnly) {
    const uint32_t pad = input.AddController("pad");
    InputLayerManager* m = Make();
    InputLayerDevice* d = m->GetDevice(0);
    // Creating the manager may already have acquired the device, so only the difference in calls
    // is compared.
    const int before = input.AcquireCalls(pad);
    input.FailAcquire(pad, 2);
    EXPECT_EQ(d->Acquire(), 0);
    // Two refusals and then the success make three calls.
    EXPECT_EQ(input.AcquireCalls(pad) - before, 3);
    // Lost input is worth trying again, but this error is not, and the result is 4.
    input.FailAcquire(pad, 0, platform::input::kErrFailed);
    EXPECT_EQ(d->Acquire(), 4);
    // A device that has gone answers "unplugged", so the wait cannot hang.
    input.Close(pad);
    EXPECT_EQ(d->Acquire(), 4);
}

TEST_F(InputLayer, FailedPollReacquiresAndReportsNothing) {
    const uint32_t pad = input.AddController("pad");
    InputLayerManager* m = Make();
    JoystickState s;
    s.buttons[0] = 0x80;
    input.SetJoystick(pad, s);
    input.FailPoll(pad, 1);
    const int before = input.AcquireCalls(pad);
    m->Update();
    EXPECT_EQ(m->NextEvent(), nullptr);
    // The failed poll asks for the device back within the same update, so the next update can read
    // it.
    EXPECT_EQ(input.AcquireCalls(pad) - before, 1);
    m->Update();
    const InputLayerEvent* e = m->NextEvent();
    ASSERT_NE(e, nullptr);
    // The failed poll did not use up the first-poll event, which still comes before the button's
    // press.
    EXPECT_EQ(e->kind, kEventFirstPoll);
}

TEST_F(InputLayer, EffectPool) {
    const uint32_t ff = input.AddController(
        "ff wheel", 6, 16, 1, true, platform::input::kEffectConstant | platform::input::kEffectSpring);
    input.AddController("plain pad");
    InputLayerManager* m = Make(32, 2);
    InputLayerDevice* wheel = m->GetDevice(0);
    InputLayerDevice* pad = m->GetDevice(1);
    EXPECT_EQ(wheel->GetSupportedEffects(),
              platform::input::kEffectConstant | platform::input::kEffectSpring);
    // Both slots of the pool are free here, so the refusal comes from the device.
    EXPECT_EQ(pad->CreateEffect(EffectDescription::Defaults()), nullptr); // no force feedback

    EffectDescription spring = EffectDescription::Defaults();
    // Word 0 selects the kind of effect.
    spring.words[0] = platform::input::kEffectSpring;
    InputLayerEffect* a = wheel->CreateEffect(spring);
    InputLayerEffect* b = wheel->CreateEffect(EffectDescription::Defaults());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The current effect is the one created last.
    EXPECT_EQ(wheel->GetCurrentEffect(), b);
    EXPECT_EQ(wheel->CreateEffect(EffectDescription::Defaults()), nullptr); // pool full
    EffectDescription got;
    a->GetDescription(got);
    EXPECT_EQ(got.words[0], platform::input::kEffectSpring);

    // A start refused for lack of acquisition acquires and starts again.
    input.FailStart(1, platform::input::kErrNotAcquired);
    EXPECT_TRUE(a->Start());
    EXPECT_TRUE(a->IsPlaying());
    // A new description replaces a playing effect and keeps it playing.
    EXPECT_TRUE(a->SetDescription(EffectDescription::Defaults()));
    EXPECT_TRUE(a->IsPlaying());
    EXPECT_TRUE(a->Stop());
    EXPECT_FALSE(a->IsPlaying());
    a->Free();
    // Freeing returned the slot to the pool, so the same object is handed out again.
    EXPECT_EQ(wheel->CreateEffect(EffectDescription::Defaults()), a);

    int creates = 0, releases = 0;
    for (const auto& call : input.EffectLog()) {
        EXPECT_EQ(call.device, ff);
        creates += call.kind == ScriptedInput::EffectCall::Create;
        releases += call.kind == ScriptedInput::EffectCall::Release;
    }
    // The four are a, b, the replacement made by SetDescription, and a again after Free. The
    // request refused by the full pool never reached the platform.
    EXPECT_EQ(creates, 4);
    // One release comes from the replacement and one from Free; b and the second a are still alive
    // at this point.
    EXPECT_EQ(releases, 2);
}

TEST(InputLayerEffectDefaults, FreshDescription) {
    const EffectDescription d = EffectDescription::Defaults();
    // Thirteen values are listed, and the language sets the remaining thirteen to 0, so those
    // words are checked to be zero too.
    const int32_t expected[26] = {1, 10000, 10000, 1000000, 0, 0, -1, -1, 1, 2, 0, 1, 2};
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(d.words[i], expected[i]) << "word " << i;
}

} // namespace
