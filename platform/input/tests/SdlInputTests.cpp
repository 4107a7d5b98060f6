/*
 * Checks SdlInput against virtual joysticks and hand-made SDL events, so no real device is needed.
 * A VirtualPad attaches a joystick and sets its values through its own handle, while the tests
 * read them back through SdlInput by id. Keyboard and mouse tests feed events to Observe and then
 * look at what the next readings return. The conversion of effect descriptions to SDL's haptic
 * structures is tested apart from any device, and rumble through a callback that records what the
 * motors were told.
 */
#include "platform/input/SdlInput.h"

#include "platform/input/SdlHaptics.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

using namespace platform::input;

namespace {

// A virtual controller attached for one test and detached after it.
struct VirtualPad {
    // A failed attach leaves index negative and the other members at their defaults, so a test
    // must check index before it uses the pad.
    explicit VirtualPad(Uint16 type, int axes, int buttons, int hats, const char* name,
                        int (*rumble)(void*, Uint16, Uint16) = nullptr, void* user = nullptr) {
        SDL_VirtualJoystickDesc desc{};
        desc.Rumble = rumble;
        desc.userdata = user;
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = type;
        desc.naxes = Uint16(axes);
        desc.nbuttons = Uint16(buttons);
        desc.nhats = Uint16(hats);
        desc.name = name;
        index = SDL_JoystickAttachVirtualEx(&desc);
        // A device index shifts as joysticks come and go, but the instance id stays with this one,
        // so the id is kept for later lookups.
        if (index >= 0) instance = SDL_JoystickGetDeviceInstanceID(index);
        if (index >= 0) handle = SDL_JoystickOpen(index); // the test's own handle sets values
    }
    ~VirtualPad() { Detach(); }
    // Runs twice when a test detaches early, since the destructor calls it again. Resetting handle
    // and instance makes the second call do nothing.
    void Detach() {
        if (handle != nullptr) SDL_JoystickClose(handle);
        handle = nullptr;
        if (instance >= 0) {
            // Detaching takes a current device index, and the one from the constructor may have
            // moved, so the pad is found again by its instance id.
            for (int i = 0; i < SDL_NumJoysticks(); ++i)
                if (SDL_JoystickGetDeviceInstanceID(i) == instance) SDL_JoystickDetachVirtual(i);
        }
        instance = -1;
    }
    // Call this before Detach, which sets instance to -1. A test that needs the id afterwards has
    // to save it first.
    uint32_t Id() const { return SdlInput::kFirstControllerId + uint32_t(instance); }

    int index = -1;
    SDL_JoystickID instance = -1;
    SDL_Joystick* handle = nullptr;
};

class SdlInputTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on an
    // initialised input.
    void SetUp() override { ASSERT_TRUE(input.Initialise()); }
    SdlInput input;
};

