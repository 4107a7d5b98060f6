/*
 * Checks the table that ties game actions to keys and controller inputs: what each binding reads,
 * which bindings a controller model starts with, and how they are named, cleared and restored.
 * Controllers are added to the scripted `input` before Start, because the starting bindings follow
 * from the devices found there. Tests then either write a binding through the pointer from
 * GetBinding and read it with GetBindingValue, or press something, run Frame and look at the row's
 * Channel. An empty cell and a missing cell differ: the first is an empty binding, the second a
 * null pointer.
 */
#include "input/tests/InputTestKit.h"

#include <cstring>

namespace {

using namespace InputTest;
using platform::input::JoystickState;
using CB = ControllerBinding;
namespace CC = ControllerConfig;

// Adds one scripted pad to the shared input world, with a way to feed it a complete joystick
// state.
class Bindings : public InputWorld {
protected:
    // One controller, polled into the layer.
    void StartWithPad(const std::string& name = "Generic pad", int hats = 1) {
        pad = input.AddController(name, 6, 32, hats);
        Start();
    }
    // Polls the layer alone and runs no Frame, so its effect is read with GetBindingValue and not
    // through a Channel.
    void SetPad(const JoystickState& s) {
        input.SetJoystick(pad, s);
        CC::GetLayer()->Update();
    }
    // Holds a real device only after StartWithPad, which must therefore come before SetPad.
    uint32_t pad = kNoDevice;
};

// Half axes are measured from the middle, 32767.5. The low half of a value v is (32767.5 - v) /
// 32767.5, so 0 gives 1.0 and 32767 gives 0.5 / 32767.5, while the opposite half reads 0 and never
// goes negative.
TEST_F(Bindings, ValueOfEachBindingType) {
    StartWithPad();
    JoystickState s;
    s.axes[0] = 0;
    s.axes[1] = 65535;
    s.axes[2] = 32767;
    s.axes[5] = 0;
    s.sliders[1] = 65535;
    s.hats[0] = 4500;
    s.buttons[7] = 0x80;
    SetPad(s);
    // Slots go in pairs, primary then secondary: the keyboard has 0 and 1, controller 0 has 2 and
    // 3, controller 1 has 4 and 5.
    const int slot = 2; // controller 0 primary
    struct Case {
        CB binding;
        float expected;
    } cases[] = {
        {{CB::kAxisLow, 0, 0}, 1.0f},            // X at 0
        {{CB::kAxisHigh, 0, 0}, 0.0f},           //
        {{CB::kAxisHigh, 0, 1}, 1.0f},           // Y at 65535
        {{CB::kAxisLow, 0, 2}, 0.5f / 32767.5f}, // Z at 32767: just below the middle
        {{CB::kAxisHigh, 0, 2}, 0.0f},           //
        {{CB::kRotationLow, 0, 2}, 1.0f},        // Rz at 0
        {{CB::kSliderHigh, 0, 1}, 1.0f},         // slider 1 at 65535
        {{CB::kSliderLow, 0, 0}, 1.0f},          // slider 0 at 0
        {{CB::kHat, 0, 0}, 1.0f},                // 4500 is up...
        {{CB::kHat, 0, 1}, 1.0f},                // ...and right
        {{CB::kHat, 0, 2}, 0.0f},                //
        {{CB::kButton, 0, 7}, 1.0f},             //
        {{CB::kButton, 0, 6}, 0.0f},             //
        {{CB::kNone, 0, 0}, 0.0f},               //
        {{10, 0, 0}, 0.0f},                      // unknown type
        {{CB::kButton, 0, 128}, 0.0f},           // out of range words
        {{CB::kAxisLow, 0, 3}, 0.0f},            //
        {{CB::kSliderHigh, 0, 2}, 0.0f},         //
        {{CB::kHat, 0, 4}, 0.0f},                //
        {{CB::kButton, 1, 7}, 1.0f},             // the slot's controller, whatever the key word
        {{CB::kButton, -5, 7}, 1.0f},            //
        {{CB::kAxisHigh, 3, 1}, 1.0f},           //
        {{CB::kKey, 300, 0}, 0.0f},              //
    };
    // The same cell is rewritten for each case with no new poll, as the value is worked out from
    // the stored state when it is asked for.
    for (const Case& c : cases) {
        *CC::GetBinding(CC::kDeviceController, 50, true, 0) = c.binding;
        EXPECT_FLOAT_EQ(CC::GetBindingValue(50, slot), c.expected)
            << c.binding.type << " " << c.binding.key << " " << c.binding.code;
    }
    // A centred hat is no direction; a missing controller slot reads 0.
    s.hats[0] = JoystickState::kHatCentred;
    SetPad(s);
    *CC::GetBinding(CC::kDeviceController, 50, true, 0) = CB{CB::kHat, 0, 0};
    // The same binding read 1.0 above with the hat at 4500, so only the centred hat can have made
    // it 0.
    EXPECT_EQ(CC::GetBindingValue(50, slot), 0.0f);
    EXPECT_EQ(CC::GetBindingValue(50, 4), 0.0f); // controller 1's slot
    // Rows run from 0 to 67, which makes 68 the first one past the end.
    EXPECT_EQ(CC::GetBindingValue(68, 0), 0.0f); // no such row
    EXPECT_EQ(CC::GetBindingValue(-1, 0), 0.0f);
}

// The upper limits are 128 buttons, three axes, two sliders and four hat directions. A binding
// outside them must look unbound to the player, just as it reads 0 in play.
TEST_F(Bindings, OutOfRangeBindingsShowAsEmpty) {
    StartWithPad();
    char text[260];
    const CB bad[] = {
        {CB::kButton, 0, 200}, {CB::kAxisHigh, 0, 3}, {CB::kSliderLow, 0, 2}, {CB::kHat, 0, 4}, {-7, 0, 0},
        {CB::kKey, -1, 0}};
    // Writing through the pointer checks nothing, so the table really holds these words and the
    // text function has to cope with them.
    for (const CB& b : bad) {
        *CC::GetBinding(CC::kDeviceController, 50, true, 0) = b;
        CC::GetRowBindingText(text, CC::kDeviceController, 50, true, 0);
        EXPECT_STREQ(text, "---") << b.type << " " << b.key << " " << b.code;
    }
    // This test never writes the secondary cell, so it shows how an untouched empty one looks.
    CC::GetRowBindingText(text, CC::kDeviceController, 50, false, 0);
    EXPECT_STREQ(text, "---");
    // A key word naming another controller is still the slot's own binding.
    *CC::GetBinding(CC::kDeviceController, 50, true, 0) = CB{CB::kButton, 3, 1};
    // Only a difference from the empty mark is checked, since the button's name itself depends on
    // the localized texts.
    CC::GetRowBindingText(text, CC::kDeviceController, 50, true, 0);
    EXPECT_STRNE(text, "---");
}

// Without a controller the table still has its keyboard pair of slots and its row names. Scan code
// 200 is the up arrow, 30 is A and 1 is Escape.
TEST_F(Bindings, StaticTableAndRowLabels) {
    Start();
    EXPECT_EQ(CC::GetGameControllerCount(), 0);
    EXPECT_EQ(CC::GetSlotCount(), 2);
    EXPECT_STREQ(CC::GetRowName(0), "GAME_ACTION_GAS");
    EXPECT_STREQ(CC::GetRowName(67), "SC_ADD");
    EXPECT_EQ(*CC::GetBinding(CC::kDeviceKeyboard, 0, true, 0), (CB{CB::kKey, 200, 0}));
    EXPECT_EQ(*CC::GetBinding(CC::kDeviceKeyboard, 0, false, 0), (CB{CB::kKey, 30, 0}));
    EXPECT_EQ(*CC::GetBinding(CC::kDeviceKeyboard, 24, true, 0), (CB{CB::kKey, 1, 0}));
    EXPECT_EQ(CC::GetRowLabelKey(24), StringHash("HUD_ACTION_PAUSEREQUEST"));
    EXPECT_EQ(CC::GetBinding(CC::kDeviceController, 0, true, 0), nullptr); // no controller
}

TEST_F(Bindings, ControllerSlotsOfRowsPastTheLayoutsComeFromTheTable) {
    StartWithPad();
    EXPECT_EQ(*CC::GetBinding(CC::kDeviceController, 56, true, 0),
              (CB{CB::kAxisHigh, 0, 1})); // SC_NUMPAD2 Y+
    EXPECT_EQ(*CC::GetBinding(CC::kDeviceController, 63, true, 0), (CB{CB::kRotationLow, 0, 2})); // Rz-
    // The cell exists and is empty, so the pointer may be followed. Null is the answer when the
    // controller itself is absent.
    EXPECT_EQ(*CC::GetBinding(CC::kDeviceController, 43, true, 0), (CB{}));                       // SKIPNIS
}

TEST_F(Bindings, ShifterWheelLayoutAndNeutral) {
    StartWithPad(NameWithKey(CC::kShifterWheelKey));
    EXPECT_EQ(CC::GetDeviceKind(CC::kDeviceController, 0), 26);
    EXPECT_EQ(CC::GetDeviceKind(CC::kDeviceKeyboard, 0), 25);
    // An index of -1 gives the same kind as controller 0 here.
    EXPECT_EQ(CC::GetDeviceKind(CC::kDeviceController, -1), 26);
    EXPECT_EQ(CC::GetControllerNameKey(CC::kDeviceController, 0), CC::kShifterWheelKey);
    EXPECT_TRUE(Device()->IsListedModel());
    // Gear rows and buttons advance together: row 9 has button 8 and row 15 has button 14. Third
    // gear is therefore row 11 on button 10, the pair used further down.
    for (int gear = 0; gear < 7; ++gear)
        EXPECT_EQ(*CC::GetBinding(CC::kDeviceController, 9 + gear, true, 0), (CB{CB::kButton, 0, 8 + gear}));
    EXPECT_EQ(*CC::GetBinding(CC::kDeviceController, 8, true, 0), (CB{CB::kSliderLow, 0, 1})); // clutch
    EXPECT_EQ(*CC::GetBinding(CC::kDeviceController, 33, true, 0), (CB{CB::kButton, 0, 17}));

    // Neutral reads 1.0 only while the kit reports the wheel on its channel.
    Frame();
    // No gear is engaged here either, so the missing wheel connection alone keeps neutral at 0.
    EXPECT_EQ(Channel(CC::kRowShiftNeutral), 0.0f);
    wheel.SetConnected(0, true);
    Frame();
    EXPECT_EQ(Channel(CC::kRowShiftNeutral), 1.0f);
    input.Joystick(pad).buttons[10] = 0x80; // third gear
    Frame();
    EXPECT_EQ(Channel(11), 1.0f);
    // Neutral has to be worked out from this frame's gear values. With those of the frame before,
    // neutral and third gear would both read 1.0 for one frame.
    EXPECT_EQ(Channel(CC::kRowShiftNeutral), 0.0f); // the same frame
    input.Joystick(pad).buttons[10] = 0;
    Frame();
    EXPECT_EQ(Channel(CC::kRowShiftNeutral), 1.0f);
}

TEST_F(Bindings, LayoutsByModel) {
    // The hat count matters for an unlisted name, which gets one of two generic layouts by it. An
    // empty binding in a case expects an existing cell with nothing bound.
    struct Case {
        uint32_t key;
        int hats;
        int row;
        CB primary, secondary;
    } cases[] = {
        // A listed model: its own line, then the common bindings.
        {0x17300A97u, 1, 0, {CB::kAxisLow, 0, 1}, {}}, // GAS Y-
        {0x17300A97u, 1, 25, {CB::kHat, 0, 3}, {}},    // FE_ACTION_LEFT replaces "hat left / X-"
        {0x17300A97u, 1, 34, {CB::kButton, 0, 2}, {}}, // common FE_ACTION_CANCEL
        {0x4128808Bu, 1, 6, {CB::kButton, 0, 5}, {CB::kButton, 0, 13}}, // SHIFTDOWN button 5 / button 13
        {0x48C6C364u, 1, 25, {}, {CB::kAxisLow, 0, 0}},                 // "- / X-"
        {0x48C6C364u, 1, 18, {}, {}},                                   // "none"
        {0xEC5FACE3u, 1, 7, {CB::kRotationLow, 0, 1}, {}},              // second key of a line: SHIFTUP Ry-
        {0xADDE9F04u, 1, 24, {}, {}},                                   // PAUSEREQUEST none
        // Unlisted names: the generic layouts.
        {0x12345678u, 1, 24, {CB::kButton, 0, 7}, {}},
        {0x12345678u, 1, 6, {}, {}},
        {0x12345678u, 1, 27, {CB::kHat, 0, 0}, {CB::kAxisLow, 0, 1}},
        {0x12345678u, 0, 6, {CB::kAxisHigh, 0, 1}, {}}, // hatless: shifting on Y
        {0x12345678u, 0, 7, {CB::kAxisLow, 0, 1}, {}},
        {0x12345678u, 0, 27, {CB::kAxisLow, 0, 1}, {}},
        {0x12345678u, 0, 18, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.key << " hats " << c.hats << " row " << std::dec << c.row);
        // The layout is picked from the controller's name when devices are created, so each case
        // gets a platform of its own with a single controller.
        platform::input::ScriptedInput local;
        local.AddKeyboard();
        local.AddController(NameWithKey(c.key), 6, 32, c.hats);
        // The platform has to be in place before CreateDevices, which takes its devices from it.
        SetInputLayerPlatform(&local, &local);
        InputSystem::Get().Reset();
        InputSystem::Get().CreateDevices();
        EXPECT_EQ(*CC::GetBinding(CC::kDeviceController, c.row, true, 0), c.primary);
        EXPECT_EQ(*CC::GetBinding(CC::kDeviceController, c.row, false, 0), c.secondary);
        // Devices made from `local` must go while it still exists, and it ends with this pass of
        // the loop.
        InputSystem::Get().Reset();
    }
}

TEST_F(Bindings, SecondControllerGetsItsOwnIndex) {
    input.AddController("pad a");
    input.AddController("pad b");
    Start();
    // Two keyboard slots and two for each of the two controllers: 2 + 2 * 2 = 6.
    EXPECT_EQ(CC::GetSlotCount(), 6);
    EXPECT_EQ(*CC::GetBinding(CC::kDeviceController, 0, true, 1), (CB{CB::kButton, 1, 0}));
    // Scripted devices are numbered from 0 in the order they were added, so 1 is "pad b".
    input.Joystick(1).buttons[0] = 0x80;
    Frame();
    EXPECT_EQ(Channel(0), 1.0f);
    // The row's channel is on although the first controller's slot reads 0: one active slot is
    // enough to drive a row.
    EXPECT_EQ(CC::GetBindingValue(0, 2), 0.0f);
    EXPECT_EQ(CC::GetBindingValue(0, 4), 1.0f);
}

TEST_F(Bindings, RestoreDefaultsAndClear) {
    StartWithPad();
    *CC::GetBinding(CC::kDeviceKeyboard, 3, true, 0) = CB{CB::kKey, 99, 0};
    *CC::GetBinding(CC::kDeviceKeyboard, 40, true, 0) = CB{CB::kKey, 98, 0};
    *CC::GetBinding(CC::kDeviceController, 0, true, 0) = CB{CB::kButton, 0, 20};
    // Only part of the keyboard side is reset. Row 3 goes back to key 205, but row 40 keeps the
    // changed key 98 and the controller keeps button 20.
    CC::RestoreDefaultBindings();
    EXPECT_EQ(*CC::GetBinding(CC::kDeviceKeyboard, 3, true, 0), (CB{CB::kKey, 205, 0}));
    EXPECT_EQ(*CC::GetBinding(CC::kDeviceKeyboard, 40, true, 0), (CB{CB::kKey, 98, 0}));
    EXPECT_EQ(*CC::GetBinding(CC::kDeviceController, 0, true, 0), (CB{CB::kButton, 0, 20}));

    CC::ClearBinding(CC::kDeviceKeyboard, 0, true, 0); // the secondary moves up
    EXPECT_EQ(*CC::GetBinding(CC::kDeviceKeyboard, 0, true, 0), (CB{CB::kKey, 30, 0}));
    // The secondary is moved and not copied, so the same key is not left bound twice in the row.
    EXPECT_TRUE(CC::GetBinding(CC::kDeviceKeyboard, 0, false, 0)->IsEmpty());
    // Clearing a secondary leaves the primary where it is.
    CC::ClearBinding(CC::kDeviceKeyboard, 1, false, 0);
    EXPECT_EQ(*CC::GetBinding(CC::kDeviceKeyboard, 1, true, 0), (CB{CB::kKey, 208, 0}));
    EXPECT_TRUE(CC::GetBinding(CC::kDeviceKeyboard, 1, false, 0)->IsEmpty());
}

TEST_F(Bindings, DisplayNames) {
    StartWithPad();
    // Static so that the lambda can read it without a capture while the loop below changes it
    // between cases.
    static const char* sButtonFormat = "Button %d";
    texts.text = [](uint32_t key, char* buffer, int capacity) {
        const char* text = nullptr;
        if (key == CC::ButtonNameTextKey())
            text = sButtonFormat;
        else if (key == CC::KeyNameTextKey(57))
            text = "Space";
        else if (key == CC::HatNameTextKey(3))
            text = "Hat left";
        else if (key == CC::AxisNameTextKey(1))
            text = "Y axis";
        // False stands for a text that does not exist, which is how the nameless cases below
        // arise.
        if (text == nullptr) return false;
        std::snprintf(buffer, static_cast<size_t>(capacity), "%s", text);
        return true;
    };
    char name[260];
    // Button names count from one, so code 2 becomes "Button 3", and "%d%%" gives "3%". The
    // refused formats do not take exactly one plain int: "%s" and "%n" want pointers, "%*d" wants
    // two ints, "%ld" a long, and "Button" takes nothing.
    struct Case {
        CB binding;
        const char* buttonFormat;
        const char* expected;
    } cases[] = {
        {{CB::kKey, 30, 0}, "", "a"},     // the key's own text
        {{CB::kKey, 57, 0}, "", "Space"}, // a space falls back to the localized name
        {{CB::kKey, 88, 0}, "", ""},      // F12: no text and no localized text here
        {{CB::kKey, 2, 0}, "", "1"},
        {{CB::kHat, 0, 3}, "", "Hat left"},
        {{CB::kAxisLow, 0, 1}, "", "Y axis"},
        {{CB::kAxisHigh, 0, 1}, "", "Y axis"},
        {{CB::kButton, 0, 2}, "Button %d", "Button 3"},
        {{CB::kButton, 0, 2}, "%d%%", "3%"},
        // Only a text with exactly one integer conversion is used as a format.
        {{CB::kButton, 0, 2}, "Button %s", ""},
        {{CB::kButton, 0, 2}, "%d %d", ""},
        {{CB::kButton, 0, 2}, "%n", ""},
        {{CB::kButton, 0, 2}, "Button", ""},
        {{CB::kButton, 0, 2}, "%*d", ""},
        {{CB::kButton, 0, 2}, "%ld", ""},
    };
    for (const Case& c : cases) {
        sButtonFormat = c.buttonFormat;
        // The binding's own type picks the kind of name, so key bindings get key names even though
        // the controller is passed as the device.
        CC::GetBindingDisplayName(name, sizeof name, CC::kDeviceController, c.binding);
        EXPECT_STREQ(name, c.expected) << c.binding.type << " " << c.binding.code << " " << c.buttonFormat;
    }
    // Without texts the names are empty.
    texts.text = nullptr;
    CC::GetBindingDisplayName(name, sizeof name, CC::kDeviceController, CB{CB::kButton, 0, 2});
    EXPECT_STREQ(name, "");
    // A row that is bound but has no name gives an empty text, while "---" is kept for a row with
    // nothing bound.
    CC::GetRowBindingText(name, CC::kDeviceKeyboard, 0, true, 0); // UP has no key text
    EXPECT_STREQ(name, "");
}

} // namespace