TEST_F(SdlInputTest, VirtualControllerReadsThroughTheTableAndUnplugs) {
    const std::string longName(400, 'w');
    // Every count is past what is reported: 10 axes, 130 buttons and 5 hats are expected back as
    // 8, 128 and 4, and the 400-character name cut to kNameLimit.
    VirtualPad pad(SDL_JOYSTICK_TYPE_WHEEL, 10, 130, 5, longName.c_str());
    ASSERT_GE(pad.index, 0) << SDL_GetError();

    bool found = false;
    for (const DeviceDesc& d : input.Enumerate())
        if (d.id == pad.Id()) found = d.type == kDeviceDriving;
    ASSERT_TRUE(found) << "a wheel enumerates as a driving controller";
    DeviceInfo info;
    ASSERT_EQ(input.Open(pad.Id(), info), kOk);
    EXPECT_EQ(info.productName.size(), SdlInput::kNameLimit);
    DeviceCaps caps;
    ASSERT_EQ(input.GetCaps(pad.Id(), caps), kOk);
    EXPECT_EQ(caps.axes, 8);
    EXPECT_EQ(caps.buttons, 128);
    EXPECT_EQ(caps.hats, 4);
    EXPECT_TRUE(caps.attached);
    ASSERT_EQ(input.Acquire(pad.Id()), kOk);

    // SDL's signed axis values are expected shifted up by 32768: -32768 reads as 0, 0 as 32768 and
    // 32767 as 65535.
    SDL_JoystickSetVirtualAxis(pad.handle, 0, -32768);
    SDL_JoystickSetVirtualAxis(pad.handle, 1, 0);
    SDL_JoystickSetVirtualAxis(pad.handle, 5, 32767);
    // Axis 7 lands in sliders[1], with the same shift: 100 + 32768 = 32868.
    SDL_JoystickSetVirtualAxis(pad.handle, 7, 100);
    SDL_JoystickSetVirtualAxis(pad.handle, 9, 32767); // past the sliders: not read
    // Hats read as hundredths of a degree clockwise from up, so right-down is 13500 and left is
    // 27000. Hat 1 is left alone and must read as centred.
    SDL_JoystickSetVirtualHat(pad.handle, 0, SDL_HAT_RIGHTDOWN);
    SDL_JoystickSetVirtualHat(pad.handle, 3, SDL_HAT_LEFT);
    SDL_JoystickSetVirtualButton(pad.handle, 0, 1);
    SDL_JoystickSetVirtualButton(pad.handle, 127, 1);
    // Past the 128 buttons reported, to check that it does not disturb button 127, the last one
    // read.
    SDL_JoystickSetVirtualButton(pad.handle, 129, 1);
    ASSERT_EQ(input.Poll(pad.Id()), kOk);
    JoystickState s;
    ASSERT_EQ(input.ReadJoystick(pad.Id(), s), kOk);
    EXPECT_EQ(s.axes[0], 0);
    EXPECT_EQ(s.axes[1], 32768);
    EXPECT_EQ(s.axes[5], 65535);
    EXPECT_EQ(s.sliders[1], 32868);
    EXPECT_EQ(s.hats[0], 13500u);
    EXPECT_EQ(s.hats[1], JoystickState::kHatCentred);
    EXPECT_EQ(s.hats[3], 27000u);
    EXPECT_EQ(s.buttons[0], 0x80);
    EXPECT_EQ(s.buttons[1], 0);
    EXPECT_EQ(s.buttons[127], 0x80);

    // Unplugged: the old device answers "unplugged" (never "input lost", which
    // callers retry); plugged again it is a new device.
    const uint32_t oldId = pad.Id();
    pad.Detach();
    EXPECT_EQ(input.Poll(oldId), kErrUnplugged);
    EXPECT_EQ(input.ReadJoystick(oldId, s), kErrUnplugged);
    VirtualPad again(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1, "pad");
    ASSERT_GE(again.index, 0) << SDL_GetError();
    bool oldListed = false, newListed = false;
    for (const DeviceDesc& d : input.Enumerate()) {
        oldListed |= d.id == oldId;
        newListed |= d.id == again.Id();
    }
    EXPECT_FALSE(oldListed);
    EXPECT_TRUE(newListed);
    // SDL gives a newly attached joystick a new instance id, so a stale id cannot reach the new
    // pad by mistake.
    EXPECT_NE(again.Id(), oldId);
    // Closing an id whose device has already gone has to be harmless, as a caller may learn of the
    // unplugging late.
    input.Close(oldId);
}

// A fresh effect description as the game's input layer starts one:
// constant, gain 10,000, magnitude 10,000, one second, no trigger, two
// Cartesian axes.
struct Description {
    // Words after the listed ones are zero, so a test needs to set just those that differ from
    // this plain effect.
    int32_t w[kEffectWords] = {kEffectConstant, 10000, 10000, 1000000, 0, 0, -1, -1, 1, 2, 0, 1, 2};
};

// Uses no fixture, because the conversion works on a word array alone and needs no initialised
// input.
TEST(SdlHaptics, DescriptionsBecomeSdlEffectsInSdlsRanges) {
    SDL_HapticEffect e;
    Description constant;
    // Half gain halves the level: -10000 * 5000 / 10000 = -5000, and on SDL's scale -5000 * 32767
    // / 10000 is -16383 with the fraction dropped.
    constant.w[kWordGain] = 5000;
    constant.w[kWordMagnitude] = -10000;
    // Times are given in microseconds and SDL wants milliseconds: 250000 becomes 250, and the
    // default duration of 1000000 becomes 1000.
    constant.w[kWordAttackTime] = 250000;
    constant.w[kWordAttackLevel] = 10000;
    ASSERT_TRUE(HapticEffectFromDescription(constant.w, e));
    EXPECT_EQ(e.type, SDL_HAPTIC_CONSTANT);
    EXPECT_EQ(e.constant.level, -16383) << "the gain scales the level";
    EXPECT_EQ(e.constant.length, 1000u);
    EXPECT_EQ(e.constant.button, 0) << "no trigger";
    EXPECT_EQ(e.constant.attack_length, 250);
    EXPECT_EQ(e.constant.attack_level, 65535);
    EXPECT_EQ(e.constant.direction.type, SDL_HAPTIC_CARTESIAN);

    Description sine;
    sine.w[kWordType] = kEffectSine;
    sine.w[kWordDuration] = -1; // endless
    // Selects polar coordinates, where the one direction word is an angle in hundredths of a
    // degree and passes through unchanged.
    sine.w[kWordCoordinates] = 2;
    sine.w[kWordDirections] = 27000;
    sine.w[kWordTriggerButton] = 3;
    // In order: magnitude 20000 is held to 10000 and gives 32767, offset -2500 gives -8191, phase
    // 40000 is held to 35999, and the period of 50000 microseconds gives 50 milliseconds.
    const int32_t periodic[] = {20000, -2500, 40000,
                                50000}; // magnitude past the range, phase past 359.99 degrees
    std::copy(std::begin(periodic), std::end(periodic), sine.w + kWordParameters);
    ASSERT_TRUE(HapticEffectFromDescription(sine.w, e));
    EXPECT_EQ(e.type, SDL_HAPTIC_SINE);
    EXPECT_EQ(e.periodic.length, SDL_HAPTIC_INFINITY);
    EXPECT_EQ(e.periodic.magnitude, 32767);
    EXPECT_EQ(e.periodic.offset, -8191);
    EXPECT_EQ(e.periodic.phase, 35999);
    EXPECT_EQ(e.periodic.period, 50);
    EXPECT_EQ(e.periodic.button, 4) << "SDL counts trigger buttons from 1";
    EXPECT_EQ(e.periodic.direction.type, SDL_HAPTIC_POLAR);
    EXPECT_EQ(e.periodic.direction.dir[0], 27000);

    Description spring;
    spring.w[kWordType] = kEffectSpring;
    // Centre -5000 gives -16383, and the coefficients 10000 and 2000 give 32767 and 6553.
    // Saturations use the unsigned range, so 10000 gives 65535 and 5000 gives 32767. The deadband
    // of 20000 is past the range and is held to 65535.
    const int32_t condition[] = {-5000, 10000, 2000, 10000, 5000, 20000};
    std::copy(std::begin(condition), std::end(condition), spring.w + kWordParameters);
    ASSERT_TRUE(HapticEffectFromDescription(spring.w, e));
    EXPECT_EQ(e.type, SDL_HAPTIC_SPRING);
    // One set of condition values must be repeated on all three of SDL's axes.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(e.condition.center[axis], -16383);
        EXPECT_EQ(e.condition.right_coeff[axis], 32767);
        EXPECT_EQ(e.condition.left_coeff[axis], 6553);
        EXPECT_EQ(e.condition.right_sat[axis], 65535);
        EXPECT_EQ(e.condition.left_sat[axis], 32767);
        EXPECT_EQ(e.condition.deadband[axis], 65535);
    }

    // Square waves (SDL2 has none), custom effects, masks of several types
    // and unknown codes make nothing.
    for (int32_t type : {int32_t(kEffectSquare), int32_t(kEffectCustom), int32_t(kEffectSine | kEffectSpring),
                         0, -1, 8192}) {
        Description d;
        d.w[kWordType] = type;
        EXPECT_FALSE(HapticEffectFromDescription(d.w, e)) << type;
    }
    // The gain bit is a capability and no effect type, and custom effects are refused above, so
    // just constant and spring remain.
    EXPECT_EQ(
        EffectTypesOfHaptic(SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SPRING | SDL_HAPTIC_CUSTOM | SDL_HAPTIC_GAIN),
        uint32_t(kEffectConstant | kEffectSpring));
}

// What a virtual controller's motors were last told.
struct Motors {
    // Static, so that it fits SDL's C callback, with the object coming back through the userdata
    // pointer. Returning 0 tells SDL that the rumble worked.
    static int Rumble(void* user, Uint16 low, Uint16 high) {
        auto* m = static_cast<Motors*>(user);
        m->low = low;
        m->high = high;
        ++m->calls;
        return 0;
    }
    Uint16 low = 0, high = 0;
    // Lets a test see that a call was made, which the low and high values alone do not show.
    int calls = 0;
};

TEST_F(SdlInputTest, AControllerThatOnlyRumblesPlaysConstantAndPeriodicEffectsOnItsMotors) {
    // Declared before the pad and so destroyed after it, because the pad's callback holds a
    // pointer to this object.
    Motors motors;
    VirtualPad pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0, "rumble pad", &Motors::Rumble, &motors);
    ASSERT_GE(pad.index, 0) << SDL_GetError();
    // Has no rumble callback, so it serves as the counterpart that must report no force feedback
    // and refuse effects.
    VirtualPad still(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0, "still pad");
    ASSERT_GE(still.index, 0) << SDL_GetError();
    input.Enumerate();
    DeviceInfo info;
    ASSERT_EQ(input.Open(pad.Id(), info), kOk);
    ASSERT_EQ(input.Open(still.Id(), info), kOk);
    DeviceCaps caps;
    ASSERT_EQ(input.GetCaps(pad.Id(), caps), kOk);
    EXPECT_TRUE(caps.forceFeedback);
    ASSERT_EQ(input.GetCaps(still.Id(), caps), kOk);
    EXPECT_FALSE(caps.forceFeedback);
    EXPECT_EQ(input.EffectTypes(still.Id()), 0u);
    EXPECT_EQ(input.EffectTypes(pad.Id()), uint32_t(kEffectConstant | kEffectSine | kEffectTriangle |
                                                    kEffectSawtoothUp | kEffectSawtoothDown));

    Description d;
    d.w[kWordMagnitude] = -5000; // the motors take the strength, not the direction
    uint32_t effect = 99;
    EXPECT_EQ(input.CreateEffect(still.Id(), d.w, effect), kErrFailed);
    ASSERT_EQ(input.CreateEffect(pad.Id(), d.w, effect), kOk);
    EXPECT_FALSE(input.IsEffectPlaying(effect));
    ASSERT_EQ(input.StartEffect(effect), kOk);
    // The sign of -5000 is dropped and full gain keeps the strength: 5000 * 65535 / 10000 gives
    // 32767 on both motors.
    EXPECT_EQ(motors.low, 32767);
    EXPECT_EQ(motors.high, 32767);
    EXPECT_TRUE(input.IsEffectPlaying(effect));
    ASSERT_EQ(input.StopEffect(effect), kOk);
    EXPECT_EQ(motors.low, 0);
    EXPECT_EQ(motors.high, 0);
    EXPECT_FALSE(input.IsEffectPlaying(effect));

    Description spring;
    spring.w[kWordType] = kEffectSpring;
    uint32_t refused = 99;
    EXPECT_EQ(input.CreateEffect(pad.Id(), spring.w, refused), kErrFailed) << "motors cannot hold a position";

    // Released or unplugged, an effect plays no more.
    ASSERT_EQ(input.StartEffect(effect), kOk);
    // Releasing a playing effect must make exactly one more call, the one that sets the motors to
    // 0.
    const int calls = motors.calls;
    input.ReleaseEffect(effect);
    EXPECT_EQ(motors.calls, calls + 1);
    EXPECT_EQ(motors.low, 0);
    EXPECT_EQ(input.StartEffect(effect), kErrFailed);
    EXPECT_FALSE(input.IsEffectPlaying(effect));
    // The released id now answers kErrFailed. A new effect is needed to show that a lost device
    // gives kErrUnplugged instead.
    ASSERT_EQ(input.CreateEffect(pad.Id(), d.w, effect), kOk);
    const uint32_t id = pad.Id();
    pad.Detach();
    EXPECT_EQ(input.StartEffect(effect), kErrUnplugged);
    input.Close(id);
    input.Close(still.Id());
}

TEST_F(SdlInputTest, KeyboardAndMouseComeFromThePumpedEvents) {
    // Zeroes the whole event, so that fields a case does not set, such as the repeat flag, hold no
    // leftover values.
    auto event = [](Uint32 type) {
        SDL_Event e{};
        e.type = type;
        return e;
    };
    SDL_Event e = event(SDL_KEYDOWN);
    e.key.keysym.scancode = SDL_SCANCODE_A;
    input.Observe(e);
    e.key.keysym.scancode = SDL_SCANCODE_LEFT;
    input.Observe(e);
    e.key.keysym.scancode = SDL_Scancode(SDL_NUM_SCANCODES + 5); // unknown: ignored
    input.Observe(e);
    e = event(SDL_MOUSEMOTION);
    e.motion.xrel = 3;
    e.motion.yrel = -2;
    input.Observe(e);
    // The same motion seen twice must add up before a reading: 3 + 3 = 6 and -2 - 2 = -4.
    input.Observe(e);
    e = event(SDL_MOUSEWHEEL);
    // One wheel step is expected as 120.
    e.wheel.y = 1;
    input.Observe(e);
    e = event(SDL_MOUSEBUTTONDOWN);
    // SDL numbers left, middle and right as 1, 2 and 3, but the state puts right at index 1. X2 is
    // SDL's 5 and goes to index 4, and 200 has no place in the state.
    for (Uint8 b : {Uint8(SDL_BUTTON_RIGHT), Uint8(SDL_BUTTON_X2), Uint8(200)}) {
        e.button.button = b;
        input.Observe(e);
    }

    uint8_t keys[256];
    ASSERT_EQ(input.ReadKeyboard(SdlInput::kKeyboardId, keys), kOk);
    // The array is indexed by keyboard scan code and not by SDL's: A is 0x1E, and the left arrow,
    // an extended key, is 0x4B + 0x80 = 0xCB.
    EXPECT_EQ(keys[0x1E], 0x80);
    EXPECT_EQ(keys[0xCB], 0x80);
    EXPECT_EQ(keys[0x1F], 0);
    MouseState m;
    ASSERT_EQ(input.ReadMouse(SdlInput::kMouseId, m), kOk);
    EXPECT_EQ(m.x, 6);
    EXPECT_EQ(m.y, -4);
    EXPECT_EQ(m.wheel, 120);
    EXPECT_EQ(m.buttons[0], 0);
    EXPECT_EQ(m.buttons[1], 0x80);
    EXPECT_EQ(m.buttons[4], 0x80);
    ASSERT_EQ(input.ReadMouse(SdlInput::kMouseId, m), kOk);
    EXPECT_EQ(m.x, 0) << "motion is relative to the last reading";
    EXPECT_EQ(m.buttons[1], 0x80) << "held buttons stay held";

    // Losing the focus lets go of everything held.
    e = event(SDL_WINDOWEVENT);
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    input.Observe(e);
    ASSERT_EQ(input.ReadKeyboard(SdlInput::kKeyboardId, keys), kOk);
    EXPECT_EQ(keys[0x1E], 0);
    // An id of the wrong kind is refused, though the device itself exists.
    EXPECT_EQ(input.ReadKeyboard(SdlInput::kMouseId, keys), kErrFailed);
}

// Each case: the pump's events for the Down key ('d' press, 'u' release,
// 'r' a system repeat, '|' a reading), and what the readings give.
TEST_F(SdlInputTest, EveryPressBetweenTwoReadingsIsReadOnceAndNoneTwice) {
    // Presses that fall between two readings are spread out with an up reading after each, or a
    // caller comparing readings would see one long press. So "dududu" takes six readings, D.D.D.,
    // and then stays up.
    struct Case {
        const char* events;
        const char* readings; // one per '|': 'D' down, '.' up
    } const cases[] = {
        {"du|||", "D.."},               // a tap inside one frame
        {"dududu||||||||", "D.D.D..."}, // three taps inside one frame
        {"d|||u||", "DDD.."},           // held over three readings
        {"d|rrr|u|", "DD."},            // the system's repeats are no presses
        {"d|ud|u|", "D.D"},             // released and pressed again between readings
        {"|d|u|", ".D."},
    };
    auto key = [](Uint32 type, bool repeat = false) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.scancode = SDL_SCANCODE_DOWN;
        e.key.repeat = repeat ? 1 : 0;
        return e;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events);
        // A new object for each case keeps presses left unread by one from showing up in the next.
        // It is not initialised, as Observe and ReadKeyboard are expected to work without that.
        SdlInput fresh;
        std::string got;
        for (const char* p = c.events; *p != '\0'; ++p) {
            if (*p == 'd') fresh.Observe(key(SDL_KEYDOWN));
            if (*p == 'r') fresh.Observe(key(SDL_KEYDOWN, true));
            if (*p == 'u') fresh.Observe(key(SDL_KEYUP));
            if (*p == '|') {
                uint8_t keys[256];
                ASSERT_EQ(fresh.ReadKeyboard(SdlInput::kKeyboardId, keys), kOk);
                // The Down arrow is an extended key: 0x50 + 0x80 = 0xD0.
                got += keys[0xD0] != 0 ? 'D' : '.';
            }
        }
        EXPECT_EQ(got, c.readings);
    }
    // A click inside one frame reaches the mouse's reading the same way.
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    input.Observe(click);
    click.type = SDL_MOUSEBUTTONUP;
    input.Observe(click);
    MouseState m;
    ASSERT_EQ(input.ReadMouse(SdlInput::kMouseId, m), kOk);
    EXPECT_EQ(m.buttons[0], 0x80);
    ASSERT_EQ(input.ReadMouse(SdlInput::kMouseId, m), kOk);
    EXPECT_EQ(m.buttons[0], 0);
}

TEST_F(SdlInputTest, KeyboardServicesNameKeysByPosition) {
    EXPECT_EQ(input.ScanToVirtualKey(0x1E), uint32_t('A'));
    // 0xC7 is Home, 0x47 + 0x80, and 0x24 is its virtual key code. The next line's 0x7F belongs to
    // no key and gives 0.
    EXPECT_EQ(input.ScanToVirtualKey(0xC7), 0x24u);
    EXPECT_EQ(input.ScanToVirtualKey(0x7F), 0u);
    char text[8];
    EXPECT_EQ(input.VirtualKeyToText('A', 0x1E, text, sizeof text), 1);
    EXPECT_STREQ(text, "A");
    // The text is the key's name, here "Return". A buffer of 4 leaves room for three characters
    // and the terminator.
    EXPECT_EQ(input.VirtualKeyToText(0x0D, 0x1C, text, 4), 3) << "cut to the room given";
    EXPECT_STREQ(text, "Ret");
    EXPECT_EQ(input.VirtualKeyToText(0, 0x7F, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
}

} // namespace
